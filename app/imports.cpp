#include "app/imports.h"

namespace q9launcher {

// Will rescan the data folder's cars/custom into the App.
void rescan_custom_cars(App&) {}

// Will show the Xbox import's progress and take its result; an import that
// ends (and a removal) then calls refresh_xbox_status and raises
// hd_generation, so the Showroom indexes its HD folders again.
void poll_xbox(App&) {}

// Will show "Importing prototype cars" while the import runs and turn its
// result into beta_note, turning the BETA series on when cars came in.
void poll_beta_import(App&) {}

// Will hand the files to the prototype-car job, with the prototype-car import.
void start_beta_files(App&, const std::vector<std::string>&) {}

}  // namespace q9launcher

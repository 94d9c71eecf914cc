// Dutch texts of the UI: {English, Dutch}. Every table lists the same
// English texts in the same order; a "{}" in the English text stands once in
// the translation too (the translate lint test checks both).
#include "settings/translate.h"

#include <iterator>

namespace q9settings::i18n {

const Pair kDU[] = {
    {"OK", "OK"},
    {"Cancel", "Annuleren"},
    {"Off", "Uit"},
    {"On", "Aan"},
    {"None", "Geen"},
    {"Version {}", "Versie {}"},
    {"Import ({} MB)", "Importeren ({} MB)"},
    {"[mod]", "[mod]"},
    {"SETTINGS", "INSTELLINGEN"},
    {"UP / DOWN  SELECT     LEFT / RIGHT  CHANGE     CONFIRM  CHOOSE", "OMHOOG / OMLAAG  SELECTEREN     LINKS / RECHTS  WIJZIGEN     BEVESTIGEN  KIEZEN"},
    {"BACK  CLOSE AND SAVE", "TERUG  SLUITEN EN OPSLAAN"},
    {"MOVE", "VERPLAATSEN"},
    {"CHANGE", "WIJZIGEN"},
    {"CHOOSE", "KIEZEN"},
    {"CLOSE AND SAVE", "SLUITEN EN OPSLAAN"},
    {"SECTION", "SECTIE"},
    {"REBIND", "OPNIEUW TOEWIJZEN"},
    {"ADD", "TOEVOEGEN"},
    {"REMOVE", "VERWIJDEREN"},
    {"DEFAULT", "STANDAARD"},
    {"CLICK", "KLIKKEN"},
    {"WHEEL", "SCROLLWIEL"},
    {"SCROLL", "SCROLLEN"},
    {"RIGHT CLICK", "RECHTERMUISKLIK"},
    {"CLOSE", "SLUITEN"},
    {"HUE", "TINT"},
    {"SHADE", "SCHAKERING"},
    {"FINE", "FIJN"},
    {"CANCEL", "ANNULEREN"},
    {"OPEN THE LAUNCHER AT START", "LAUNCHER OPENEN BIJ HET STARTEN"},
    {"PORTABLE MODE", "DRAAGBARE MODUS"},
    {"Applies at the next start.", "Geldt vanaf de volgende start."},
    {"Auto: no controller, Xbox layout", "Auto: geen controller, Xbox-indeling"},
    {"No run yet.", "Nog niet gestart."},
    {"The last run ended cleanly.", "De laatste sessie is netjes afgesloten."},
    {"The last {} runs did not end cleanly: the next start uses safe mode.",
     "De laatste {} sessies zijn niet netjes afgesloten: de volgende start gebruikt de veilige modus."},
    {"The last run did not end cleanly (or the game is still running).",
     "De laatste sessie is niet netjes afgesloten (of het spel draait nog)."},
    {"The launcher opened because it was started with --launcher.",
     "De launcher is geopend omdat hij met --launcher is gestart."},
    {"The launcher opened because Shift or a controller's Back / Select was held.",
     "De launcher is geopend omdat Shift of Back / Select op een controller werd ingedrukt gehouden."},
    {"The launcher opened because the game data is not set or is missing.",
     "De launcher is geopend omdat de spelgegevens niet zijn ingesteld of ontbreken."},
    {"The launcher opened because the game data will not run (see Game data below).",
     "De launcher is geopend omdat de spelgegevens niet starten (zie Spelgegevens hieronder)."},
    {"The launcher opened because the game program is not beside it.",
     "De launcher is geopend omdat het spelprogramma er niet naast staat."},
    {"The launcher opened because the last run did not end cleanly.",
     "De launcher is geopend omdat de laatste sessie niet netjes is afgesloten."},
    {"The launcher opened because portable mode needs your answer.",
     "De launcher is geopend omdat de draagbare modus je antwoord nodig heeft."},
};
// Taken from the array itself, so a row added or removed above changes the count with it. It has
// to stand in this file: the header declares kDU without a bound, and std::size needs the complete
// array type that only the definition gives.
const std::size_t kDUCount = std::size(kDU);

}  // namespace q9settings::i18n

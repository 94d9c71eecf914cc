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
};
const std::size_t kDUCount = std::size(kDU);

}  // namespace q9settings::i18n

// German texts of the UI: {English, German}. Every table lists the same
// English texts in the same order; a "{}" in the English text stands once in
// the translation too (the translate lint test checks both).
#include "settings/translate.h"

#include <iterator>

namespace q9settings::i18n {

const Pair kGE[] = {
    {"OK", "OK"},
    {"Cancel", "Abbrechen"},
    {"Off", "Aus"},
    {"On", "An"},
    {"None", "Keine"},
    {"Version {}", "Version {}"},
    {"Import ({} MB)", "Importieren ({} MB)"},
    {"[mod]", "[Mod]"},
    {"SETTINGS", "EINSTELLUNGEN"},
    {"UP / DOWN  SELECT     LEFT / RIGHT  CHANGE     CONFIRM  CHOOSE", "HOCH / RUNTER  AUSWÄHLEN     LINKS / RECHTS  ÄNDERN     BESTÄTIGEN  WÄHLEN"},
    {"BACK  CLOSE AND SAVE", "ZURÜCK  SCHLIESSEN UND SPEICHERN"},
    {"MOVE", "BEWEGEN"},
    {"CHANGE", "ÄNDERN"},
    {"CHOOSE", "WÄHLEN"},
    {"CLOSE AND SAVE", "SCHLIESSEN UND SPEICHERN"},
    {"SECTION", "ABSCHNITT"},
    {"REBIND", "NEU BELEGEN"},
    {"ADD", "HINZUFÜGEN"},
    {"REMOVE", "ENTFERNEN"},
    {"DEFAULT", "STANDARD"},
    {"CLICK", "KLICKEN"},
    {"WHEEL", "MAUSRAD"},
    {"SCROLL", "BLÄTTERN"},
    {"RIGHT CLICK", "RECHTSKLICK"},
    {"CLOSE", "SCHLIESSEN"},
    {"HUE", "FARBTON"},
    {"SHADE", "SCHATTIERUNG"},
    {"FINE", "FEIN"},
    {"CANCEL", "ABBRECHEN"},
    {"OPEN THE LAUNCHER AT START", "LAUNCHER BEIM START ÖFFNEN"},
    {"PORTABLE MODE", "PORTABLER MODUS"},
    {"Applies at the next start.", "Gilt ab dem nächsten Start."},
    {"Auto: no controller, Xbox layout", "Auto: kein Controller, Xbox-Belegung"},
};
const std::size_t kGECount = std::size(kGE);

}  // namespace q9settings::i18n

// German texts of the UI: {English, German}. Every table lists the same
// English texts in the same order; a "{}" in the English text stands once in
// the translation too (the translate lint test checks both).
#include "settings/translate.h"

#include <iterator>

namespace q9settings::i18n {

// Supplies the German side of the text lookup as constant data; the index knows it by the code
// "GE", which is not the ISO code. The closing period belongs to the key, because a longer text is
// looked up sentence by sentence when it has no entry of its own. "Applies at the next start. No
// run yet." is split after the first period and becomes "Gilt ab dem nächsten Start. Noch kein
// Start.", joined with one space. A sentence written in the program without its period would match
// neither row. Translations may differ from the key in case too, as "[Mod]" does.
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
    {"No run yet.", "Noch kein Start."},
    {"The last run ended cleanly.", "Der letzte Start wurde sauber beendet."},
    {"The last {} runs did not end cleanly: the next start uses safe mode.",
     "Die letzten {} Starts wurden nicht sauber beendet: Der nächste Start verwendet den abgesicherten Modus."},
    {"The last run did not end cleanly (or the game is still running).",
     "Der letzte Start wurde nicht sauber beendet (oder das Spiel läuft noch)."},
    {"The launcher opened because it was started with --launcher.",
     "Der Launcher wurde geöffnet, weil er mit --launcher gestartet wurde."},
    {"The launcher opened because Shift or a controller's Back / Select was held.",
     "Der Launcher wurde geöffnet, weil Umschalt oder Back / Select an einem Controller gedrückt gehalten wurde."},
    {"The launcher opened because the game data is not set or is missing.",
     "Der Launcher wurde geöffnet, weil die Spieldaten nicht festgelegt sind oder fehlen."},
    {"The launcher opened because the game data will not run (see Game data below).",
     "Der Launcher wurde geöffnet, weil die Spieldaten nicht starten (siehe Spieldaten unten)."},
    {"The launcher opened because the game program is not beside it.",
     "Der Launcher wurde geöffnet, weil das Spielprogramm nicht neben ihm liegt."},
    {"The launcher opened because the last run did not end cleanly.",
     "Der Launcher wurde geöffnet, weil der letzte Start nicht sauber beendet wurde."},
    {"The launcher opened because portable mode needs your answer.",
     "Der Launcher wurde geöffnet, weil der portable Modus Ihre Antwort braucht."},
};
// std::size of an array is a constant expression, so the count is set before any code runs, and so
// are the pointers in the table. An index built during the start of the program, from whichever
// thread, thus finds both ready and needs no order between source files.
const std::size_t kGECount = std::size(kGE);

}  // namespace q9settings::i18n

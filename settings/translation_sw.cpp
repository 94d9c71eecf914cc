// Swedish texts of the UI: {English, Swedish}. Every table lists the same
// English texts in the same order; a "{}" in the English text stands once in
// the translation too (the translate lint test checks both).
#include "settings/translate.h"

#include <iterator>

namespace q9settings::i18n {

// Supplies the Swedish side of the text lookup as constant data. Both members of a pair point to
// string literals, which live for the whole run, so nothing is allocated or freed here and the
// pointers stay valid for any reader. Whole texts come first in the lookup: "Auto: no controller,
// Xbox layout" is found as an exact entry before its ": " can matter as the start of an error
// text. If the row for "OK" were gone, no report would show it, since reports leave out texts
// without a lower-case ASCII letter.
const Pair kSW[] = {
    {"OK", "OK"},
    {"Cancel", "Avbryt"},
    {"Off", "Av"},
    {"On", "På"},
    {"None", "Ingen"},
    {"Version {}", "Version {}"},
    {"Import ({} MB)", "Importera ({} MB)"},
    {"[mod]", "[mod]"},
    {"SETTINGS", "INSTÄLLNINGAR"},
    {"UP / DOWN  SELECT     LEFT / RIGHT  CHANGE     CONFIRM  CHOOSE", "UPP / NED  MARKERA     VÄNSTER / HÖGER  ÄNDRA     BEKRÄFTA  VÄLJ"},
    {"BACK  CLOSE AND SAVE", "TILLBAKA  STÄNG OCH SPARA"},
    {"MOVE", "FLYTTA"},
    {"CHANGE", "ÄNDRA"},
    {"CHOOSE", "VÄLJ"},
    {"CLOSE AND SAVE", "STÄNG OCH SPARA"},
    {"SECTION", "AVSNITT"},
    {"REBIND", "TILLDELA OM"},
    {"ADD", "LÄGG TILL"},
    {"REMOVE", "TA BORT"},
    {"DEFAULT", "STANDARD"},
    {"CLICK", "KLICKA"},
    {"WHEEL", "HJUL"},
    {"SCROLL", "RULLA"},
    {"RIGHT CLICK", "HÖGERKLICK"},
    {"CLOSE", "STÄNG"},
    {"HUE", "NYANS"},
    {"SHADE", "TON"},
    {"FINE", "FIN"},
    {"CANCEL", "AVBRYT"},
    {"OPEN THE LAUNCHER AT START", "ÖPPNA STARTPROGRAMMET VID START"},
    {"PORTABLE MODE", "PORTABELT LÄGE"},
    {"Applies at the next start.", "Gäller från nästa start."},
    {"Auto: no controller, Xbox layout", "Auto: ingen handkontroll, Xbox-layout"},
    {"No run yet.", "Ingen körning än."},
    {"The last run ended cleanly.", "Den senaste körningen avslutades korrekt."},
    {"The last {} runs did not end cleanly: the next start uses safe mode.",
     "De senaste {} körningarna avslutades inte korrekt: nästa start använder felsäkert läge."},
    {"The last run did not end cleanly (or the game is still running).",
     "Den senaste körningen avslutades inte korrekt (eller så körs spelet fortfarande)."},
    {"The launcher opened because it was started with --launcher.",
     "Startprogrammet öppnades eftersom det startades med --launcher."},
    {"The launcher opened because Shift or a controller's Back / Select was held.",
     "Startprogrammet öppnades eftersom Skift eller Back / Select på en handkontroll hölls nedtryckt."},
    {"The launcher opened because the game data is not set or is missing.",
     "Startprogrammet öppnades eftersom speldata inte är vald eller saknas."},
    {"The launcher opened because the game data will not run (see Game data below).",
     "Startprogrammet öppnades eftersom speldata inte går att starta (se Speldata nedan)."},
    {"The launcher opened because the game program is not beside it.",
     "Startprogrammet öppnades eftersom spelprogrammet inte ligger bredvid det."},
    {"The launcher opened because the last run did not end cleanly.",
     "Startprogrammet öppnades eftersom den senaste körningen inte avslutades korrekt."},
    {"The launcher opened because portable mode needs your answer.",
     "Startprogrammet öppnades eftersom portabelt läge behöver ditt svar."},
};
// This line has to follow the array, whose size is known only after its closing brace. The count
// covers each pair, also those with equal sides such as "OK". A pair written with one text would
// still be counted, with a null pointer as its translation.
const std::size_t kSWCount = std::size(kSW);

}  // namespace q9settings::i18n

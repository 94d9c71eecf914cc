// Swedish texts of the UI: {English, Swedish}. Every table lists the same
// English texts in the same order; a "{}" in the English text stands once in
// the translation too (the translate lint test checks both).
#include "settings/translate.h"

#include <iterator>

namespace q9settings::i18n {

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
};
const std::size_t kSWCount = std::size(kSW);

}  // namespace q9settings::i18n

// Italian texts of the UI: {English, Italian}. Every table lists the same
// English texts in the same order; a "{}" in the English text stands once in
// the translation too (the translate lint test checks both).
#include "settings/translate.h"

#include <iterator>

namespace q9settings::i18n {

const Pair kIT[] = {
    {"OK", "OK"},
    {"Cancel", "Annulla"},
    {"Off", "Disattivato"},
    {"On", "Attivato"},
    {"None", "Nessuno"},
    {"Version {}", "Versione {}"},
    {"Import ({} MB)", "Importa ({} MB)"},
    {"[mod]", "[mod]"},
    {"SETTINGS", "IMPOSTAZIONI"},
    {"UP / DOWN  SELECT     LEFT / RIGHT  CHANGE     CONFIRM  CHOOSE", "SU / GIÙ  SELEZIONA     SINISTRA / DESTRA  CAMBIA     CONFERMA  SCEGLI"},
    {"BACK  CLOSE AND SAVE", "INDIETRO  CHIUDI E SALVA"},
    {"MOVE", "MUOVI"},
    {"CHANGE", "CAMBIA"},
    {"CHOOSE", "SCEGLI"},
    {"CLOSE AND SAVE", "CHIUDI E SALVA"},
    {"SECTION", "SEZIONE"},
    {"REBIND", "RIASSEGNA"},
    {"ADD", "AGGIUNGI"},
    {"REMOVE", "RIMUOVI"},
    {"DEFAULT", "PREDEFINITO"},
    {"CLICK", "CLIC"},
    {"WHEEL", "ROTELLA"},
    {"SCROLL", "SCORRI"},
    {"RIGHT CLICK", "CLIC DESTRO"},
    {"CLOSE", "CHIUDI"},
    {"HUE", "TONALITÀ"},
    {"SHADE", "SFUMATURA"},
    {"FINE", "PRECISO"},
    {"CANCEL", "ANNULLA"},
    {"OPEN THE LAUNCHER AT START", "APRI IL LAUNCHER ALL'AVVIO"},
    {"PORTABLE MODE", "MODALITÀ PORTATILE"},
    {"Applies at the next start.", "Si applica al prossimo avvio."},
    {"Auto: no controller, Xbox layout", "Auto: nessun controller, layout Xbox"},
};
const std::size_t kITCount = std::size(kIT);

}  // namespace q9settings::i18n

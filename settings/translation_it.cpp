// Italian texts of the UI: {English, Italian}. Every table lists the same
// English texts in the same order; a "{}" in the English text stands once in
// the translation too (the translate lint test checks both).
#include "settings/translate.h"

#include <iterator>

namespace q9settings::i18n {

// Supplies the Italian side of the text lookup as constant data. The texts are UTF-8, so bytes are
// not letters: "GIÙ" has three letters and takes four bytes, and code that cuts or measures a
// translation must not count chars. "None" has a second role: the names of the HD pack and music
// folder rows are translated only when they are exactly that word, so a folder called "Version 2"
// keeps its name although the pattern "Version {}" would match it. An English text changed in the
// program but not here loses its translation and is shown in English.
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
    {"No run yet.", "Nessun avvio finora."},
    {"The last run ended cleanly.", "L'ultima sessione si è chiusa correttamente."},
    {"The last {} runs did not end cleanly: the next start uses safe mode.",
     "Le ultime {} sessioni non si sono chiuse correttamente: il prossimo avvio usa la modalità provvisoria."},
    {"The last run did not end cleanly (or the game is still running).",
     "L'ultima sessione non si è chiusa correttamente (o il gioco è ancora in esecuzione)."},
    {"The launcher opened because it was started with --launcher.",
     "Il launcher si è aperto perché è stato avviato con --launcher."},
    {"The launcher opened because Shift or a controller's Back / Select was held.",
     "Il launcher si è aperto perché era premuto Maiusc o il tasto Back / Select di un controller."},
    {"The launcher opened because the game data is not set or is missing.",
     "Il launcher si è aperto perché i dati di gioco non sono impostati o mancano."},
    {"The launcher opened because the game data will not run (see Game data below).",
     "Il launcher si è aperto perché i dati di gioco non si avviano (vedi Dati di gioco qui sotto)."},
    {"The launcher opened because the game program is not beside it.",
     "Il launcher si è aperto perché il programma del gioco non si trova accanto a esso."},
    {"The launcher opened because the last run did not end cleanly.",
     "Il launcher si è aperto perché l'ultima sessione non si è chiusa correttamente."},
    {"The launcher opened because portable mode needs your answer.",
     "Il launcher si è aperto perché la modalità portatile richiede una tua risposta."},
};
// The number of pairs, not of bytes: std::size counts elements and refuses a plain pointer at
// compile time, where a sizeof division would give a wrong number. Readers need it because the
// table has no end marker; a loop past the last pair would read foreign memory.
const std::size_t kITCount = std::size(kIT);

}  // namespace q9settings::i18n

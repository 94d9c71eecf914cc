// Spanish texts of the UI: {English, Spanish}. Every table lists the same
// English texts in the same order; a "{}" in the English text stands once in
// the translation too (the translate lint test checks both).
#include "settings/translate.h"

#include <iterator>

namespace q9settings::i18n {

// Supplies the Spanish side of the text lookup as constant data. Several keys begin alike, and the
// whole text decides between them. "The last run ended cleanly." is an exact entry; "The last 2
// runs did not end cleanly: the next start uses safe mode." fits the pattern with "2" in its slot
// and gives "Las últimas 2 sesiones ...". "The last run did not end cleanly (or the game is still
// running)." starts with the pattern's "The last " too, but does not end with its suffix, so it
// can only be found through its own row.
const Pair kSP[] = {
    {"OK", "OK"},
    {"Cancel", "Cancelar"},
    {"Off", "Desactivado"},
    {"On", "Activado"},
    {"None", "Ninguno"},
    {"Version {}", "Versión {}"},
    {"Import ({} MB)", "Importar ({} MB)"},
    {"[mod]", "[mod]"},
    {"SETTINGS", "AJUSTES"},
    {"UP / DOWN  SELECT     LEFT / RIGHT  CHANGE     CONFIRM  CHOOSE", "ARRIBA / ABAJO  SELECCIONAR     IZQUIERDA / DERECHA  CAMBIAR     CONFIRMAR  ELEGIR"},
    {"BACK  CLOSE AND SAVE", "ATRÁS  CERRAR Y GUARDAR"},
    {"MOVE", "MOVER"},
    {"CHANGE", "CAMBIAR"},
    {"CHOOSE", "ELEGIR"},
    {"CLOSE AND SAVE", "CERRAR Y GUARDAR"},
    {"SECTION", "SECCIÓN"},
    {"REBIND", "REASIGNAR"},
    {"ADD", "AÑADIR"},
    {"REMOVE", "QUITAR"},
    {"DEFAULT", "PREDETERMINADO"},
    {"CLICK", "CLIC"},
    {"WHEEL", "RUEDA"},
    {"SCROLL", "DESPLAZAR"},
    {"RIGHT CLICK", "CLIC DERECHO"},
    {"CLOSE", "CERRAR"},
    {"HUE", "TONO"},
    {"SHADE", "MATIZ"},
    {"FINE", "FINO"},
    {"CANCEL", "CANCELAR"},
    {"OPEN THE LAUNCHER AT START", "ABRIR EL LANZADOR AL INICIAR"},
    {"PORTABLE MODE", "MODO PORTÁTIL"},
    {"Applies at the next start.", "Se aplica en el próximo inicio."},
    {"Auto: no controller, Xbox layout", "Auto: sin mando, distribución Xbox"},
    {"No run yet.", "Todavía no se ha iniciado."},
    {"The last run ended cleanly.", "La última sesión terminó correctamente."},
    {"The last {} runs did not end cleanly: the next start uses safe mode.",
     "Las últimas {} sesiones no terminaron correctamente: el próximo inicio usa el modo seguro."},
    {"The last run did not end cleanly (or the game is still running).",
     "La última sesión no terminó correctamente (o el juego sigue en marcha)."},
    {"The launcher opened because it was started with --launcher.",
     "El lanzador se abrió porque se inició con --launcher."},
    {"The launcher opened because Shift or a controller's Back / Select was held.",
     "El lanzador se abrió porque se mantenía pulsado Mayús o el botón Back / Select de un mando."},
    {"The launcher opened because the game data is not set or is missing.",
     "El lanzador se abrió porque los datos del juego no están configurados o faltan."},
    {"The launcher opened because the game data will not run (see Game data below).",
     "El lanzador se abrió porque los datos del juego no se pueden ejecutar (consulta Datos del juego abajo)."},
    {"The launcher opened because the game program is not beside it.",
     "El lanzador se abrió porque el programa del juego no está junto a él."},
    {"The launcher opened because the last run did not end cleanly.",
     "El lanzador se abrió porque la última sesión no terminó correctamente."},
    {"The launcher opened because portable mode needs your answer.",
     "El lanzador se abrió porque el modo portátil necesita tu respuesta."},
};
// Table and count go into the index as one span, so they must describe the same array. A count
// copied from another language's table would compile as well, and then cut rows off or run past
// the end as soon as the two tables differed in length.
const std::size_t kSPCount = std::size(kSP);

}  // namespace q9settings::i18n

// Spanish texts of the UI: {English, Spanish}. Every table lists the same
// English texts in the same order; a "{}" in the English text stands once in
// the translation too (the translate lint test checks both).
#include "settings/translate.h"

#include <iterator>

namespace q9settings::i18n {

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
};
const std::size_t kSPCount = std::size(kSP);

}  // namespace q9settings::i18n

// French texts of the UI: {English, French}. Every table lists the same
// English texts in the same order; a "{}" in the English text stands once in
// the translation too (the translate lint test checks both).
#include "settings/translate.h"

#include <iterator>

namespace q9settings::i18n {

const Pair kFR[] = {
    {"OK", "OK"},
    {"Cancel", "Annuler"},
    {"Off", "Désactivé"},
    {"On", "Activé"},
    {"None", "Aucun"},
    {"Version {}", "Version {}"},
    {"Import ({} MB)", "Importer ({} Mo)"},
    {"[mod]", "[mod]"},
    {"SETTINGS", "PARAMÈTRES"},
    {"UP / DOWN  SELECT     LEFT / RIGHT  CHANGE     CONFIRM  CHOOSE", "HAUT / BAS  SÉLECTIONNER     GAUCHE / DROITE  MODIFIER     CONFIRMER  CHOISIR"},
    {"BACK  CLOSE AND SAVE", "RETOUR  FERMER ET ENREGISTRER"},
    {"MOVE", "DÉPLACER"},
    {"CHANGE", "MODIFIER"},
    {"CHOOSE", "CHOISIR"},
    {"CLOSE AND SAVE", "FERMER ET ENREGISTRER"},
    {"SECTION", "SECTION"},
    {"REBIND", "RÉASSIGNER"},
    {"ADD", "AJOUTER"},
    {"REMOVE", "RETIRER"},
    {"DEFAULT", "PAR DÉFAUT"},
    {"CLICK", "CLIC"},
    {"WHEEL", "MOLETTE"},
    {"SCROLL", "DÉFILER"},
    {"RIGHT CLICK", "CLIC DROIT"},
    {"CLOSE", "FERMER"},
    {"HUE", "TEINTE"},
    {"SHADE", "NUANCE"},
    {"FINE", "PRÉCIS"},
    {"CANCEL", "ANNULER"},
    {"OPEN THE LAUNCHER AT START", "OUVRIR LE LANCEUR AU DÉMARRAGE"},
    {"PORTABLE MODE", "MODE PORTABLE"},
    {"Applies at the next start.", "S'applique au prochain démarrage."},
    {"Auto: no controller, Xbox layout", "Auto : aucune manette, disposition Xbox"},
};
const std::size_t kFRCount = std::size(kFR);

}  // namespace q9settings::i18n

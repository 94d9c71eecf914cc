// French texts of the UI: {English, French}. Every table lists the same
// English texts in the same order; a "{}" in the English text stands once in
// the translation too (the translate lint test checks both).
#include "settings/translate.h"

#include <iterator>

namespace q9settings::i18n {

// Supplies the French side of the text lookup as constant data that other code indexes and reads.
// A translation may move its slot: "The last 3 runs did not end cleanly: ..." leaves "3" between
// the fixed parts, and the French row sets it before "dernières". With one slot no numbering is
// needed for that. French puts a space before a colon, so "Auto :" and "normalement :" carry it in
// the text, as the language's `colon` does for error texts. Rows whose two sides are equal, such
// as "[mod]", still count as translated; without the row the text would be a miss.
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
    {"No run yet.", "Pas encore de lancement."},
    {"The last run ended cleanly.", "La dernière session s'est terminée normalement."},
    {"The last {} runs did not end cleanly: the next start uses safe mode.",
     "Les {} dernières sessions ne se sont pas terminées normalement : le prochain démarrage utilise le mode sans échec."},
    {"The last run did not end cleanly (or the game is still running).",
     "La dernière session ne s'est pas terminée normalement (ou le jeu tourne encore)."},
    {"The launcher opened because it was started with --launcher.",
     "Le lanceur s'est ouvert car il a été démarré avec --launcher."},
    {"The launcher opened because Shift or a controller's Back / Select was held.",
     "Le lanceur s'est ouvert car Maj ou le bouton Back / Select d'une manette était maintenu."},
    {"The launcher opened because the game data is not set or is missing.",
     "Le lanceur s'est ouvert car les données du jeu ne sont pas définies ou sont introuvables."},
    {"The launcher opened because the game data will not run (see Game data below).",
     "Le lanceur s'est ouvert car les données du jeu ne peuvent pas être lancées (voir Données du jeu ci-dessous)."},
    {"The launcher opened because the game program is not beside it.",
     "Le lanceur s'est ouvert car le programme du jeu n'est pas à côté de lui."},
    {"The launcher opened because the last run did not end cleanly.",
     "Le lanceur s'est ouvert car la dernière session ne s'est pas terminée normalement."},
    {"The launcher opened because portable mode needs your answer.",
     "Le lanceur s'est ouvert car le mode portable attend votre réponse."},
};
// A const at namespace scope is local to its file unless an earlier declaration says extern. The
// declarations in translate.h, included above, are what make this count and kFR visible to the
// code that builds the index; without the include, linking would fail.
const std::size_t kFRCount = std::size(kFR);

}  // namespace q9settings::i18n

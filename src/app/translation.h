#pragma once
// Qt's own German texts, so that standard buttons read "Ja", "Nein", "Abbrechen", "OK".

namespace kartolino {

// Loads qtbase_de from Qt's translations folder into the running application (once); false when
// the file is missing, in which case the standard buttons keep Qt's English texts.
bool installGermanQtTranslation();

} // namespace kartolino

#pragma once
// Where "Records.dat" and "RecTemp.dat" live.

#include <QString>

namespace kartolino {

// The program's own folder when it holds "Records.dat" or can be written (portable use, a build
// tree). An installed program sits where it could never save: its data then goes to
// $XDG_DATA_HOME/Kartolino (default ~/.local/share/Kartolino), made with owner-only rights.
// Falls back to programFolder if that folder cannot be made.
QString chooseDataFolder(const QString &programFolder);

} // namespace kartolino

#pragma once
// The file dialog of the PDF export. Tests give the answer ahead instead of showing it.

#include <QString>
#include <optional>

class QWidget;

namespace kartolino {

inline constexpr const char *PdfFilter = "PDF (*.pdf)";

// The path chosen, with ".pdf" added when the name has no suffix; empty when cancelled.
QString askPdfFileName(QWidget *parent, const QString &suggestedName);

// The same, offered in the folder of the last PDF saved under `folderKey` of the user's settings
// (at first the home folder); a chosen path becomes that folder.
QString askPdfFileNameInLastFolder(QWidget *parent, const QString &folderKey, const QString &fileName);

// The next askPdfFileName answers `path` without a dialog (an empty one cancels); std::nullopt
// shows the dialog again.
void setNextPdfFileName(std::optional<QString> path);

} // namespace kartolino

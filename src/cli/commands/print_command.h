#pragma once
// `kartolino-cli print`: the print dialog's three layouts and the label sheets, into a PDF file.
// The one command that needs Qt Gui (fonts); the others run on a core application.

#include "cli/command.h"

#include <QList>
#include <QPageSize>
#include <QString>
#include <functional>

namespace kartolino {
class PageCanvas;
}

namespace kartolino::cli {

// Whether the command line (argv as main gets it) runs `print` or `letter`: only then is a Gui
// application made.
bool runsPrintCommand(int argc, char **argv);
// A Gui application needs a display; without one (no DISPLAY nor WAYLAND_DISPLAY) it draws
// offscreen, since a PDF needs no screen.
void useOffscreenWithoutDisplay();

// Draws the job into a temporary file beside `path` (no margins, on `paper`) and renames it to
// `path` only when the whole document was written: a failure leaves no half PDF, and an older
// file at `path` stays as it was. Throws Refusal; a PrintError of the job becomes one.
void writePdfFile(const QString &path, const std::function<void(PageCanvas &)> &job,
                  const QPageSize &paper = QPageSize(QPageSize::A4));

} // namespace kartolino::cli

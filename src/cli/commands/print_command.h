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

// The options both PDF commands know.
inline const QString PdfOption = QStringLiteral("pdf");
inline const QString NameOption = QStringLiteral("name");
inline const QString SenderOption = QStringLiteral("sender");

// The path of --pdf; a usage mistake of `command` when it is missing or empty.
QString requiredPdfPath(const Arguments &args, const QString &command);
// Refuses when the program runs without Qt Gui, whose fonts every page needs.
void requireFonts();
// Names the labels or addresses that were cut, under `heading`, on stderr; nothing when none was.
void noteCut(const QString &heading, const QStringList &cut);

// The PDF file of a command, written whole or not at all (see print/pdf_file.h); a failure
// becomes a Refusal with its reason.
void writePdf(const QString &path, const std::function<void(PageCanvas &)> &job,
              const QPageSize &paper = QPageSize(QPageSize::A4));

} // namespace kartolino::cli

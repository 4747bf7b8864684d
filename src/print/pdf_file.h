#pragma once
// A PDF file written whole or not at all.

#include <QPageSize>
#include <QString>
#include <functional>

namespace kartolino {

class PageCanvas;

// Draws the job (at the design resolution, without margins, on `paper`) into a temporary file
// beside `path` and renames it to `path` only when the whole document was written: a failure or a
// cancel leaves no half PDF, and an older file at `path` stays as it was. Returns false when the
// job returned false (cancelled; nothing written). Throws PrintError with the German reason,
// naming the file.
bool writePdfFile(const QString &path, const QPageSize &paper, const std::function<bool(PageCanvas &)> &job);

} // namespace kartolino

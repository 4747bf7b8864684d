#pragma once
// The program's file choosers: Qt's file dialogs, and a queue of answers for tests instead.

#include <QString>

class QWidget;

namespace kartolino {

// The file to read, or an empty text when the user cancelled.
QString askOpenFileName(QWidget *parent, const QString &caption, const QString &filters);
// The file to write, or an empty text. Does not ask about an existing file: the caller does, so
// that the question goes through the program's message boxes.
QString askSaveFileName(QWidget *parent, const QString &caption, const QString &filters,
                        const QString &suggested, QString *chosenFilter = nullptr);

// Tests: the next file dialog answers `path` (empty: cancelled) instead of appearing.
void setNextFileName(const QString &path);

} // namespace kartolino

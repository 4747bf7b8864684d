/*
 * Finds the path for a PDF, from an answer set ahead or from the save dialog, and remembers its
 * folder in the user's settings.
 */
#include "ui/print/print_file_dialog.h"

#include "core/user_settings.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

namespace kartolino {

namespace {
std::optional<QString> &nextAnswer() {
    static std::optional<QString> answer;
    return answer;
}
} // namespace

void setNextPdfFileName(std::optional<QString> path) {
    nextAnswer() = std::move(path);
}

QString askPdfFileName(QWidget *parent, const QString &suggestedName) {
    QString path;
    if (nextAnswer()) {
        path = *nextAnswer();
        // An answer serves one question only; the one after it shows the dialog again.
        nextAnswer().reset();
    } else {
        // QDir::filePath returns an absolute name unchanged, which lets the function below pass a
        // full path here.
        path =
            QFileDialog::getSaveFileName(parent, QStringLiteral("Als PDF speichern"),
                                         QDir::home().filePath(suggestedName), QString::fromUtf8(PdfFilter));
    }
    // "Liste" becomes "Liste.pdf", but "Liste.alt" stays, as "alt" counts as a suffix.
    if (!path.isEmpty() && QFileInfo(path).suffix().isEmpty())
        path += QStringLiteral(".pdf");
    return path;
}

QString askPdfFileNameInLastFolder(QWidget *parent, const QString &folderKey, const QString &fileName) {
    QSettings settings = userSettings();
    const QString folder = settings.value(folderKey, QDir::homePath()).toString();
    const QString path = askPdfFileName(parent, QDir(folder).filePath(fileName));
    if (!path.isEmpty())
        settings.setValue(folderKey, QFileInfo(path).absolutePath());
    return path;
}

} // namespace kartolino

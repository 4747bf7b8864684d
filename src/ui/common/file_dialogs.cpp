/*
 * Asks for a file name with Qt's dialogs unless an answer is queued; opening and saving draw on
 * the same queue, oldest answer first.
 */
#include "ui/common/file_dialogs.h"

#include <QFileDialog>
#include <QStringList>

namespace kartolino {

namespace {

QStringList &answers() {
    static QStringList queue;
    return queue;
}

} // namespace

void setNextFileName(const QString &path) {
    answers() << path;
}

QString askOpenFileName(QWidget *parent, const QString &caption, const QString &filters) {
    // The queue is tested, not the text in it, so a queued empty path still counts as an answer.
    if (!answers().isEmpty())
        return answers().takeFirst();
    return QFileDialog::getOpenFileName(parent, caption, QString(), filters);
}

QString askSaveFileName(QWidget *parent, const QString &caption, const QString &filters,
                        const QString &suggested, QString *chosenFilter) {
    // A queued answer leaves chosenFilter untouched.
    if (!answers().isEmpty())
        return answers().takeFirst();
    return QFileDialog::getSaveFileName(parent, caption, suggested, filters, chosenFilter,
                                        QFileDialog::DontConfirmOverwrite);
}

} // namespace kartolino

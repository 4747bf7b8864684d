#include "ui/common/error_box.h"

#include "store/record_store.h"

#include <QMessageBox>

namespace kartolino {

QString withFullStop(QString text) {
    if (!text.isEmpty() && text.back().unicode() > u'.')
        text += u'.';
    return text;
}

void showErrorBox(const QString &text) {
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Kartolino"), withFullStop(text), QMessageBox::Ok);
    box.exec();
}

} // namespace kartolino

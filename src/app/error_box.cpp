/*
 * Blocks in a nested event loop until the user closes the box.
 */
#include "error_box.h"

#include "record_store.h"

#include <QMessageBox>

namespace kartolino {

void showErrorBox(const QString &text) {
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Kartolino"), withFullStop(text), QMessageBox::Ok);
    box.exec();
}

} // namespace kartolino

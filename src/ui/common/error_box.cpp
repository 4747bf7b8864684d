/*
 * Turns an exception that ends a handler into a modal error box, so that the caller learns only
 * whether the body ran to its end.
 */
#include "ui/common/error_box.h"

#include "store/user_error.h"
#include "ui/common/message_box.h"

#include <QMessageBox>
#include <new>

namespace kartolino {

QString withFullStop(QString text) {
    // Compared by character code: "Fehler!" stays as it is, since '!' lies below '.', while
    // "Fehler" gets the stop.
    if (!text.isEmpty() && text.back().unicode() > u'.')
        text += u'.';
    return text;
}

void showErrorBox(const QString &text) {
    showMessageBox({QStringLiteral("Kartolino"), withFullStop(text), QMessageBox::Critical});
}

bool runGuarded(const std::function<void()> &body) {
    // bad_alloc has to be caught before its base std::exception; what matches none of the three
    // handlers passes on to the caller.
    try {
        body();
        return true;
    } catch (const UserError &e) {
        showErrorBox(e.message());
    } catch (const std::bad_alloc &) {
        // The library's English "std::bad_alloc" would mean nothing to the user.
        showErrorBox(QStringLiteral("Zu wenig Arbeitsspeicher"));
    } catch (const std::exception &e) {
        showErrorBox(QString::fromLocal8Bit(e.what()));
    }
    return false;
}

} // namespace kartolino

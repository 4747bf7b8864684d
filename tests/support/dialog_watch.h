#pragma once
// Acts on a modal dialog once it is on screen: the test arms the watch, then runs the code whose
// exec() would otherwise wait for a user.

#include <QApplication>
#include <QDialog>
#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>
#include <memory>

namespace kartolino::test {

class DialogWatch {
public:
    // Every visible top-level dialog named `objectName` goes to `act`, once each, while this
    // watch lives (`times` at most).
    void whenShown(const char *objectName, std::function<void(QDialog &)> act, int times = 1) {
        auto *timer = new QTimer(&owner_);
        timer->setInterval(10);
        const QString name = QString::fromLatin1(objectName);
        auto left = std::make_shared<int>(times);
        QObject::connect(timer, &QTimer::timeout, [timer, name, act, left] {
            for (QWidget *widget : QApplication::topLevelWidgets()) {
                auto *dialog = qobject_cast<QDialog *>(widget);
                if (!dialog || !dialog->isVisible() || dialog->objectName() != name ||
                    dialog->property("kartolinoWatched").toBool())
                    continue;
                dialog->setProperty("kartolinoWatched", true);
                if (--*left <= 0)
                    timer->stop();
                act(*dialog);
                return;
            }
        });
        timer->start();
    }
    // Watches that never fired end here.
    void clear() { qDeleteAll(owner_.findChildren<QTimer *>()); }

private:
    QObject owner_;
};

// Runs `trigger`; once a modal dialog of it is up, hands the dialog to whileOpen (if given) and
// closes it. Returns the class name of the dialog that was modal (empty if none opened). Polled,
// because a dialog may run events of its own before its modal loop starts.
inline QString runAndCloseModal(const std::function<void()> &trigger,
                                const std::function<void(QDialog *)> &whileOpen = {}) {
    QString seen;
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible())
            return;
        poll.stop();
        seen = QString::fromLatin1(dialog->metaObject()->className());
        if (whileOpen)
            whileOpen(dialog);
        dialog->reject();
    });
    poll.start();
    trigger();
    return seen;
}

} // namespace kartolino::test

#pragma once
// A worker thread's progress handed to the UI thread: posted to the receiver's thread only when the
// percentage changes, so a loop may report as often as it likes.

#include <QMetaObject>
#include <QObject>
#include <functional>

namespace kartolino {

inline std::function<void(int)> progressPoster(QObject *receiver, std::function<void(int)> show) {
    return [receiver, show = std::move(show), reported = -1](int percent) mutable {
        if (percent == reported)
            return;
        reported = percent;
        QMetaObject::invokeMethod(
            receiver, [show, percent] { show(percent); }, Qt::QueuedConnection);
    };
}

} // namespace kartolino

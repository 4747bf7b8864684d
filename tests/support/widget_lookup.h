#pragma once
// Finds a window's control by its object name. A missing control ends the test program: every
// step after it would only fail in a less telling way.

#include <QLatin1String>
#include <QObject>
#include <QtGlobal>

namespace kartolino::test {

template <typename T> T *child(const QObject &parent, const char *name) {
    T *found = parent.findChild<T *>(QLatin1String(name));
    if (!found)
        qFatal("no control %s", name);
    return found;
}

} // namespace kartolino::test

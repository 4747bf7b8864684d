#pragma once
// The German quotation marks every message puts around a name or a path.

#include <QString>

namespace kartolino {

inline QString quoted(const QString &text) {
    return QStringLiteral("\u201E%1\u201C").arg(text);
}

// A message from below ends with a full stop when it is shown as a sentence of its own.
inline QString withFullStop(QString text) {
    if (!text.isEmpty() && text.back().unicode() > u'.')
        text += u'.';
    return text;
}

} // namespace kartolino

#include "print/cut_names.h"

namespace kartolino {

namespace {
// Enough to recognise the mistake; a whole book of names would not fit on the screen.
constexpr qsizetype NamesShown = 15;
} // namespace

QString cutNamesList(const QStringList &cut) {
    QStringList shown = cut.mid(0, NamesShown);
    if (cut.size() > shown.size())
        shown << QStringLiteral("\u2026 und %1 weitere").arg(cut.size() - shown.size());
    return shown.join(u'\n');
}

} // namespace kartolino

#pragma once
// The names of labels or addresses cut to fit, as a message lists them: the first 15, one a line,
// then how many more.

#include <QStringList>

namespace kartolino {

QString cutNamesList(const QStringList &cut);

} // namespace kartolino

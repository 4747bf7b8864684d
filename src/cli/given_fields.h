#pragma once
// The nine fields as options of `add` and `edit`, and their values taken as the window takes them.

#include "cli/command_line.h"
#include "core/contact.h"

#include <QList>
#include <QString>

namespace kartolino {
class CodePage;
}

namespace kartolino::cli {

QList<OptionSpec> fieldOptions();

struct GivenField {
    Field field;
    QString value;
};

// The fields given as options, in record order, each as the window would take it; a line break
// in a one-line field is refused.
QList<GivenField> givenFields(const Arguments &args);

// Nothing is lost silently: each given text that the file cannot hold as it is, is shown as it
// will be stored, and why.
void noteStoredForms(const QList<GivenField> &given, const CodePage &codePage);

} // namespace kartolino::cli

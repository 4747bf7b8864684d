/*
 * Sets what a screen reader says of a control; a field's name is derived from its visible caption
 * unless the caller passes a better one.
 */
#include "ui/common/accessibility.h"

#include <QLabel>
#include <QWidget>

namespace kartolino {

QString captionName(const QString &caption) {
    QString name;
    name.reserve(caption.size());
    for (qsizetype i = 0; i < caption.size(); ++i) {
        // "&&" is a literal ampersand; a single one marks the access key.
        if (caption[i] == u'&' && i + 1 < caption.size()) {
            // The character after the '&' is taken as it is, so "&&" yields one '&' and "&URL"
            // yields "URL"; a lone '&' at the very end stays.
            ++i;
        }
        name += caption[i];
    }
    name = name.trimmed();
    // Trimming after each colon lets "URL : :" come down to "URL".
    while (name.endsWith(u':'))
        name = name.chopped(1).trimmed();
    return name;
}

void nameAfterCaption(QLabel *caption, QWidget *field, const QString &description, const QString &name) {
    caption->setBuddy(field);
    field->setAccessibleName(name.isEmpty() ? captionName(caption->text()) : name);
    field->setAccessibleDescription(description);
}

void nameControl(QWidget *control, const QString &name, const QString &description) {
    control->setAccessibleName(name);
    control->setAccessibleDescription(description);
}

} // namespace kartolino

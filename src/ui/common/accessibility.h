#pragma once
// Names and descriptions for screen readers. A field is named after the caption beside it, so
// that what is read out is what is seen; the look of the forms stays as designed.

#include <QString>

class QLabel;
class QWidget;

namespace kartolino {

// A caption as it is read out: without the access key's '&' and without the colon after it
// ("URL (auch Twitter, Facebook, usw.) :" → "URL (auch Twitter, Facebook, usw.)").
QString captionName(const QString &caption);

// The field is labelled by its caption (the label's buddy, for the relation a screen reader
// follows) and named after it, unless `name` says better what an abbreviated caption means.
void nameAfterCaption(QLabel *caption, QWidget *field, const QString &description,
                      const QString &name = QString());

// A control without a caption of its own (an icon, a list, a counter).
void nameControl(QWidget *control, const QString &name, const QString &description);

} // namespace kartolino

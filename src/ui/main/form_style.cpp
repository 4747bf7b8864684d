/*
 * Builds the windows' fonts from ordered lists of families and the program icon from embedded
 * images.
 */
#include "form_style.h"

#include <QString>
#include <QStringList>

namespace kartolino {

QFont formFont(FormFace face, int pixelHeight, bool bold) {
    QFont font;
    switch (face) {
    case FormFace::SansSerif:
        // Qt tries the families from left to right; the style hint guides its choice when none is
        // installed.
        font.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("Microsoft Sans Serif"),
                          QStringLiteral("Arial"), QStringLiteral("Liberation Sans"),
                          QStringLiteral("DejaVu Sans")});
        font.setStyleHint(QFont::SansSerif);
        break;
    case FormFace::Arial:
        font.setFamilies(
            {QStringLiteral("Arial"), QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")});
        font.setStyleHint(QFont::SansSerif);
        break;
    case FormFace::TimesNewRoman:
        font.setFamilies({QStringLiteral("Times New Roman"), QStringLiteral("Liberation Serif"),
                          QStringLiteral("DejaVu Serif")});
        font.setStyleHint(QFont::Serif);
        break;
    }
    // Pixels, not points, so the text height does not depend on the screen's DPI.
    font.setPixelSize(pixelHeight);
    font.setBold(bold);
    return font;
}

QIcon programIcon() {
    QIcon icon;
    // Size 32 loads kartolino32.png, for example; each number here needs a resource of that name.
    for (int size : {16, 32, 48, 256})
        icon.addFile(QStringLiteral(":/images/kartolino%1.png").arg(size), QSize(size, size));
    return icon;
}

} // namespace kartolino

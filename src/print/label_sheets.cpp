#include "print/label_sheets.h"

namespace kartolino {

namespace {

constexpr double PointInMm = 25.4 / 72.0;
constexpr double pt(double points) {
    return points * PointInMm;
}

} // namespace

const std::vector<LabelSheet> &labelSheets() {
    // Where a template gives points, the value is written in points and converted. Sources: the
    // free gLabels template files (file, template part) or the maker's data sheet.
    static const std::vector<LabelSheet> sheets{
        // zweckform-iso-templates.xml, Zweckform 3475
        {u"Zweckform 3475 (70 × 36 mm)"_qs, pt(198.570), pt(102.121), 3, 8, 0.0, pt(12.566), pt(198.570),
         pt(102.121)},
        // zweckform-iso-templates.xml, Zweckform 3490
        {u"Zweckform 3490 (70 × 36 mm)"_qs, pt(198.425), pt(102.047), 3, 8, 0.0, pt(12.557), pt(198.425),
         pt(102.047)},
        // zweckform-iso-templates.xml, Zweckform 3474
        {u"Zweckform 3474 (70 × 37 mm)"_qs, 70.0, 37.0, 3, 8, 0.0, 0.0, 70.0, 37.0},
        // zweckform-iso-templates.xml, Zweckform 3477
        {u"Zweckform 3477 (105 × 41 mm)"_qs, 105.0, 41.0, 2, 7, 0.0, 4.93, 105.0, 41.0},
        // herma-iso-templates.xml, Herma 4457
        {u"Herma 4457 (105 × 48 mm)"_qs, 105.0, 48.0, 2, 6, 0.0, 5.5, 105.0, 48.0},
        // Herstellerdatenblatt: herma-iso-templates.xml (Herma 4464) has 199 × 105 pt, rounded up
        // from 70 × 37 mm so far that three labels would pass the A4 edge by 0.6 mm.
        {u"Herma 4464 (70 × 37 mm)"_qs, 70.0, 37.0, 3, 8, 0.0, 0.0, 70.0, 37.0},
        // herma-iso-templates.xml, Herma 4625
        {u"Herma 4625 (105 × 42,3 mm)"_qs, pt(297.638), pt(119.905), 2, 7, 0.0, 0.0, pt(297.638),
         pt(119.905)},
        // avery-iso-templates.xml, Avery 7160 (L7160 is its equivalent)
        {u"Avery L7160 (63,5 × 38,1 mm)"_qs, pt(181.4), pt(108.0), 3, 7, pt(21.2), pt(43.9), pt(187.2),
         pt(108.0)},
        // avery-iso-templates.xml, Avery 7161 (L7161); its label height of 132.6 pt passes the row
        // pitch of 132.5 pt, so the height is taken as the pitch: neighbouring labels never overlap.
        {u"Avery L7161 (63,5 × 46,6 mm)"_qs, pt(180.2), pt(132.5), 3, 6, pt(21), pt(23), pt(186.9),
         pt(132.5)},
        // avery-iso-templates.xml, Avery 7162 (L7162)
        {u"Avery L7162 (99,1 × 33,9 mm)"_qs, pt(280.9), pt(96.1), 2, 8, pt(11.3), pt(36.8), pt(290.5),
         pt(96.1)},
        // avery-iso-templates.xml, Avery 7163 (L7163)
        {u"Avery L7163 (99,1 × 38,1 mm)"_qs, pt(280.9), pt(108), 2, 7, pt(9.5), pt(43), pt(292), pt(108)},
        // avery-iso-templates.xml, Avery 7165 (L7165)
        {u"Avery L7165 (99,1 × 67,7 mm)"_qs, pt(280.8), pt(191.991), 2, 4, pt(13.2378), pt(36.9638),
         pt(288.113), pt(191.991)},
    };
    return sheets;
}

const LabelSheet *findLabelSheet(const QString &name) {
    for (const LabelSheet &sheet : labelSheets())
        if (sheet.name == name)
            return &sheet;
    return nullptr;
}

QString labelSheetId(const LabelSheet &sheet) {
    // The listed name without its measurements: "Avery L7160 (63,5 × 38,1 mm)" is "avery-l7160".
    QString id = sheet.name.left(sheet.name.indexOf(u" ("_qs)).trimmed().toLower();
    id.replace(u' ', u'-');
    return id;
}

const LabelSheet *findLabelSheetById(const QString &id) {
    for (const LabelSheet &sheet : labelSheets())
        if (labelSheetId(sheet).compare(id, Qt::CaseInsensitive) == 0)
            return &sheet;
    return nullptr;
}

LabelSheet customLabelSheet(double labelWidth, double labelHeight, int columns, int rows, double left,
                            double top, double gapX, double gapY) {
    return {QString::fromUtf8(CustomSheetName),
            labelWidth,
            labelHeight,
            columns,
            rows,
            left,
            top,
            labelWidth + gapX,
            labelHeight + gapY};
}

QString sheetProblem(const LabelSheet &sheet) {
    if (!(sheet.labelWidth > 0) || !(sheet.labelHeight > 0))
        return u"Die Etiketten brauchen eine Breite und eine Höhe"_qs;
    if (sheet.columns < 1 || sheet.rows < 1)
        return u"Der Bogen braucht mindestens eine Zeile und eine Spalte"_qs;
    if (sheet.left < 0 || sheet.top < 0 || sheet.pitchX < sheet.labelWidth ||
        sheet.pitchY < sheet.labelHeight)
        return u"Ränder und Abstände dürfen nicht negativ sein"_qs;
    // Half a millimetre of slack: a borderless sheet's template may pass the edge by a rounding
    // (Zweckform 3475: three labels of 198.57 pt are 210.16 mm).
    const double right = sheet.left + (sheet.columns - 1) * sheet.pitchX + sheet.labelWidth;
    const double bottom = sheet.top + (sheet.rows - 1) * sheet.pitchY + sheet.labelHeight;
    if (right > sheet.paperWidth + 0.5 || bottom > sheet.paperHeight + 0.5)
        return u"Die Etiketten passen nicht auf ein A4-Blatt"_qs;
    return {};
}

} // namespace kartolino

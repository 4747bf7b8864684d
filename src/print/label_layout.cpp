/*
 * Lays out contact names and addresses in millimetres and draws them in pixels through a page
 * canvas, as sheets of labels, window letters or envelopes. In each case the contact becomes a
 * list of lines, the lines are fitted by measuring with the canvas's own fonts, and the result is
 * drawn into a clipped box. Fitting and drawing share the canvas's current font, so measuring
 * leaves it changed and drawing has to set it again. The printing functions choose the font face
 * first, then open the document, draw page by page and call finish() on the guard as their last
 * step.
 */
#include "print/label_layout.h"

#include <QRect>
#include <QRegularExpression>
#include <QStringBuilder>

#include <algorithm>
#include <cmath>
#include <limits>

namespace kartolino {

namespace {

const QString ArialFace = QStringLiteral("Arial");
const QString Ellipsis = QStringLiteral("…");

// 25.4 mm is one inch, so that length gives exactly DesignResolution pixels; anything else is
// rounded to the nearest pixel.
int toPixels(double mm) {
    return static_cast<int>(std::lround(mm * DesignResolution / 25.4));
}

// A text line's height at `points`: the font's height with a little leading.
int lineHeight(int points) {
    // 72 points make an inch and the leading adds a fifth: 10 pt text advances 12 pt a line, about
    // 4.23 mm.
    return static_cast<int>(std::lround(points * DesignResolution / 72.0 * 1.2));
}

// A rectangle in mm on the paper as canvas pixels.
QRect toCanvas(PageCanvas &canvas, const QRectF &mm) {
    const QPoint origin = canvas.paperOffset();
    const int left = toPixels(mm.left()), top = toPixels(mm.top());
    // The edges are rounded, not the width, so neighbouring rectangles that share an edge in mm
    // neither overlap nor leave a gap. The 1 comes off because a QRect built from two points
    // includes the second one.
    return QRect(QPoint(left, top) - origin,
                 QPoint(toPixels(mm.right()) - 1, toPixels(mm.bottom()) - 1) - origin);
}

// Sets all three attributes each time, so that the sender line's underline or the name's bold
// cannot carry over into the next text.
void useFont(PageCanvas &canvas, int points, bool bold, bool underline = false) {
    canvas.setFontSize(points);
    canvas.setBold(bold);
    canvas.setUnderline(underline);
}

// `text` cut at its end with "…" so that it is at most `width` pixels wide in the current font.
QString elided(PageCanvas &canvas, const QString &text, int width) {
    if (canvas.textWidth(text) <= width)
        return text;
    // Binary search over the length kept: long lines need not be measured character by character.
    qsizetype low = 0, high = text.size();
    // A kept length of `low` is known to fit, or is 0. Rounding `mid` up is what ends the loop:
    // with low 3 and high 4, rounding down would give 3 again and `low` would never move.
    while (low < high) {
        const qsizetype mid = (low + high + 1) / 2;
        if (canvas.textWidth(text.left(mid).trimmed() % Ellipsis) <= width)
            low = mid;
        else
            high = mid - 1;
    }
    // When not even one character fits beside it, the ellipsis is returned alone, whatever its
    // width.
    return text.left(low).trimmed() % Ellipsis;
}

QStringList contactLines(const Contact &contact) {
    // The pair \r\n has to be tried first, or each Windows line break would count as two and leave
    // an empty line between.
    static const QRegularExpression breaks(QStringLiteral("\r\n|\r|\n"));
    QStringList lines{contact.Name.trimmed()};
    for (const QString &line : contact.Anschrift.split(breaks))
        lines << line.trimmed();
    // Line breaks at the end of the address would otherwise use up height and force a smaller
    // font. The name is never removed.
    while (lines.size() > 1 && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// Fits `lines` (the first bold) into width × height pixels, at most `maxLines` of them.
FittedLabel fitLines(PageCanvas &canvas, QStringList lines, int width, int height, qsizetype maxLines) {
    FittedLabel fitted;
    for (int points = LabelFontPoints; points >= LabelSmallestPoints; --points) {
        bool fits = lines.size() <= maxLines && lines.size() * lineHeight(points) <= height;
        for (qsizetype i = 0; fits && i < lines.size(); ++i) {
            useFont(canvas, points, i == 0);
            fits = canvas.textWidth(lines[i]) <= width;
        }
        if (fits) {
            fitted.points = points;
            fitted.lines = std::move(lines);
            return fitted;
        }
    }
    fitted.points = LabelSmallestPoints;
    fitted.cut = true;
    // The height left can be negative when the label is tiny or the sender line takes it all; the
    // room is then 0 and no line is kept.
    const qsizetype room =
        std::min<qsizetype>(maxLines, std::max(0, height / lineHeight(LabelSmallestPoints)));
    // The last line kept gets an ellipsis to show that others are missing. If that makes it too
    // wide, elided() below shortens it and the mark stays at its end.
    if (lines.size() > room) {
        lines.resize(room);
        if (room > 0)
            lines.last() += Ellipsis;
    }
    for (qsizetype i = 0; i < lines.size(); ++i) {
        useFont(canvas, LabelSmallestPoints, i == 0);
        lines[i] = elided(canvas, lines[i], width);
    }
    fitted.lines = std::move(lines);
    return fitted;
}

// Draws the sender line (when given) and the fitted lines into `box` (canvas pixels), clipped to
// `clip`. Returns whether anything was cut.
void drawBlock(PageCanvas &canvas, const QRect &clip, const QRect &box, const QString &senderLine,
               const FittedLabel &fitted) {
    canvas.setClip(clip);
    int y = box.top();
    if (!senderLine.isEmpty()) {
        useFont(canvas, SenderFontPoints, false, true);
        canvas.textOut(box.left(), y, elided(canvas, senderLine, box.width()));
        y += lineHeight(SenderFontPoints) + toPixels(1.0);
    }
    // The size must be the one the lines were fitted at; the widths measured there hold for no
    // other.
    for (qsizetype i = 0; i < fitted.lines.size(); ++i) {
        useFont(canvas, fitted.points, i == 0);
        canvas.textOut(box.left(), y, fitted.lines[i]);
        y += lineHeight(fitted.points);
    }
    // Leaves the canvas at the regular label font with no clip, so that later drawing is not cut
    // off at this block.
    useFont(canvas, LabelFontPoints, false);
    canvas.setClip({});
}

// Must match the distance drawBlock moves down after the sender line; if the two differ, fitted
// lines can run past the bottom of the label.
int senderHeight(const QString &senderLine) {
    return senderLine.isEmpty() ? 0 : lineHeight(SenderFontPoints) + toPixels(1.0);
}

// Depends on the label's size alone, not on its place on the sheet, so one fit serves all copies
// of a contact.
QSize innerSize(const QSizeF &label) {
    return {toPixels(label.width() - 2 * LabelPadding), toPixels(label.height() - 2 * LabelPadding)};
}

// Runs before the document is opened, so bad options throw without starting a print job. The start
// position check also keeps the first slot on the sheet.
void checkOptions(const LabelOptions &options) {
    const QString problem = sheetProblem(options.sheet);
    if (!problem.isEmpty())
        throw PrintError(problem);
    if (options.startRow < 1 || options.startRow > options.sheet.rows || options.startColumn < 1 ||
        options.startColumn > options.sheet.columns)
        throw PrintError(QStringLiteral("Die Startposition liegt nicht auf dem Bogen"));
    if (options.copies < 1)
        throw PrintError(QStringLiteral("Die Anzahl der Etiketten je Kontakt muss mindestens 1 sein"));
}

} // namespace

// The calibration offset moves the whole rectangle, and with it both the clip and the text box
// derived from it.
QRectF labelRect(const LabelOptions &options, int row, int column) {
    const LabelSheet &s = options.sheet;
    return {s.left + column * s.pitchX + options.offsetX, s.top + row * s.pitchY + options.offsetY,
            s.labelWidth, s.labelHeight};
}

FittedLabel fitLabel(PageCanvas &canvas, const QSizeF &size, const Contact &contact,
                     const QString &senderLine) {
    canvas.setFontName(ArialFace);
    const QSize inner = innerSize(size);
    // No limit on the number of lines here: only the height left below the sender line counts.
    return fitLines(canvas, contactLines(contact), inner.width(), inner.height() - senderHeight(senderLine),
                    std::numeric_limits<qsizetype>::max());
}

QStringList labelsToCut(PageCanvas &canvas, const LabelOptions &options, const QList<Contact> &contacts) {
    QStringList cut;
    const QSizeF size(options.sheet.labelWidth, options.sheet.labelHeight);
    // Goes through contacts, not labels, so the number of copies plays no part; two cut contacts
    // with the same name are listed twice.
    for (const Contact &contact : contacts)
        if (fitLabel(canvas, size, contact, options.senderLine).cut)
            cut << contact.Name;
    return cut;
}

LabelRun PrintLabels(PageCanvas &canvas, const LabelOptions &options, const QList<Contact> &contacts,
                     const PageProgress &progress) {
    checkOptions(options);
    LabelRun run;
    const LabelSheet &sheet = options.sheet;
    const int perPage = sheet.labelsPerPage();
    // Slots count from 0 along the rows. With 3 columns, a start at row 2, column 3 gives 1 * 3 +
    // 2 = 5, which the loop turns back into row 5 / 3 = 1 and column 5 % 3 = 2, both from 0.
    const int first = (options.startRow - 1) * sheet.columns + (options.startColumn - 1);
    const QSizeF size(sheet.labelWidth, sheet.labelHeight);
    canvas.setPortrait();
    canvas.setFontName(ArialFace);
    DocumentGuard document(canvas);
    canvas.beginDoc();
    run.pages = contacts.isEmpty() ? 0 : 1;
    int slot = first;
    for (const Contact &contact : contacts) {
        // Copies of one contact look alike: fitted once.
        const FittedLabel fitted = fitLabel(canvas, size, contact, options.senderLine);
        if (fitted.cut && !run.cut.contains(contact.Name))
            run.cut << contact.Name;
        for (int copy = 0; copy < options.copies; ++copy, ++slot) {
            // The page is turned only when another label is due, so a last sheet that is exactly
            // full is not followed by a blank one. Later sheets start at slot 0; the start
            // position applies to the first alone.
            if (slot == perPage) {
                if (progress && !progress(run.pages)) {
                    run.cancelled = true;
                    return run;
                }
                canvas.newPage();
                ++run.pages;
                slot = 0;
            }
            const QRectF rect = labelRect(options, slot / sheet.columns, slot % sheet.columns);
            const QRect clip = toCanvas(canvas, rect);
            const QRect box =
                toCanvas(canvas, rect.adjusted(LabelPadding, LabelPadding, -LabelPadding, -LabelPadding));
            drawBlock(canvas, clip, box, options.senderLine, fitted);
            ++run.labels;
        }
    }
    // The loop reports a page only when it moves on to the next, so the last one is reported here.
    // Nothing is left to cancel, and the answer is ignored.
    if (progress && run.pages > 0)
        progress(run.pages);
    document.finish();
    return run;
}

QRectF addressFieldRect(LetterForm form) {
    return {20.0, form == LetterForm::A ? 27.0 : 45.0, 85.0, 45.0};
}

bool drawWindowAddress(PageCanvas &canvas, const Contact &contact, const QString &senderLine,
                       LetterForm form) {
    constexpr double ReturnZone = 5.0, NotesZone = 12.7;
    const QRectF field = addressFieldRect(form);
    canvas.setFontName(ArialFace);
    // The two zones take 17.7 mm of the field's 45, leaving 27.3 mm. Six lines at 10 pt need about
    // 25.4 mm, so a full address need not shrink for its height.
    const QRectF addressZone = field.adjusted(0, ReturnZone + NotesZone, 0, 0);
    const QRect box = toCanvas(canvas, addressZone);
    const FittedLabel fitted = fitLines(canvas, contactLines(contact), box.width(), box.height(), 6);
    if (!senderLine.isEmpty()) {
        const QRect zone = toCanvas(canvas, QRectF(field.topLeft(), QSizeF(field.width(), ReturnZone)));
        canvas.setClip(zone);
        useFont(canvas, SenderFontPoints, false, true);
        canvas.textOut(zone.left(), zone.top(), elided(canvas, senderLine, zone.width()));
        canvas.setClip({});
    }
    // The sender line is already drawn in its own zone; passing it here would print it twice and
    // push the address down.
    drawBlock(canvas, box, box, QString(), fitted);
    return fitted.cut;
}

// Both forms have two panels of 105 mm on A4's 297 mm; the short one of 87 mm is at the top in
// Form A and at the bottom in Form B.
QList<double> foldMarks(LetterForm form) {
    // Folded there, the sheet goes into a DL window envelope with the address field in the window.
    return form == LetterForm::A ? QList<double>{87.0, 192.0} : QList<double>{105.0, 210.0};
}

void drawFoldMarks(PageCanvas &canvas, LetterForm form) {
    const QPoint origin = canvas.paperOffset();
    for (double at : foldMarks(form))
        canvas.line(toPixels(3.0) - origin.x(), toPixels(at) - origin.y(), toPixels(8.0) - origin.x(),
                    toPixels(at) - origin.y());
    canvas.line(toPixels(3.0) - origin.x(), toPixels(PunchMark) - origin.y(), toPixels(10.0) - origin.x(),
                toPixels(PunchMark) - origin.y());
}

bool PrintWindowLetter(PageCanvas &canvas, const Contact &contact, const QString &senderLine, LetterForm form,
                       bool marks) {
    canvas.setPortrait();
    canvas.setFontName(ArialFace);
    bool cut = false;
    DocumentGuard document(canvas);
    canvas.beginDoc();
    cut = drawWindowAddress(canvas, contact, senderLine, form);
    if (marks)
        drawFoldMarks(canvas, form);
    document.finish();
    return cut;
}

QSizeF envelopeSize(EnvelopeSize size) {
    switch (size) {
    case EnvelopeSize::DL:
        return {220.0, 110.0};
    case EnvelopeSize::C6:
        return {162.0, 114.0};
    case EnvelopeSize::C6_5:
        return {229.0, 114.0};
    case EnvelopeSize::C5:
        return {229.0, 162.0};
    }
    return {220.0, 110.0};
}

QString envelopeName(EnvelopeSize size) {
    const QSizeF paper = envelopeSize(size);
    // Indexed by the enum's value, so the order must follow EnvelopeSize; a new size needs its
    // entry here and a case in envelopeSize.
    static const char16_t *names[] = {u"DL", u"C6", u"C6/5", u"C5"};
    return QStringLiteral("%1 (%2 × %3 mm)")
        .arg(QString::fromUtf16(names[int(size)]))
        .arg(paper.width())
        .arg(paper.height());
}

QRectF envelopeAddressRect(EnvelopeSize size) {
    // 10 mm from the right edge and 15 mm above the bottom edge, which the post keeps for its codes.
    const QSizeF paper = envelopeSize(size);
    // C6 is only 162 mm wide, hence the narrower field. Its corner is at 162 - 10 - 90 = 62 mm and
    // 114 - 15 - 45 = 54 mm; on DL it is at 110 and 50 mm.
    const QSizeF field(size == EnvelopeSize::C6 ? 90.0 : 100.0, 45.0);
    return {QPointF(paper.width() - 10.0 - field.width(), paper.height() - 15.0 - field.height()), field};
}

namespace {

bool drawEnvelope(PageCanvas &canvas, const Contact &contact, const QStringList &senderLines,
                  EnvelopeSize size) {
    const QRect box = toCanvas(canvas, envelopeAddressRect(size));
    const FittedLabel fitted = fitLines(canvas, contactLines(contact), box.width(), box.height(), 6);
    // Ends 40 mm from the top, above the address field of every size listed (the highest starts at
    // 50 mm). Sender lines are not shortened: what runs past the box is clipped.
    const QRect senderBox = toCanvas(canvas, QRectF(10.0, 10.0, 80.0, 30.0));
    canvas.setClip(senderBox);
    // Has to come after fitLines, which leaves the font of its last measurement set.
    useFont(canvas, LabelSmallestPoints, false);
    int y = senderBox.top();
    for (const QString &line : senderLines) {
        canvas.textOut(senderBox.left(), y, line);
        y += lineHeight(LabelSmallestPoints);
    }
    canvas.setClip({});
    drawBlock(canvas, box, box, QString(), fitted);
    return fitted.cut;
}

} // namespace

bool PrintEnvelope(PageCanvas &canvas, const Contact &contact, const QStringList &senderLines,
                   EnvelopeSize size) {
    canvas.setFontName(ArialFace);
    bool cut = false;
    DocumentGuard document(canvas);
    canvas.beginDoc();
    cut = drawEnvelope(canvas, contact, senderLines, size);
    document.finish();
    return cut;
}

LabelRun PrintEnvelopes(PageCanvas &canvas, const QList<Contact> &contacts, const QStringList &senderLines,
                        EnvelopeSize size, const PageProgress &progress) {
    LabelRun run;
    canvas.setFontName(ArialFace);
    DocumentGuard document(canvas);
    canvas.beginDoc();
    for (const Contact &contact : contacts) {
        // The first envelope uses the page the document opens with. Each later one first reports
        // the pages done, and only then starts its own, so cancelling adds no empty page.
        if (run.pages > 0) {
            if (progress && !progress(run.pages)) {
                run.cancelled = true;
                return run;
            }
            canvas.newPage();
        }
        ++run.pages;
        ++run.labels;
        if (drawEnvelope(canvas, contact, senderLines, size) && !run.cut.contains(contact.Name))
            run.cut << contact.Name;
    }
    if (progress && run.pages > 0)
        progress(run.pages);
    document.finish();
    return run;
}

} // namespace kartolino

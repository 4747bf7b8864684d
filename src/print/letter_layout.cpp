/*
 * Lays out and paints a run of letters on a PageCanvas, one letter per contact. The canvas gets
 * its face before a LetterWriter is built, and the writer takes the paper offset, the return line
 * and the date line once for the whole run. For each contact plan() fills the fields, wraps
 * subject and body through Wrapper and counts the pages; draw() then paints that plan. Both send
 * the body through walkBody, so the counted pages and the drawn page breaks agree. letterPages
 * stops after planning, while PrintLetters plans, draws and reports progress inside one document.
 */
#include "print/letter_layout.h"

#include <QHash>
#include <QRect>

#include <cmath>

namespace kartolino {

namespace {

const QString ArialFace = QStringLiteral("Arial");

// Positions in mm from the paper's edges (DIN 5008): text from 25 mm to 20 mm before the right
// edge, the information block from 125 mm, the body down to the foot where the page number goes.
constexpr double TextLeft = 25.0;
constexpr double TextRight = 190.0;
constexpr double InfoLeft = 125.0;
constexpr double BodyBottom = 270.0;
constexpr double FootTop = 280.0;
constexpr double NextPageTop = 25.0;
constexpr double SubjectGap = 8.46; // two empty lines of 12 pt below the address field
constexpr int BodyPoints = 11;
constexpr int SenderPoints = 9;
constexpr int DatePoints = 10;
constexpr int FootPoints = 9;

// Rounds to the nearest pixel: at 600 dpi 25 mm are 590.55, so 591. The result is a distance; x()
// and y() turn it into a canvas position by taking off the paper offset.
int toPixels(double mm) {
    return static_cast<int>(std::lround(mm * DesignResolution / 25.4));
}

// A line is 1.2 times the font size: 11 points at 600 dpi are 91.67 pixels, which gives 110.
int lineHeight(int points) {
    return static_cast<int>(std::lround(points * DesignResolution / 72.0 * 1.2));
}

// Sets everything except the face, so setFontName has to come before any measuring or drawing.
void useFont(PageCanvas &canvas, int points, bool bold) {
    canvas.setFontSize(points);
    canvas.setBold(bold);
    canvas.setUnderline(false);
}

// Breaks paragraphs into lines of the body font. The same words come back letter after letter:
// their widths are measured once.
class Wrapper {
public:
    explicit Wrapper(PageCanvas &canvas) : canvas_(canvas) {}

    // `width` is in canvas pixels. Every "\n" starts a paragraph, so a text that ends in one gives
    // an empty last line.
    QStringList wrap(const QString &text, int width, bool bold) {
        QStringList lines;
        for (const QString &paragraph : text.split(u'\n'))
            wrapParagraph(paragraph, width, bold, lines);
        return lines;
    }

private:
    // The key is the word and its weight alone, so the widths hold only while the face and
    // BodyPoints stay the same for the life of the Wrapper.
    int measure(const QString &word, bool bold) {
        QHash<QString, int> &cache = widths_[bold ? 1 : 0];
        auto it = cache.constFind(word);
        if (it != cache.constEnd())
            return *it;
        // A text of a million different words must not keep them all.
        if (cache.size() > 50000)
            cache.clear();
        useFont(canvas_, BodyPoints, bold);
        return *cache.insert(word, canvas_.textWidth(word));
    }

    // Fills each line greedily, adding up word widths instead of measuring the growing line. Runs
    // of spaces and leading spaces are lost; a paragraph without words still gives one empty line,
    // which keeps blank lines in the body.
    void wrapParagraph(QString paragraph, int width, bool bold, QStringList &lines) {
        paragraph.replace(u'\t', u' ');
        const QStringList words = paragraph.split(u' ', Qt::SkipEmptyParts);
        if (words.isEmpty()) {
            lines << QString();
            return;
        }
        const int space = measure(QStringLiteral(" "), bold);
        QString line;
        int used = 0;
        for (QString word : words) {
            int w = measure(word, bold);
            // With a width of 1000, 700 used and a space of 50, a word of 250 still fits; one of
            // 251 starts a new line.
            if (!line.isEmpty() && used + space + w <= width) {
                line += u' ' + word;
                used += space + w;
                continue;
            }
            if (!line.isEmpty())
                lines << line;
            // A word wider than the line is broken where it must be.
            while (w > width && word.size() > 1) {
                // A cached width leaves the canvas font untouched, so the font must be set before
                // textWidth is asked directly.
                useFont(canvas_, BodyPoints, bold);
                // Searches for the longest beginning that fits. One character is taken even if it
                // is too wide, so the loop always moves on, and at least one is left over.
                // Rounding `mid` up keeps the search from standing still when `low` and `high` are
                // neighbours.
                qsizetype low = 1, high = word.size() - 1;
                while (low < high) {
                    const qsizetype mid = (low + high + 1) / 2;
                    if (canvas_.textWidth(word.left(mid)) <= width)
                        low = mid;
                    else
                        high = mid - 1;
                }
                lines << word.left(low);
                word = word.mid(low);
                w = measure(word, bold);
            }
            // The rest of a broken word opens the next line, and following words may join it.
            line = word;
            used = w;
        }
        lines << line;
    }

    PageCanvas &canvas_;
    QHash<QString, int> widths_[2];
};

// One letter laid out: where its lines go and how many pages it takes.
struct PlannedLetter {
    Contact recipient; // the name by the rule
    QStringList subject;
    QString salutation;
    QStringList body;
    int pages = 1;
};

// Holds references to the canvas and the options, so both must outlive it. The canvas needs its
// face and orientation before construction, because the paper offset is read there.
class LetterWriter {
public:
    LetterWriter(PageCanvas &canvas, const LetterOptions &options)
        : canvas_(canvas), options_(options), wrap_(canvas) {
        origin_ = canvas.paperOffset();
        field_ = addressFieldRect(options.form);
        // The paper offset would cancel out in this difference: 4488 less 591 leaves 3897 pixels
        // at 600 dpi.
        width_ = toPixels(TextRight) - toPixels(TextLeft);
        returnLine_ = returnLine(options.sender);
        // Made once, so a run that passes midnight keeps one date on all its letters.
        dateLine_ = dateLine(options.datePlace, options.date);
    }

    PlannedLetter plan(const Contact &contact) {
        PlannedLetter letter;
        letter.recipient = withLetterName(contact, options_.nameOrder);
        // The fields are filled from the stored contact, not from `letter.recipient`: once the
        // name is turned round its comma is gone, and {Vorname} and {Nachname} could no longer be
        // told apart.
        const QString subject = fillFields(options_.subject.trimmed(), contact, options_.nameOrder);
        if (!subject.isEmpty())
            letter.subject = wrap_.wrap(subject, width_, true);
        letter.salutation = salutationFor(options_.salutation, contact, options_.nameOrder);
        letter.body = wrap_.wrap(fillFields(options_.body, contact, options_.nameOrder), width_, false);
        // Trailing empty lines would only make an empty last page.
        while (!letter.body.isEmpty() && letter.body.last().isEmpty())
            letter.body.removeLast();
        // Without a callback the walk only counts.
        letter.pages = walkBody(letter, nullptr);
        return letter;
    }

    // Draws the letter into the open document, beginning on the current page. `finished` is told
    // of each page but the last. Returns whether the address was cut; false from `finished`
    // stops it.
    bool draw(const PlannedLetter &letter, const std::function<bool()> &finished, bool *stopped) {
        canvas_.setFontName(ArialFace);
        const bool cut = drawWindowAddress(canvas_, letter.recipient, returnLine_, options_.form);
        if (options_.marks)
            drawFoldMarks(canvas_, options_.form);
        drawSenderAndDate();
        // The heights used from here to the salutation must match those walkBody skips, or the
        // body would overlap the lines above it or leave a gap.
        int y = y0();
        useFont(canvas_, BodyPoints, true);
        for (const QString &line : letter.subject) {
            canvas_.textOut(x(TextLeft), y, line);
            y += lineHeight(BodyPoints);
        }
        if (!letter.subject.isEmpty())
            y += lineHeight(BodyPoints);
        useFont(canvas_, BodyPoints, false);
        canvas_.textOut(x(TextLeft), y, letter.salutation);
        int page = 1;
        drawFoot(letter, page);
        *stopped = false;
        // The walk itself cannot be broken off, so after a stop the remaining lines are passed
        // over without drawing.
        walkBody(letter, [&](int onPage, int lineY, const QString &line) {
            if (*stopped)
                return;
            if (onPage != page) {
                if (!finished()) {
                    *stopped = true;
                    return;
                }
                canvas_.newPage();
                page = onPage;
                drawFoot(letter, page);
                useFont(canvas_, BodyPoints, false);
            }
            canvas_.textOut(x(TextLeft), lineY, line);
        });
        return cut;
    }

private:
    // Canvas positions count from the printable area's corner, the constants from the paper's
    // edge.
    int x(double mm) const { return toPixels(mm) - origin_.x(); }
    int y(double mm) const { return toPixels(mm) - origin_.y(); }

    // Where the subject (or without one the salutation) begins.
    int y0() const { return y(field_.bottom() + SubjectGap); }

    // Calls `line` for each body line with its page (from 1) and top; returns the pages.
    int walkBody(const PlannedLetter &letter,
                 const std::function<void(int, int, const QString &)> &line) const {
        // A line must fit whole above BodyBottom. A further page runs from pixel 591 to 6378 at
        // 600 dpi, which holds 52 lines of 110 pixels. The paper offset shifts all these positions
        // alike, so it does not change the page count.
        const int step = lineHeight(BodyPoints);
        int yy = y0();
        if (!letter.subject.isEmpty())
            yy += step * int(letter.subject.size() + 1);
        yy += 2 * step; // the salutation and an empty line
        const int bottom = y(BodyBottom);
        int page = 1;
        for (const QString &text : letter.body) {
            if (yy + step > bottom) {
                ++page;
                yy = y(NextPageTop);
            }
            if (line)
                line(page, yy, text);
            yy += step;
        }
        return page;
    }

    void drawSenderAndDate() {
        const int left = x(InfoLeft);
        // The date's line ends level with the bottom of the address field, and the sender's lines
        // have the room above it.
        const int dateTop = y(field_.bottom()) - lineHeight(DatePoints);
        if (!options_.sender.isEmpty()) {
            const int top = y(field_.top() + 5.0);
            // QRect includes its second corner, hence the 1 taken off: sender lines too many for
            // the block are cut just above the date. To the right the clip reaches 15 mm past the
            // text edge.
            canvas_.setClip(QRect(QPoint(left, top), QPoint(x(TextRight) + toPixels(15.0), dateTop - 1)));
            int yy = top;
            for (qsizetype i = 0; i < options_.sender.size(); ++i) {
                useFont(canvas_, SenderPoints, i == 0);
                canvas_.textOut(left, yy, options_.sender[i]);
                yy += lineHeight(SenderPoints);
            }
            // An empty rectangle lifts the clip; otherwise the date below it would be cut away.
            canvas_.setClip({});
        }
        useFont(canvas_, DatePoints, false);
        canvas_.textOut(left, dateTop, dateLine_);
    }

    void drawFoot(const PlannedLetter &letter, int page) {
        if (letter.pages < 2)
            return;
        // Set before textWidth, which measures in the current font to align the text on the right.
        useFont(canvas_, FootPoints, false);
        const QString text = QStringLiteral("Seite %1 von %2").arg(page).arg(letter.pages);
        canvas_.textOut(x(TextRight) - canvas_.textWidth(text), y(FootTop), text);
    }

    PageCanvas &canvas_;
    const LetterOptions &options_;
    Wrapper wrap_;
    QPoint origin_;
    QRectF field_;
    int width_ = 0;
    QString returnLine_;
    QString dateLine_;
};

} // namespace

// Lines that are blank are left out, so no doubled commas appear.
QString returnLine(const QStringList &sender) {
    QStringList parts;
    for (const QString &line : sender)
        if (!line.trimmed().isEmpty())
            parts << line.trimmed();
    return parts.join(QStringLiteral(", "));
}

Contact withLetterName(Contact contact, NameOrder order) {
    contact.Name = letterName(contact.Name, order);
    return contact;
}

QList<int> letterPages(PageCanvas &canvas, const LetterOptions &options, const QList<Contact> &contacts) {
    canvas.setFontName(ArialFace);
    LetterWriter writer(canvas, options);
    QList<int> pages;
    pages.reserve(contacts.size());
    for (const Contact &contact : contacts)
        pages << writer.plan(contact).pages;
    return pages;
}

LetterRun PrintLetters(PageCanvas &canvas, const LetterOptions &options, const QList<Contact> &contacts,
                       const LetterProgress &progress) {
    LetterRun run;
    // Comes before the writer is built, since turning the page can change the paper offset.
    canvas.setPortrait();
    canvas.setFontName(ArialFace);
    LetterWriter writer(canvas, options);
    // The whole job's pages first: the progress counts towards a known end.
    int total = 0;
    if (progress)
        for (const Contact &contact : contacts)
            total += writer.plan(contact).pages;
    // Leaving without finish(), by an exception or a cancelled run, makes the guard drop the
    // document.
    DocumentGuard document(canvas);
    canvas.beginDoc();
    // Counts a page as finished before reporting it. draw() calls it between the pages of one
    // letter, the loop below between letters.
    const auto pageDone = [&] {
        ++run.pages;
        return !progress || progress(run.pages, total);
    };
    for (const Contact &contact : contacts) {
        if (run.letters > 0) {
            if (!pageDone()) {
                run.cancelled = true;
                break;
            }
            canvas.newPage();
        }
        bool stopped = false;
        // Planned again instead of keeping all plans in memory; the cached word widths make the
        // second pass cheaper.
        const PlannedLetter letter = writer.plan(contact);
        if (writer.draw(letter, pageDone, &stopped) && !run.cut.contains(contact.Name))
            run.cut << contact.Name;
        ++run.letters;
        if (stopped) {
            run.cancelled = true;
            break;
        }
    }
    if (run.cancelled)
        return run;
    // The last page has no successor to report it, so it is counted here; the answer is ignored,
    // as nothing is left to draw.
    if (run.letters > 0)
        pageDone();
    document.finish();
    return run;
}

} // namespace kartolino

#pragma once
// Address labels on a sheet, window letters and envelopes. Positions are worked out in millimetres
// from the paper's edge and drawn through the page canvas; every text is clipped to its label.

#include "core/contact.h"
#include "print/label_sheets.h"
#include "print/page_canvas.h"

#include <QList>
#include <QRectF>
#include <QStringList>
#include <functional>

namespace kartolino {

inline constexpr int LabelFontPoints = 10;
inline constexpr int LabelSmallestPoints = 8;
inline constexpr int SenderFontPoints = 6;
inline constexpr double LabelPadding = 3.0; // mm inside each edge of a label

struct LabelOptions {
    LabelSheet sheet = labelSheets().front();
    int startRow = 1; // the first free label of a partly used sheet, counted from 1
    int startColumn = 1;
    int copies = 1;     // labels per contact
    QString senderLine; // the small return-address line at the top; none when empty
    double offsetX = 0; // printer calibration, mm, added to every position
    double offsetY = 0;
};

// The rectangle of label (row, column), both from 0, in mm from the paper's top-left corner.
QRectF labelRect(const LabelOptions &options, int row, int column);

// The lines of one label as they will print.
struct FittedLabel {
    int points = LabelFontPoints; // the name's and the address's size
    QStringList lines;            // name first, then the Anschrift lines
    bool cut = false;             // shortened with "…" or lines left off
};

// Shrinks the text of `contact` to fit a label of `size` mm (with the sender line when given) down
// to 8 pt, then cuts it. Measures with the canvas's fonts; draws nothing.
FittedLabel fitLabel(PageCanvas &canvas, const QSizeF &size, const Contact &contact,
                     const QString &senderLine);

struct LabelRun {
    int pages = 0;
    int labels = 0;
    QStringList cut; // names of the contacts whose label was cut, each once, in print order
    bool cancelled = false;
};

// Called after each finished page with the pages done; false cancels the rest.
using PageProgress = std::function<bool(int pagesDone)>;

// The names of the labels that will be cut, before anything is printed.
QStringList labelsToCut(PageCanvas &canvas, const LabelOptions &options, const QList<Contact> &contacts);

// The sheets for `contacts`, each `copies` times, from the start position on. Throws PrintError
// for a sheet that cannot be printed on or a start outside the sheet; a failure while drawing
// drops the document and is passed on. A cancelled run ends the document with the pages so far.
LabelRun PrintLabels(PageCanvas &canvas, const LabelOptions &options, const QList<Contact> &contacts,
                     const PageProgress &progress = {});

// Window letters (DIN 5008) and envelopes.
enum class LetterForm { A, B };
enum class EnvelopeSize { DL, C6, C6_5, C5 };

// The address field of a window letter: 85 × 45 mm, 20 mm from the left, top at 27 mm (Form A) or
// 45 mm (Form B), in mm from the paper's corner.
QRectF addressFieldRect(LetterForm form);

// Where a letter of the form is folded, in mm from the top edge (the punch mark aside).
QList<double> foldMarks(LetterForm form);
inline constexpr double PunchMark = 148.5; // mm from the top edge: the middle of A4

// Into an open document: the sender line in the 5 mm return zone of the address field, the
// 12.7 mm zone for postal notes left free, then up to six lines (name bold). Returns whether the
// address had to be cut.
bool drawWindowAddress(PageCanvas &canvas, const Contact &contact, const QString &senderLine,
                       LetterForm form);
// Into an open document: the fold marks and the longer punch mark at the paper's left edge.
void drawFoldMarks(PageCanvas &canvas, LetterForm form);

// One A4 page with the address field filled: the sender line in the 5 mm return zone, the
// 12.7 mm zone for postal notes left free, then up to six lines (name bold). With `marks`, fold
// marks and the punch mark at the left edge. Returns whether the address had to be cut.
bool PrintWindowLetter(PageCanvas &canvas, const Contact &contact, const QString &senderLine, LetterForm form,
                       bool marks);

// The paper of an envelope, landscape, mm.
QSizeF envelopeSize(EnvelopeSize size);
// As a list shows it: "C6/5 (229 × 114 mm)".
QString envelopeName(EnvelopeSize size);
// The rectangle the address goes in: the lower right part of the envelope.
QRectF envelopeAddressRect(EnvelopeSize size);
// One envelope: sender top left, the address in the lower right part. The canvas's device must
// have the envelope's paper. Returns whether the address had to be cut.
bool PrintEnvelope(PageCanvas &canvas, const Contact &contact, const QStringList &senderLines,
                   EnvelopeSize size);
// One envelope per contact in one document, in the order given (the caller applies the name
// rule). A cancelled run drops the document; the names of cut addresses come back.
LabelRun PrintEnvelopes(PageCanvas &canvas, const QList<Contact> &contacts, const QStringList &senderLines,
                        EnvelopeSize size, const PageProgress &progress = {});

} // namespace kartolino

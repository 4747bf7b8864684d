#pragma once
// The lines of a vCard as its properties: physical lines (LF or CR LF) unfolded into content lines
// (a line beginning with a space or a tab goes on the one before; a quoted-printable value ending
// in "=" goes on in the next line, whatever it begins with), each split at its value's colon. The
// import reads its cards with it and the sync's card patching finds the properties it rewrites
// with it, so that both see the same properties.

#include <QString>
#include <QStringView>
#include <limits>

namespace kartolino::interchange::vcard {

struct ContentLine {
    qsizetype firstLine = 0; // the index of its first physical line, from 0
    // Where it stands in the text: from its first character to the start of the line after it
    // (its folded lines and line breaks included); the content lines one after the other cover
    // the whole text.
    qsizetype begin = 0, end = 0;
    // Unfolded: a view into the text when it is one line, else into the reader's buffer (valid
    // until the next call of next()).
    QStringView text;
    qsizetype colon = -1; // the value's colon, outside double quotes; -1: blank, a stray
                          // continuation or no colon, not a property
    bool tooLong = false; // longer unfolded than the reader's limit: text is cut short

    bool isProperty() const { return colon >= 0 && !tooLong; }
    QStringView head() const { return text.left(colon); }
    QStringView value() const { return text.mid(colon + 1); }
};

// The first colon outside double quotes; -1 when the line has none.
qsizetype valueColon(QStringView line);

class VCardLineReader {
public:
    // quotedPrintable: whether a head says its value is quoted-printable; asked only of a value
    // that ends in "=". lengthLimit: the longest content line kept unfolded.
    VCardLineReader(QStringView text, bool (*quotedPrintable)(QStringView head),
                    qsizetype lengthLimit = std::numeric_limits<qsizetype>::max());

    // The next content line; false after the last one.
    bool next(ContentLine &line);
    // After a 2.1 base64 value (ENCODING=BASE64 without folding): its further lines, up to a
    // blank line or the next line with a colon, are passed over as part of `line`.
    void skipBase64(ContentLine &line);

private:
    bool atEnd() const { return lineStart_ > text_.size(); }
    // The physical line at hand and the step to the next one.
    QStringView current() const { return current_; }
    void advance();

    QStringView text_;
    bool (*quotedPrintable_)(QStringView);
    qsizetype limit_;
    QStringView current_;
    qsizetype lineStart_ = 0; // of the line at hand
    qsizetype nextStart_ = 0; // of the line after it
    qsizetype lineIndex_ = 0;
    QString unfolded_; // kept from one line to the next for its capacity
};

} // namespace kartolino::interchange::vcard

#include "interchange/vcard_line_reader.h"

namespace kartolino::interchange::vcard {

namespace {

bool isSpace(QChar c) {
    return c == u' ' || c == u'\t';
}

bool isContinuation(QStringView line) {
    return !line.isEmpty() && isSpace(line.front());
}

// The value's colon of a content line, found once however often the line grows by continuation
// lines: each call looks only at what was added since the last.
class ColonSearch {
public:
    qsizetype colon(QStringView line) {
        for (; colon_ < 0 && scanned_ < line.size(); ++scanned_) {
            if (line[scanned_] == u'"')
                quoted_ = !quoted_;
            else if (line[scanned_] == u':' && !quoted_)
                colon_ = scanned_;
        }
        return colon_;
    }

private:
    qsizetype scanned_ = 0;
    qsizetype colon_ = -1;
    bool quoted_ = false;
};

} // namespace

qsizetype valueColon(QStringView line) {
    return ColonSearch().colon(line);
}

VCardLineReader::VCardLineReader(QStringView text, bool (*quotedPrintable)(QStringView head),
                                 qsizetype lengthLimit)
    : text_(text), quotedPrintable_(quotedPrintable), limit_(lengthLimit) {
    nextStart_ = 0;
    lineIndex_ = -1;
    advance();
}

void VCardLineReader::advance() {
    lineStart_ = nextStart_;
    ++lineIndex_;
    if (atEnd()) {
        current_ = {};
        return;
    }
    qsizetype nl = text_.indexOf(u'\n', lineStart_);
    if (nl < 0)
        nl = text_.size();
    current_ = text_.mid(lineStart_, nl - lineStart_);
    if (current_.endsWith(u'\r'))
        current_.chop(1);
    nextStart_ = nl + 1;
}

bool VCardLineReader::next(ContentLine &line) {
    if (atEnd())
        return false;
    line = ContentLine();
    line.firstLine = lineIndex_;
    line.begin = lineStart_;
    const QStringView first = current_;
    advance();
    auto finish = [&] {
        line.end = atEnd() ? text_.size() : lineStart_;
        return true;
    };
    line.text = first;
    if (first.trimmed().isEmpty() || isSpace(first.front()))
        return finish(); // blank, or the rest of something already passed

    // Most properties are one line: they are read where they lie, unfolded only when folded. The
    // colon and the head's encoding are looked for once, not again for each line added.
    bool unfolded = false;
    ColonSearch search;
    int softBreaks = -1; // whether the head says quoted-printable; -1 not yet known
    auto saysQuotedPrintable = [&] {
        if (softBreaks < 0) {
            const qsizetype colon = search.colon(line.text);
            if (colon < 0)
                return false;
            softBreaks = quotedPrintable_(line.text.left(colon)) ? 1 : 0;
        }
        return softBreaks == 1;
    };
    auto append = [&](QStringView more, bool chopEquals) {
        if (!unfolded) {
            unfolded_.resize(0);
            unfolded_.append(first);
            unfolded = true;
        }
        if (chopEquals)
            unfolded_.chop(1);
        unfolded_ += more;
        line.text = unfolded_;
        line.tooLong = unfolded_.size() > limit_;
    };
    // A cut line stops here; what follows of it comes as stray lines of its own.
    while (!line.tooLong && !atEnd() && isContinuation(current_) &&
           !(line.text.endsWith(u'=') && saysQuotedPrintable())) {
        append(current_.mid(1), false);
        advance();
    }
    if (line.tooLong)
        return finish();
    line.colon = search.colon(line.text);
    if (line.colon >= 0 && line.text.endsWith(u'=') && saysQuotedPrintable()) {
        // 2.1 soft line breaks: a value ending in '=' goes on in the next line.
        while (!line.tooLong && line.text.endsWith(u'=') && !atEnd()) {
            append(current_, true);
            advance();
        }
    }
    return finish();
}

void VCardLineReader::skipBase64(ContentLine &line) {
    while (!atEnd() &&
           (current_.trimmed().isEmpty() || isSpace(current_.front()) || valueColon(current_) < 0))
        advance();
    line.end = atEnd() ? text_.size() : lineStart_;
}

} // namespace kartolino::interchange::vcard

#pragma once
// The lines of a vCard file the import keeps, gathered block by block as the file streams by.

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

namespace kartolino::interchange::vcard {

// The properties whose values the import uses; every other one (PHOTO, LOGO, SOUND, KEY, UID,
// X-..., the bare lines of 2.1 base64) is dropped while the file streams by.
inline bool isKeptName(QByteArrayView name) {
    static constexpr const char *kept[] = {"BEGIN", "END",   "VERSION", "FN",   "N",    "ADR", "LABEL",
                                           "TEL",   "EMAIL", "URL",     "NOTE", "BDAY", "ORG", "TITLE"};
    if (name.isEmpty() || name.size() > 7)
        return false;
    const char first = char(name[0] & ~0x20); // upper case of a letter
    for (const char *k : kept) {
        if (k[0] == first && qsizetype(std::strlen(k)) == name.size() &&
            name.compare(QByteArrayView(k), Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// The lines of a vCard file the reader keeps, gathered block by block: a property the import does
// not use is dropped with its continuation lines whatever its length, so a 5 MB photo costs
// nothing; a kept property longer than the limit is cut to one empty line whose index is noted,
// so that only its card is refused. Works on UTF-8 or single-byte text (UTF-16 comes converted);
// the decisions look at ASCII only, as the reader's line rules do.
class KeptLines {
public:
    explicit KeptLines(qsizetype propertyLimit) : limit_(propertyLimit) {}

    QByteArray bytes;
    QList<qsizetype> overLong; // kept line indexes standing for a property cut for its length

    void feed(const char *data, qsizetype size) {
        qsizetype i = 0;
        while (i < size) {
            if (state_ == Start)
                startLine(data[i]);
            if (state_ == Head) {
                // The plain run up to the next byte that matters is taken at once.
                qsizetype end = i;
                const qsizetype stop = std::min(size, i + headLimit - qsizetype(head_.size()));
                while (end < stop && data[end] != ':' && data[end] != '"' && data[end] != '\n')
                    ++end;
                if (end > i) {
                    head_.append(data + i, end - i);
                    for (qsizetype k = std::max(i, end - 2); k < end; ++k)
                        note(data[k]);
                    i = end;
                    if (qsizetype(head_.size()) >= headLimit)
                        decide();
                    continue;
                }
                const char c = data[i++];
                if (c == '\n') {
                    endLine();
                    continue;
                }
                head_ += c;
                note(c);
                if (c == '"')
                    headQuoted_ = !headQuoted_;
                if ((c == ':' && !headQuoted_) || qsizetype(head_.size()) >= headLimit)
                    decide();
                continue;
            }
            const void *nl = std::memchr(data + i, '\n', static_cast<std::size_t>(size - i));
            const qsizetype contentEnd = nl ? static_cast<const char *>(nl) - data : size;
            for (qsizetype k = std::max(i, contentEnd - 2); k < contentEnd; ++k)
                note(data[k]);
            if (state_ == Keep)
                keep(data + i, contentEnd - i);
            i = contentEnd;
            if (nl) {
                ++i;
                endLine();
            }
        }
    }

    // The last line, when the file does not end in a line break.
    void finish() {
        if (state_ == Head)
            decide();
    }

    // The line of the file (from 0) a kept line stands at.
    qsizetype fileLine(qsizetype keptLine) const {
        auto it = std::upper_bound(
            jumps_.begin(), jumps_.end(), keptLine,
            [](qsizetype k, const std::pair<qsizetype, qsizetype> &jump) { return k < jump.first; });
        if (it == jumps_.begin())
            return keptLine;
        --it;
        return it->second + (keptLine - it->first);
    }

private:
    enum State { Start, Head, Keep, Skip };
    static constexpr qsizetype headLimit = 4096;

    void startLine(char first) {
        last_ = beforeLast_ = 0;
        // A quoted-printable value ending in "=" goes on in the next line, whatever it begins with.
        const bool softBreak = propQuotedPrintable_ && previousEndsInEquals_;
        if (softBreak || first == ' ' || first == '\t') {
            state_ = propKept_ ? Keep : Skip;
            return;
        }
        state_ = Head;
        head_.clear();
        headQuoted_ = false;
    }

    // The name (without its group) decides; a name that is not ASCII goes to the reader, which
    // knows its upper case.
    void decide() {
        const QByteArrayView head(head_.data(), qsizetype(head_.size()));
        QByteArrayView name = head;
        for (qsizetype k = 0; k < name.size(); ++k) {
            if (name[k] == ';' || name[k] == ':') {
                name.truncate(k);
                break;
            }
        }
        name = name.trimmed();
        const qsizetype dot = name.lastIndexOf('.');
        if (dot >= 0)
            name = name.sliced(dot + 1);
        const bool ascii = std::all_of(name.begin(), name.end(), [](char c) { return (c & 0x80) == 0; });
        propKept_ = !name.isEmpty() && (!ascii || isKeptName(name));
        propQuotedPrintable_ = false;
        const QByteArrayView qp("QUOTED-PRINTABLE");
        for (qsizetype k = 0; k + qp.size() <= head.size() && !propQuotedPrintable_; ++k)
            propQuotedPrintable_ = (head[k] == 'Q' || head[k] == 'q') &&
                                   head.sliced(k, qp.size()).compare(qp, Qt::CaseInsensitive) == 0;
        if (!propKept_) {
            state_ = Skip;
            return;
        }
        propStart_ = bytes.size();
        propStartLine_ = keptLine_;
        propBytes_ = 0;
        state_ = Keep;
        keep(head_.data(), qsizetype(head_.size()));
    }

    void keep(const char *data, qsizetype size) {
        if (size == 0)
            return;
        if (!lineOpen_) {
            lineOpen_ = true;
            if (fileLine_ - keptLine_ != offset_) {
                offset_ = fileLine_ - keptLine_;
                jumps_.append({keptLine_, fileLine_});
            }
        }
        propBytes_ += size;
        if (propBytes_ > limit_) {
            // One empty line in the property's place; the rest of it is dropped.
            bytes.truncate(propStart_);
            bytes += '\n';
            overLong << propStartLine_;
            keptLine_ = propStartLine_ + 1;
            lineOpen_ = false;
            propKept_ = false;
            state_ = Skip;
            return;
        }
        // Written in place: append() goes through a general insert, for every line.
        const qsizetype at = bytes.size();
        bytes.resize(at + size);
        std::memcpy(bytes.data() + at, data, std::size_t(size));
    }

    void note(char c) {
        beforeLast_ = last_;
        last_ = c;
    }

    void endLine() {
        if (state_ == Head)
            decide(); // a line without a colon
        if (state_ == Keep) {
            keep("\n", 1);
            if (state_ == Keep)
                ++keptLine_;
        }
        lineOpen_ = false;
        previousEndsInEquals_ = last_ == '=' || (last_ == '\r' && beforeLast_ == '=');
        ++fileLine_;
        state_ = Start;
    }

    qsizetype limit_;
    State state_ = Start;
    std::string head_;
    bool headQuoted_ = false;
    bool propKept_ = false;
    bool propQuotedPrintable_ = false;
    bool previousEndsInEquals_ = false;
    bool lineOpen_ = false;
    char last_ = 0, beforeLast_ = 0;
    qsizetype propStart_ = 0, propStartLine_ = 0, propBytes_ = 0;
    qsizetype fileLine_ = 0, keptLine_ = 0, offset_ = 0;
    QList<std::pair<qsizetype, qsizetype>> jumps_; // (kept line, file line) from where they differ anew
};

} // namespace kartolino::interchange::vcard

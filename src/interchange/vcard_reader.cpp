// Reading vCard files (2.1, 3.0, 4.0) into cards, within the import's time and memory bounds.

#include "interchange/vcard.h"

#include "interchange/card_builder.h"
#include "interchange/import_input.h"
#include "interchange/kept_lines.h"
#include "interchange/text_decoding.h"
#include "interchange/vcard_head.h"
#include "interchange/vcard_line_reader.h"

#include <QStringDecoder>
#include <QStringView>
#include <optional>

namespace kartolino::interchange {

using namespace vcard;

namespace {

QString cardOrigin(int number, qsizetype line) {
    // Joined in one go: this runs for every card.
    QString origin;
    origin.reserve(32);
    origin += QLatin1StringView("Karte ");
    origin += QString::number(number);
    origin += QLatin1StringView(" (Zeile ");
    origin += QString::number(line);
    origin += u')';
    return origin;
}

// Three significant digits: 1048576 bytes give "1", 1572864 give "1.5".
QString megabytes(qsizetype bytes) {
    return QString::number(static_cast<double>(bytes) / (1024.0 * 1024.0), 'g', 3);
}

} // namespace

// Works in stages: blocks are fed to KeptLines, the kept bytes are decoded into one text, its
// BEGIN lines are counted, and the content lines then drive a small state machine of inCard,
// refusal and builder. A failure of the whole file sets error and returns with no cards; a failure
// of one card adds a message and the loop goes on.
VCardReadResult readVCards(QIODevice &device, qsizetype lineLimit) {
    VCardReadResult result;

    // Read in blocks; only the lines of the properties the import uses are kept, so that neither a
    // photo nor an endless file is ever held whole.
    constexpr qsizetype blockSize = 64 * 1024;
    KeptLines kept(lineLimit);
    std::optional<QStringDecoder> utf16; // UTF-16 goes on as UTF-8, for the line rules
    // Peeked, not read, so the first block still starts at the device's position.
    const QByteArray bom = device.peek(2);
    if (bom == "\xFF\xFE") {
        utf16.emplace(QStringDecoder::Utf16LE);
        result.encoding = QStringLiteral("UTF-16LE");
    } else if (bom == "\xFE\xFF") {
        utf16.emplace(QStringDecoder::Utf16BE);
        result.encoding = QStringLiteral("UTF-16BE");
    }
    QByteArray block(blockSize, Qt::Uninitialized);
    qint64 total = 0;
    bool blank = true;
    for (;;) {
        const qint64 got = device.read(block.data(), blockSize);
        if (got <= 0)
            break;
        const QByteArrayView view(block.constData(), got);
        // Only the first block is tested, and not in UTF-16, where plain ASCII text is full of
        // zero bytes; looksBinaryText tests the decoded text of either kind further down.
        if (total == 0 && !utf16 && looksBinary(view)) {
            result.error = QStringLiteral("Die Datei enthält Binärdaten und ist keine vCard-Datei.");
            return result;
        }
        total += got;
        // Counts the bytes read, not those kept, so an endless stream of passed-over lines ends
        // here too; the check on kept.bytes below bounds what is held in memory.
        if (total > importReadLimit) {
            result.error = tooLargeMessage(importReadLimit);
            return result;
        }
        blank = blank && view.trimmed().isEmpty();
        if (utf16) {
            // The decoder keeps its state between blocks, so a code unit split by a short read is
            // completed by the next one.
            const QByteArray utf8 = QString((*utf16)(view)).toUtf8();
            kept.feed(utf8.constData(), utf8.size());
        } else {
            kept.feed(view.data(), view.size());
        }
        if (kept.bytes.size() > importTextLimit) {
            result.error = tooMuchTextMessage(importTextLimit);
            return result;
        }
    }
    kept.finish();
    block = QByteArray();
    // Also true when nothing was read at all, as blank starts out true.
    if (blank) {
        result.error = QStringLiteral("Die Datei ist leer.");
        return result;
    }

    DecodedText decoded;
    if (utf16)
        decoded = {QString::fromUtf8(kept.bytes), result.encoding};
    else
        decoded = decodeText(kept.bytes);
    // Only the bytes are let go; kept.overLong and kept.fileLine are still needed for the messages
    // below.
    kept.bytes = QByteArray();
    result.encoding = decoded.encoding;
    const QString &text = decoded.text;
    if (looksBinaryText(text)) {
        result.error = QStringLiteral("Die Datei enthält Binärdaten und ist keine vCard-Datei.");
        return result;
    }

    // Cards are counted first so that the list is made once.
    qsizetype begins = 0;
    for (qsizetype from = 0; from < text.size();) {
        qsizetype nl = text.indexOf(u'\n', from);
        if (nl < 0)
            nl = text.size();
        if (QStringView(text).mid(from, nl - from).startsWith(u"BEGIN:", Qt::CaseInsensitive))
            ++begins;
        from = nl + 1;
    }
    // Stands before the reserve, so that an excessive count never allocates. Any value after
    // BEGIN: counts, so the number may exceed that of the cards.
    if (begins > importContactLimit) {
        result.error = tooManyContactsMessage(importContactLimit);
        return result;
    }
    result.cards.reserve(begins);

    bool sawBegin = false;
    bool inCard = false;
    int cardNumber = 0;
    CardBuilder builder;
    QString refusal; // why the card at hand cannot be imported, once a property of it is too long
    // Called when a card is still open at the next BEGIN or at the end of the text. A refusal
    // already noted takes the place of the missing END, so a card gets one message.
    auto truncated = [&] {
        result.messages << (refusal.isEmpty()
                                ? QStringLiteral(
                                      "%1 übersprungen: „END:VCARD“ fehlt, die Karte ist unvollständig.")
                                      .arg(cardOrigin(builder.number, builder.firstLine))
                                : refusal);
    };
    auto tooLong = [&](qsizetype start) {
        // Only the first over-long property of a card is named; one outside a card is ignored.
        if (inCard && refusal.isEmpty())
            refusal = QStringLiteral("%1 übersprungen: die Eigenschaft in Zeile %2 ist länger als %3 MB.")
                          .arg(cardOrigin(builder.number, builder.firstLine))
                          .arg(kept.fileLine(start) + 1)
                          .arg(megabytes(lineLimit));
    };
    qsizetype nextOverLong = 0; // in kept.overLong
    qsizetype detailMemory = 0; // of the cards kept

    VCardLineReader lines(
        text, [](QStringView head) { return parseHead(head).quotedPrintable; }, lineLimit);
    ContentLine line;
    while (lines.next(line)) {
        const qsizetype start = line.firstLine;
        // The index only moves forward, which needs overLong in rising order: with entries 4 and 9
        // and start 7 it passes 4 and waits at 9.
        while (nextOverLong < kept.overLong.size() && kept.overLong[nextOverLong] < start)
            ++nextOverLong;
        if ((nextOverLong < kept.overLong.size() && kept.overLong[nextOverLong] == start) || line.tooLong) {
            // The empty line in place of a property cut for its length; the reading already cut
            // every kept property to the limit, the line reader holds it all the same.
            tooLong(start);
            continue;
        }
        if (!line.isProperty())
            continue; // blank, the rest of something already left out, or no property
        const Head head = parseHead(line.head());
        if (head.binary)
            lines.skipBase64(line);

        // A view into the text or the reader's buffer, so it must be used before the next call of
        // next().
        const QStringView value = line.value();
        if (head.name == Property::Begin && value.trimmed().compare(u"VCARD", Qt::CaseInsensitive) == 0) {
            // Must come before the builder is replaced, since the message takes its number and
            // line from it.
            if (inCard)
                truncated();
            sawBegin = true;
            inCard = true;
            refusal.clear();
            builder = CardBuilder();
            // Cards left out are counted too, so the number is the card's place in the file.
            builder.number = ++cardNumber;
            builder.firstLine = kept.fileLine(start) + 1;
            continue;
        }
        if (!inCard)
            continue;
        if (head.name == Property::End && value.trimmed().compare(u"VCARD", Qt::CaseInsensitive) == 0) {
            inCard = false;
            // A refused card is still read up to its END, and only here dropped.
            if (!refusal.isEmpty()) {
                result.messages << refusal;
                continue;
            }
            Card card = builder.finish();
            card.origin = cardOrigin(builder.number, builder.firstLine);
            if (card.hasName()) {
                detailMemory += builder.cost;
                result.cards.append(std::move(card));
            } else
                result.messages << QStringLiteral(
                                       "%1 übersprungen: die Karte hat keinen Namen (weder FN noch N).")
                                       .arg(card.origin);
            continue;
        }
        builder.add(head, value);
        // Sums the cards kept and the one being built; a card left out never adds its cost to
        // detailMemory. The messages are cleared so that the error stands alone.
        if (detailMemory + builder.cost > importDetailMemoryLimit) {
            result.cards.clear();
            result.messages.clear();
            result.error = tooManyDetailsMessage(importDetailMemoryLimit);
            return result;
        }
    }
    if (inCard)
        truncated();

    if (!sawBegin)
        result.error = QStringLiteral("Die Datei enthält keine vCard (keine Zeile „BEGIN:VCARD“).");
    else if (result.cards.isEmpty())
        result.error = QStringLiteral("Keine Karte kann eingelesen werden.\n") + result.messages.join(u'\n');
    return result;
}

} // namespace kartolino::interchange

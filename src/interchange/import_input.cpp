/*
 * Checks an import file before a reader gets it and reads it under a size limit.
 * detectImportFormat refuses files that are too large or look binary, then decodes a peeked prefix
 * and lets decideFormat choose; the device stays where it was, so the reader starts from the same
 * position. readLimited fetches the rest of a device in blocks and gives up once it exceeds the
 * limit. Refusals are reported as German texts, built by the message functions here.
 */
#include "interchange/import_input.h"

#include "interchange/file_format.h"
#include "interchange/text_decoding.h"

#include <QLocale>
#include <QStringDecoder>

#include <algorithm>
#include <cstdint>

namespace kartolino::interchange {

namespace {

QString megabytes(qint64 bytes) {
    // Whole megabytes, rounded down.
    return QString::number(bytes / (1024 * 1024));
}

} // namespace

bool looksBinaryText(QStringView text) {
    qsizetype controls = 0;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u == 0)
            return true;
        if (u < 0x20 && u != u'\t' && u != u'\r' && u != u'\n' && u != u'\f')
            ++controls;
    }
    // The division rounds down: 250 characters allow two controls, and below 100 a single one is
    // enough. Empty text is not binary.
    return controls > text.size() / 100;
}

bool looksBinary(QByteArrayView bytes) {
    qsizetype controls = 0;
    for (const char c : bytes) {
        // Where char is signed, bytes from 0x80 up would be negative and count as control
        // characters, so umlauts would make a text binary.
        const auto u = static_cast<unsigned char>(c);
        if (u == 0)
            return true;
        if (u < 0x20 && u != '\t' && u != '\r' && u != '\n' && u != '\f')
            ++controls;
    }
    return controls > bytes.size() / 100;
}

QString tooLargeMessage(qint64 limit) {
    return QStringLiteral("Die Datei ist größer als %1 MB und wird nicht eingelesen.").arg(megabytes(limit));
}

QString tooMuchTextMessage(qsizetype limit) {
    return QStringLiteral("Die Datei enthält mehr als %1 MB an Kontaktdaten und wird nicht eingelesen.")
        .arg(megabytes(limit));
}

QString tooManyContactsMessage(qsizetype limit) {
    return QStringLiteral("Die Datei enthält mehr als %1 Kontakte und wird nicht eingelesen; bitte in "
                          "kleineren Teilen importieren.")
        .arg(QLocale(QLocale::German).toString(limit));
}

QString tooManyDetailsMessage(qsizetype limit) {
    return QStringLiteral(
               "Die Datei enthält mehr Angaben, als ein Import auf einmal aufnehmen kann (über %1 MB "
               "im Speicher); bitte in kleineren Teilen importieren.")
        .arg(megabytes(limit));
}

ImportFormatGuess detectImportFormat(QIODevice &device, const QString &fileName) {
    ImportFormatGuess guess;
    // A regular file too large is refused before a byte of it is read.
    if (!device.isSequential() && device.size() - device.pos() > importReadLimit) {
        guess.error = tooLargeMessage(importReadLimit);
        return guess;
    }
    // A peek, so that the reader still gets these bytes, even from a pipe that cannot be rewound.
    const QByteArray prefix = device.peek(importPrefixSize);
    QString head;
    // Has to come before the byte check: plain Latin text in UTF-16 has a NUL in every character
    // and would be refused as binary. An odd last byte is half a unit and is dropped before
    // decoding.
    if (prefix.startsWith("\xFF\xFE") || prefix.startsWith("\xFE\xFF")) {
        // UTF-16 with its byte order mark: the characters decide, not the bytes.
        head = decodeText(prefix.left(prefix.size() & ~qsizetype(1))).text;
        if (looksBinaryText(QStringView(head))) {
            guess.error = QStringLiteral("Die Datei enthält Binärdaten und ist weder eine vCard- noch eine "
                                         "CSV-Datei.");
            return guess;
        }
    } else {
        if (looksBinary(prefix)) {
            guess.error = QStringLiteral("Die Datei enthält Binärdaten und ist weder eine vCard- noch eine "
                                         "CSV-Datei.");
            return guess;
        }
        // A character cut at the prefix's end must not turn the whole prefix into Windows-1252;
        // BEGIN:VCARD reads the same either way.
        head = decodeText(prefix).text;
    }
    // The reference leads into the static table of fileFormats(), so its address may be kept.
    guess.format = &decideFormat(head, fileName);
    return guess;
}

// An empty result can mean an empty device or a refusal; only *error tells them apart. The pointer
// is written without a check and must not be null.
QByteArray readLimited(QIODevice &device, qsizetype limit, QString *error) {
    constexpr qsizetype blockSize = 64 * 1024;
    QByteArray bytes;
    if (!device.isSequential()) {
        // Where the size is known, a file that is too long is refused before memory is taken for
        // it.
        const qint64 rest = device.size() - device.pos();
        if (rest > limit) {
            *error = tooMuchTextMessage(limit);
            return {};
        }
        bytes.reserve(rest + 1);
    }
    for (;;) {
        const qsizetype before = bytes.size();
        // Asks for one byte more than allowed, to tell a full input from one that is too long.
        // With a limit of 100000 the first block is 65536 and the second at most 34465; if that
        // one comes back full, there are 100001 bytes and the input is refused.
        const qsizetype want = std::min(blockSize, limit + 1 - before);
        bytes.resize(before + want);
        const qint64 got = device.read(bytes.data() + before, want);
        // Cuts the buffer back to what really arrived; a failed read returns -1 and counts as
        // nothing.
        bytes.resize(before + std::max<qint64>(got, 0));
        if (got <= 0)
            break;
        if (bytes.size() > limit) {
            *error = tooMuchTextMessage(limit);
            return {};
        }
    }
    return bytes;
}

} // namespace kartolino::interchange

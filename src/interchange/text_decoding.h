#pragma once
// Turns the bytes of an imported file into text: a byte order mark (UTF-8, UTF-16 LE/BE) decides,
// else valid UTF-8 is read as UTF-8, else the bytes are read as Windows-1252, as older Windows
// programs write them.

#include <QByteArray>
#include <QString>

namespace kartolino::interchange {

struct DecodedText {
    QString text;     // without the byte order mark
    QString encoding; // for the user: "UTF-8", "UTF-8 (mit BOM)", "UTF-16LE", "UTF-16BE", "Windows-1252"
};

DecodedText decodeText(const QByteArray &bytes);

// The bytes of one value in a named character set (a vCard 2.1 CHARSET= parameter): UTF-8,
// ISO-8859-1/Latin-1, US-ASCII, Windows-125x or any set Qt knows; an unknown or empty name is read
// like a whole file (UTF-8 if valid, else Windows-1252).
QString decodeCharset(const QByteArray &bytes, const QString &charset);

} // namespace kartolino::interchange

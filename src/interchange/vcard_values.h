#pragma once
// Decoding a vCard property's value: quoted-printable in the head's charset, backslash escapes as
// 2.1 or as 3.0 and 4.0 write them, and the components of a structured value.

#include <QString>
#include <QStringList>
#include <QStringView>

namespace kartolino::interchange::vcard {

// Quoted-printable bytes (a soft break at the very end dropped) in the charset, as decodeCharset
// reads them.
QString quotedPrintableDecoded(QStringView value, const QString &charset);

// Backslash escapes. 3.0 and 4.0: \n \N \, \; \\ (any other escaped character stands for itself).
// 2.1: \; \, and a doubled backslash only (line breaks come quoted-printable there); any other
// backslash stays.
QString unescaped(QStringView text, bool version21);

// Components of a structured value (N, ADR, ORG), split at the semicolons that are not escaped,
// each unescaped with its line breaks as CR LF.
QStringList components(QStringView text, bool version21);

} // namespace kartolino::interchange::vcard

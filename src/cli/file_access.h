#pragma once
// Paths from the command line as the bytes the shell handed over. A file name need not be UTF-8
// (an old ISO-8859-1 folder, a name from a Windows share); Qt's file classes would lose such bytes,
// so the tool keeps them and opens those files by their bytes.

#include <QByteArray>
#include <QFile>
#include <QString>

namespace kartolino::cli {

// An argument's bytes as text: valid UTF-8 as it reads; each byte of a sequence that is not UTF-8
// as one unpaired surrogate (U+DC80 + byte), so that argumentBytes gives the bytes back exactly.
QString argumentText(const QByteArray &bytes);
QByteArray argumentBytes(const QString &text);
// The argument for anything but a path: a byte that is not UTF-8 shows as U+FFFD.
QString plainText(const QString &argument);

// For messages: absolute, each byte that is not UTF-8 as U+FFFD, a folder opened by its bytes
// under the name it was given.
QString shownPath(const QString &path);

// A folder name the store can open: the given one, or for a name that is not UTF-8 the folder
// reached through its descriptor (/proc/self/fd/N), open until the process ends.
QString usableFolder(const QString &folder);

// Opens the file by its bytes for reading; a German reason when it cannot.
QString openForReading(QFile &file, const QString &path);

// A German refusal when the path names something other than a regular file (or a link to one):
// a device, a pipe, a folder. Empty when it is one or is not there.
QString nonRegularTarget(const QString &path);

// Writes `bytes` as the file `path` (a link: the file it points to) through a temporary file
// beside it, flushed and renamed over it, so that a failure leaves the old file whole; an old
// file's mode is kept. A German reason when it cannot.
QString replaceFile(const QString &path, const QByteArray &bytes);

} // namespace kartolino::cli

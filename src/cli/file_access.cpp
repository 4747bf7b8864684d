/*
 * Carries file names between the command line, system calls and messages, and reads and replaces
 * files by those names. Bytes that are not valid UTF-8 are held in the text as single reserved
 * code units, turned back into bytes before a system call and into a replacement character for
 * display. Folders with such names are reached through an open descriptor, and a table remembers
 * which name to show for them. The file functions return an empty string on success and otherwise
 * the reason as text.
 */
#include "cli/file_access.h"

#include "store/system_error.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kartolino::cli {

namespace {

// The byte's distance from 0x80 is added to this base, so 0xE4 becomes U+DCE4.
constexpr char16_t EscapedBase = 0xDC80; // U+DC80..U+DCFF: the bytes 0x80..0xFF

bool isEscape(QChar c) {
    return c.unicode() >= EscapedBase && c.unicode() <= EscapedBase + 0x7F;
}

bool hasEscapes(const QString &text) {
    return std::any_of(text.begin(), text.end(), isEscape);
}

// The length of the valid UTF-8 sequence at `at`, or 0.
qsizetype utf8Length(const QByteArray &bytes, qsizetype at) {
    const auto byte = [&](qsizetype i) { return static_cast<unsigned char>(bytes[i]); };
    const unsigned char lead = byte(at);
    qsizetype length;
    char32_t min;
    char32_t code;
    if (lead < 0x80)
        return 1;
    // min is the smallest code that needs this length. It exposes overlong forms: C0 80 decodes to
    // 0, which is below 0x80, and is rejected.
    if ((lead & 0xE0) == 0xC0)
        length = 2, min = 0x80, code = lead & 0x1F;
    else if ((lead & 0xF0) == 0xE0)
        length = 3, min = 0x800, code = lead & 0x0F;
    else if ((lead & 0xF8) == 0xF0)
        length = 4, min = 0x10000, code = lead & 0x07;
    else
        return 0;
    // A sequence cut off by the end of the bytes is invalid; without this test the loop would read
    // past them.
    if (at + length > bytes.size())
        return 0;
    for (qsizetype i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80)
            return 0;
        code = (code << 6) | (byte(at + i) & 0x3F);
    }
    if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return 0;
    return length;
}

// Folders opened by their bytes: the descriptor's path and the name to show for it.
QHash<QString, QString> &openedFolders() {
    // One table for the whole process, filled by usableFolder and read by shownPath.
    static QHash<QString, QString> folders;
    return folders;
}

} // namespace

QString argumentText(const QByteArray &bytes) {
    QString text;
    text.reserve(bytes.size());
    for (qsizetype at = 0; at < bytes.size();) {
        const qsizetype length = utf8Length(bytes, at);
        if (length == 0) {
            // Only one byte is escaped before decoding is tried again, so a broken sequence does
            // not swallow what follows: E2 82 61 gives two escapes and then "a".
            text += QChar(char16_t(EscapedBase + (static_cast<unsigned char>(bytes[at]) - 0x80)));
            ++at;
        } else {
            text += QString::fromUtf8(bytes.constData() + at, length);
            at += length;
        }
    }
    return text;
}

QByteArray argumentBytes(const QString &text) {
    if (!hasEscapes(text))
        return text.toUtf8();
    QByteArray bytes;
    qsizetype from = 0;
    // Runs one step past the end so that the text after the last escape is converted as well.
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i < text.size() && !isEscape(text[i]))
            continue;
        bytes += QStringView(text).mid(from, i - from).toUtf8();
        if (i < text.size())
            bytes += char(text[i].unicode() - EscapedBase + 0x80);
        from = i + 1;
    }
    return bytes;
}

QString plainText(const QString &argument) {
    if (!hasEscapes(argument))
        return argument;
    QString text = argument;
    // Every escape becomes the same character, so the result is for showing and can no longer name
    // the file.
    for (QChar &c : text)
        if (isEscape(c))
            c = QChar(QChar::ReplacementCharacter);
    return text;
}

QString shownPath(const QString &path) {
    QString absolute = QDir::cleanPath(QDir(QDir::currentPath()).absoluteFilePath(path));
    for (auto it = openedFolders().cbegin(); it != openedFolders().cend(); ++it) {
        // The slash in the second test keeps the entry for descriptor 1 from matching a path below
        // descriptor 12.
        if (absolute == it.key() || absolute.startsWith(it.key() + u'/')) {
            absolute = it.value() + absolute.mid(it.key().size());
            break;
        }
    }
    return QDir::toNativeSeparators(plainText(absolute));
}

QString usableFolder(const QString &folder) {
    if (!hasEscapes(folder))
        return folder;
    // The descriptor stays open on success, because the returned path works only as long as it
    // does.
    const int fd = ::open(argumentBytes(folder).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return folder; // not there: the store says so, under the name as given
    const QString reachable = QStringLiteral("/proc/self/fd/%1").arg(fd);
    if (!QFileInfo(reachable).isDir()) { // no /proc: nothing better to be had
        ::close(fd);
        return folder;
    }
    openedFolders().insert(reachable, QDir::cleanPath(QDir(QDir::currentPath()).absoluteFilePath(folder)));
    return reachable;
}

QString openForReading(QFile &file, const QString &path) {
    int fd;
    do
        fd = ::open(argumentBytes(path).constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return errnoText(errno);
    struct stat info {};
    // Opening a folder for reading succeeds, so it has to be recognised here.
    if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
        ::close(fd);
        return errnoText(EISDIR);
    }
    // From here the QFile owns the descriptor and closes it; only when this fails must it be
    // closed by hand.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return fileErrorText(file, QString(), 0);
    }
    return QString();
}

QString nonRegularTarget(const QString &path) {
    struct stat info {};
    // stat follows links, so the target is judged. A path that does not exist gives no objection,
    // as a new file may be created there.
    if (::stat(argumentBytes(path).constData(), &info) != 0 || S_ISREG(info.st_mode))
        return QString();
    const QString what = S_ISDIR(info.st_mode)                            ? QStringLiteral("ein Ordner")
                         : S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode) ? QStringLiteral("eine Gerätedatei")
                         : S_ISFIFO(info.st_mode)                         ? QStringLiteral("eine Pipe (FIFO)")
                         : S_ISSOCK(info.st_mode)                         ? QStringLiteral("ein Socket")
                                                  : QStringLiteral("keine gewöhnliche Datei");
    return QStringLiteral(
               "\u201E%1\u201C ist %2 und wird nicht ersetzt; exportiert wird nur in eine gewöhnliche "
               "Datei.")
        .arg(shownPath(path), what);
}

// Writes the bytes to a temporary file in the same folder and renames it over the target. Until
// the rename the old file is untouched, and the error paths after creation remove the temporary
// file.
QString replaceFile(const QString &path, const QByteArray &bytes) {
    // A link is written through: the file it points to is replaced, the link stays.
    QByteArray target = argumentBytes(path);
    // The limit ends a circle of links. A relative link counts from the folder of the link itself:
    // /a/b/x pointing to ../c becomes /a/b/../c.
    for (int hops = 0; hops < 40; ++hops) {
        char link[PATH_MAX];
        const ssize_t n = ::readlink(target.constData(), link, sizeof link - 1);
        if (n < 0)
            break;
        const QByteArray to(link, n);
        const qsizetype slash = target.lastIndexOf('/');
        target = to.startsWith('/') || slash < 0 ? to : target.left(slash + 1) + to;
    }
    if (const QString refusal = nonRegularTarget(argumentText(target)); !refusal.isEmpty())
        return refusal;
    const qsizetype slash = target.lastIndexOf('/');
    // The temporary file must share the target's folder, since a rename does not work across file
    // systems. A bare name gives ".", and "/x" gives "/".
    const QByteArray folder = slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : target.left(slash);
    const QByteArray name = target.mid(slash + 1);

    struct stat old {};
    const bool existed = ::stat(target.constData(), &old) == 0;
    QByteArray temp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        // Cutting the name to 200 bytes leaves room for the additions within the usual limit of
        // 255.
        temp = folder + "/." + name.left(200) + ".kartolino-" + QByteArray::number(::getpid()) + '-' +
               QByteArray::number(attempt);
        // O_EXCL refuses a name already taken, and the next number is tried. A replacement stays
        // private until it gets the old mode; a new file follows the umask.
        fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, existed ? 0600 : 0666);
        if (fd < 0 && errno != EEXIST && errno != EINTR)
            return errnoText(errno);
    }
    if (fd < 0)
        return errnoText(EEXIST);
    // Takes the error number as a value, since close and unlink may change errno.
    auto fail = [&](int err) {
        ::close(fd);
        ::unlink(temp.constData());
        return errnoText(err);
    };
    for (qsizetype written = 0; written < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.constData() + written, std::size_t(bytes.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        // A short write just continues with the rest; one that writes nothing counts as a full
        // disk, or the loop would not end.
        if (n <= 0)
            return fail(n < 0 ? errno : ENOSPC);
        written += n;
    }
    // EPERM is tolerated, and the file then keeps mode 0600.
    if (existed && ::fchmod(fd, old.st_mode & 07777) != 0 && errno != EPERM)
        return fail(errno);
    // The data must reach the disk before the rename, or a crash could leave the name on an
    // incomplete file. EINVAL means the file cannot be synced.
    if (::fsync(fd) != 0 && errno != EINVAL)
        return fail(errno);
    // A late write error may show up only on closing.
    if (::close(fd) != 0 && errno != EINTR) {
        const int err = errno;
        ::unlink(temp.constData());
        return errnoText(err);
    }
    // Whatever is there now is looked at once more: the rename would replace a device as well.
    if (const QString refusal = nonRegularTarget(argumentText(target)); !refusal.isEmpty()) {
        ::unlink(temp.constData());
        return refusal;
    }
    // Replaces the target in one step, so a reader finds either the old content or the new.
    if (::rename(temp.constData(), target.constData()) != 0) {
        const int err = errno;
        ::unlink(temp.constData());
        return errnoText(err);
    }
    return QString();
}

} // namespace kartolino::cli

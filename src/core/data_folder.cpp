#include "core/data_folder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace kartolino {

namespace {

bool makeOwnerOnlyFolder(const QString &path) {
    const QFileInfo info(path);
    if (info.isDir())
        return true;
    // The parents are ordinary folders of the user; only our own is closed to others.
    const QString parent = info.absolutePath();
    if (!QDir().mkpath(parent))
        return false;
    return ::mkdir(QFile::encodeName(path).constData(), 0700) == 0 || errno == EEXIST;
}

} // namespace

QString chooseDataFolder(const QString &programFolder) {
    const QByteArray folder = QFile::encodeName(programFolder);
    if (QFileInfo(QDir(programFolder).filePath(QStringLiteral("Records.dat"))).isFile() ||
        ::access(folder.constData(), W_OK) == 0)
        return programFolder;

    QString base = QFile::decodeName(qgetenv("XDG_DATA_HOME"));
    // The XDG rules ignore a relative path here.
    if (base.isEmpty() || QDir::isRelativePath(base))
        base = QDir::homePath() + QStringLiteral("/.local/share");
    const QString own = QDir(base).filePath(QStringLiteral("Kartolino"));
    if (makeOwnerOnlyFolder(own) && QFileInfo(own).isDir())
        return own;
    return programFolder;
}

} // namespace kartolino

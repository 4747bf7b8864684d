/*
 * Keeps the marked pairs of one data file as a set of text keys, loaded from the settings on
 * construction and written back by each mark. Lookups use the set alone, so marks stored by others
 * show up only after this object's next mark.
 */
#include "core/duplicate_marks.h"

#include "core/user_settings.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <QSettings>

namespace kartolino {

namespace {

// Stored marks are found under this name; changing it would lose them.
const QString PairsKey = QStringLiteral("Paare");
const QString FileKey = QStringLiteral("Datei");

} // namespace

DuplicateMarks::DuplicateMarks(const QString &dataPath) {
    // A link and its target are one file; a path is no settings key, its hash is.
    const QFileInfo info(dataPath);
    // The canonical path is empty while the file does not exist; the absolute path then stands in.
    dataPath_ = info.canonicalFilePath().isEmpty() ? info.absoluteFilePath() : info.canonicalFilePath();
    group_ = QStringLiteral("KeineDoppelten/") +
             QString::fromLatin1(
                 QCryptographicHash::hash(dataPath_.toUtf8(), QCryptographicHash::Sha1).toHex().left(16));
    QSettings settings = userSettings();
    settings.beginGroup(group_);
    for (const QString &pair : settings.value(PairsKey).toStringList())
        pairs_.insert(pair);
}

// Sorting the names makes the pair symmetric: (B, A) and (A, B) both give "A\nB".
QString DuplicateMarks::pairKey(const QString &name, const QString &otherName) {
    // A line break is in no stored name.
    return name < otherName ? name + u'\n' + otherName : otherName + u'\n' + name;
}

bool DuplicateMarks::isMarked(const QString &name, const QString &otherName) const {
    return pairs_.contains(pairKey(name, otherName));
}

QString DuplicateMarks::mark(const QString &name, const QString &otherName) {
    pairs_.insert(pairKey(name, otherName));
    QSettings settings = userSettings();
    settings.beginGroup(group_);
    // Marks another window made meanwhile stay.
    for (const QString &pair : settings.value(PairsKey).toStringList())
        pairs_.insert(pair);
    // A set has no fixed order; sorting keeps the stored list stable.
    QStringList pairs(pairs_.cbegin(), pairs_.cend());
    pairs.sort();
    settings.setValue(FileKey, dataPath_);
    settings.setValue(PairsKey, pairs);
    settings.endGroup();
    // Writes now, so that status() below can report a failure.
    settings.sync();
    if (settings.status() != QSettings::NoError)
        return QStringLiteral("Die Einstellungen in %1 können nicht geschrieben werden; die Markierung gilt "
                              "nur bis zum Schließen")
            .arg(settings.fileName());
    return QString();
}

} // namespace kartolino

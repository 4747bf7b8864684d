#pragma once
// The pairs the user called "keine Doppelten", so that the search does not offer them again. They
// live in the user's settings (~/.config/Kartolino/Kartolino.conf), not in the data folder, which
// holds only the data file and what belongs beside it: per data file, by the two names.

#include <QSet>
#include <QString>

namespace kartolino {

class DuplicateMarks {
public:
    // The marks of the data file at `dataPath` (as the book names it).
    explicit DuplicateMarks(const QString &dataPath);

    bool isMarked(const QString &name, const QString &otherName) const;
    int count() const { return int(pairs_.size()); }
    // Marks the pair and writes the settings at once; the German reason when they cannot be
    // written (the mark then holds for this session only), else an empty text.
    QString mark(const QString &name, const QString &otherName);

private:
    static QString pairKey(const QString &name, const QString &otherName);
    QString group_;
    QString dataPath_;
    QSet<QString> pairs_;
};

} // namespace kartolino

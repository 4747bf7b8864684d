#pragma once
// The sorted name list: the program's only index. Entries are kept in a vector sorted by the
// user's locale collation with case ignored; each entry carries its precomputed sort key so that
// inserting and the start-up fill compare keys, not strings. A list model, so a view can show it.

#include "store/user_error.h"
#include <QAbstractListModel>
#include <QCollator>
#include <QCollatorSortKey>

#include <QString>
#include <QStringList>
#include <exception>
#include <string>
#include <vector>

namespace kartolino {

// A list index outside the entries; the user sees it like a store error.
// message(): "Listenindex überschreitet das Maximum (5)"
class ListIndexError : public UserError {
public:
    explicit ListIndexError(int index);
    int index() const { return index_; }

private:
    int index_;
};

class NameIndex : public QAbstractListModel {
    Q_OBJECT
public:
    // Collates with the default QLocale at construction time.
    explicit NameIndex(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

    int count() const { return static_cast<int>(entries_.size()); }
    // Inserts at the sorted place, after entries that compare equal; returns the new index.
    int add(const QString &text);
    // Replaces every entry with names, sorted in one pass (equal entries keep their given order).
    void assign(const QStringList &names);
    // The entry's text exactly as added; throws ListIndexError outside 0 .. count-1.
    QString text(int i) const;
    // Unchecked access for the search's probes.
    const QString &textAt(int i) const { return entries_[static_cast<std::size_t>(i)].text; }
    // Outside the range: nothing happens.
    void remove(int i);
    // The first entry whose whole text equals text exactly; failing that, the first that equals it
    // ignoring case; else -1.
    int findExact(const QString &text) const;
    // Whether an entry equals text exactly.
    bool contains(const QString &text) const;
    // The type-ahead search: an entry that begins with text (case ignored), or -1. Halves the
    // list first; where the collation puts the text elsewhere (umlauts, ß), the first entry that
    // begins with it.
    int findPrefix(const QString &text) const;
    // Every entry in list order.
    QStringList texts() const;

private:
    struct Entry {
        QString text;
        QCollatorSortKey key;
    };
    QCollator collator_;
    std::vector<Entry> entries_;
};

} // namespace kartolino

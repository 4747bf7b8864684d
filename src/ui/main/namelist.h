#pragma once
// The sorted name list: the program's only index. Entries are kept in a vector sorted by the
// user's locale collation with case ignored; each entry carries its precomputed sort key so that
// inserting and the start-up fill compare keys, not strings.

#include <QAbstractListModel>
#include <QCollator>
#include <QCollatorSortKey>
#include <QString>
#include <QStringList>
#include <exception>
#include <string>
#include <vector>

class QListView;

namespace kartolino {

// A list index outside the entries; the user sees it like a store error.
class ListIndexError : public std::exception {
public:
    explicit ListIndexError(int index);
    int index() const { return index_; }
    // "Listenindex überschreitet das Maximum (5)"
    QString message() const;
    const char *what() const noexcept override { return what_.c_str(); }

private:
    int index_;
    std::string what_;
};

class NameListModel : public QAbstractListModel {
    Q_OBJECT
public:
    // Collates with the default QLocale at construction time.
    explicit NameListModel(QObject *parent = nullptr);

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
    // The first entry whose whole text equals text ignoring case, or -1.
    int findExact(const QString &text) const;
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

// The model bound to its view: selection as the list box knows it. The program's own changes
// (select, add, remove, assign) never count as the user's selection; see isProgramChange().
class NameList {
public:
    NameList(NameListModel *model, QListView *view);

    NameListModel &model() { return *model_; }
    const NameListModel &model() const { return *model_; }

    int count() const { return model_->count(); }
    int add(const QString &text);
    void assign(const QStringList &names);
    QString text(int i) const { return model_->text(i); }
    void remove(int i);
    int findExact(const QString &text) const { return model_->findExact(text); }
    QStringList texts() const { return model_->texts(); }
    // The selected entry, -1 when none is.
    int selectedIndex() const;
    // Selects entry i and scrolls it into view; -1 (or any index outside) clears the selection.
    void select(int i);

    bool isProgramChange() const { return programChange_ > 0; }

private:
    struct ProgramChange;
    NameListModel *model_;
    QListView *view_;
    int programChange_ = 0;
};

} // namespace kartolino

/*
 * Holds names in a vector sorted by collation key and ties that list to a view's selection. A
 * single add finds its place by binary search over the keys, while a bulk fill sorts once and
 * resets the view. NameList passes changes on to the model and raises a counter while they run, so
 * selection signals fired meanwhile can be told from the user's. An index is a position in the
 * sorted vector, so one kept by a caller goes stale when an earlier entry is added or removed.
 */
#include "ui/main/namelist.h"

#include <QItemSelectionModel>
#include <QListView>
#include <QLocale>
#include <QSize>
#include <algorithm>

namespace kartolino {

// message() reads index_, so index_ must stay declared before what_.
ListIndexError::ListIndexError(int index) : index_(index), what_(message().toStdString()) {}

QString ListIndexError::message() const {
    return QStringLiteral("Listenindex überschreitet das Maximum (%1)").arg(index_);
}

namespace {

// Qt compares raw code units for the C locale, and its sort keys there even keep case; a user
// without a locale still gets the neutral collation of the Unicode rules.
QLocale collationLocale() {
    const QLocale locale;
    return locale.language() == QLocale::C ? QLocale(QLocale::English, QLocale::UnitedStates) : locale;
}

} // namespace

NameListModel::NameListModel(QObject *parent) : QAbstractListModel(parent), collator_(collationLocale()) {
    collator_.setCaseSensitivity(Qt::CaseInsensitive);
}

int NameListModel::rowCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : count();
}

QVariant NameListModel::data(const QModelIndex &index, int role) const {
    if (!index.isValid() || index.row() >= count())
        return {};
    if (role == Qt::DisplayRole)
        return textAt(index.row());
    if (role == Qt::SizeHintRole)
        return QSize(1, 16); // the list box's fixed item height; the view gives items its full width
    return {};
}

int NameListModel::add(const QString &text) {
    Entry entry{text, collator_.sortKey(text)};
    // Equal keys are passed over: adding "anna" to "Anna", "Bert" gives row 1.
    auto place = std::upper_bound(entries_.begin(), entries_.end(), entry,
                                  [](const Entry &a, const Entry &b) { return a.key.compare(b.key) < 0; });
    // Taken before the insertion, which invalidates the iterator.
    const int row = static_cast<int>(place - entries_.begin());
    beginInsertRows(QModelIndex(), row, row);
    entries_.insert(place, std::move(entry));
    endInsertRows();
    return row;
}

void NameListModel::assign(const QStringList &names) {
    std::vector<Entry> fresh;
    fresh.reserve(static_cast<std::size_t>(names.size()));
    for (const QString &name : names)
        fresh.push_back(Entry{name, collator_.sortKey(name)});
    std::stable_sort(fresh.begin(), fresh.end(),
                     [](const Entry &a, const Entry &b) { return a.key.compare(b.key) < 0; });
    beginResetModel();
    entries_ = std::move(fresh);
    endResetModel();
}

QString NameListModel::text(int i) const {
    if (i < 0 || i >= count())
        throw ListIndexError(i);
    return textAt(i);
}

void NameListModel::remove(int i) {
    if (i < 0 || i >= count())
        return;
    beginRemoveRows(QModelIndex(), i, i);
    entries_.erase(entries_.begin() + i);
    endRemoveRows();
}

QStringList NameListModel::texts() const {
    QStringList all;
    all.reserve(count());
    for (const Entry &e : entries_)
        all << e.text;
    return all;
}

// Compares the texts themselves, not the collation keys that order the list, hence the scan from
// the front.
int NameListModel::findExact(const QString &text) const {
    for (int i = 0; i < count(); ++i)
        if (textAt(i).compare(text, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

// A counter rather than a flag because calls nest: remove() may call select(-1), taking it 1, 2,
// 1, 0. The destructor lowers it on early returns and exceptions too.
struct NameList::ProgramChange {
    explicit ProgramChange(NameList &list) : list_(list) { ++list_.programChange_; }
    ~ProgramChange() { --list_.programChange_; }
    NameList &list_;
};

NameList::NameList(NameListModel *model, QListView *view) : model_(model), view_(view) {
    // The view has no selection model until a model is set, and the other methods use it
    // unchecked.
    view_->setModel(model_);
}

int NameList::add(const QString &text) {
    ProgramChange change(*this);
    return model_->add(text);
}

void NameList::assign(const QStringList &names) {
    ProgramChange change(*this);
    model_->assign(names);
}

void NameList::remove(int i) {
    ProgramChange change(*this);
    // Asked before the removal, since the view may then move the selection to a neighbour. Without
    // i >= 0, an index of -1 would match "nothing selected".
    const bool wasSelected = i >= 0 && i == selectedIndex();
    model_->remove(i);
    // Like the list box: removing the selected entry leaves nothing selected.
    if (wasSelected)
        select(-1);
}

int NameList::selectedIndex() const {
    const QModelIndexList rows = view_->selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.first().row();
}

void NameList::select(int i) {
    ProgramChange change(*this);
    QItemSelectionModel *selection = view_->selectionModel();
    if (i < 0 || i >= count()) {
        selection->clear();
        return;
    }
    // Both are checked because the current row can differ from the selected one.
    if (selectedIndex() == i && selection->currentIndex().row() == i)
        return;
    const QModelIndex index = model_->index(i);
    selection->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    view_->scrollTo(index);
}

} // namespace kartolino

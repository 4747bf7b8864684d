#include "ui/main/name_list.h"

#include <QItemSelectionModel>
#include <QListView>

namespace kartolino {

struct NameList::ProgramChange {
    explicit ProgramChange(NameList &list) : list_(list) { ++list_.programChange_; }
    ~ProgramChange() { --list_.programChange_; }
    NameList &list_;
};

NameList::NameList(NameIndex *model, QListView *view) : model_(model), view_(view) {
    // Whatever the index does to the view's selection is the program's doing, not the user's.
    // Connected before the view's own selection model, so these run first.
    const auto begin = [this] { ++programChange_; };
    const auto end = [this] { --programChange_; };
    connections_ << QObject::connect(model_, &QAbstractItemModel::rowsAboutToBeInserted, view_, begin)
                 << QObject::connect(model_, &QAbstractItemModel::rowsInserted, view_, end)
                 << QObject::connect(model_, &QAbstractItemModel::modelAboutToBeReset, view_, begin)
                 << QObject::connect(model_, &QAbstractItemModel::modelReset, view_, end)
                 << QObject::connect(model_, &QAbstractItemModel::rowsAboutToBeRemoved, view_,
                                     [this](const QModelIndex &, int first, int last) {
                                         ++programChange_;
                                         const int selected = selectedIndex();
                                         removingSelected_ = selected >= first && selected <= last;
                                     })
                 << QObject::connect(model_, &QAbstractItemModel::rowsRemoved, view_, [this] {
                        // Like the list box: removing the selected entry leaves nothing selected.
                        if (removingSelected_)
                            select(-1);
                        removingSelected_ = false;
                        --programChange_;
                    });
    // Every row is one line high: the view need not ask a million rows for their size.
    view_->setUniformItemSizes(true);
    view_->setModel(model_);
}

NameList::~NameList() {
    for (const QMetaObject::Connection &c : std::as_const(connections_))
        QObject::disconnect(c);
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
    if (selectedIndex() == i && selection->currentIndex().row() == i)
        return;
    const QModelIndex index = model_->index(i);
    selection->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    view_->scrollTo(index);
}

} // namespace kartolino

#pragma once
// The name list's view, nameList: the core's name index shown in a list view, with the selection
// as a list box knows it.

#include "core/name_index.h"

#include <QList>
#include <QMetaObject>
#include <QString>
#include <QStringList>

class QListView;

namespace kartolino {

// The index bound to its view: selection as the list box knows it. The program's own changes
// (select, and every change of the index: add, remove, assign) never count as the user's
// selection; see isProgramChange().
class NameList {
public:
    NameList(NameIndex *model, QListView *view);
    ~NameList();
    NameList(const NameList &) = delete;
    NameList &operator=(const NameList &) = delete;

    NameIndex &model() { return *model_; }
    const NameIndex &model() const { return *model_; }

    int count() const { return model_->count(); }
    QString text(int i) const { return model_->text(i); }
    QStringList texts() const { return model_->texts(); }
    // The selected entry, -1 when none is.
    int selectedIndex() const;
    // Selects entry i and scrolls it into view; -1 (or any index outside) clears the selection.
    void select(int i);

    bool isProgramChange() const { return programChange_ > 0; }

private:
    struct ProgramChange;
    NameIndex *model_;
    QListView *view_;
    int programChange_ = 0;
    bool removingSelected_ = false;
    QList<QMetaObject::Connection> connections_;
};

} // namespace kartolino

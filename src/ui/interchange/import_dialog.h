#pragma once
// The import preview: what the file holds and what the import will do, shown before anything is
// written. The user may change a table's column mapping, the name form and the rule for names
// that are taken; "Importieren" applies the plan to the book, all or nothing.

#include "interchange/import_plan.h"
#include "interchange/import_source.h"

#include <QDialog>

class QComboBox;
class QLabel;
class QListWidget;
class QPushButton;
class QAbstractTableModel;
class QTableView;
class QTableWidget;

namespace kartolino {

class AddressBook;

class ImportDialog : public QDialog {
    Q_OBJECT
public:
    ImportDialog(AddressBook &book, interchange::ImportSource source, QWidget *parent = nullptr);

    const interchange::ImportPlan &plan() const { return plan_; }
    // Whether the contacts were written (the dialog closed with "Importieren").
    bool imported() const { return imported_; }

private:
    void fillMapping();
    void replan();
    void apply();

    AddressBook &book_;
    interchange::ImportSource source_;
    interchange::ImportPlan plan_;
    bool imported_ = false;
    QLabel *info_ = nullptr;
    QTableWidget *mapping_ = nullptr;
    QComboBox *nameForm_ = nullptr;
    QComboBox *rule_ = nullptr;
    QTableView *preview_ = nullptr;
    QAbstractTableModel *previewRows_ = nullptr; // the plan's entries
    QListWidget *skipped_ = nullptr;
    QLabel *summary_ = nullptr;
    QPushButton *import_ = nullptr;
};

} // namespace kartolino

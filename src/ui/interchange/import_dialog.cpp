/*
 * Lets the user check and adjust an already parsed import before it is written to the address
 * book. Data runs one way: the source's cards, the names now in the book and the two combo boxes
 * go into a plan, the preview, summary and button state are filled from that plan, and the import
 * writes the same plan. For a table source, a changed column choice first rebuilds the cards and
 * then the plan. The preview model only points at the plan's entries, so each new plan must be
 * shown to the model again.
 */
#include "ui/interchange/import_dialog.h"

#include "core/address_book.h"
#include "ui/common/accessibility.h"
#include "ui/common/error_box.h"
#include "ui/common/link_label.h"
#include "ui/common/message_box.h"

#include <QAbstractTableModel>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTableView>
#include <QTableWidget>
#include <QVBoxLayout>

namespace kartolino {

using namespace interchange;

namespace {

// The order here is the order of the choices in each column's box. A role left out could not be
// chosen, and a column already mapped to it would start with an empty box, since findData() would
// return -1.
constexpr CsvRole allRoles[] = {
    CsvRole::Ignore,     CsvRole::Extra,      CsvRole::FullName,     CsvRole::GivenName,
    CsvRole::MiddleName, CsvRole::FamilyName, CsvRole::Anschrift,    CsvRole::Street,
    CsvRole::PostalCode, CsvRole::City,       CsvRole::Region,       CsvRole::Country,
    CsvRole::HomePhone,  CsvRole::WorkPhone,  CsvRole::MobilePhone,  CsvRole::Fax,
    CsvRole::OtherPhone, CsvRole::PhoneLabel, CsvRole::PhoneValue,   CsvRole::EMail,
    CsvRole::URL,        CsvRole::Note,       CsvRole::Organization, CsvRole::Title,
    CsvRole::Birthday,
};

QString actionText(PlannedContact::Action action) {
    switch (action) {
    case PlannedContact::Action::Append:
        return QStringLiteral("neu");
    case PlannedContact::Action::Replace:
        return QStringLiteral("ersetzt");
    case PlannedContact::Action::Skip:
        return QStringLiteral("\u00FCbersprungen");
    }
    // Reached only by a value outside the enumerators above. The switch has no default label, so
    // compilers can warn when an action is added without a text.
    return {};
}

// The preview's rows, straight from the plan: a file of 100,000 cards shows at once, where a
// table of items would make 400,000 of them first.
class PreviewModel : public QAbstractTableModel {
public:
    using QAbstractTableModel::QAbstractTableModel;

    // The list is borrowed, not copied: it must outlive the model or be replaced by another call.
    // The reset is needed even when the pointer stays the same, because the entries behind it may
    // be new and the view would keep its old row count.
    void show(const QList<PlannedContact> *entries) {
        beginResetModel();
        entries_ = entries;
        endResetModel();
    }

    // A valid parent is a cell, and cells of a table have no children. Before the first show()
    // there is no list, which counts as empty.
    int rowCount(const QModelIndex &parent = {}) const override {
        return parent.isValid() || !entries_ ? 0 : int(entries_->size());
    }
    int columnCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : 4; }

    // The tooltip repeats the cell's text, so a text cut off by a narrow column can still be read.
    // The row is not checked against the list: indexes are good only until the entries change,
    // which is why show() resets the model.
    QVariant data(const QModelIndex &index, int role) const override {
        if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::ToolTipRole))
            return {};
        const PlannedContact &entry = (*entries_)[index.row()];
        switch (index.column()) {
        case 0:
            return entry.origin;
        case 1:
            return entry.contact.Name;
        case 2:
            return actionText(entry.action);
        // Column 3, the last one: two notes "a" and "b" are shown as "a; b".
        default:
            return entry.notes.join(QStringLiteral("; "));
        }
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
            return {};
        // The order must match the columns in data(), and the number of captions must match
        // columnCount() and the bound in the check below.
        static const QString captions[] = {QStringLiteral("Herkunft"), QStringLiteral("Name"),
                                           QStringLiteral("Aktion"), QStringLiteral("Hinweise")};
        return section >= 0 && section < 4 ? captions[section] : QVariant();
    }

private:
    const QList<PlannedContact> *entries_ = nullptr;
};

// The column mapping. Its choices are cell widgets, which the table's accessible cells leave out:
// for a screen reader the table leads to its viewport, and the viewport to each column's choice.
class ColumnMappingTable : public QTableWidget {
    Q_OBJECT
public:
    using QTableWidget::QTableWidget;
};

class ColumnMappingAccessible : public QAccessibleWidget {
public:
    explicit ColumnMappingAccessible(QWidget *table) : QAccessibleWidget(table, QAccessible::Table) {}
    int childCount() const override { return 1; }
    QAccessibleInterface *child(int index) const override {
        return index == 0 ? QAccessible::queryAccessibleInterface(viewport()) : nullptr;
    }
    // The inverse of child(): the viewport is at 0, and -1 says that the interface is no child of
    // this table.
    int indexOfChild(const QAccessibleInterface *child) const override {
        return child && child->object() == viewport() ? 0 : -1;
    }

private:
    // The unchecked cast holds because columnMappingAccessible() creates this interface for a
    // ColumnMappingTable only, which is a scroll area by inheritance.
    QWidget *viewport() const { return static_cast<QAbstractScrollArea *>(widget())->viewport(); }
};

// Qt asks the installed factories about all kinds of objects. The null result for anything but the
// mapping table lets it go on to the other factories, so other widgets keep their usual
// interfaces. The cast relies on the Q_OBJECT in ColumnMappingTable.
QAccessibleInterface *columnMappingAccessible(const QString &, QObject *object) {
    auto *table = qobject_cast<ColumnMappingTable *>(object);
    return table ? new ColumnMappingAccessible(table) : nullptr;
}

// The caller must hand the item to a table with setItem(), which takes ownership of it.
QTableWidgetItem *readOnlyItem(const QString &text) {
    auto *item = new QTableWidgetItem(text);
    item->setFlags(item->flags() & ~Qt::ItemIsEditable);
    item->setToolTip(text);
    return item;
}

} // namespace

ImportDialog::ImportDialog(AddressBook &book, ImportSource source, QWidget *parent)
    : QDialog(parent), book_(book), source_(std::move(source)) {
    setObjectName(QStringLiteral("ImportDialog"));
    setWindowTitle(QStringLiteral("Importieren \u2013 %1").arg(QFileInfo(source_.path).fileName()));
    auto *layout = new QVBoxLayout(this);

    info_ = new QLabel(this);
    info_->setObjectName(QStringLiteral("InfoLabel"));
    layout->addWidget(info_);

    if (source_.isTable) {
        // A static initialiser runs once per process, however many dialogs are opened. It stands
        // before the table is created so that the first accessibility query for the table already
        // finds the factory.
        static const bool accessible = (QAccessible::installFactory(columnMappingAccessible), true);
        Q_UNUSED(accessible);
        auto *caption = new QLabel(QStringLiteral("Zuordnung der Spalten:"), this);
        layout->addWidget(caption);
        mapping_ = new ColumnMappingTable(this);
        mapping_->setObjectName(QStringLiteral("MappingTable"));
        // Tab goes on to the next control (the arrow keys walk the cells): a keyboard user is not
        // caught in the table.
        mapping_->setTabKeyNavigation(false);
        nameAfterCaption(caption, mapping_,
                         QStringLiteral("F\u00FCr jede Spalte der Datei, in welches Feld ihre Werte kommen"));
        fillMapping();
        layout->addWidget(mapping_);
    }

    auto *form = new QFormLayout;
    nameForm_ = new QComboBox(this);
    nameForm_->setObjectName(QStringLiteral("NameFormBox"));
    // Each item carries its enum value as data, and replan() reads that rather than the row, so
    // items can be reordered or relabelled freely. The first item added becomes the initial
    // choice.
    nameForm_->addItem(QStringLiteral("Voller Name (FN)"), int(NameForm::FullName));
    nameForm_->addItem(QStringLiteral("Nachname, Vorname"), int(NameForm::FamilyCommaGiven));
    form->addRow(QStringLiteral("&Name als:"), nameForm_);
    nameAfterCaption(qobject_cast<QLabel *>(form->labelForField(nameForm_)), nameForm_,
                     QStringLiteral("Wie der Name eines Kontakts aus der Datei gebildet wird"));
    rule_ = new QComboBox(this);
    rule_->setObjectName(QStringLiteral("DuplicateRuleBox"));
    for (DuplicateRule rule : {DuplicateRule::Skip, DuplicateRule::Replace, DuplicateRule::KeepBoth})
        rule_->addItem(duplicateRuleLabel(rule), int(rule));
    form->addRow(QStringLiteral("Name schon &vorhanden:"), rule_);
    nameAfterCaption(qobject_cast<QLabel *>(form->labelForField(rule_)), rule_,
                     QStringLiteral("Was mit einem Kontakt geschieht, dessen Name schon in der Liste steht"));
    layout->addLayout(form);

    auto *previewCaption = new QLabel(QStringLiteral("Vorschau:"), this);
    layout->addWidget(previewCaption);
    preview_ = new QTableView(this);
    preview_->setObjectName(QStringLiteral("PreviewTable"));
    nameAfterCaption(previewCaption, preview_,
                     QStringLiteral("Jeder Kontakt der Datei: Herkunft, Name, was der Import tut, Hinweise"));
    // setModel() does not take ownership; the view as parent deletes the model.
    previewRows_ = new PreviewModel(preview_);
    preview_->setModel(previewRows_);
    preview_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    preview_->setTabKeyNavigation(false);
    preview_->setWordWrap(false);
    preview_->horizontalHeader()->setStretchLastSection(true);
    // Column widths from the first rows; one row height for all (a long file is not measured).
    preview_->horizontalHeader()->setResizeContentsPrecision(200);
    preview_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    preview_->verticalHeader()->hide();
    layout->addWidget(preview_, 1);

    skipped_ = new QListWidget(this);
    skipped_->setObjectName(QStringLiteral("SkippedList"));
    skipped_->setMaximumHeight(90);
    auto *skippedCaption = new QLabel(QStringLiteral("Nicht lesbar (werden nicht importiert):"), this);
    layout->addWidget(skippedCaption);
    layout->addWidget(skipped_);
    nameAfterCaption(skippedCaption, skipped_,
                     QStringLiteral("Die Kontakte oder Zeilen der Datei, die nicht gelesen werden konnten"));

    summary_ = new QLabel(this);
    summary_->setObjectName(QStringLiteral("SummaryLabel"));
    layout->addWidget(summary_);

    auto *buttons = new QDialogButtonBox(this);
    import_ = buttons->addButton(QStringLiteral("&Importieren"), QDialogButtonBox::AcceptRole);
    import_->setObjectName(QStringLiteral("ImportButton"));
    QPushButton *cancel = buttons->addButton(QStringLiteral("Abbrechen"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("CancelButton"));
    import_->setAccessibleDescription(
        QStringLiteral("Die Kontakte wie in der Vorschau in die Liste aufnehmen"));
    cancel->setAccessibleDescription(QStringLiteral("Schlie\u00DFen, ohne etwas zu importieren"));
    // The button leads to apply(), not straight to accept(), because the dialog has to stay open
    // when the plan must be made again.
    connect(import_, &QPushButton::clicked, this, &ImportDialog::apply);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    layout->addWidget(buttons);

    // Connected only after the boxes are filled: adding the first item already changes the current
    // index, and replan() would then use widgets that do not exist yet. The direct call below
    // makes the first plan, once all of them do.
    connect(nameForm_, &QComboBox::currentIndexChanged, this, &ImportDialog::replan);
    connect(rule_, &QComboBox::currentIndexChanged, this, &ImportDialog::replan);
    replan();
    resize(QSize(760, 560).boundedTo(roomOnScreen(this)));
}

void ImportDialog::fillMapping() {
    const CsvTable &table = source_.csv.table;
    mapping_->setColumnCount(3);
    mapping_->setHorizontalHeaderLabels(
        {QStringLiteral("Spalte"), QStringLiteral("Erster Wert"), QStringLiteral("wird zu")});
    mapping_->horizontalHeader()->setStretchLastSection(true);
    mapping_->verticalHeader()->hide();
    // The mapping table is turned on its side: row n stands for column n of the file.
    mapping_->setRowCount(int(table.header.size()));
    for (int column = 0; column < table.header.size(); ++column) {
        mapping_->setItem(column, 0, readOnlyItem(table.header[column]));
        mapping_->setItem(column, 1,
                          readOnlyItem(table.rows.isEmpty() ? QString() : table.rows[0].value(column)));
        auto *box = new QComboBox(mapping_);
        box->setObjectName(QStringLiteral("Column%1").arg(column));
        // Named after its column; the description says it too, since on Linux a combo box is
        // read out by its value.
        const QString header = table.header[column].trimmed();
        // A blank heading is replaced by the position counted from 1, so column 0 is called
        // "Spalte 1".
        const QString name = header.isEmpty() ? QStringLiteral("Spalte %1").arg(column + 1)
                                              : QStringLiteral("Spalte \u201E%1\u201C").arg(header);
        // Line breaks and runs of blanks are collapsed for reading aloud. Up to 60 units stay
        // whole; of 61, the first 59 and the ellipsis remain, 60 in all.
        QString first = table.rows.isEmpty() ? QString() : table.rows[0].value(column).simplified();
        if (first.size() > 60)
            first = first.left(59) + u'\u2026';
        box->setAccessibleName(name);
        // Both texts go into one arg() call: with chained calls, a "%2" inside a column heading
        // would be taken for the second placeholder.
        box->setAccessibleDescription(
            first.isEmpty()
                ? QStringLiteral("%1: in welches Feld ihre Werte kommen").arg(name)
                : QStringLiteral("%1 (erster Wert \u201E%2\u201C): in welches Feld ihre Werte kommen")
                      .arg(name, first));
        for (CsvRole role : allRoles)
            box->addItem(csvRoleLabel(role), int(role));
        // Set before the signal is connected, so that filling the table does not rebuild the cards
        // once per column.
        box->setCurrentIndex(box->findData(int(source_.csv.mapping.value(column).role)));
        // The cards are made anew from the table in memory, without reading the file again. The
        // messages are cleared first so that none from the earlier mapping remain, and replan()
        // comes last because it shows both.
        connect(box, &QComboBox::currentIndexChanged, this, [this, column, box] {
            source_.csv.mapping[column].role = CsvRole(box->currentData().toInt());
            source_.messages.clear();
            source_.cards = csvCards(source_.csv.table, source_.csv.mapping, &source_.messages);
            replan();
        });
        mapping_->setCellWidget(column, 2, box);
    }
    mapping_->resizeColumnsToContents();
}

// Makes the plan from the current cards, choices and names in the book, then refreshes everything
// that depends on it. It must run after a change to any of these, or apply() would write an
// outdated plan.
void ImportDialog::replan() {
    plan_ = ImportPlan::build(source_.cards, book_.names().texts(), book_.codePage(),
                              NameForm(nameForm_->currentData().toInt()),
                              DuplicateRule(rule_->currentData().toInt()));
    info_->setText(QStringLiteral("Format: %1   Kodierung: %2   Kontakte: %3")
                       .arg(source_.format, source_.encoding)
                       .arg(source_.cards.size()));
    // Follows the new plan before control returns to the event loop, so the view never paints with
    // a row count from the old entries.
    static_cast<PreviewModel *>(previewRows_)->show(&plan_.entries());
    preview_->resizeColumnsToContents();
    skipped_->clear();
    skipped_->addItems(source_.messages);
    skipped_->setVisible(!source_.messages.isEmpty());
    summary_->setText(plan_.summary());
    // With twelve contacts that are all skipped, the sum is 0 and there is nothing to import.
    import_->setEnabled(plan_.counts().appended + plan_.counts().replaced > 0);
}

// Writes the plan exactly as previewed. Only success and a UserError close the dialog; after a
// change from outside it stays open.
void ImportDialog::apply() {
    try {
        book_.importContacts(plan_.contactsToAppend(), plan_.contactsToReplace(),
                             AddressBook::ListAfterwards::InBackgroundWhenLong);
    } catch (const ChangedOutsideError &e) {
        // The list is read again: the plan must be made against it before anything is written.
        showErrorBox(e.message());
        // The cards and the user's choices are kept, but actions may differ against the new list.
        // Nothing is retried automatically: the user sees the new preview and presses the button
        // again.
        replan();
        return;
    } catch (const UserError &e) {
        showErrorBox(e.message());
        reject();
        return;
    }
    // Set only once importContacts() has returned without throwing, and before the message box,
    // which runs its own event loop.
    imported_ = true;
    showMessageBox({QStringLiteral("Import"), QStringLiteral("Importiert: %1").arg(plan_.summary()),
                    QMessageBox::Information, QMessageBox::Ok, QMessageBox::Ok, this});
    accept();
}

} // namespace kartolino

#include "import_dialog.moc"

#include "ui/interchange/import_dialog.h"

#include "core/address_book.h"
#include "ui/common/error_box.h"
#include "ui/common/message_box.h"

#include <QAbstractTableModel>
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
    return {};
}

// The preview's rows, straight from the plan: a file of 100,000 cards shows at once, where a
// table of items would make 400,000 of them first.
class PreviewModel : public QAbstractTableModel {
public:
    using QAbstractTableModel::QAbstractTableModel;

    void show(const QList<PlannedContact> *entries) {
        beginResetModel();
        entries_ = entries;
        endResetModel();
    }

    int rowCount(const QModelIndex &parent = {}) const override {
        return parent.isValid() || !entries_ ? 0 : int(entries_->size());
    }
    int columnCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : 4; }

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
        default:
            return entry.notes.join(QStringLiteral("; "));
        }
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
            return {};
        static const QString captions[] = {QStringLiteral("Herkunft"), QStringLiteral("Name"),
                                           QStringLiteral("Aktion"), QStringLiteral("Hinweise")};
        return section >= 0 && section < 4 ? captions[section] : QVariant();
    }

private:
    const QList<PlannedContact> *entries_ = nullptr;
};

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

    if (!source_.vcard) {
        layout->addWidget(new QLabel(QStringLiteral("Zuordnung der Spalten:"), this));
        mapping_ = new QTableWidget(this);
        mapping_->setObjectName(QStringLiteral("MappingTable"));
        fillMapping();
        layout->addWidget(mapping_);
    }

    auto *form = new QFormLayout;
    nameForm_ = new QComboBox(this);
    nameForm_->setObjectName(QStringLiteral("NameFormBox"));
    nameForm_->addItem(QStringLiteral("Voller Name (FN)"), int(NameForm::FullName));
    nameForm_->addItem(QStringLiteral("Nachname, Vorname"), int(NameForm::FamilyCommaGiven));
    form->addRow(QStringLiteral("&Name als:"), nameForm_);
    rule_ = new QComboBox(this);
    rule_->setObjectName(QStringLiteral("DuplicateRuleBox"));
    for (DuplicateRule rule : {DuplicateRule::Skip, DuplicateRule::Replace, DuplicateRule::KeepBoth})
        rule_->addItem(duplicateRuleLabel(rule), int(rule));
    form->addRow(QStringLiteral("Name schon &vorhanden:"), rule_);
    layout->addLayout(form);

    layout->addWidget(new QLabel(QStringLiteral("Vorschau:"), this));
    preview_ = new QTableView(this);
    preview_->setObjectName(QStringLiteral("PreviewTable"));
    previewRows_ = new PreviewModel(preview_);
    preview_->setModel(previewRows_);
    preview_->setEditTriggers(QAbstractItemView::NoEditTriggers);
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
    layout->addWidget(new QLabel(QStringLiteral("Nicht lesbar (werden nicht importiert):"), this));
    layout->addWidget(skipped_);

    summary_ = new QLabel(this);
    summary_->setObjectName(QStringLiteral("SummaryLabel"));
    layout->addWidget(summary_);

    auto *buttons = new QDialogButtonBox(this);
    import_ = buttons->addButton(QStringLiteral("&Importieren"), QDialogButtonBox::AcceptRole);
    import_->setObjectName(QStringLiteral("ImportButton"));
    QPushButton *cancel = buttons->addButton(QStringLiteral("Abbrechen"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("CancelButton"));
    connect(import_, &QPushButton::clicked, this, &ImportDialog::apply);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    layout->addWidget(buttons);

    connect(nameForm_, &QComboBox::currentIndexChanged, this, &ImportDialog::replan);
    connect(rule_, &QComboBox::currentIndexChanged, this, &ImportDialog::replan);
    replan();
    resize(760, 560);
}

void ImportDialog::fillMapping() {
    const CsvTable &table = source_.csv.table;
    mapping_->setColumnCount(3);
    mapping_->setHorizontalHeaderLabels(
        {QStringLiteral("Spalte"), QStringLiteral("Erster Wert"), QStringLiteral("wird zu")});
    mapping_->horizontalHeader()->setStretchLastSection(true);
    mapping_->verticalHeader()->hide();
    mapping_->setRowCount(int(table.header.size()));
    for (int column = 0; column < table.header.size(); ++column) {
        mapping_->setItem(column, 0, readOnlyItem(table.header[column]));
        mapping_->setItem(column, 1,
                          readOnlyItem(table.rows.isEmpty() ? QString() : table.rows[0].value(column)));
        auto *box = new QComboBox(mapping_);
        box->setObjectName(QStringLiteral("Column%1").arg(column));
        for (CsvRole role : allRoles)
            box->addItem(csvRoleLabel(role), int(role));
        box->setCurrentIndex(box->findData(int(source_.csv.mapping.value(column).role)));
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

void ImportDialog::replan() {
    plan_ = ImportPlan::build(source_.cards, book_.names().texts(), book_.codePage(),
                              NameForm(nameForm_->currentData().toInt()),
                              DuplicateRule(rule_->currentData().toInt()));
    info_->setText(QStringLiteral("Format: %1   Kodierung: %2   Kontakte: %3")
                       .arg(source_.format, source_.encoding)
                       .arg(source_.cards.size()));
    static_cast<PreviewModel *>(previewRows_)->show(&plan_.entries());
    preview_->resizeColumnsToContents();
    skipped_->clear();
    skipped_->addItems(source_.messages);
    skipped_->setVisible(!source_.messages.isEmpty());
    summary_->setText(plan_.summary());
    import_->setEnabled(plan_.counts().appended + plan_.counts().replaced > 0);
}

void ImportDialog::apply() {
    try {
        book_.importContacts(plan_.contactsToAppend(), plan_.contactsToReplace(),
                             AddressBook::ListAfterwards::InBackgroundWhenLong);
    } catch (const ChangedOutsideError &e) {
        // The list is read again: the plan must be made against it before anything is written.
        showErrorBox(e.message());
        replan();
        return;
    } catch (const UserError &e) {
        showErrorBox(e.message());
        reject();
        return;
    }
    imported_ = true;
    showMessageBox({QStringLiteral("Import"), QStringLiteral("Importiert: %1").arg(plan_.summary()),
                    QMessageBox::Information, QMessageBox::Ok, QMessageBox::Ok, this});
    accept();
}

} // namespace kartolino

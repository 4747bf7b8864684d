/*
 * Takes the user through import and export as straight sequences of steps, where a cancelled or
 * failed step returns and skips all that follow. Both hand their slow part, reading a file or
 * formatting contacts, to runInBackground and collect the result through a shared pointer once it
 * returns true. Import then passes the parsed source to ImportDialog, which holds the book and
 * does the rest. Export first asks ExportDialog for a writer and a choice of contacts, then asks
 * for the path, and touches the target file last.
 */
#include "ui/interchange/interchange_actions.h"

#include "core/address_book.h"
#include "interchange/file_format.h"
#include "interchange/import_source.h"
#include "store/system_error.h"
#include "ui/common/error_box.h"
#include "ui/common/file_dialogs.h"
#include "ui/common/message_box.h"
#include "ui/interchange/background_work.h"
#include "ui/interchange/import_dialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QSaveFile>
#include <QVBoxLayout>
#include <cerrno>
#include <memory>

namespace kartolino {

using namespace interchange;

namespace {

QString quotedPath(const QString &path) {
    return QStringLiteral("\u201E%1\u201C").arg(QDir::toNativeSeparators(path));
}

} // namespace

void importWithPreview(QWidget *parent, AddressBook &book, QString path) {
    // A path given by the caller, such as a dropped file, skips the file dialog. The second check
    // catches a dialog closed without a choice.
    if (path.isEmpty())
        path = askOpenFileName(parent, QStringLiteral("Kontakte importieren"), importFilters());
    if (path.isEmpty())
        return;
    // The job and this function share ownership, so the object being filled lives until both have
    // let go of it.
    auto source = std::make_shared<ImportSource>();
    if (!runInBackground(parent, QStringLiteral("%1 wird gelesen \u2026").arg(QFileInfo(path).fileName()),
                         [source, path] { *source = readImportSource(path); }))
        return;
    if (!source->previewable()) {
        // The two-argument form of arg() fills both places in one pass, so a file name that itself
        // contains "%2" is shown as it is.
        showErrorBox(QStringLiteral("%1: %2").arg(QFileInfo(path).fileName(), source->error));
        return;
    }
    // The parsed cards move into the dialog; *source must not be read after this.
    ImportDialog dialog(book, std::move(*source), parent);
    dialog.exec();
}

ExportDialog::ExportDialog(const QString &shownName, QWidget *parent) : QDialog(parent) {
    setObjectName(QStringLiteral("ExportDialog"));
    setWindowTitle(QStringLiteral("Exportieren"));
    auto *layout = new QVBoxLayout(this);
    auto *form = new QFormLayout;
    format_ = new QComboBox(this);
    format_->setObjectName(QStringLiteral("FormatBox"));
    // The box gets one entry per writer, not per format. The writer's id travels as item data,
    // which is what writerId() returns, so labels can change freely.
    for (const FileFormat &fileFormat : fileFormats())
        for (const FormatWriter &writer : fileFormat.writers)
            format_->addItem(writer.label, writer.id);
    form->addRow(QStringLiteral("&Format:"), format_);
    layout->addLayout(form);
    all_ = new QRadioButton(QStringLiteral("&Alle Kontakte"), this);
    all_->setObjectName(QStringLiteral("AllButton"));
    // Both radio buttons have the dialog as parent, which makes Qt treat them as exclusive. With
    // no contact on display the second is disabled, so this one stays checked and onlyShown()
    // returns false.
    all_->setChecked(true);
    shown_ = new QRadioButton(shownName.isEmpty() ? QStringLiteral("Nur den &angezeigten Kontakt")
                                                  : QStringLiteral("Nur \u201E%1\u201C").arg(shownName),
                              this);
    shown_->setObjectName(QStringLiteral("ShownButton"));
    shown_->setEnabled(!shownName.isEmpty());
    layout->addWidget(all_);
    layout->addWidget(shown_);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("&Weiter \u2026"));
    buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("OkButton"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Abbrechen"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

QString ExportDialog::writerId() const {
    return format_->currentData().toString();
}

bool ExportDialog::onlyShown() const {
    return shown_->isChecked();
}

void exportWithDialog(QWidget *parent, AddressBook &book, const QString &shownName) {
    ExportDialog dialog(shownName, parent);
    if (dialog.exec() != QDialog::Accepted)
        return;
    // The id is turned back into its format and writer; an id that matches no writer ends the
    // export here.
    const FoundWriter chosen = writerById(dialog.writerId());
    if (!chosen.writer)
        return;
    // The first suffix of the format completes the suggested name: "vcf" gives "Kontakte.vcf".
    // value(0) yields an empty string for a format without suffixes, where at(0) would be out of
    // range.
    const QString path =
        askSaveFileName(parent, QStringLiteral("Kontakte exportieren"), exportFilters(*chosen.format),
                        QStringLiteral("Kontakte.") + chosen.format->suffixes.value(0));
    if (path.isEmpty())
        return;
    // Only an explicit Yes goes on; closing the box counts as No.
    if (QFileInfo::exists(path) &&
        showMessageBox(
            {QStringLiteral("Exportieren"),
             QStringLiteral("Die Datei %1 gibt es schon. Soll sie ersetzt werden?").arg(quotedPath(path)),
             QMessageBox::Question, QMessageBox::Yes | QMessageBox::No, QMessageBox::No, parent}) !=
            QMessageBox::Yes)
        return;

    runGuarded([&] {
        // The file is read here, on the book's thread; only the formatting runs in the background.
        QList<Contact> contacts;
        if (dialog.onlyShown()) {
            // The contact is fetched from the book by name, so the stored record is exported and
            // not the texts on display.
            if (const std::optional<AddressBook::Found> found = book.lookUp(shownName))
                contacts << found->contact;
        } else {
            contacts = book.allContacts();
        }
        auto bytes = std::make_shared<QByteArray>();
        // The job gets its own copies of the list and the write function and refers to neither the
        // book nor the dialog.
        if (!runInBackground(parent, QStringLiteral("Kontakte werden exportiert \u2026"),
                             [bytes, contacts, write = chosen.writer->write] { *bytes = write(contacts); }))
            return;
        // Written beside and renamed over: an interrupted export leaves the old file as it was.
        QSaveFile file(path);
        // Cleared first so that an older error is not reported as the reason.
        errno = 0;
        // The order matters: open, write, then commit, each tried only if the one before
        // succeeded. A short write counts as failure: if 4000 of 4096 bytes are accepted, commit()
        // is not reached and QSaveFile discards its temporary file.
        if (!file.open(QIODevice::WriteOnly) || file.write(*bytes) != bytes->size() || !file.commit()) {
            // Saved at once, because the calls that build the message may overwrite errno.
            const int err = errno;
            showErrorBox(QStringLiteral("Die Datei %1 kann nicht geschrieben werden: %2")
                             .arg(quotedPath(path), fileErrorText(file, path, err)));
            return;
        }
        // The count is filled in before the path, so a percent sign in the path is not taken for a
        // placeholder.
        showMessageBox(
            {QStringLiteral("Exportieren"),
             QStringLiteral("%1 Kontakte nach %2 exportiert.").arg(contacts.size()).arg(quotedPath(path)),
             QMessageBox::Information, QMessageBox::Ok, QMessageBox::Ok, parent});
    });
}

} // namespace kartolino

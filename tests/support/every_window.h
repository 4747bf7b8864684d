/*
 * Opens a main window over a scratch data folder and builds dialogs over it on request, picked by
 * a name string. setUpWindows() has to run before make(), which hands out the window, its book or
 * a file from the scratch folder; tearDownWindows() takes everything down again. The sample
 * contacts, the import files and the password store all come from here, so a test supplies nothing
 * but the name.
 */
#pragma once
// Every window and dialog of the program, made as the program makes it, over a scratch data
// folder with two contacts: for the tests that look at all of them alike (screen reader, tab
// order, a scaled screen).

#include "core/address_book.h"
#include "interchange/import_source.h"
#include "memory_secret_store.h"
#include "record_files.h"
#include "ui/about/about_dialog.h"
#include "ui/duplicates/duplicates_dialog.h"
#include "ui/editor/contact_editor.h"
#include "ui/interchange/import_dialog.h"
#include "ui/interchange/interchange_actions.h"
#include "ui/main/main_window.h"
#include "ui/print/label_dialog.h"
#include "ui/print/letter_dialog.h"
#include "ui/print/print_choice_dialog.h"
#include "ui/search/all_fields_dialog.h"
#include "ui/sync/sync_dialog.h"
#include "window_fixture.h"

#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

namespace kartolino::test {

class EveryWindow : public WindowFixture {
public:
    // A name added here needs a branch in make(), which ends the run on names it does not know.
    // make() also takes "DuplicatesDialog pair", which is not in this list.
    static QStringList names() {
        return {"MainWindow",         "ContactEditor", "ContactEditor editing", "ImportDialog CSV",
                "ImportDialog vCard", "ExportDialog",  "PrintChoiceDialog",     "LabelDialog",
                "LetterDialog",       "SyncDialog",    "AboutDialog",           "DuplicatesDialog",
                "AllFieldsDialog"};
    }

    // Call from init() and cleanup(): the user's own settings are neither read nor changed.
    void setUpWindows() {
        setUp();
        config = std::make_unique<QTemporaryDir>();
        if (!config->isValid())
            qFatal("no temporary folder");
        // Set before openWindow(), so that a settings path looked up through this variable already
        // leads to the scratch folder while the window is being built.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(config->path()));
        // make() repeats these names and the number as literals; change them together.
        useRecords({contact(QStringLiteral("Anna Müller"), QStringLiteral("030 1234")),
                    contact(QStringLiteral("Bert"))});
        window = openWindow();
    }
    void tearDownWindows() {
        // Reverse order of setUpWindows(): the window goes while the data and settings folders
        // under it still exist. After make("MainWindow") the pointer is already null and this does
        // nothing.
        window.reset();
        tearDown();
        config.reset();
    }

    // The window or dialog of that name; the main window itself for "MainWindow" (then owned by the
    // caller), every dialog over it.
    std::unique_ptr<QWidget> make(const QString &which) {
        // The caller owns the returned dialog and must drop it before tearDownWindows(): a Qt
        // parent deletes its children, and the caller's pointer would then delete the dialog a
        // second time.
        const Contact shown = contact(QStringLiteral("Anna Müller"), QStringLiteral("030 1234"));
        const QStringList names{QStringLiteral("Anna Müller"), QStringLiteral("Bert")};
        // Stands in for the contact lookup of the print dialogs: whatever names and fields are
        // asked for, the answer is empty.
        const auto noContacts = [](const QStringList &, FieldSet) { return ContactsByName(); };
        // The move leaves the member null, so the branches that use window->book() cannot run
        // again until setUpWindows() has opened another window.
        if (which == u"MainWindow")
            return std::move(window);
        if (which == u"ContactEditor")
            return std::make_unique<ContactEditor>(window.get(), window->book());
        if (which == u"ContactEditor editing")
            return std::make_unique<ContactEditor>(
                window.get(), window->book(), AddressBook::Replacing{0, 0, QStringLiteral("Anna Müller")});
        if (which == u"ImportDialog CSV" || which == u"ImportDialog vCard") {
            const bool csv = which.endsWith(u"CSV");
            const QString path = dir->filePath(csv ? QStringLiteral("k.csv") : QStringLiteral("k.vcf"));
            QFile file(path);
            if (!file.open(QIODevice::WriteOnly))
                qFatal("cannot write the import file");
            file.write(csv ? "Vorname;Nachname;Telefon privat\r\nAnna;Muster;030 1\r\n"
                           : "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Anna Muster\r\nEND:VCARD\r\n");
            // QFile buffers its writes; closing puts the bytes on disk before readImportSource()
            // opens the same path.
            file.close();
            return std::make_unique<ImportDialog>(window->book(), interchange::readImportSource(path),
                                                  window.get());
        }
        if (which == u"ExportDialog")
            return std::make_unique<ExportDialog>(shown.Name, window.get());
        if (which == u"PrintChoiceDialog")
            return std::make_unique<PrintChoiceDialog>(window.get(), westernCodePage(), names, noContacts,
                                                       shown);
        if (which == u"LabelDialog")
            return std::make_unique<LabelDialog>(window.get(), names, noContacts, shown, QString());
        if (which == u"LetterDialog")
            return std::make_unique<LetterDialog>(window.get(), names, noContacts, shown, QString());
        if (which == u"SyncDialog")
            return std::make_unique<SyncDialog>(secrets, window.get());
        if (which == u"DuplicatesDialog")
            return std::make_unique<DuplicatesDialog>(window->book(), window.get());
        // With a pair to show: Anna Müller's second entry, with an e-mail address the first lacks.
        if (which == u"DuplicatesDialog pair") {
            // Saved before the dialog is built, so that the pair is in the book when the dialog
            // looks for it.
            Contact second = contact(QStringLiteral("Müller, Anna"), QStringLiteral("030 1234"));
            second.EMail = QStringLiteral("anna@example.org");
            window->book().save(second, std::nullopt);
            return std::make_unique<DuplicatesDialog>(window->book(), window.get());
        }
        if (which == u"AllFieldsDialog")
            return std::make_unique<AllFieldsDialog>(
                window->book(), [](int) {}, window.get());
        if (which == u"AboutDialog")
            return std::make_unique<AboutDialog>(window.get());
        // qFatal() does not return, so a mistyped name stops the test program instead of yielding
        // a null widget.
        qFatal("no window %s", qPrintable(which));
    }

    std::unique_ptr<MainWindow> window;

private:
    std::unique_ptr<QTemporaryDir> config;
    // Starts out available and empty. Neither setUpWindows() nor tearDownWindows() clears it, so
    // passwords stored in one test remain for the next one on the same fixture object.
    MemorySecretStore secrets;
};

} // namespace kartolino::test

// Import and export as the user does them: the file menu and a drop on the main window, the
// preview with its choices, the export dialog, and what ends up in the files and the list.

#include "interchange/csv.h"
#include "interchange/vcard.h"
#include "store/record.h"
#include "ui/common/file_dialogs.h"
#include "ui/interchange/background_work.h"
#include "ui/interchange/import_dialog.h"
#include "ui/interchange/interchange_actions.h"

#include "widget_lookup.h"
#include "window_fixture.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QProgressDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QTimer>
#include <QUrl>
#include <QtTest>
#include <functional>
#include <sys/stat.h>

using namespace kartolino;
using namespace kartolino::test;

namespace {

// Owns the watches of a test function, so that one left waiting ends with it.
std::unique_ptr<QObject> watches;

// Acts on the next dialog of type T once it is on screen (the caller then opens it modally).
template <typename T> void whenShown(std::function<void(T &)> act) {
    // The watches object from init() owns the timer, so whenShown() may be called only inside a
    // test function. The caller soon blocks in the dialog's own event loop, and that loop is what
    // lets this timer fire.
    auto *timer = new QTimer(watches.get());
    timer->setInterval(10);
    // The closure holds act by value because whenShown() has returned long before a tick. Whatever
    // act itself captures by reference must live until the dialog has come.
    QObject::connect(timer, &QTimer::timeout, [timer, act] {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            T *dialog = qobject_cast<T *>(widget);
            if (dialog && dialog->isVisible()) {
                // Stopping comes before act: a click in there may run another event loop, and a
                // timer still going would call act a second time. deleteLater() is needed because
                // the timer is the sender of the signal being handled.
                timer->stop();
                timer->deleteLater();
                act(*dialog);
                // act may have closed or destroyed widgets in the list, so the loop must not go on
                // after it.
                return;
            }
        }
    });
    timer->start();
}

// Selects by the item's data, not its text, so the tests don't depend on the wording in the box.
// When the data is missing, QVERIFY records the failure and leaves this helper only; the box then
// keeps its choice and the caller carries on.
void choose(QComboBox &box, const QVariant &data) {
    const int index = box.findData(data);
    QVERIFY(index >= 0);
    box.setCurrentIndex(index);
}

// Boils each record down to "Name=Telefon", such as "Anna=1", in the order of the list given. For
// a record file that is the order on disk, not the sorted one the window shows.
QStringList namesAndPhones(const QList<Contact> &records) {
    QStringList out;
    for (const Contact &c : records)
        out << c.Name + u'=' + c.Telefon;
    return out;
}

// The same two cards as the command line's: a name already in the book and one with umlauts.
const QByteArray twoCards = "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Anna\r\nTEL;TYPE=HOME:99\r\nEND:VCARD\r\n"
                            "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:J\xC3\xBCrgen \xC3\x96hler\r\nTEL:030 1\r\n"
                            "EMAIL:j@example.org\r\nEMAIL:j2@example.org\r\nEND:VCARD\r\n";

} // namespace

// All test functions share the one fixture member. Qt Test runs init() and cleanup() around each
// of them, and around each row of a data-driven one, so no row sees the files or boxes of the row
// before.
class TestImportExport : public QObject {
    Q_OBJECT
    WindowFixture f;

    // Writes the two cards into the fixture's directory and returns the path. A failure ends the
    // program through qFatal, since QVERIFY contains a plain return and can't stand in a function
    // that returns a value.
    QString cardsFile() {
        const QString path = f.dir->filePath(QStringLiteral("neu.vcf"));
        if (!writeFile(path, twoCards))
            qFatal("cannot write the cards");
        return path;
    }

private slots:
    // Runs once, before the first init(). The tests below expect names in sorted order, some with
    // umlauts, so the collation has to be fixed beforehand.
    void initTestCase() { WindowFixture::useGermanCollation(); }
    void init() {
        f.setUp();
        // whenShown() hangs its timers on this object, so it must exist before the test body
        // starts.
        watches = std::make_unique<QObject>();
    }
    void cleanup() {
        // Goes first: a watch that never fired, such as the one in badFilesChangeNothing, refers
        // to locals of a function that has ended, and it could otherwise act on a dialog of the
        // next test.
        watches.reset();
        f.tearDown();
    }

    void fileMenuOffersImportAndExportBeforePrinting() {
        auto window = f.openWindow();
        const QList<QAction *> actions = window->fileMenu()->actions();
        const qsizetype print = actions.indexOf(window->printAction());
        // Covers both a missing print action, where indexOf gives -1, and too few entries before
        // it, so that the lookups below stay in range. With print at 6, import is at 2, export at
        // 3, the sync at 4 and the separator at 5.
        QVERIFY(print >= 4);
        QCOMPARE(actions[print - 4]->objectName(), QStringLiteral("actionImport"));
        QCOMPARE(actions[print - 4]->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_I));
        QCOMPARE(actions[print - 3]->objectName(), QStringLiteral("actionExport"));
        QCOMPARE(actions[print - 3]->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_E));
        // The sync follows the export, in the same group.
        QCOMPARE(actions[print - 2]->objectName(), QStringLiteral("actionSync"));
        QCOMPARE(actions[print - 2]->text(), QStringLiteral("&Synchronisation…"));
        QVERIFY(actions[print - 1]->isSeparator());
    }

    // Gives each rule the same book and the same two cards. "records" is the expected order in the
    // file, "listed" the sorted order in the window; Jürgen Öhler is new under every rule, so only
    // Anna's outcome differs.
    void importUnderEachRule_data() {
        QTest::addColumn<int>("rule");
        QTest::addColumn<QStringList>("records");
        QTest::addColumn<QStringList>("listed");
        using R = interchange::DuplicateRule;
        // The book's Anna keeps her number 1, and the card with 99 is dropped.
        QTest::newRow("überspringen")
            << int(R::Skip) << QStringList({"Bert=2", "Anna=1", "Jürgen Öhler=030 1"})
            << QStringList({"Anna", "Bert", "Jürgen Öhler"});
        // Anna takes the card's 99 but keeps her place as the second record.
        QTest::newRow("ersetzen") << int(R::Replace)
                                  << QStringList({"Bert=2", "Anna=99", "Jürgen Öhler=030 1"})
                                  << QStringList({"Anna", "Bert", "Jürgen Öhler"});
        // The card's Anna gets a free name, "Anna (2)", and both new records follow the old ones
        // in the order of the cards.
        QTest::newRow("beide behalten")
            << int(R::KeepBoth) << QStringList({"Bert=2", "Anna=1", "Anna (2)=99", "Jürgen Öhler=030 1"})
            << QStringList({"Anna", "Anna (2)", "Bert", "Jürgen Öhler"});
    }
    void importUnderEachRule() {
        QFETCH(int, rule);
        QFETCH(QStringList, records);
        QFETCH(QStringList, listed);
        // Bert is stored before Anna on purpose: file order and sorted order then differ, and the
        // checks can tell them apart.
        f.useRecords({contact("Bert", "2"), contact("Anna", "1")});
        auto window = f.openWindow(nullptr, true);
        // The name and the watch have to be in place before the action is triggered, because the
        // trigger doesn't come back until the dialogs are done.
        setNextFileName(cardsFile());
        QString previewNotes;
        whenShown<ImportDialog>([&](ImportDialog &dialog) {
            // The rule is chosen before the preview is read, so the notes gathered are those for
            // the rule under test.
            choose(*child<QComboBox>(dialog, "DuplicateRuleBox"), rule);
            const QAbstractItemModel *preview = child<QTableView>(dialog, "PreviewTable")->model();
            // The notes of all rows are run together without separators. That is enough, as the
            // test only looks for one address somewhere in them.
            for (int row = 0; row < preview->rowCount(); ++row)
                previewNotes += preview->index(row, 3).data().toString();
            child<QPushButton>(dialog, "ImportButton")->click();
        });
        window->findChild<QAction *>(QStringLiteral("actionImport"))->trigger();

        // Read back from disk rather than from the window, so this proves the import was saved.
        QCOMPARE(namesAndPhones(readRecordFile(f.dataPath())), records);
        QCOMPARE(window->book().names().texts(), listed);
        // The visible list is a second view of the same names and must have grown with the book.
        QCOMPARE(window->names().count(), listed.size());
        // What does not fit was shown before the import: the second address went to Bemerkung.
        QVERIFY2(previewNotes.contains(QStringLiteral("j2@example.org")), qPrintable(previewNotes));
        // One box in all: the closing summary, with no question or error before it.
        QCOMPARE(f.boxes->shown.size(), 1);
        QVERIFY2(f.boxes->shown[0].text.startsWith(QStringLiteral("Importiert: ")),
                 qPrintable(f.boxes->shown[0].text));
        // The contact on display stays on display, with what the file holds now.
        QCOMPARE(window->displayedContact().Name, QStringLiteral("Anna"));
        // Anna is record 1 under each rule, so the display must show 1, 99 and 1 in turn. After
        // "ersetzen" this fails if the window still shows the contact as it was before the import.
        QCOMPARE(window->displayedContact().Telefon, readRecordFile(f.dataPath())[1].Telefon);
    }

    // A table of unknown layout: no column gives a name until the user maps one.
    void csvWithAChangedMapping() {
        // Starting from no records, the file afterwards holds the imported rows and nothing else.
        f.useRecords({});
        const QString table = f.dir->filePath(QStringLiteral("liste.csv"));
        QVERIFY(writeFile(table, "Wer;Nummer;Sonst\r\nAnna;030 1;x\r\nBert;030 2;y\r\n"));
        auto window = f.openWindow(nullptr, true);
        setNextFileName(table);
        // Stays at -1 if the preview never opens, which then fails the comparison with 0 below.
        // The number it takes is that of the entries planned for import before any column is
        // mapped.
        int skippedBefore = -1;
        whenShown<ImportDialog>([&](ImportDialog &dialog) {
            skippedBefore = int(dialog.plan().entries().size());
            // Without a name column both rows, Anna's and Bert's, are listed as skipped, and with
            // nothing left to import the button is off.
            QCOMPARE(child<QListWidget>(dialog, "SkippedList")->count(), 2);
            QVERIFY(!child<QPushButton>(dialog, "ImportButton")->isEnabled());
            // Mapping a name column has to bring the rows back and enable the button. click() does
            // nothing on a disabled button, so the import below also proves that the plan was
            // worked out anew.
            choose(*child<QComboBox>(dialog, "Column0"), int(interchange::CsvRole::FullName));
            choose(*child<QComboBox>(dialog, "Column1"), int(interchange::CsvRole::HomePhone));
            choose(*child<QComboBox>(dialog, "Column2"), int(interchange::CsvRole::Ignore));
            child<QPushButton>(dialog, "ImportButton")->click();
        });
        // An empty path makes the window take the name set above, as if the user had picked it in
        // the file dialog.
        window->importFile(QString());
        QCOMPARE(skippedBefore, 0);
        const QList<Contact> records = readRecordFile(f.dataPath());
        QCOMPARE(namesAndPhones(records), QStringList({"Anna=030 1", "Bert=030 2"}));
        QCOMPARE(records[0].Bemerkung, QString()); // the ignored column left nothing
        QCOMPARE(window->book().names().texts(), QStringList({"Anna", "Bert"}));
    }

    void badFilesChangeNothing_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");
        // The length is given because the data begins with a zero byte; without it QByteArray
        // would stop there and the file would be empty.
        QTest::newRow("binary vCard") << "kaputt.vcf" << QByteArray("\x00\x01PK\x03\x04\xFF", 7);
        QTest::newRow("vCard without a card") << "leer.vcf" << QByteArray("nur Text\r\n");
        // The columns are known but no row follows, which counts as an error and not as an import
        // of nothing.
        QTest::newRow("header only") << "kopf.csv" << QByteArray("Name;Telefon\r\n");
        // The quote before Anna never closes, so the field runs on to the end of the file.
        QTest::newRow("unclosed quote") << "kaputt.csv" << QByteArray("Name;Telefon\r\n\"Anna;1\r\n");
        // An empty name leaves the path at "fehlt.vcf", which is never written.
        QTest::newRow("missing") << "" << QByteArray();
    }
    void badFilesChangeNothing() {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        f.useRecords({contact("Anna", "1")});
        // The raw bytes are kept, not the parsed records, so that even a rewrite with equal
        // contents but another layout would show.
        const QByteArray before = fileBytes(f.dataPath());
        QString path = f.dir->filePath(QStringLiteral("fehlt.vcf"));
        if (!name.isEmpty()) {
            path = f.dir->filePath(name);
            QVERIFY(writeFile(path, content));
        }
        auto window = f.openWindow(nullptr, true);
        bool previewShown = false;
        whenShown<ImportDialog>([&](ImportDialog &dialog) {
            previewShown = true;
            // Without this a preview opened by mistake would block the test for good; closed here,
            // it fails the check below instead.
            dialog.reject();
        });
        window->importFile(path);
        QVERIFY(!previewShown);
        QCOMPARE(f.boxes->shown.size(), 1);
        QCOMPARE(f.boxes->shown[0].icon, QMessageBox::Critical);
        // The message has to name the file, which matters when several are dropped at once.
        QVERIFY(f.boxes->shown[0].text.contains(QFileInfo(path).fileName()));
        QCOMPARE(fileBytes(f.dataPath()), before);
        QCOMPARE(window->book().names().texts(), QStringList({"Anna"}));
    }

    void cancelAtThePreviewWritesNothing() {
        f.useRecords({contact("Anna", "1")});
        const QByteArray before = fileBytes(f.dataPath());
        auto window = f.openWindow(nullptr, true);
        whenShown<ImportDialog>([](ImportDialog &dialog) {
            // Read cards and the names they would get are there before anything is written.
            QCOMPARE(dialog.plan().entries().size(), 2);
            child<QPushButton>(dialog, "CancelButton")->click();
        });
        window->importFile(cardsFile());
        QCOMPARE(fileBytes(f.dataPath()), before);
        // Cancelling is silent: neither a summary nor an error follows.
        QVERIFY(f.boxes->shown.isEmpty());
    }

    // The format strings are the data of the items in FormatBox, and their prefix later decides
    // which reader checks the result.
    void exportReadsBack_data() {
        QTest::addColumn<QString>("format");
        QTest::addColumn<bool>("onlyShown");
        QTest::newRow("vCard 3.0") << "vcard3" << false;
        QTest::newRow("vCard 4.0") << "vcard4" << false;
        QTest::newRow("vCard 2.1") << "vcard21" << false;
        QTest::newRow("CSV Outlook") << "csv-outlook" << false;
        QTest::newRow("CSV Google") << "csv-google" << false;
        QTest::newRow("CSV Kartolino") << "csv" << false;
        QTest::newRow("vCard 3.0, shown only") << "vcard3" << true;
        QTest::newRow("CSV Kartolino, shown only") << "csv" << true;
    }
    void exportReadsBack() {
        QFETCH(QString, format);
        QFETCH(bool, onlyShown);
        // Umlauts, a space in the name and an address of two lines are what encoding, escaping and
        // quoting could damage on the way out and back.
        Contact anna = contact("Anna Müller", "030 1234");
        anna.Anschrift = QStringLiteral("Hauptstraße 1\r\n10115 Berlin");
        anna.EMail = QStringLiteral("anna@example.org");
        // Zoë is stored first, yet Anna is expected as the first card: the export follows the
        // sorted list, not the file.
        f.useRecords({contact("Zoë Öz", "2"), anna});
        auto window = f.openWindow(nullptr, true);
        // The "shown only" rows depend on this, as their single card must be Anna's.
        QCOMPARE(window->displayedContact().Name, anna.Name); // the first entry is on display
        // The ending names no format, so the choice in the dialog has to settle it.
        const QString out = f.dir->filePath(QStringLiteral("aus.datei"));
        setNextFileName(out);
        whenShown<ExportDialog>([&](ExportDialog &dialog) {
            choose(*child<QComboBox>(dialog, "FormatBox"), format);
            if (onlyShown)
                child<QRadioButton>(dialog, "ShownButton")->setChecked(true);
            child<QPushButton>(dialog, "OkButton")->click();
        });
        window->findChild<QAction *>(QStringLiteral("actionExport"))->trigger();

        QFile file(out);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QList<interchange::Card> cards;
        // Matches "vcard3", "vcard4" and "vcard21"; the three ids that begin with "csv" go to the
        // other reader.
        if (format.startsWith(u"vcard")) {
            cards = interchange::readVCards(file).cards;
        } else {
            const interchange::CsvReadResult read = interchange::readCsv(file);
            QVERIFY2(read.error.isEmpty(), qPrintable(read.error));
            cards = read.cards;
        }
        QCOMPARE(cards.size(), onlyShown ? 1 : 2);
        // Mapped with the full name so that "Anna Müller" comes back in the order in which it was
        // stored.
        const Contact back = interchange::mapCard(cards[0], interchange::NameForm::FullName).contact;
        QCOMPARE(back.Name, anna.Name);
        QCOMPARE(back.Telefon, anna.Telefon);
        // Must match exactly, including the CR LF between street and town.
        QCOMPARE(back.Anschrift, anna.Anschrift);
        QCOMPARE(back.EMail, anna.EMail);
        // With "shown only" there is just one card, so index 1 may be read only in the other case.
        if (!onlyShown)
            QCOMPARE(interchange::mapCard(cards[1], interchange::NameForm::FullName).contact.Name,
                     QStringLiteral("Zoë Öz"));
    }

    void overwritingAsks_data() {
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("replaced");
        QTest::newRow("Nein") << int(QMessageBox::No) << false;
        QTest::newRow("Ja") << int(QMessageBox::Yes) << true;
    }
    void overwritingAsks() {
        QFETCH(int, answer);
        QFETCH(bool, replaced);
        f.useRecords({contact("Anna", "1")});
        const QString out = f.dir->filePath(QStringLiteral("aus.vcf"));
        // The old content is what tells a kept file from a replaced one.
        QVERIFY(writeFile(out, "alt"));
        auto window = f.openWindow(nullptr, true);
        // The answer has to be lined up beforehand, since the question is asked and answered
        // inside exportContacts().
        f.boxes->answer(QMessageBox::StandardButton(answer));
        setNextFileName(out);
        whenShown<ExportDialog>(
            [](ExportDialog &dialog) { child<QPushButton>(dialog, "OkButton")->click(); });
        window->exportContacts();
        // Guards the index below. Only the first box is examined; later ones are allowed.
        QVERIFY(!f.boxes->shown.isEmpty());
        QCOMPARE(f.boxes->shown[0].icon, QMessageBox::Question);
        // With "Nein" as the default, a hasty Enter keeps the old file.
        QCOMPARE(f.boxes->shown[0].defaultButton, QMessageBox::No);
        // "Nein" leaves "alt", so the comparison gives false; "Ja" gives true. Each must equal the
        // row's "replaced".
        QCOMPARE(fileBytes(out) != QByteArray("alt"), replaced);
        if (replaced)
            QVERIFY(fileBytes(out).startsWith("BEGIN:VCARD"));
    }

    // A file that takes long to read (here: a pipe nobody writes yet) shows the progress box; its
    // "Abbrechen" ends the import before any preview or write, while the window goes on.
    void cancelWhileReading() {
        f.useRecords({contact("Anna", "1")});
        const QByteArray before = fileBytes(f.dataPath());
        const QString pipe = f.dir->filePath(QStringLiteral("langsam.vcf"));
        // Opening a pipe for reading waits until someone opens it for writing, so the import hangs
        // for as long as the test wants, with no need for a huge file.
        QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
        auto window = f.openWindow(nullptr, true);
        bool previewShown = false;
        whenShown<ImportDialog>([&](ImportDialog &dialog) {
            previewShown = true;
            dialog.reject();
        });
        bool progressShown = false;
        // Two watches now wait side by side, one for each dialog type; only this one is meant to
        // fire.
        whenShown<QProgressDialog>([&](QProgressDialog &progress) {
            progressShown = true;
            QPushButton *cancel = progress.findChild<QPushButton *>();
            QVERIFY(cancel && cancel->text() == QStringLiteral("Abbrechen"));
            cancel->click();
        });
        // Returns through the click on "Abbrechen" while the reader is still stuck on the pipe.
        window->importFile(pipe);
        QVERIFY(progressShown);
        // The reader, still waiting, gets its cards now; they must go nowhere.
        QFile writer(pipe);
        // Opening the other end releases the reader, and closing it later gives the reader its end
        // of file. Without both, the reading would never finish.
        QVERIFY(writer.open(QIODevice::WriteOnly));
        writer.write(twoCards);
        writer.close();
        // Keeps the event loop running long enough for a late result to arrive and for the preview
        // watch, which looks every 10 ms, to notice a dialog.
        QTest::qWait(200);
        QVERIFY(!previewShown);
        QCOMPARE(fileBytes(f.dataPath()), before);
        QCOMPARE(window->book().names().texts(), QStringList({"Anna"}));
    }

    void quickWorkShowsNoProgress() {
        bool ran = false;
        bool progressShown = false;
        whenShown<QProgressDialog>([&](QProgressDialog &) { progressShown = true; });
        // The work may capture a local by reference because the call returns only when it is done;
        // the next check relies on that. True is the result for work that ran to its end.
        QVERIFY(runInBackground(nullptr, QStringLiteral("kurz"), [&ran] { ran = true; }));
        QVERIFY(ran);
        // Gives the watch several ticks to see a box that comes up late.
        QTest::qWait(50);
        QVERIFY(!progressShown);
    }

    // Dropped import files are previewed and imported one after the other; other files are refused.
    void dropImportsEachFile() {
        f.useRecords({contact("Bert", "2")});
        auto window = f.openWindow(nullptr, true);
        const QString table = f.dir->filePath(QStringLiteral("zwei.csv"));
        QVERIFY(writeFile(table, "Name;Telefon\r\nCarla;3\r\n"));

        QMimeData other;
        // The picture is never created: the name alone must be enough to refuse it.
        other.setUrls({QUrl::fromLocalFile(f.dir->filePath(QStringLiteral("bild.png")))});
        QDragEnterEvent refused(QPoint(5, 5), Qt::CopyAction, &other, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(window.get(), &refused);
        QVERIFY(!refused.isAccepted());

        // The events keep only a pointer to this data, so it has to outlive them.
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(cardsFile()), QUrl::fromLocalFile(table)});
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(window.get(), &enter);
        QVERIFY(enter.isAccepted());
        int previews = 0;
        // A named std::function, since the lambda passes itself on and a variable declared with
        // auto can't be used in its own initializer.
        const std::function<void(ImportDialog &)> importIt = [&](ImportDialog &dialog) {
            // Each watch serves one dialog, so the first preview sets up the next before its click
            // lets the import go on. The second sets up none, as no third is expected.
            if (++previews == 1)
                whenShown<ImportDialog>(importIt); // the second file's preview comes next
            child<QPushButton>(dialog, "ImportButton")->click();
        };
        whenShown<ImportDialog>(importIt);
        QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(window.get(), &drop);
        // Waits instead of comparing at once, as the imports may still be going on when
        // sendEvent() returns. Bert was there before, Anna and Jürgen Öhler come from the cards
        // and Carla from the table.
        QTRY_COMPARE(window->book().names().texts(), QStringList({"Anna", "Bert", "Carla", "Jürgen Öhler"}));
        QCOMPARE(previews, 2);
    }

    // A drop takes the names the file dialog offers (.txt too), and the content decides the format
    // as on the command line: a table named .vcf is imported as a table.
    void dropDecidesByContent() {
        f.useRecords({contact("Bert", "2")});
        auto window = f.openWindow(nullptr, true);
        const QString text = f.dir->filePath(QStringLiteral("liste.txt"));
        QVERIFY(writeFile(text, "Name;Telefon\r\nCarla;3\r\n"));
        // The name says vCard but the content is a table; a choice by ending would find no card in
        // it.
        const QString misnamed = f.dir->filePath(QStringLiteral("tabelle.vcf"));
        QVERIFY(writeFile(misnamed, "Name;Telefon\r\nDora;4\r\n"));

        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(text), QUrl::fromLocalFile(misnamed)});
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(window.get(), &enter);
        QVERIFY(enter.isAccepted());
        QStringList infos;
        const std::function<void(ImportDialog &)> importIt = [&](ImportDialog &dialog) {
            // The text is noted before the click closes the dialog. The length of the list doubles
            // as the count of previews: at 1 the watch for the second file is set.
            infos << child<QLabel>(dialog, "InfoLabel")->text();
            if (infos.size() == 1)
                whenShown<ImportDialog>(importIt);
            child<QPushButton>(dialog, "ImportButton")->click();
        };
        whenShown<ImportDialog>(importIt);
        QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(window.get(), &drop);
        QTRY_COMPARE(window->book().names().texts(), QStringList({"Bert", "Carla", "Dora"}));
        // Checked before the loop, which would pass without testing anything if no preview had
        // been noted.
        QCOMPARE(infos.size(), 2);
        for (const QString &info : infos)
            QVERIFY2(info.contains(u"CSV"), qPrintable(info));
    }
};

// Supplies main() with a QApplication, which the widgets need. The moc output is included after it
// because a class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(TestImportExport)
#include "test_import_export.moc"

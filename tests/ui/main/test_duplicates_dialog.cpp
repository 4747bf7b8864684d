// "Kontakt → Doppelte Kontakte suchen…" driven through its widgets over a real main window: the
// pair side by side, the choice per field, the merge as one step the window's undo takes back,
// "Keine Doppelten" remembered in the user's settings (not in the data folder), "Weiter", and a
// long search that shows progress and stops on "Abbrechen".

#include "core/duplicate_marks.h"
#include "ui/duplicates/duplicates_dialog.h"

#include "dialog_watch.h"
#include "widget_lookup.h"
#include "window_fixture.h"

#include <QAction>
#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QtTest>
#include <algorithm>

using namespace kartolino;
using namespace kartolino::test;

namespace {

// Address and mail are optional, so a test names only the fields that matter to its search.
Contact person(const QString &name, const QString &telefon, const QString &anschrift = {},
               const QString &email = {}) {
    Contact c = contact(name, telefon);
    c.Anschrift = anschrift;
    c.EMail = email;
    return c;
}

// Sorting makes two readings of the file comparable whatever the order of their records. It is
// plain string order, not the window's collation, which is enough because both sides go through
// it.
QStringList sortedNames(const QList<Contact> &records) {
    QStringList names;
    for (const Contact &c : records)
        names << c.Name;
    names.sort();
    return names;
}

QString labelText(const QWidget &dialog, const char *name) {
    return child<QLabel>(dialog, name)->text();
}

// Builds the object name from field and side: `choice(dialog, "email", 2)` looks for
// "keep_email_2". Side 1 is the first contact of the pair, side 2 the second.
QRadioButton *choice(const QWidget &dialog, const char *key, int side) {
    return child<QRadioButton>(dialog,
                               qPrintable(QStringLiteral("keep_%1_%2").arg(QLatin1String(key)).arg(side)));
}

// The dialog over the window's book, shown, once its search has ended.
std::unique_ptr<DuplicatesDialog> searched(MainWindow &window) {
    // The dialog has two owners, the returned pointer and its parent window. It must be destroyed
    // before the window, which holds in the tests because they declare it after the window.
    auto dialog = std::make_unique<DuplicatesDialog>(window.book(), &window);
    // The spy must be listening before the dialog is shown, so that the end of the search cannot
    // be missed.
    QSignalSpy ended(dialog.get(), &DuplicatesDialog::searchEnded);
    dialog->show();
    // After 30 seconds there is only a warning and the dialog is returned all the same; the
    // caller's comparisons then fail on what it shows.
    if (!ended.wait(30000))
        qWarning("the search did not end");
    return dialog;
}

} // namespace

// Apart from the first, each test opens the dialog over a window on its own data file, works its
// buttons and compares three places: the dialog's labels, the records read back from disk and the
// settings. `config` lasts for the whole class and stands in for the user's settings folder.
class TestDuplicatesDialog : public QObject, public WindowFixture {
    Q_OBJECT

    QTemporaryDir config;

private slots:
    void initTestCase() {
        useGermanCollation();
        QVERIFY(config.isValid());
        // On Unix, QSettings keeps its files below this folder, so the tests neither read nor
        // change the settings of whoever runs them.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    }
    void init() {
        setUp();
        // Removes the folder along with its contents, so it has to be created again; otherwise
        // settings stored by one test would carry over into the next.
        QDir(config.path()).removeRecursively();
        QDir().mkpath(config.path());
    }
    void cleanup() { tearDown(); }

    void menuOpensTheDialog() {
        useRecords({person("Anna", "1")});
        auto window = openWindow();
        auto *action = window->findChild<QAction *>(QStringLiteral("actionFindDuplicates"));
        QVERIFY(action);
        QCOMPARE(action->text(), QStringLiteral("&Doppelte Kontakte suchen…"));
        QVERIFY(window->findChild<QMenu *>(QStringLiteral("ContactMenu"))->actions().contains(action));
        QCOMPARE(runAndCloseModal([&] { action->trigger(); }), QStringLiteral("kartolino::DuplicatesDialog"));
    }

    void mergeTakesTheChosenFields() {
        // Records 1 and 3 form the pair: "Anna Müller" and "Müller, Anna" count as the same name
        // despite order and comma. "Max" must come through untouched.
        useRecords({person("Anna Müller", "030 1234567", "Weg 1\r\n10115 Berlin"),
                    person("Max", "040 7654321"),
                    person("Müller, Anna", "", "Ring 2\r\n20095 Hamburg", "anna@example.de")});
        // Read before the merge, so that the undo at the end can be compared with it; `before[0]`
        // and `before[2]` are the two merged contacts.
        const QList<Contact> before = readRecordFile(dataPath());
        auto window = openWindow();
        auto dialog = searched(*window);
        QCOMPARE(labelText(*dialog, "status"), QStringLiteral("1 mögliches Paar."));
        QCOMPARE(labelText(*dialog, "reasons"), QStringLiteral("Warum: gleicher Name"));
        // The line break is stored as "\r\n" but shown as "\n".
        QCOMPARE(choice(*dialog, "anschrift", 1)->text(), QStringLiteral("Weg 1\n10115 Berlin"));
        QCOMPARE(choice(*dialog, "email", 2)->accessibleName(),
                 QStringLiteral("Email von Kontakt 2: anna@example.de"));
        // A text wins over an empty one; of two texts, the first contact's.
        QVERIFY(choice(*dialog, "telefon", 1)->isChecked());
        // Contact 1 has no mail, so side 2 is preselected, just as side 1 is for the telephone
        // number that contact 2 lacks. Both have a name, so the first one's stands.
        QVERIFY(choice(*dialog, "email", 2)->isChecked());
        QVERIFY(choice(*dialog, "name", 1)->isChecked());

        // Two fields are switched to side 2 by hand; telephone and mail stay with their
        // preselection. The merged record thus takes its number from contact 1 and the rest from
        // contact 2.
        choice(*dialog, "name", 2)->click();
        choice(*dialog, "anschrift", 2)->click();
        child<QPushButton>(*dialog, "mergeButton")->click();

        Contact merged = person("Müller, Anna", "030 1234567", "Ring 2\r\n20095 Hamburg", "anna@example.de");
        const QList<Contact> after = readRecordFile(dataPath());
        // Three records become two: the merge replaces the pair rather than adding a third
        // contact.
        QCOMPARE(after.size(), 2);
        QVERIFY(after.contains(merged));
        QCOMPARE(window->names().texts(), QStringList({"Max", "Müller, Anna"}));
        QCOMPARE(labelText(*dialog, "status"), QStringLiteral("Keine weiteren möglichen Doppelten."));
        QVERIFY(!child<QPushButton>(*dialog, "mergeButton")->isEnabled());
        dialog->reject();

        // One step in the window's history, and undoing it brings both back.
        auto *undo = window->findChild<QAction *>(QStringLiteral("actionUndo"));
        QCOMPARE(undo->text(),
                 QStringLiteral("&Rückgängig: Zusammenführen von „Müller, Anna“ und „Anna Müller“"));
        undo->trigger();
        // Only the set of names is compared here, not the order in the file; the two checks below
        // then look at the restored records in full.
        QCOMPARE(sortedNames(readRecordFile(dataPath())), sortedNames(before));
        QVERIFY(readRecordFile(dataPath()).contains(before[0]));
        QVERIFY(readRecordFile(dataPath()).contains(before[2]));
        QCOMPARE(boxes->shown.size(), 0);
    }

    // "Keine Doppelten" is remembered for this data file in the user's settings; the data folder
    // gets nothing new.
    void markedPairIsNotOfferedAgain() {
        // Two pairs for different reasons: a name with a number in brackets appended, and one
        // telephone number written once with a leading 0 and once with +49.
        useRecords({person("Anna", "1"), person("Anna (2)", "2"), person("Bert", "030 1234567"),
                    person("Carla", "+49 30 1234567")});
        auto window = openWindow();
        auto dialog = searched(*window);
        QCOMPARE(labelText(*dialog, "status"), QStringLiteral("2 mögliche Paare."));
        QCOMPARE(choice(*dialog, "name", 2)->text(), QStringLiteral("Anna (2)"));
        // The mark also moves the dialog on: the next pair is on display right after the click.
        child<QPushButton>(*dialog, "notDuplicatesButton")->click();
        QCOMPARE(choice(*dialog, "name", 1)->text(), QStringLiteral("Bert"));
        QCOMPARE(labelText(*dialog, "reasons"), QStringLiteral("Warum: gleiche Telefonnummer"));
        // Destroying the dialog makes sure that the second search can know of the mark only from
        // what was stored.
        dialog.reset();

        auto again = searched(*window);
        QCOMPARE(labelText(*again, "status"), QStringLiteral("1 mögliches Paar."));
        QCOMPARE(choice(*again, "name", 1)->text(), QStringLiteral("Bert"));
        // The names are given in the opposite order to the one shown in the dialog, so a mark must
        // hold whichever contact comes first.
        QVERIFY(DuplicateMarks(dataPath()).isMarked(QStringLiteral("Anna (2)"), QStringLiteral("Anna")));
        QVERIFY(QFile::exists(config.filePath(QStringLiteral("Kartolino/Kartolino.conf"))));
        // Hidden files are listed too, so a mark file with a leading dot would be noticed. Only
        // names beginning with "Records.dat" may be there.
        const QStringList inFolder = QDir(dir->path()).entryList(QDir::Files | QDir::Hidden);
        QVERIFY2(std::all_of(inFolder.begin(), inFolder.end(),
                             [](const QString &f) { return f.startsWith(QStringLiteral("Records.dat")); }),
                 qPrintable(inFolder.join(u' ')));
    }

    void nextSkipsAndChangesNothing() {
        // The second pair differs only in how the number is written: "030 1234567" and "030/123 45
        // 67" have the same digits.
        useRecords({person("Anna", "a@x.de"), person("Anna (2)", ""), person("Bert", "030 1234567"),
                    person("Carla", "030/123 45 67")});
        // Taken before the window opens and compared byte for byte at the end, so even rewriting
        // the same records differently would be noticed.
        const QByteArray bytes = fileBytes(dataPath());
        auto window = openWindow();
        auto dialog = searched(*window);
        child<QPushButton>(*dialog, "nextButton")->click();
        QCOMPARE(choice(*dialog, "name", 2)->text(), QStringLiteral("Carla"));
        child<QPushButton>(*dialog, "nextButton")->click();
        QCOMPARE(labelText(*dialog, "status"), QStringLiteral("Keine weiteren möglichen Doppelten."));
        QCOMPARE(fileBytes(dataPath()), bytes);
    }

    void noPairsSaidSo() {
        useRecords({person("Anna", "1"), person("Bert", "2")});
        auto window = openWindow();
        auto dialog = searched(*window);
        // This wording differs from the one shown once all pairs have been dealt with, which
        // speaks of no further ones.
        QCOMPARE(labelText(*dialog, "status"), QStringLiteral("Keine doppelten Kontakte gefunden."));
        QVERIFY(!child<QPushButton>(*dialog, "mergeButton")->isEnabled());
    }

    // A long search runs beside the window: its progress shows while it runs, and "Abbrechen"
    // stops it with nothing changed.
    void longSearchShowsProgressAndCancels() {
        QList<Contact> many;
        // Names and numbers all differ, from "030 1000000" to "030 1099999". The amount is there
        // to keep the search running long enough to be cancelled midway.
        for (int i = 0; i < 100000; ++i)
            many << person(QStringLiteral("Kontakt %1").arg(i), QStringLiteral("030 %1").arg(1000000 + i));
        useRecords(many);
        const qint64 size = QFileInfo(dataPath()).size();
        auto window = openWindow();
        // Declared after the window, so it is destroyed before its parent.
        DuplicatesDialog dialog(window->book(), window.get());
        QSignalSpy ended(&dialog, &DuplicatesDialog::searchEnded);
        auto *progress = child<QProgressBar>(dialog, "progress");
        // -1 means that no progress has been seen yet; the handler then keeps the first value
        // above 0 and ignores later ones, so cancelling is clicked just once.
        int seen = -1;
        // The first progress the window paints is the user's moment to cancel.
        connect(progress, &QProgressBar::valueChanged, &dialog, [&](int value) {
            if (value > 0 && seen < 0) {
                seen = value;
                QVERIFY(progress->isVisible());
                child<QPushButton>(dialog, "cancelSearch")->click();
            }
        });
        // Spy and handler are connected before this point, so the first progress cannot slip past
        // them.
        dialog.show();
        // A cancelled search must report its end as well; if it did not, this would time out.
        QVERIFY(ended.wait(60000));
        // 100 is excluded because a search that had already finished would prove nothing about
        // cancelling.
        QVERIFY(seen > 0 && seen < 100);
        QCOMPARE(labelText(dialog, "status"), QStringLiteral("Die Suche wurde abgebrochen."));
        QVERIFY(!dialog.isSearching());
        QVERIFY(!progress->isVisible());
        QCOMPARE(QFileInfo(dataPath()).size(), size);
    }
};

QTEST_MAIN(TestDuplicatesDialog)
#include "test_duplicates_dialog.moc"

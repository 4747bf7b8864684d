// "Kontakt → In allen Feldern suchen…": typing lists the contacts holding the text in any field,
// Enter shows the chosen one in the main window, and the list follows a save made meanwhile. A long
// file's folded texts are made on a worker while the dialog goes on taking keys.

#include "core/contact.h"
#include "gated_io.h"
#include "record_files.h"
#include "ui/main/main_window.h"
#include "ui/search/all_fields_dialog.h"
#include "widget_lookup.h"
#include "window_fixture.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QtTest>

using namespace kartolino;
using namespace kartolino::test;

namespace {

QStringList itemTexts(const QListWidget &list) {
    QStringList texts;
    for (int i = 0; i < list.count(); ++i)
        texts << list.item(i)->text();
    return texts;
}

} // namespace

class TestAllFieldsSearch : public QObject, public WindowFixture {
    Q_OBJECT

    std::unique_ptr<MainWindow> window;
    AllFieldsDialog *dialog = nullptr;

    // The window over four contacts (one name twice), the dialog opened with Ctrl+F.
    void openWithDialog() {
        Contact anna = contact("Anna", "0171 1");
        anna.Anschrift = "Weg 1\r\n10115 Berlin";
        Contact zoe = contact("Zoë Müller");
        zoe.Bemerkung = "Schlüssel beim Nachbarn";
        Contact firstBach = contact("Bach", "030 123456");
        Contact secondBach = contact("Bach", "040 9");
        secondBach.Bemerkung = "zweiter Bach";
        useRecords({zoe, firstBach, anna, secondBach});
        window = WindowFixture::openWindow(nullptr, true);
        QTest::keyClick(window.get(), Qt::Key_F, Qt::ControlModifier);
        dialog = window->findChild<AllFieldsDialog *>();
        QVERIFY(dialog);
        QVERIFY(dialog->isVisible());
    }
    QLineEdit &field() { return *child<QLineEdit>(*dialog, "SearchText"); }
    QListWidget &results() { return *child<QListWidget>(*dialog, "Results"); }
    QString status() { return child<QLabel>(*dialog, "Status")->text(); }
    void type(const QString &text) {
        field().clear();
        // QTest types only ASCII keys; other letters arrive as a paste would.
        for (const QChar c : text) {
            if (c.unicode() < 0x80)
                QTest::keyClick(&field(), c.toLatin1());
            else
                field().insert(QString(c));
        }
    }

private slots:
    void initTestCase() { useGermanCollation(); }
    void init() { setUp(); }
    void cleanup() {
        window.reset();
        tearDown();
    }

    void typeAndEnterShowsTheContact() {
        openWithDialog();
        type("SCHLUSSEL");
        QCOMPARE(itemTexts(results()), QStringList{"Zoë Müller – Bemerkung: Schlüssel beim Nachbarn"});
        QCOMPARE(status(), QStringLiteral("1 Treffer"));
        QTest::keyClick(&field(), Qt::Key_Return);
        QCOMPARE(window->displayedContact().Name, QStringLiteral("Zoë Müller"));
        QCOMPARE(window->names().selectedIndex(), 3); // Anna, Bach, Bach, Zoë Müller
        QCOMPARE(window->shownRecordPosition(), 0);

        // A part of the city, shown on one line.
        type("berl");
        QCOMPARE(itemTexts(results()), QStringList{"Anna – Anschrift: Weg 1, 10115 Berlin"});
    }

    // The list's order. Of one name twice, the result leads to its own entry of the list (the
    // window shows a name's first record, as it does when that entry is clicked).
    void theListsOrderAndItsEntries() {
        openWithDialog();
        type("0");
        QCOMPARE(itemTexts(results()), QStringList({"Anna – Anschrift: Weg 1, 10115 Berlin",
                                                    "Bach – Telefon: 030 123456", "Bach – Telefon: 040 9"}));
        type("zweiter");
        QCOMPARE(results().count(), 1);
        QTest::keyClick(&field(), Qt::Key_Return);
        QCOMPARE(window->names().selectedIndex(), 2);
        QCOMPARE(window->displayedContact().Name, QStringLiteral("Bach"));

        // Down in the field picks the next result; a double-click chooses as Enter does.
        type("bach");
        QCOMPARE(results().count(), 2);
        QTest::keyClick(&field(), Qt::Key_Down);
        QCOMPARE(results().currentRow(), 1);
        QTest::keyClick(&field(), Qt::Key_Return);
        QCOMPARE(window->names().selectedIndex(), 2);
        QListWidgetItem *first = results().item(0);
        const QPoint at = results().visualItemRect(first).center();
        // A double-click as the mouse makes it: a click, then the second press.
        QTest::mouseClick(results().viewport(), Qt::LeftButton, {}, at);
        QCOMPARE(window->names().selectedIndex(), 2); // a click alone chooses nothing
        QTest::mouseDClick(results().viewport(), Qt::LeftButton, {}, at);
        QCOMPARE(window->names().selectedIndex(), 1);
    }

    // A contact saved while the dialog is open is found; one deleted is gone.
    void followsChanges() {
        openWithDialog();
        type("schlüssel");
        Contact added = contact("Anton");
        added.Bemerkung = "Schlüsselbund";
        window->book().save(added, std::nullopt);
        QCOMPARE(itemTexts(results()), QStringList({"Anton – Bemerkung: Schlüsselbund",
                                                    "Zoë Müller – Bemerkung: Schlüssel beim Nachbarn"}));
        window->book().remove(window->book().names().findExact("Zoë Müller"));
        type("schlussel");
        QCOMPARE(itemTexts(results()), QStringList{"Anton – Bemerkung: Schlüsselbund"});
        QTest::keyClick(&field(), Qt::Key_Return);
        QCOMPARE(window->displayedContact().Name, QStringLiteral("Anton"));

        type("nichts dergleichen");
        QCOMPARE(results().count(), 0);
        QCOMPARE(status(), QStringLiteral("Kein Kontakt enthält diesen Text."));
    }

    // Made on the worker: the dialog shows the build and takes keys while the worker is held up
    // half-way; a save and a delete made meanwhile are in the result; what was typed is searched
    // for once the texts are there, without another key.
    void buildsOnAWorkerAndFollowsChangesMeanwhile() {
        Contact bach = contact("Bach", "030 123456");
        Contact zoe = contact("Zoë Müller");
        zoe.Bemerkung = "Schlüssel beim Nachbarn";
        Contact anna = contact("Anna");
        anna.Anschrift = "Weg 1\r\n10115 Berlin";
        useRecords({bach, zoe, anna});
        auto gate = std::make_shared<GatedIo>();
        window = WindowFixture::openWindow(gate, true);
        int chosen = -1;
        dialog = new AllFieldsDialog(
            window->book(), [&](int row) { chosen = row; }, window.get());
        dialog->setBuildInBackgroundFrom(0);
        gate->close();
        const auto letGo = qScopeGuard([&] { gate->release(); });

        QTest::keyClick(window.get(), Qt::Key_F, Qt::ControlModifier);
        QVERIFY(dialog->isVisible());
        QVERIFY(dialog->isBuilding());
        QTRY_VERIFY(gate->workerWaiting());
        QVERIFY2(status().startsWith(u"Suchindex wird aufgebaut"), qPrintable(status()));
        QVERIFY(child<QProgressBar>(*dialog, "BuildProgress")->isVisible());
        type("schlüssel");
        QCOMPARE(field().text(), QStringLiteral("schlüssel"));
        QCOMPARE(results().count(), 0);
        QVERIFY2(status().startsWith(u"Suchindex wird aufgebaut"), qPrintable(status()));

        // Appended at the end, then the first record deleted: every later one moves down.
        Contact anton = contact("Anton");
        anton.Bemerkung = "Schlüsselbund";
        window->book().save(anton, std::nullopt);
        window->book().remove(window->book().names().findExact("Bach"));
        QVERIFY(dialog->isBuilding());

        gate->release();
        QTRY_VERIFY(!dialog->isBuilding());
        QCOMPARE(itemTexts(results()), QStringList({"Anton – Bemerkung: Schlüsselbund",
                                                    "Zoë Müller – Bemerkung: Schlüssel beim Nachbarn"}));
        QVERIFY(!child<QProgressBar>(*dialog, "BuildProgress")->isVisible());
        type("berlin");
        QCOMPARE(itemTexts(results()), QStringList{"Anna – Anschrift: Weg 1, 10115 Berlin"});
        QTest::keyClick(&field(), Qt::Key_Return);
        QCOMPARE(chosen, 0); // Anna, Anton, Zoë Müller
        type("030");
        QCOMPARE(results().count(), 0);
        QCOMPARE(status(), QStringLiteral("Kein Kontakt enthält diesen Text."));
    }

    // A file the worker cannot read: the reason in German, no results, no build left running.
    void aFailedBuildSaysWhy() {
        useRecords({contact("Anna"), contact("Bach")});
        auto gate = std::make_shared<GatedIo>();
        window = WindowFixture::openWindow(gate, true);
        dialog = new AllFieldsDialog(window->book(), {}, window.get());
        dialog->setBuildInBackgroundFrom(0);
        gate->failWorkerReads();
        QTest::keyClick(window.get(), Qt::Key_F, Qt::ControlModifier);
        type("anna");
        QTRY_VERIFY(!dialog->isBuilding());
        QCOMPARE(results().count(), 0);
        QVERIFY2(!status().isEmpty() && !status().startsWith(u"Suchindex"), qPrintable(status()));
        QVERIFY(!child<QProgressBar>(*dialog, "BuildProgress")->isVisible());
    }

    void controlsHaveNames() {
        openWithDialog();
        for (QWidget *control : dialog->findChildren<QWidget *>())
            if (control->focusPolicy() != Qt::NoFocus && control->isVisible())
                QVERIFY2(!control->accessibleName().isEmpty(), qPrintable(control->objectName()));
        QCOMPARE(window->findChild<QAction *>("actionFindAll")->shortcut(), QKeySequence(QKeySequence::Find));
    }
};

QTEST_MAIN(TestAllFieldsSearch)
#include "test_all_fields_search.moc"

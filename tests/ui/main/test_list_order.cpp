// "Ansicht → Sortierung": the list as a dictionary or as a phone book sorts it, the shown contact
// kept, the choice remembered for the next start and kept when the file is listed anew.

#include "core/address_book.h"
#include "record_files.h"
#include "ui/main/main_window.h"
#include "widget_lookup.h"
#include "window_fixture.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

using namespace kartolino;
using namespace kartolino::test;

namespace {

const QStringList Dictionary{"Mueller", "Muff", "Muller", "Müller"};
const QStringList Phonebook{"Mueller", "Müller", "Muff", "Muller"};

QStringList listed(MainWindow &window) {
    return window.book().names().texts();
}

} // namespace

class TestListOrder : public QObject, public WindowFixture {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> config;

    QAction *orderAction(MainWindow &window, const char *name) {
        return child<QAction>(*window.viewMenu(), name);
    }

    QVariant storedSetting() {
        return QSettings(QStringLiteral("Kartolino"), QStringLiteral("Kartolino"))
            .value("Ansicht/Sortierung");
    }

private slots:
    void initTestCase() { useGermanCollation(); }
    void init() {
        setUp();
        // The user's own settings are neither read nor changed.
        config = std::make_unique<QTemporaryDir>();
        QVERIFY(config->isValid());
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(config->path()));
        useRecords(
            {contact("Muller", "1"), contact("Müller", "2"), contact("Muff", "3"), contact("Mueller", "4")});
    }
    void cleanup() {
        tearDown();
        config.reset();
    }

    void phonebookChosenKeepsTheShownContactAndIsRemembered() {
        auto window = openWindow();
        QAction *dictionary = orderAction(*window, "actionOrderDictionary");
        QAction *phonebook = orderAction(*window, "actionOrderPhonebook");
        QVERIFY(dictionary->isChecked());
        QVERIFY(!phonebook->isChecked());
        QCOMPARE(listed(*window), Dictionary);
        QVERIFY(!storedSetting().isValid());

        // Müller on display (4th in the dictionary's order, 2nd in the phone book's).
        window->names().select(3);
        window->onNameListClicked();
        QCOMPARE(window->displayedContact().Telefon, QStringLiteral("2"));

        phonebook->trigger();
        QCOMPARE(listed(*window), Phonebook);
        QVERIFY(phonebook->isChecked());
        QVERIFY(!dictionary->isChecked());
        QCOMPARE(window->names().selectedIndex(), 1);
        QCOMPARE(window->currentRow(), 1);
        QCOMPARE(child<QLabel>(*window, "recordNumberLabel")->text(), QStringLiteral("2"));
        QCOMPARE(window->displayedContact().Telefon, QStringLiteral("2"));
        QCOMPARE(storedSetting().toString(), QStringLiteral("telefonbuch"));

        // A click then shows the contact where the list now has it.
        window->names().select(2);
        window->onNameListClicked();
        QCOMPARE(window->displayedContact().Name, QStringLiteral("Muff"));

        window.reset();
        auto again = openWindow();
        QCOMPARE(listed(*again), Phonebook);
        QVERIFY(orderAction(*again, "actionOrderPhonebook")->isChecked());
        QCOMPARE(again->displayedContact().Name, QStringLiteral("Mueller"));

        orderAction(*again, "actionOrderDictionary")->trigger();
        QCOMPARE(listed(*again), Dictionary);
        QCOMPARE(again->displayedContact().Name, QStringLiteral("Mueller"));
        QCOMPARE(storedSetting().toString(), QStringLiteral("woerterbuch"));
    }

    // A setting the program does not know is the dictionary's order, as before the menu existed.
    void unknownSettingIsTheDictionary() {
        QSettings(QStringLiteral("Kartolino"), QStringLiteral("Kartolino"))
            .setValue("Ansicht/Sortierung", "kaputt");
        auto window = openWindow();
        QCOMPARE(listed(*window), Dictionary);
        QVERIFY(orderAction(*window, "actionOrderDictionary")->isChecked());
    }

    // A list read anew (another program's change, or read in the background at start) keeps the
    // phone book's order; a contact saved here goes to its place in it.
    void relistedAndSavedEntriesKeepThePhonebookOrder() {
        QSettings(QStringLiteral("Kartolino"), QStringLiteral("Kartolino"))
            .setValue("Ansicht/Sortierung", "telefonbuch");
        const int before = MainWindow::backgroundFrom();
        MainWindow::setBackgroundFrom(1);
        auto window = openWindow();
        QTRY_COMPARE(listed(*window), Phonebook);
        MainWindow::setBackgroundFrom(before);
        {
            AddressBook other(westernCodePage(), dir->path());
            other.open();
            other.save(contact(QStringLiteral("Mühe")), std::nullopt);
        }
        QTRY_COMPARE_WITH_TIMEOUT(listed(*window),
                                  QStringList({"Mühe", "Mueller", "Müller", "Muff", "Muller"}), 3000);
        window->book().save(contact(QStringLiteral("Muehe")), std::nullopt);
        QCOMPARE(listed(*window), QStringList({"Muehe", "Mühe", "Mueller", "Müller", "Muff", "Muller"}));
    }
};

QTEST_MAIN(TestListOrder)
#include "test_list_order.moc"

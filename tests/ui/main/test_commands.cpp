// The main window's commands and links: which dialog opens, what reaches the desktop, and what
// happens with an empty list.

#include "core/contact.h"
#include "dialog_watch.h"
#include "record_files.h"
#include "ui/about/about_dialog.h"
#include "ui/main/main_window.h"
#include "ui/print/print_choice_dialog.h"
#include "widget_lookup.h"
#include "window_fixture.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <branding.h>
#include <functional>
#include <memory>

using namespace kartolino;
using namespace kartolino::test;

namespace {

// Clicks `button`; see runAndCloseModal.
QString clickAndCloseModal(QAbstractButton *button, const std::function<void(QDialog *)> &whileOpen = {}) {
    // The click goes in as a callable because a click that opens a modal dialog comes back only
    // after that dialog has closed. Anything that has to look at the open dialog must therefore be
    // arranged beforehand, through `whileOpen`.
    return runAndCloseModal([button] { QTest::mouseClick(button, Qt::LeftButton); }, whileOpen);
}

} // namespace

// Each test writes its records, opens a window over them, drives the real widgets and then reads
// two recorders: `desktop->openedUrls` for links handed to the desktop and `boxes->shown` for
// message boxes. Neither is cleared inside a test, so a second click is compared with everything
// gathered so far, not just with its own result.
class TestCommands : public QObject, public WindowFixture {
    Q_OBJECT

    std::unique_ptr<MainWindow> openWindow(const QList<Contact> &records) {
        // The records come first, because the window opened below is meant to start with them
        // already in its list.
        useRecords(records);
        // The base class must be named: this overload hides the one without parameters, so a plain
        // `openWindow()` would not compile here.
        auto window = WindowFixture::openWindow();
        // Waiting for an active window needs a shown one, and so does quitClosesTheWindow, whose
        // final check for an invisible window would otherwise pass without any quitting.
        window->show();
        return window;
    }

    static Contact withLinks(const QString &name, const QString &mail, const QString &url) {
        Contact c = contact(name);
        c.EMail = mail;
        c.URL = url;
        return c;
    }

private slots:
    void initTestCase() { useGermanCollation(); }
    // Qt Test runs this before each test function and again before each data row, so the rows of a
    // table do not see each other's windows or recorded links.
    void init() { setUp(); }
    void cleanup() { tearDown(); }

    // `afterWeb` is cumulative: it lists what the desktop received after both clicks, so it starts
    // with the entries of `afterMail`. A button expected to do nothing shows up as two equal lists
    // or as an empty one.
    void mailAndWebHandOverTheShownFieldsUnchanged_data() {
        QTest::addColumn<QString>("mail");
        QTest::addColumn<QString>("url");
        QTest::addColumn<QStringList>("afterMail");
        QTest::addColumn<QStringList>("afterWeb");
        QTest::newRow("both") << "anna@example.org"
                              << "https://example.org/a b" << QStringList{"mailto:anna@example.org"}
                              << QStringList{"mailto:anna@example.org", "https://example.org/a b"};
        // Three blanks count as content, so the mail button still hands over "mailto:" plus the
        // blanks. The empty web field then adds nothing, which leaves both lists equal.
        QTest::newRow("blanks only are not empty")
            << "   "
            << "" << QStringList{"mailto:   "} << QStringList{"mailto:   "};
        QTest::newRow("default beginning of an address")
            << ""
            << "http://www." << QStringList{} << QStringList{"http://www."};
        // Semicolon, dollar sign, brackets and backticks must arrive character for character,
        // neither quoted nor escaped nor cut off.
        QTest::newRow("shell characters stay text")
            << "a;b@x.de"
            << "https://x.de/$(rm -rf ~)`x`" << QStringList{"mailto:a;b@x.de"}
            << QStringList{"mailto:a;b@x.de", "https://x.de/$(rm -rf ~)`x`"};
    }
    void mailAndWebHandOverTheShownFieldsUnchanged() {
        QFETCH(QString, mail);
        QFETCH(QString, url);
        QFETCH(QStringList, afterMail);
        QFETCH(QStringList, afterWeb);
        // The only record is on display as soon as the window opens, so the buttons act on it
        // without a selection.
        auto window = openWindow({withLinks(QStringLiteral("Anna"), mail, url)});
        QTest::mouseClick(child<QAbstractButton>(*window, "mailButton"), Qt::LeftButton);
        QCOMPARE(desktop->openedUrls, afterMail);
        QTest::mouseClick(child<QAbstractButton>(*window, "webButton"), Qt::LeftButton);
        QCOMPARE(desktop->openedUrls, afterWeb);
        QVERIFY(boxes->shown.isEmpty()); // a refused hand-off is never reported
    }

    // Links come from anyone's card: the web button hands over only web pages, the mail button only
    // a mail to write; anything else is named in a German message and nothing is opened.
    void linksFromOthers_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("opened"); // what reaches the desktop; empty when refused
        QTest::addColumn<QString>("reason"); // a part of the message when refused

        // These hold the object names of the buttons, which the test uses to look up the widget to
        // click.
        const QString web = QStringLiteral("webButton");
        const QString mail = QStringLiteral("mailButton");
        QTest::newRow("web: https") << web << "https://example.org/a b"
                                    << "https://example.org/a b"
                                    << "";
        // The scheme is recognised whatever its case, yet the text is passed on in its own
        // spelling, not in lower case.
        QTest::newRow("web: http in capitals") << web << "HTTP://EXAMPLE.ORG/"
                                               << "HTTP://EXAMPLE.ORG/"
                                               << "";
        QTest::newRow("web: bare www") << web << "www.example.org"
                                       << "www.example.org"
                                       << "";
        QTest::newRow("web: file") << web << "file:///etc/passwd"
                                   << ""
                                   << "„file:“";
        QTest::newRow("web: javascript") << web << "javascript:alert(document.cookie)"
                                         << ""
                                         << "„javascript:“";
        QTest::newRow("web: data") << web << "data:text/html,<script>alert(1)</script>"
                                   << ""
                                   << "„data:“";
        QTest::newRow("web: smb share") << web << "smb://server/freigabe/programm.exe"
                                        << ""
                                        << "„smb:“";
        QTest::newRow("web: mail link") << web << "mailto:a@example.org"
                                        << ""
                                        << "„mailto:“";
        // A plain path has no scheme of its own; the message is expected to name it as "file:",
        // just like the explicit file link above.
        QTest::newRow("web: local path") << web << "/usr/bin/xterm"
                                         << ""
                                         << "„file:“";
        // Here the scheme is an allowed one but no host follows, so the message is recognised by
        // its wording about web pages instead of by a quoted scheme.
        QTest::newRow("web: http without a host") << web << "http:"
                                                  << ""
                                                  << "nur Webseiten";
        QTest::newRow("mail: address") << mail << "anna@example.org"
                                       << "mailto:anna@example.org"
                                       << "";
        // Parameters as such are allowed: subject and copy stay attached to the address unchanged.
        QTest::newRow("mail: subject and copy") << mail << "anna@example.org?subject=Hallo&cc=b@example.org"
                                                << "mailto:anna@example.org?subject=Hallo&cc=b@example.org"
                                                << "";
        // The address itself would pass; the `attach` parameter alone makes the whole link
        // refused, rather than being stripped from it.
        QTest::newRow("mail: attachment") << mail << "anna@example.org?attach=/home/anna/.ssh/id_rsa"
                                          << ""
                                          << "Dateianhang";
        // The check must look beyond the first parameter, ignore case and know the longer spelling
        // too: `ATTACHMENT` stands second here, after a harmless subject.
        QTest::newRow("mail: attachment after a subject")
            << mail << "a@example.org?subject=Hallo&ATTACHMENT=~/.gnupg/secring.gpg"
            << ""
            << "Dateianhang";
    }
    void linksFromOthers() {
        QFETCH(QString, button);
        QFETCH(QString, field);
        QFETCH(QString, opened);
        QFETCH(QString, reason);
        // Both fields get the same text, so a row decides only by its button name which of the two
        // rules is applied.
        auto window = openWindow({withLinks(QStringLiteral("Anna"), field, field)});
        QTest::mouseClick(child<QAbstractButton>(*window, qPrintable(button)), Qt::LeftButton);
        // An empty `reason` marks a row whose link is accepted: exactly one link reaches the
        // desktop and no message appears. Otherwise the desktop gets nothing and there is exactly
        // one warning.
        if (reason.isEmpty()) {
            QCOMPARE(desktop->openedUrls, QStringList{opened});
            QVERIFY(boxes->shown.isEmpty());
        } else {
            QVERIFY(desktop->openedUrls.isEmpty());
            QCOMPARE(boxes->shown.size(), 1);
            QCOMPARE(boxes->shown[0].icon, QMessageBox::Warning);
            // The message text is given as the failure description, so a changed wording can be
            // read straight from the test log.
            QVERIFY2(boxes->shown[0].text.contains(reason), qPrintable(boxes->shown[0].text));
            QVERIFY2(boxes->shown[0].text.contains(u"wird nicht geöffnet"_qs),
                     qPrintable(boxes->shown[0].text));
        }
    }

    void refusedHandOffShowsNothing() {
        // This has to be set before the click. The link is still recorded, so the test can tell
        // "handed over but turned down" from "never handed over". Only the second case, checked in
        // linksFromOthers, produces a warning.
        desktop->acceptUrls = false;
        auto window = openWindow({withLinks(QStringLiteral("Anna"), QStringLiteral("a@b.de"), QString())});
        QTest::mouseClick(child<QAbstractButton>(*window, "mailButton"), Qt::LeftButton);
        QCOMPARE(desktop->openedUrls, QStringList{QStringLiteral("mailto:a@b.de")});
        QVERIFY(boxes->shown.isEmpty());
    }

    void resellerLinkOpensTheHomepage() {
        auto window = openWindow({});
        QLabel *link = child<QLabel>(*window, "resellerLink");
        // The expected text and address are taken from the branding header, so the test holds for
        // whichever reseller is built in.
        QCOMPARE(link->text(), QString::fromUtf8(branding::ResellerName));
        QTest::mouseClick(link, Qt::LeftButton);
        QCOMPARE(desktop->openedUrls, QStringList{QString::fromUtf8(branding::ResellerHomepage)});
    }

    // The menu bar's commands, by their shortcuts, run the buttons' handlers.
    void menuCommands_data() {
        // A row fills either `dialog` or `box` and leaves the other empty; the empty one is
        // checked as well, so a command must not open both.
        QTest::addColumn<QString>("action");
        QTest::addColumn<QKeySequence>("keys");
        QTest::addColumn<QString>("dialog"); // the modal dialog that opens
        QTest::addColumn<QString>("box");    // or the title of the message box shown
        // Standard keys are resolved to the platform's own binding, so these rows expect what Qt
        // assigns there rather than a fixed combination.
        QTest::newRow("new") << "actionNew" << QKeySequence(QKeySequence::New) << "kartolino::ContactEditor"
                             << "";
        QTest::newRow("edit") << "actionEdit" << QKeySequence(Qt::CTRL | Qt::Key_B)
                              << "kartolino::ContactEditor"
                              << "";
        // The question before deleting is a message box, which ends up in `boxes->shown`; that is
        // why no dialog class is expected.
        QTest::newRow("delete") << "actionDelete" << QKeySequence(QKeySequence::Delete) << ""
                                << "Datensatz löschen";
        QTest::newRow("print") << "actionPrint" << QKeySequence(QKeySequence::Print)
                               << "kartolino::PrintChoiceDialog"
                               << "";
        QTest::newRow("help") << "actionHelp" << QKeySequence(QKeySequence::HelpContents) << ""
                              << "Information";
        // An empty key sequence says that the command has no shortcut; the test then triggers the
        // action directly.
        QTest::newRow("about") << "actionAbout" << QKeySequence() << "kartolino::AboutDialog"
                               << "";
    }
    void menuCommands() {
        QFETCH(QString, action);
        QFETCH(QKeySequence, keys);
        QFETCH(QString, dialog);
        QFETCH(QString, box);
        auto window = openWindow({contact(QStringLiteral("Anna"))});
        // Shortcuts are delivered only to an active window; without this wait the key presses
        // below could go nowhere.
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        auto *command = window->findChild<QAction *>(action);
        QVERIFY(command);
        // For a row without keys this also proves that the command really has no shortcut.
        QCOMPARE(command->shortcut(), keys);
        QVERIFY(command->text().contains(u'&'));
        const auto trigger = [&] {
            if (keys.isEmpty())
                command->trigger();
            else
                QTest::keySequence(window.get(), keys);
        };
        // For the rows that show only a message box the expected name is empty, meaning that no
        // dialog was found open.
        QCOMPARE(runAndCloseModal(trigger), dialog);
        // Comparing the two empty states covers both directions: a box must appear when the row
        // names a title, and none may appear when it does not. It also keeps `first()` below from
        // being called on an empty list.
        QCOMPARE(boxes->shown.isEmpty(), box.isEmpty());
        if (!box.isEmpty())
            QCOMPARE(boxes->shown.first().title, box);
        // Nothing was deleted: the question was answered with its default.
        QCOMPARE(window->names().count(), 1);
    }

    // Alt plus a letter must reach one command: within the menu bar and within each menu, no two
    // entries share their access key.
    void accessKeysAreDistinct() {
        auto window = openWindow({});
        auto *bar = window->findChild<QMenuBar *>();
        QVERIFY(bar);
        // Returns the letter after the first ampersand in lower case, so "&Neu" gives "n" and
        // collides with "&nächster". Without an ampersand, or with one at the very end, it returns
        // a null character, which checkDistinct treats as a failure.
        const auto keyOf = [](const QString &text) {
            const qsizetype amp = text.indexOf(u'&');
            return amp < 0 || amp + 1 >= text.size() ? QChar() : text.at(amp + 1).toLower();
        };
        const auto checkDistinct = [&](const QList<QAction *> &actions, const QString &where) {
            // Maps each key to the entry that claimed it first, so that a clash can be reported
            // with both texts. A fresh map for each call lets different menus reuse a letter.
            QHash<QChar, QString> seen;
            for (QAction *action : actions) {
                // Separators carry no access key and would fail the check for a missing one.
                if (action->isSeparator())
                    continue;
                const QChar key = keyOf(action->text());
                QVERIFY2(!key.isNull(), qPrintable(where + QStringLiteral(": ") + action->text()));
                QVERIFY2(!seen.contains(key), qPrintable(where + QStringLiteral(": ") + seen.value(key) +
                                                         QStringLiteral(" / ") + action->text()));
                seen.insert(key, action->text());
            }
        };
        checkDistinct(bar->actions(), QStringLiteral("Menüleiste"));
        // With no entries the loop below would not run at all and the test would pass without
        // checking a menu.
        QVERIFY(!bar->actions().isEmpty());
        for (QAction *menuAction : bar->actions()) {
            // Also guards the next line, which goes through the menu's pointer.
            QVERIFY(menuAction->menu());
            checkDistinct(menuAction->menu()->actions(), menuAction->text());
            // A failed QVERIFY2 inside the lambda leaves only the lambda, so the test function has
            // to ask for the failure itself before it goes on.
            if (QTest::currentTestFailed())
                return;
        }
    }

    void quitClosesTheWindow() {
        auto window = openWindow({});
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        QTest::keySequence(window.get(), QKeySequence(Qt::CTRL | Qt::Key_Q));
        // The unique_ptr still owns the window here, so quitting must close it without deleting
        // it.
        QVERIFY(!window->isVisible());
    }

    void emptyListLeavesEditDeleteAndLinksIdle() {
        auto window = openWindow({});
        for (const char *name : {"mailButton", "webButton"})
            QTest::mouseClick(child<QAbstractButton>(*window, name), Qt::LeftButton);
        // The edit button goes through the modal helper because an editor opened by mistake would
        // otherwise hold up the test; the empty result says that none opened.
        QCOMPARE(clickAndCloseModal(child<QPushButton>(*window, "editButton")), QString());
        QTest::mouseClick(child<QPushButton>(*window, "deleteButton"), Qt::LeftButton);
        QVERIFY(desktop->openedUrls.isEmpty());
        // This also covers the delete button: without a contact it must not even ask its question.
        QVERIFY(boxes->shown.isEmpty());
    }

    void printOpensAFreshDialogEachTime_data() {
        QTest::addColumn<bool>("empty");
        QTest::newRow("with contacts") << false;
        QTest::newRow("empty list") << true;
    }
    void printOpensAFreshDialogEachTime() {
        QFETCH(bool, empty);
        auto window = openWindow(
            empty ? QList<Contact>{}
                  : QList<Contact>{contact(QStringLiteral("Zoe")), contact(QStringLiteral("Anna"))});
        // A QPointer turns null when its object is destroyed, which makes the release of the
        // dialog observable. A raw pointer would keep its old value.
        QPointer<QWidget> first;
        QCOMPARE(
            clickAndCloseModal(child<QPushButton>(*window, "printButton"), [&](QWidget *d) { first = d; }),
            QStringLiteral("kartolino::PrintChoiceDialog"));
        QTRY_VERIFY(!first); // released when it closes
        // The second click must open a dialog again after the first one is gone.
        QCOMPARE(clickAndCloseModal(child<QPushButton>(*window, "printButton")),
                 QStringLiteral("kartolino::PrintChoiceDialog"));
        QVERIFY(boxes->shown.isEmpty());
    }

    void aboutOpensAgainAfterClosing() {
        auto window = openWindow({});
        // Unlike the print dialog, the first about dialog is read after it has closed, so raw
        // pointers suffice as long as closing only hides it. While it still exists, a new dialog
        // cannot get its address, which makes the final comparison meaningful.
        QWidget *first = nullptr;
        QWidget *second = nullptr;
        QCOMPARE(
            clickAndCloseModal(child<QPushButton>(*window, "aboutButton"), [&](QWidget *d) { first = d; }),
            QStringLiteral("kartolino::AboutDialog"));
        QVERIFY(first && first->isHidden());
        QCOMPARE(
            clickAndCloseModal(child<QPushButton>(*window, "aboutButton"), [&](QWidget *d) { second = d; }),
            QStringLiteral("kartolino::AboutDialog"));
        QVERIFY(second && second != first);
    }

    void helpTextBreaksAfterBedienen() {
        auto window = openWindow({});
        // Queued before the click, since the click does not return while the box is open; the
        // timer fires in the box's own event loop, the only moment at which its label can be
        // measured.
        QTimer::singleShot(0, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            QVERIFY(box);
            // The name Qt gives the text label inside a QMessageBox.
            auto *label = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_label"));
            QVERIFY(label);
            const int oneLine = label->fontMetrics().lineSpacing();
            // Tells two lines from one with a pixel to spare: at a line spacing of 17 the label
            // must be at least 33 high, which a single line of 17 does not reach.
            QVERIFY2(label->sizeHint().height() >= 2 * oneLine - 1, "the help text shows on one line");
        });
        QTest::mouseClick(child<QPushButton>(*window, "helpButton"), Qt::LeftButton);
        QCOMPARE(boxes->shown.size(), 1);
        QCOMPARE(boxes->shown.first().title, QStringLiteral("Information"));
        QCOMPARE(boxes->shown.first().icon, QMessageBox::NoIcon);
        // Wrapped as a flag set so that both sides have the same type for QCOMPARE.
        QCOMPARE(boxes->shown.first().buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        QCOMPARE(boxes->shown.first().text.split(QLatin1Char('\n')),
                 (QStringList{QStringLiteral("Kartolino ist so einfach zu bedienen"),
                              QStringLiteral("das keine Hilfe benötigt wird!")}));
    }
};

// The class is declared in a .cpp file, so the meta-object code generated for it must be included
// after it.
QTEST_MAIN(TestCommands)
#include "test_commands.moc"

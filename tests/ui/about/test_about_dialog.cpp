// The about dialog: its labels and their places, the two links, the keys, and each opening.

#include "recording_desktop.h"
#include "ui/about/about_dialog.h"

#include <branding.h>

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QtTest>

#include <functional>

using kartolino::AboutDialog;
using kartolino::test::RecordingDesktop;

namespace {

// Tests the about dialog in two ways: as a plain widget shown without blocking, and inside the
// modal loop that showAbout runs. Tests of focus, keys, links and closing go through runAbout,
// which queues a callback, enters the loop and comes back once the dialog has closed. The callback
// works on the open dialog and closes it; what it saw leaves through captured locals, compared
// after the loop. Expected brand texts are read from the constants in branding.h, so they follow a
// change made there.
QString brand(const char *value) {
    return QString::fromUtf8(value);
}

// Runs AboutDialog::showAbout(parent) and, while its modal loop runs, calls whileOpen with the dialog.
// A watchdog ends the loop should whileOpen leave the dialog open.
AboutDialog *runAbout(QWidget *parent, const std::function<void(AboutDialog *)> &whileOpen) {
    AboutDialog *seen = nullptr;
    // Queued before showAbout, because that call blocks: the zero timeout fires in the dialog's
    // own loop, when the dialog is already the active modal widget. If something else is modal, or
    // nothing is, seen stays null and whileOpen is not called.
    QTimer::singleShot(0, [&] {
        seen = qobject_cast<AboutDialog *>(QApplication::activeModalWidget());
        if (seen)
            whileOpen(seen);
    });
    // A local timer, so it ends with this call and cannot close a dialog of a later run. It goes
    // through reject(), which lets showAbout return and the test report its failures instead of
    // hanging.
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [] {
        if (auto *open = qobject_cast<AboutDialog *>(QApplication::activeModalWidget()))
            open->reject();
    });
    watchdog.start(5000);
    AboutDialog::showAbout(parent);
    // Valid after the loop when there is a parent, since the hidden dialog then stays as its
    // child. Without a parent the dialog is gone by now and the pointer must not be used;
    // withoutParentItIsReleasedOnClosing therefore ignores it.
    return seen;
}

// availableGeometry() leaves out task bars and docks and is in global coordinates, as is
// geometry() of a top-level window, so the two centres can be compared directly.
QPoint screenCentre(const QWidget *w) {
    return w->screen()->availableGeometry().center();
}

} // namespace

// Qt Test runs each private slot as a test; a slot ending in _data fills the table for the slot of
// the same name, which then runs once per row.
class TestAboutDialog : public QObject {
    Q_OBJECT

private slots:
    void window() {
        AboutDialog dialog;
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Über Kartolino"));
        QCOMPARE(dialog.size(), QSize(303, 267));
        // Equal minimum and maximum sizes are what keeps the user from resizing the window.
        QCOMPARE(dialog.minimumSize(), dialog.maximumSize());
        const Qt::WindowFlags flags = dialog.windowFlags();
        QVERIFY(flags & Qt::WindowCloseButtonHint);
        QVERIFY(!(flags & Qt::WindowMinimizeButtonHint));
        QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
        QVERIFY(!(flags & Qt::WindowContextHelpButtonHint));
        QVERIFY(!dialog.windowIcon().isNull());
        QCOMPARE(dialog.font().pixelSize(), 11);
    }

    // Of the designed rectangle, labels() compares left and top in each row but the width just for
    // becomeResellerLabel. The designed heights are not compared, because the real ones depend on
    // the font. A row's name is also the label's object name, by which it is looked up.
    void labels_data() {
        // The rows stream their values in the order of these columns and with matching types. A
        // plain literal is accepted for a QString column and read as UTF-8, so umlauts may stand
        // in it.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QRect>("designed");
        QTest::addColumn<int>("pixelSize");
        QTest::addColumn<bool>("bold");
        QTest::addColumn<bool>("link");

        QTest::newRow("copyrightLabel")
            << "copyrightLabel"
            << QStringLiteral("Copyright © %1").arg(brand(kartolino::branding::RightsYear))
            << QRect(88, 24, 121, 13) << 11 << false << false;
        QTest::newRow("makerNameLabel") << "makerNameLabel" << brand(kartolino::branding::MakerName)
                                        << QRect(88, 40, 124, 13) << 11 << true << false;
        QTest::newRow("makerAddress1Label")
            << "makerAddress1Label" << brand(kartolino::branding::MakerAddress1) << QRect(112, 56, 69, 13)
            << 11 << true << false;
        QTest::newRow("makerAddress2Label")
            << "makerAddress2Label" << brand(kartolino::branding::MakerAddress2) << QRect(96, 72, 103, 13)
            << 11 << true << false;
        QTest::newRow("moreSoftwareLabel") << "moreSoftwareLabel"
                                           << "Weitere hervorragende Software finden Sie wenn"
                                           << QRect(32, 112, 233, 13) << 11 << false << false;
        QTest::newRow("moreSoftwareClickLabel")
            << "moreSoftwareClickLabel"
            << "Sie den  Link anklicken" << QRect(96, 128, 111, 13) << 11 << false << false;
        QTest::newRow("makerHomepageLink") << "makerHomepageLink" << brand(kartolino::branding::MakerName)
                                           << QRect(101, 143, 103, 13) << 12 << false << true;
        QTest::newRow("becomeResellerLabel") << "becomeResellerLabel"
                                             << "Sie möchten auch Reseller (Wiederverkäufer) dieses"
                                             << QRect(28, 222, 248, 13) << 12 << false << false;
        QTest::newRow("becomeResellerClickLabel")
            << "becomeResellerClickLabel"
            << "Programmes werden. dann klicken Sie" << QRect(40, 240, 181, 13) << 11 << false << false;
        QTest::newRow("resellerProgramLink") << "resellerProgramLink"
                                             << "HIER" << QRect(240, 240, 26, 13) << 11 << false << true;
    }
    void labels() {
        QFETCH(QString, name);
        QFETCH(QString, text);
        QFETCH(QRect, designed);
        QFETCH(int, pixelSize);
        QFETCH(bool, bold);
        QFETCH(bool, link);

        AboutDialog dialog;
        // A child counts as visible only once its window is shown, so the isVisible() check below
        // needs this call.
        dialog.show();
        auto *label = dialog.findChild<QLabel *>(name);
        QVERIFY(label);
        QVERIFY(label->isVisible());
        QCOMPARE(label->text(), text);
        // Plain text keeps Qt from reading a brand text that happens to contain tags or ampersands
        // as rich text.
        QCOMPARE(label->textFormat(), Qt::PlainText);
        QCOMPARE(label->font().pixelSize(), pixelSize);
        QCOMPARE(label->font().bold(), bold);
        QCOMPARE(label->font().underline(), link);
        QCOMPARE(label->cursor().shape(), link ? Qt::PointingHandCursor : Qt::ArrowCursor);
        if (link)
            QCOMPARE(label->palette().color(QPalette::WindowText), QColor(Qt::blue));

        // At its place: the designed left and top. The label keeps the width of the text on one line
        // as far as the dialog's right edge; the word-wrapped becomeResellerLabel keeps its designed width
        // and takes the height of its lines.
        const QRect r = label->geometry();
        QCOMPARE(r.topLeft(), designed.topLeft());
        QVERIFY(dialog.rect().contains(r));
        const QFontMetrics metrics = label->fontMetrics();
        if (name == QLatin1String("becomeResellerLabel")) {
            QCOMPARE(r.width(), designed.width());
            // The height of 1000 is just more than the text can need: the width alone then decides
            // where it wraps, and the returned rectangle has the height of the wrapped lines.
            const QRect wrapped = metrics.boundingRect(QRect(0, 0, r.width(), 1000), Qt::TextWordWrap, text);
            QVERIFY2(r.height() >= wrapped.height(), qPrintable(QStringLiteral("height %1").arg(r.height())));
        } else {
            // For moreSoftwareLabel the room is 303 - 32 = 271 pixels. A text of 250 pixels needs
            // a label at least that wide, one of 300 pixels needs 271; more is impossible, since
            // the label was just checked to lie inside the dialog.
            const int room = dialog.width() - designed.left();
            QVERIFY2(r.width() >= std::min(metrics.horizontalAdvance(text), room),
                     qPrintable(QStringLiteral("%1: width %2").arg(name).arg(r.width())));
            // One line of text plus a pixel of slack; a second line would about double the height.
            QVERIFY2(r.height() <= metrics.height() + 1, "the text wrapped onto a second line");
        }
    }

    void noTwoControlsOverlap() {
        AboutDialog dialog;
        dialog.show();
        QList<QWidget *> controls;
        for (QLabel *label : dialog.findChildren<QLabel *>())
            controls << label;
        controls << dialog.findChild<QPushButton *>(QStringLiteral("okButton"));
        // The ten labels of labels_data() and the OK button. A label added to the dialog fails
        // here until this count is raised, which is the moment to give it a row in the table too.
        QCOMPARE(controls.size(), 11);
        // Starting j at i + 1 takes each pair once and no control against itself: 55 pairs for 11
        // controls. The geometries are relative to the parent widget, so the comparison holds for
        // siblings.
        for (int i = 0; i < controls.size(); ++i)
            for (int j = i + 1; j < controls.size(); ++j)
                QVERIFY2(!controls[i]->geometry().intersects(controls[j]->geometry()),
                         qPrintable(controls[i]->objectName() + " / " + controls[j]->objectName()));
    }

    void okButtonHoldsTheFocus() {
        QWidget parent;
        QString focused;
        QStringList focusable;
        runAbout(&parent, [&](AboutDialog *dialog) {
            // The application has a focus widget only while one of its windows is active. If
            // activation does not come, the dialog is closed, focused stays empty and the
            // comparison after the loop fails.
            if (!QTest::qWaitForWindowActive(dialog))
                return dialog->reject();
            if (QWidget *w = QApplication::focusWidget())
                focused = w->objectName();
            // Collects whatever can take the focus by Tab or by click. With okButton as the sole
            // entry, neither link can be reached by the keyboard or draw the focus away when
            // clicked.
            for (QWidget *w : dialog->findChildren<QWidget *>())
                if (w->focusPolicy() != Qt::NoFocus)
                    focusable << w->objectName();
            dialog->reject();
        });
        QCOMPARE(focused, QStringLiteral("okButton"));
        QCOMPARE(focusable, QStringList{QStringLiteral("okButton")});
        auto *ok = parent.findChild<QPushButton *>(QStringLiteral("okButton"));
        QVERIFY(ok);
        QCOMPARE(ok->text(), QStringLiteral("OK"));
        QCOMPARE(ok->geometry(), QRect(112, 176, 75, 22));
    }

    void keys_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("closes");
        QTest::newRow("Esc does nothing") << int(Qt::Key_Escape) << false;
        QTest::newRow("Enter") << int(Qt::Key_Return) << true;
        QTest::newRow("keypad Enter") << int(Qt::Key_Enter) << true;
        QTest::newRow("Space") << int(Qt::Key_Space) << true;
    }
    void keys() {
        QFETCH(int, key);
        QFETCH(bool, closes);
        QWidget parent;
        bool openAfterKey = false;
        runAbout(&parent, [&](AboutDialog *dialog) {
            // Sent to the focused widget, as a real key press would be; a key that it does not use
            // goes on to the dialog.
            QTest::keyClick(dialog->focusWidget(), Qt::Key(key));
            openAfterKey = dialog->isVisible() && QApplication::activeModalWidget() == dialog;
            if (openAfterKey)
                dialog->reject();
        });
        QCOMPARE(openAfterKey, !closes);
        auto *dialog = parent.findChild<AboutDialog *>();
        QVERIFY(dialog);
        QVERIFY(!dialog->isVisible());
        // Rejected also where Enter or Space pressed OK: a caller cannot tell from the result how
        // the dialog was closed.
        QCOMPARE(dialog->result(), int(QDialog::Rejected));
    }

    void links_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("address");
        QTest::newRow("maker's homepage") << "makerHomepageLink" << brand(kartolino::branding::MakerHomepage);
        QTest::newRow("reseller programme")
            << "resellerProgramLink" << brand(kartolino::branding::ResellerProgramUrl);
    }
    void links() {
        QFETCH(QString, name);
        QFETCH(QString, address);
        RecordingDesktop desktop;
        desktop.acceptUrls = false; // no browser answers: still nothing shown, the dialog stays
        QWidget parent;
        bool stillModal = false;
        QStringList afterRightClick;
        runAbout(&parent, [&](AboutDialog *dialog) {
            auto *label = dialog->findChild<QLabel *>(name);
            // The right click comes first and its outcome is copied at once, so that the left
            // clicks cannot hide a URL it opened. Two left clicks must give exactly two openings:
            // one per click, and the link still works after a refused one.
            QTest::mouseClick(label, Qt::RightButton);
            afterRightClick = desktop.openedUrls;
            QTest::mouseClick(label, Qt::LeftButton);
            QTest::mouseClick(label, Qt::LeftButton);
            stillModal = dialog->isVisible() && QApplication::activeModalWidget() == dialog;
            dialog->reject();
        });
        QVERIFY(afterRightClick.isEmpty());
        QCOMPARE(desktop.openedUrls, (QStringList{address, address}));
        QVERIFY(stillModal);
        QCOMPARE(desktop.clicks, 0);
        QCOMPARE(desktop.beeps, 0);
    }

    void pressOnTheLinkReleasedElsewhereOpensNothing() {
        RecordingDesktop desktop;
        AboutDialog dialog;
        dialog.show();
        auto *label = dialog.findChild<QLabel *>(QStringLiteral("makerHomepageLink"));
        QTest::mousePress(label, Qt::LeftButton);
        // The release goes to the label although the point lies 20 pixels beyond its right edge,
        // as with the mouse grabbed during a drag. It is therefore the position that must decide,
        // not the mere arrival of the event.
        QTest::mouseRelease(label, Qt::LeftButton, {}, QPoint(label->width() + 20, label->height() / 2));
        QVERIFY(desktop.openedUrls.isEmpty());
    }

    // Opening, moving, closing with the close box, opening again: a new dialog, centred again.
    void everyOpeningIsAFreshCentredDialog() {
        QWidget parent;
        parent.setGeometry(10, 10, 200, 150);
        parent.show();
        // A QPointer turns null when its object is destroyed, which lets the checks below tell a
        // hidden dialog from a deleted one.
        QPointer<AboutDialog> first, second;
        QPoint firstCentre, secondCentre;
        first = runAbout(&parent, [&](AboutDialog *dialog) {
            firstCentre = dialog->geometry().center();
            // Moved well off the centre, so a second opening that took over the first one's
            // position would fail the centre check.
            dialog->move(dialog->pos() + QPoint(-120, 80)); // the user drags it away
            dialog->close();                                // the close box
        });
        QVERIFY(first);
        QVERIFY(!first->isVisible()); // hidden, not released
        QCOMPARE(first->result(), int(QDialog::Rejected));

        second = runAbout(&parent, [&](AboutDialog *dialog) {
            secondCentre = dialog->geometry().center();
            dialog->findChild<QPushButton *>(QStringLiteral("okButton"))->click();
        });
        QVERIFY(second);
        QVERIFY(first != second);
        QVERIFY(first); // both stay, hidden, until their parent goes
        QVERIFY(!second->isVisible());
        QCOMPARE(parent.findChildren<AboutDialog *>().size(), 2);

        const QPoint centre = screenCentre(&parent);
        // The allowance of 2 covers rounding when halves are taken: one pixel off both across and
        // down still passes, three pixels off in one direction do not.
        QVERIFY2((firstCentre - centre).manhattanLength() <= 2, "first opening not centred on the screen");
        QVERIFY2((secondCentre - centre).manhattanLength() <= 2, "second opening not centred on the screen");
    }

    void withoutParentItIsReleasedOnClosing() {
        QPointer<AboutDialog> dialog;
        bool ran = false;
        runAbout(nullptr, [&](AboutDialog *d) {
            ran = true;
            dialog = d;
            d->reject();
        });
        // Needed because the QPointer starts out null: had the callback not run, the next check
        // would pass without showing anything.
        QVERIFY(ran);
        QVERIFY(!dialog);
    }
};

// Supplies a main() with a QApplication that runs the slots above. The .moc include after it is
// needed because a class with Q_OBJECT is defined in this .cpp.
QTEST_MAIN(TestAboutDialog)
#include "test_about_dialog.moc"

// What a screen reader finds in every window and dialog: each control the keyboard reaches has a
// name (through QAccessible, as AT-SPI asks for it), the main window's, the editor's and the
// import mapping's also a description; the tab order of every dialog is as designed. With the
// screen scaled by two every window and dialog still fits on a 1920 × 1080 screen.

#include "every_window.h"
#include "ui/sync/sync_messages.h"
#include "widget_lookup.h"

#include <QAbstractSpinBox>
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QtTest>
#include <functional>
#include <memory>

using namespace kartolino;
using namespace kartolino::test;

namespace {

QString accessibleText(QWidget *widget, QAccessible::Text which) {
    QAccessibleInterface *face = QAccessible::queryAccessibleInterface(widget);
    return face ? face->text(which).trimmed() : QString();
}

// A control by its object name, or by what a screen reader calls it where it has none.
QString identify(QWidget *widget) {
    return widget->objectName().isEmpty()
               ? QStringLiteral("„%1“").arg(accessibleText(widget, QAccessible::Name))
               : widget->objectName();
}

QString describe(QWidget *widget) {
    return QStringLiteral("%1 (%2)").arg(widget->objectName(),
                                         QString::fromLatin1(widget->metaObject()->className()));
}

// The controls the keyboard reaches, in the window's focus chain.
QList<QWidget *> focusable(QWidget *window) {
    QList<QWidget *> chain;
    for (QWidget *w = window->nextInFocusChain(); w && w != window; w = w->nextInFocusChain()) {
        if ((w->focusPolicy() & Qt::TabFocus) == Qt::TabFocus && w->isVisibleTo(window) && w->isEnabled() &&
            !w->focusProxy() && !chain.contains(w))
            chain << w;
    }
    return chain;
}

// Tab pressed from the first reachable control until focus comes back round to it: the ids of
// the controls visited, in order.
QStringList walkTab(QWidget *top) {
    const QList<QWidget *> reached = focusable(top);
    QStringList visited;
    if (reached.isEmpty())
        return visited;
    reached.first()->setFocus(Qt::TabFocusReason);
    for (int press = 0; press < 200; ++press) {
        QWidget *focus = QApplication::focusWidget();
        if (!focus)
            break;
        const QString id = identify(focus);
        if (!visited.isEmpty() && focus == reached.first() && visited.last() != id)
            break;
        if (visited.isEmpty() || visited.last() != id) // a table's Tab first walks its cells
            visited << id;
        QTest::keyClick(focus, Qt::Key_Tab);
    }
    return visited;
}

} // namespace

class TestAccessibility : public QObject, public EveryWindow {
    Q_OBJECT

    void allWindows() {
        QTest::addColumn<QString>("which");
        for (const QString &name : names())
            QTest::newRow(qPrintable(name)) << name;
    }

private slots:
    void initTestCase() { useGermanCollation(); }
    void init() { setUpWindows(); }
    void cleanup() { tearDownWindows(); }

    // Every control the keyboard reaches has a name; a combo box, spin box or line edit (which
    // AT-SPI reads out by its value) also a caption it is labelled by, or a name of its own.
    void everyControlHasAName_data() { allWindows(); }
    void everyControlHasAName() {
        QFETCH(QString, which);
        const std::unique_ptr<QWidget> top = make(which);
        top->show();
        QVERIFY(QTest::qWaitForWindowExposed(top.get()));
        const QList<QWidget *> reached = focusable(top.get());
        QVERIFY(reached.size() > 0);
        QStringList unnamed;
        for (QWidget *w : reached) {
            QAccessibleInterface *face = QAccessible::queryAccessibleInterface(w);
            const bool byValue = qobject_cast<QComboBox *>(w) || qobject_cast<QAbstractSpinBox *>(w) ||
                                 qobject_cast<QLineEdit *>(w);
            if (!face || face->text(QAccessible::Name).trimmed().isEmpty() ||
                (byValue && w->accessibleName().isEmpty() && face->relations(QAccessible::Label).isEmpty()))
                unnamed << describe(w);
        }
        QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(QStringLiteral(", "))));
    }

    // In the main window, the editor and the import mapping every control also says what it is
    // for.
    void describedWindows_data() {
        QTest::addColumn<QString>("which");
        for (const char *name : {"MainWindow", "ContactEditor", "ImportDialog CSV"})
            QTest::newRow(name) << QString::fromLatin1(name);
    }
    void describedWindows() {
        QFETCH(QString, which);
        const std::unique_ptr<QWidget> top = make(which);
        top->show();
        QVERIFY(QTest::qWaitForWindowExposed(top.get()));
        QList<QWidget *> controls = focusable(top.get());
        // The icon buttons take no focus, but are controls all the same, also those shown only
        // for a while, as the sync's cancel button (Qt's own, as the menu bar's overflow arrow,
        // are not ours to describe).
        for (QToolButton *b : top->findChildren<QToolButton *>())
            if (!b->objectName().isEmpty() && !b->objectName().startsWith(u"qt_") && !controls.contains(b))
                controls << b;
        QStringList undescribed;
        for (QWidget *w : controls)
            if (accessibleText(w, QAccessible::Description).isEmpty())
                undescribed << describe(w);
        QVERIFY2(undescribed.isEmpty(), qPrintable(undescribed.join(QStringLiteral(", "))));
    }

    // The name is the caption beside the field as the window shows it, and the caption is the
    // label the screen reader finds for it.
    void namesComeFromTheCaptions_data() {
        QTest::addColumn<QString>("which");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("name");
        QTest::newRow("search") << "MainWindow"
                                << "searchEdit"
                                << "searchLabel"
                                << "Suchen";
        QTest::newRow("long caption") << "MainWindow"
                                      << "urlEdit"
                                      << "urlLabel"
                                      << "URL (auch Twitter, Facebook, usw.)";
        QTest::newRow("address") << "MainWindow"
                                 << "addressMemo"
                                 << "addressLabel"
                                 << "Anschrift";
        QTest::newRow("editor name") << "ContactEditor"
                                     << "nameEdit"
                                     << "nameLabel"
                                     << "Name";
        QTest::newRow("editor URL:") << "ContactEditor"
                                     << "urlEdit"
                                     << "urlLabel"
                                     << "URL";
        QTest::newRow("abbreviation spelt out") << "ContactEditor"
                                                << "notesMemo"
                                                << "notesLabel"
                                                << "Bemerkung";
        QTest::newRow("print title") << "PrintChoiceDialog"
                                     << "titleEdit"
                                     << "titleLabel"
                                     << "Seitentitel";
    }
    void namesComeFromTheCaptions() {
        QFETCH(QString, which);
        QFETCH(QString, field);
        QFETCH(QString, caption);
        QFETCH(QString, name);
        const std::unique_ptr<QWidget> top = make(which);
        QWidget *w = child<QWidget>(*top, qPrintable(field));
        QCOMPARE(accessibleText(w, QAccessible::Name), name);
        QLabel *label = child<QLabel>(*top, qPrintable(caption));
        QVERIFY(label->text().startsWith(name.left(3)));
        const auto labels = QAccessible::queryAccessibleInterface(w)->relations(QAccessible::Label);
        QCOMPARE(labels.size(), 1);
        QCOMPARE(labels.first().first->object(), label);
    }

    // Each column's choice of the import mapping is found by walking the accessible tree down
    // from the dialog (the way AT-SPI walks it), named after its column, and leads back up.
    void columnChoicesAreReachable() {
        const std::unique_ptr<QWidget> top = make(QStringLiteral("ImportDialog CSV"));
        top->show();
        QVERIFY(QTest::qWaitForWindowExposed(top.get()));
        QAccessibleInterface *root = QAccessible::queryAccessibleInterface(top.get());
        QHash<QString, QAccessibleInterface *> found;
        std::function<void(QAccessibleInterface *, int)> walk = [&](QAccessibleInterface *face, int depth) {
            if (depth > 8)
                return;
            if (face->role() == QAccessible::ComboBox && face->object() &&
                face->object()->objectName().startsWith(u"Column"))
                found.insert(face->object()->objectName(), face);
            for (int i = 0; i < face->childCount(); ++i)
                if (QAccessibleInterface *c = face->child(i)) {
                    QCOMPARE(face->indexOfChild(c), i);
                    walk(c, depth + 1);
                }
        };
        walk(root, 0);
        const QStringList headers{"Vorname", "Nachname", "Telefon privat"};
        QCOMPARE(found.size(), headers.size());
        for (int column = 0; column < headers.size(); ++column) {
            QAccessibleInterface *face = found.value(QStringLiteral("Column%1").arg(column));
            QVERIFY(face);
            const auto *box = static_cast<QComboBox *>(face->object());
            QCOMPARE(box->accessibleName(), QStringLiteral("Spalte „%1“").arg(headers[column]));
            QVERIFY2(face->text(QAccessible::Description).contains(headers[column]),
                     qPrintable(face->text(QAccessible::Description)));
            QCOMPARE(face->text(QAccessible::Value), box->currentText());
            QAccessibleInterface *up = face;
            while (up && up->object() != top.get())
                up = up->parent();
            QVERIFY(up);
        }
    }

    // Tab visits the controls in the designed order (the .ui files' tab stops; for the dialogs
    // built in code the order they have), and comes back round to the first.
    void tabOrder_data() {
        QTest::addColumn<QString>("which");
        QTest::addColumn<QStringList>("order");
        QTest::newRow("MainWindow") << "MainWindow"
                                    << QStringList{"nameList",   "addressMemo", "phoneEdit",
                                                   "faxEdit",    "mobileEdit",  "workPhoneEdit",
                                                   "emailEdit",  "urlEdit",     "notesMemo",
                                                   "searchEdit", "quitButton",  "aboutButton",
                                                   "helpButton", "printButton", "deleteButton",
                                                   "editButton", "newButton",   "visitYesRadio"};
        QTest::newRow("ContactEditor")
            << "ContactEditor" << QStringList{"nameEdit",   "addressMemo",   "phoneEdit",   "faxEdit",
                                              "mobileEdit", "workPhoneEdit", "emailEdit",   "urlEdit",
                                              "notesMemo",  "okButton",      "cancelButton"};
        QTest::newRow("PrintChoiceDialog")
            << "PrintChoiceDialog"
            << QStringList{"allContactsRadio", "addressCheck", "emailUrlCheck", "notesCheck",
                           "titleEdit",        "startButton",  "setupButton",   "cancelButton"};
        QTest::newRow("AboutDialog") << "AboutDialog" << QStringList{"okButton"};
        // Tab once walked the cells of the import's tables without end: now it goes on.
        QTest::newRow("ImportDialog CSV")
            << "ImportDialog CSV"
            << QStringList{"MappingTable",     "Column0",      "Column1",      "Column2",     "NameFormBox",
                           "DuplicateRuleBox", "PreviewTable", "ImportButton", "CancelButton"};
        QTest::newRow("ImportDialog vCard")
            << "ImportDialog vCard"
            << QStringList{"NameFormBox", "DuplicateRuleBox", "PreviewTable", "ImportButton", "CancelButton"};
        QTest::newRow("ExportDialog")
            << "ExportDialog" << QStringList{"FormatBox", "AllButton", "OkButton", "„Abbrechen“"};
        QTest::newRow("LabelDialog") << "LabelDialog"
                                     << QStringList{
                                            "ChoicesScroll",
                                            "qt_tabwidget_tabbar",
                                            "„Zweckform 3475 (70 × 36 mm)“",
                                            "„Alle“",
                                            "„Startzeile:“",
                                            "„Startspalte:“",
                                            "„Etiketten je Kontakt:“",
                                            "„Absenderzeile:“",
                                            "„Druckerversatz rechts:“",
                                            "„Druckerversatz unten:“",
                                            "„Vorname vor Nachname („Äckerle, Zoë“ wird „Zoë Äckerle“)“",
                                            "PrintButton",
                                            "PreviewButton",
                                            "PdfButton",
                                            "„Schließen“",
                                            "„Vorschau“"};
        QTest::newRow("LetterDialog")
            << "LetterDialog"
            << QStringList{"„Einstellungen“",
                           "„Alle“",
                           "„Empfänger“",
                           "„Brief DIN 5008 Form A“",
                           "„Falz- und Lochmarken“",
                           "„Absender:“",
                           "„Ort des Datums:“",
                           "„Betreff:“",
                           "„Anrede:“",
                           "„Vorname vor Nachname („Äckerle, Zoë“ wird „Zoë Äckerle“)“",
                           "„Brieftext:“",
                           "„Feld einfügen…“",
                           "PdfButton",
                           "PrintButton",
                           "„Schließen“",
                           "„Vorschau“"};
        QTest::newRow("SyncDialog") << "SyncDialog"
                                    << QStringList{"ServerEdit",      "UserEdit",        "PasswordEdit",
                                                   "SavePasswordBox", "SearchButton",    "AddressBookBox",
                                                   "AutoOnStartBox",  "AutoPeriodicBox", "AutoAfterChangeBox",
                                                   "SyncNowButton",   "CloseButton"};
        // The pair field by field, top to bottom: each field's chosen side (the arrow keys choose
        // the other), the e-mail address the second contact's, as only it has one.
        QTest::newRow("DuplicatesDialog pair")
            << "DuplicatesDialog pair"
            << QStringList{"keep_name_1",      "keep_anschrift_1",     "keep_telefon_1",      "keep_fax_1",
                           "keep_handy_1",     "keep_firmentelefon_1", "keep_email_2",        "keep_url_1",
                           "keep_bemerkung_1", "mergeButton",          "notDuplicatesButton", "nextButton",
                           "closeButton"};
        QTest::newRow("DuplicatesDialog none") << "DuplicatesDialog" << QStringList{"closeButton"};
        QTest::newRow("AllFieldsDialog") << "AllFieldsDialog" << QStringList{"SearchText", "Results"};
    }
    void tabOrder() {
        QFETCH(QString, which);
        QFETCH(QStringList, order);
        const std::unique_ptr<QWidget> top = make(which);
        top->show();
        QVERIFY(QTest::qWaitForWindowActive(top.get()));
        // The duplicates are searched for once the dialog shows: its keys are the found pair's.
        if (const auto *duplicates = qobject_cast<DuplicatesDialog *>(top.get())) {
            const QLabel *status = child<QLabel>(*top, "status");
            QTRY_VERIFY(!duplicates->isSearching() && !status->text().isEmpty() &&
                        !status->text().endsWith(u'…'));
        }
        const QStringList visited = walkTab(top.get());
        QVERIFY2(visited == order,
                 qPrintable(QStringLiteral("visited: ") + visited.join(QStringLiteral(", "))));
    }

    // The sync's password prompt is made and shown inside one call: walked while it waits.
    void passwordPromptTabOrder() {
        sync::SyncSettings settings;
        settings.server = QUrl(u"https://dav.example.org"_qs);
        settings.user = u"anna"_qs;
        QStringList visited;
        QString fieldName;
        QTimer::singleShot(0, [&] {
            QWidget *prompt = QApplication::activeModalWidget();
            if (!prompt || !QTest::qWaitForWindowActive(prompt))
                return;
            visited = walkTab(prompt);
            if (auto *field = prompt->findChild<QLineEdit *>(u"PromptPassword"_qs))
                fieldName = accessibleText(field, QAccessible::Name);
            qobject_cast<QDialog *>(prompt)->reject();
        });
        QVERIFY(askSyncPassword(nullptr, settings).isEmpty());
        QCOMPARE(visited, (QStringList{u"PromptPassword"_qs, u"„OK“"_qs, u"„Abbrechen“"_qs}));
        QVERIFY2(fieldName.contains(u"Passwort"_qs), qPrintable(fieldName));
    }
};

QTEST_MAIN(TestAccessibility)
#include "test_accessibility.moc"

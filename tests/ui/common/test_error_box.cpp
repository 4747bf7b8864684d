// What the user reads when a handler is stopped by an error, whatever kind of error it was.

#include "core/name_index.h"
#include "store/record_store.h"
#include "ui/common/error_box.h"

#include "message_box_answerer.h"

#include <QtTest>
#include <functional>
#include <new>
#include <stdexcept>

using namespace kartolino;
using namespace kartolino::test;

// Runs handlers inside runGuarded and checks what the user is told. Each table row carries a
// handler that throws one kind of error, and registering the function type here lets it travel in
// a table column. MessageBoxAnswerer is set up before the call and records the boxes; a stopped
// handler must give false and one critical box, a completed one true and no box.
Q_DECLARE_METATYPE(std::function<void()>)

class TestErrorBox : public QObject {
    Q_OBJECT

private slots:
    void handlerErrors_data() {
        QTest::addColumn<std::function<void()>>("body");
        QTest::addColumn<QString>("shown");
        QTest::newRow("file error") << std::function<void()>([] { throw StoreError(ErrFileNotFound); })
                                    << "Datei nicht gefunden.";
        QTest::newRow("list index, no stop after a bracket")
            << std::function<void()>([] { throw ListIndexError(5); })
            << "Listenindex überschreitet das Maximum (5)";
        // The library's own text ("std::bad_alloc") would be English and say nothing to the user.
        QTest::newRow("memory exhausted")
            << std::function<void()>([] { throw std::bad_alloc(); }) << "Zu wenig Arbeitsspeicher.";
        // The error's own text is shown with a full stop added, "Fehler" becoming "Fehler."; the
        // list index text above ends in a bracket and gets none.
        QTest::newRow("anything else")
            << std::function<void()>([] { throw std::runtime_error("Fehler"); }) << "Fehler.";
    }
    void handlerErrors() {
        QFETCH(std::function<void()>, body);
        QFETCH(QString, shown);
        MessageBoxAnswerer boxes;
        QVERIFY(!runGuarded(body));
        QCOMPARE(boxes.shown.size(), 1);
        QCOMPARE(boxes.shown.first().text, shown);
        QCOMPARE(boxes.shown.first().title, QStringLiteral("Kartolino"));
        QCOMPARE(boxes.shown.first().icon, QMessageBox::Critical);
    }

    void completedHandlerShowsNothing() {
        MessageBoxAnswerer boxes;
        bool ran = false;
        QVERIFY(runGuarded([&] { ran = true; }));
        QVERIFY(ran);
        QVERIFY(boxes.shown.isEmpty());
    }
};

QTEST_MAIN(TestErrorBox)
#include "test_error_box.moc"

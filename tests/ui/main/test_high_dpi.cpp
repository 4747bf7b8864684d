// A screen scaled by two: on a 1920 × 1080 screen every window and dialog still fits, frame
// included, in the screen's room left by panels (960 × 540 device-independent pixels).

#include "every_window.h"
#include "widget_lookup.h"

#include <QApplication>
#include <QMenuBar>
#include <QScreen>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QtTest>

using namespace kartolino;
using namespace kartolino::test;

class TestHighDpi : public QObject, public EveryWindow {
    Q_OBJECT

private slots:
    void initTestCase() {
        useGermanCollation();
        QScreen *screen = QGuiApplication::primaryScreen();
        QCOMPARE(screen->devicePixelRatio(), 2.0);
        QCOMPARE(screen->geometry().size(), QSize(960, 540));
    }
    void init() { setUpWindows(); }
    void cleanup() { tearDownWindows(); }

    void everyWindowFits_data() {
        QTest::addColumn<QString>("which");
        for (const QString &name : names())
            QTest::newRow(qPrintable(name)) << name;
    }
    void everyWindowFits() {
        QFETCH(QString, which);
        const std::unique_ptr<QWidget> top = make(which);
        top->show();
        QVERIFY(QTest::qWaitForWindowExposed(top.get()));
        const QRect room = top->screen()->availableGeometry();
        const QSize frame = top->frameGeometry().size();
        QVERIFY2(frame.width() <= room.width() && frame.height() <= room.height(),
                 qPrintable(QStringLiteral("%1 × %2 in %3 × %4")
                                .arg(frame.width())
                                .arg(frame.height())
                                .arg(room.width())
                                .arg(room.height())));
        // Placed on it, too.
        QVERIFY2(
            room.contains(top->frameGeometry()),
            qPrintable(
                QStringLiteral("at %1, %2").arg(top->frameGeometry().x()).arg(top->frameGeometry().y())));
    }

    // The main window's designed form is not squeezed: it keeps its size and scrolls.
    void mainFormScrollsAtItsSize() {
        auto *scroll = window->findChild<QScrollArea *>(QStringLiteral("FormScroll"));
        QVERIFY(scroll);
        QCOMPARE(scroll->widget()->objectName(), QStringLiteral("centralwidget"));
        QCOMPARE(scroll->widget()->width(), 544);
        QVERIFY(scroll->widget()->height() > window->height() - window->menuBar()->height() - 19);
        QVERIFY(child<QWidget>(*scroll->widget(), "quitButton")->geometry().bottom() <
                scroll->widget()->height());
    }
};

// The screen is set before the application starts: the offscreen platform's screen of 1920 × 1080
// pixels with window frames, scaled by two.
int main(int argc, char **argv) {
    QTemporaryDir dir;
    if (!dir.isValid())
        return 2;
    const QString config = dir.filePath(QStringLiteral("screen.json"));
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly))
        return 2;
    file.write(R"({"windowFrameMargins": true, "screens": [{"name": "Bildschirm", "x": 0, "y": 0,
               "width": 1920, "height": 1080, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
    file.close();
    qputenv("QT_QPA_PLATFORM", QByteArray("offscreen:configfile=") + QFile::encodeName(config));
    qputenv("QT_SCALE_FACTOR", "2");
    QApplication app(argc, argv);
    TestHighDpi test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_high_dpi.moc"

#pragma once
// What every window test starts from: a scratch data folder, German collation, the desktop and
// the message boxes recorded instead of shown, and the main window over that folder.

#include "message_box_answerer.h"
#include "record_files.h"
#include "recording_desktop.h"
#include "ui/main/main_window.h"

#include <QLocale>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

namespace kartolino::test {

class WindowFixture {
public:
    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<RecordingDesktop> desktop;
    std::unique_ptr<MessageBoxAnswerer> boxes;

    static void useGermanCollation() { QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany)); }

    // Call from init() and cleanup().
    void setUp() {
        dir = std::make_unique<QTemporaryDir>();
        if (!dir->isValid())
            qFatal("no temporary folder");
        desktop = std::make_unique<RecordingDesktop>();
        boxes = std::make_unique<MessageBoxAnswerer>();
    }
    void tearDown() {
        boxes.reset();
        desktop.reset();
        dir.reset();
    }

    QString dataPath() const { return dir->filePath(QStringLiteral("Records.dat")); }
    QString tempPath() const { return dir->filePath(QStringLiteral("RecTemp.dat")); }
    void useRecords(const QList<Contact> &records) const {
        if (!writeRecordFile(dataPath(), records))
            qFatal("cannot write the data file");
    }
    // The main window over the folder; shown and exposed when `show`, as a user would see it.
    std::unique_ptr<MainWindow> openWindow(std::shared_ptr<RecordFileIo> io = nullptr,
                                           bool show = false) const {
        auto window = std::make_unique<MainWindow>(dir->path(), westernCodePage(), nullptr, std::move(io));
        if (show) {
            window->show();
            if (!QTest::qWaitForWindowExposed(window.get()))
                qWarning("main window not exposed");
        }
        return window;
    }
};

} // namespace kartolino::test

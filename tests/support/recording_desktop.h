#pragma once
// A desktop that records what the program hands to it; installed for the life of the object.

#include "ui/common/desktop.h"

#include <QStringList>

namespace kartolino::test {

class RecordingDesktop final : public Desktop {
public:
    RecordingDesktop() { Desktop::setInstance(this); }
    ~RecordingDesktop() override { Desktop::setInstance(nullptr); }

    bool openUrl(const QString &text) override {
        openedUrls << text;
        return acceptUrls;
    }
    void beep() override { ++beeps; }
    void playClick() override { ++clicks; }

    QStringList openedUrls;
    bool acceptUrls = true;
    int beeps = 0;
    int clicks = 0;
};

} // namespace kartolino::test

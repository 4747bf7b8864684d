#pragma once
// What the command-line tests start from: the built kartolino-cli (named by KARTOLINO_CLI), a
// scratch data folder, and an environment in German UTF-8 with no code page given.

#include <QFile>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>
#include <memory>

namespace kartolino::test {

class CliFixture {
public:
    QString program;
    std::unique_ptr<QTemporaryDir> dir; // the data folder
    QProcessEnvironment env;

    // From initTestCase(): false when KARTOLINO_CLI names no program.
    bool findProgram() {
        program = qEnvironmentVariable("KARTOLINO_CLI");
        return QFile::exists(program);
    }
    // From init(): a fresh data folder and environment; false when no scratch folder can be made.
    bool setUp() {
        dir = std::make_unique<QTemporaryDir>();
        env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("KARTOLINO_CODEPAGE"));
        env.insert(QStringLiteral("LC_ALL"), QStringLiteral("de_DE.UTF-8"));
        return dir->isValid();
    }
    // No display at all: a command that draws must choose the offscreen platform itself.
    void withoutDisplay() {
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    }
    QString dataPath() const { return dir->filePath(QStringLiteral("Records.dat")); }
};

// For the commands that write a PDF: a folder of its own for it, and no display.
class CliPdfFixture : public CliFixture {
public:
    std::unique_ptr<QTemporaryDir> out; // where the PDFs go

    bool setUp() {
        if (!CliFixture::setUp())
            return false;
        withoutDisplay();
        out = std::make_unique<QTemporaryDir>();
        return out->isValid();
    }
    QString pdfPath() const { return out->filePath(QStringLiteral("out.pdf")); }
};

} // namespace kartolino::test

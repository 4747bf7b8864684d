#pragma once
// A PDF's text as poppler's pdftotext reads it: what a user searching or copying the PDF gets.

#include <QList>
#include <QProcess>
#include <QRectF>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

namespace kartolino::test {

// A poppler tool's path; the test cannot go on without it.
inline QString popplerTool(const char *name) {
    const QString path = QStandardPaths::findExecutable(QString::fromLatin1(name));
    if (path.isEmpty())
        qFatal("%s is missing (poppler-utils)", name);
    return path;
}

// pdftotext's output for the file with the given options; `ok` false when it failed.
inline QString pdftotext(const QString &path, const QStringList &options, bool *ok = nullptr) {
    QProcess process;
    process.start(popplerTool("pdftotext"), options + QStringList{path, QStringLiteral("-")});
    const bool done = process.waitForFinished(60000) && process.exitCode() == 0;
    if (ok)
        *ok = done;
    return done ? QString::fromUtf8(process.readAllStandardOutput()) : QString();
}

// The PDF's text in reading order, pages ended by form feeds; the test cannot go on without it.
inline QString pdfPlainText(const QString &path) {
    bool ok = false;
    const QString text = pdftotext(path, {}, &ok);
    if (!ok)
        qFatal("pdftotext could not read %s", qPrintable(path));
    return text;
}

// The text of the PDF as laid out on the pages, one string per page.
inline QStringList pdfPages(const QString &path) {
    bool ok = false;
    const QString text = pdftotext(path, {QStringLiteral("-layout")}, &ok);
    if (!ok)
        qFatal("pdftotext could not read %s", qPrintable(path));
    QStringList pages = text.split(u'\f');
    // pdftotext ends every page with a form feed.
    if (!pages.isEmpty() && pages.last().trimmed().isEmpty())
        pages.removeLast();
    return pages;
}

struct PdfWord {
    int page = 0; // from 0
    QString text;
    QRectF mm; // its box, in millimetres from the page's top-left corner
};

// Every word of the PDF with its box, as pdftotext -bbox reads it.
inline QList<PdfWord> pdfWords(const QString &path) {
    bool ok = false;
    const QString html = pdftotext(path, {QStringLiteral("-bbox")}, &ok);
    if (!ok)
        qFatal("pdftotext could not read %s", qPrintable(path));
    static const QRegularExpression item(QStringLiteral(
        R"re(<page |<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>)re"));
    constexpr double mmPerPoint = 25.4 / 72;
    QList<PdfWord> words;
    int page = -1;
    for (const QRegularExpressionMatch &m : item.globalMatch(html)) {
        if (m.captured(1).isNull()) {
            ++page;
            continue;
        }
        words << PdfWord{
            page, m.captured(5),
            QRectF(QPointF(m.captured(1).toDouble() * mmPerPoint, m.captured(2).toDouble() * mmPerPoint),
                   QPointF(m.captured(3).toDouble() * mmPerPoint, m.captured(4).toDouble() * mmPerPoint))};
    }
    return words;
}

} // namespace kartolino::test

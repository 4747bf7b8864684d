// The production desktop's URL hand-off: what reaches the desktop's URL handler for the texts that
// the program hands over (links, "mailto:" + an e-mail field, a web field, a path).

#include "ui/common/desktop.h"

#include <QDesktopServices>
#include <QList>
#include <QObject>
#include <QUrl>
#include <QtTest>

using kartolino::Desktop;

// Gives texts to Desktop::openUrl and checks the URL that comes out, without starting a browser or
// mail program. init() registers the catcher as Qt's handler for the schemes in use, so
// QDesktopServices calls its open slot instead of the system, and the tests read the collected
// list after the call. cleanup() takes the handlers off again. The last test swaps the
// process-wide Desktop instance and puts the system one back before its replacement goes out of
// scope.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    // Found by its name at run time, so it must stay a slot called "open" that takes one QUrl; a
    // renamed slot would still compile but receive nothing.
    void open(const QUrl &url) { urls << url; }
};

class TestDesktop : public QObject {
    Q_OBJECT
    UrlCatcher catcher;
    // init() and cleanup() both go by this list. A new table row with another scheme needs that
    // scheme added here first.
    const QStringList schemes{QStringLiteral("mailto"), QStringLiteral("http"), QStringLiteral("https"),
                              QStringLiteral("file")};

private slots:
    void init() {
        // Handlers for every scheme the cases use, so that no test reaches a real browser.
        for (const QString &scheme : schemes)
            QDesktopServices::setUrlHandler(scheme, &catcher, "open");
        // The catcher is a member and outlives the single test, so URLs of an earlier row would
        // spoil the count of one.
        catcher.urls.clear();
    }
    void cleanup() {
        for (const QString &scheme : schemes)
            QDesktopServices::unsetUrlHandler(scheme);
    }

    void handsOverOneUrl_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("scheme");
        QTest::addColumn<QString>("expected"); // the URL as the handler receives it, encoded

        QTest::newRow("mail") << "mailto:anna.beispiel@example.org"
                              << "mailto"
                              << "mailto:anna.beispiel@example.org";
        QTest::newRow("mail with subject") << "mailto:a@example.org?subject=Hallo Welt"
                                           << "mailto"
                                           << "mailto:a@example.org?subject=Hallo%20Welt";
        // A field of blanks is not empty: its blanks go over, not trimmed away.
        QTest::newRow("mail of blanks") << "mailto:   "
                                        << "mailto"
                                        << "mailto:%20%20%20";
        QTest::newRow("web") << "https://www.example.org/a b/?x=1&y=2#oben"
                             << "https"
                             << "https://www.example.org/a%20b/?x=1&y=2#oben";
        QTest::newRow("bare www") << "www.example.org"
                                  << "http"
                                  << "http://www.example.org";
        QTest::newRow("editor's default beginning") << "http://www."
                                                    << "http"
                                                    << "http://www.";
        // Shell metacharacters are data in one URL, never a command line.
        QTest::newRow("shell characters") << "https://example.org/;rm -rf ~;`id`$(id)|x&y"
                                          << "https"
                                          << "https://example.org/;rm%20-rf%20~;%60id%60$(id)%7Cx&y";
        QTest::newRow("path") << "/tmp/Kartolino Test/Adressen.txt"
                              << "file"
                              << "file:///tmp/Kartolino%20Test/Adressen.txt";
        QTest::newRow("umlauts") << "https://www.example.org/Bücher"
                                 << "https"
                                 << "https://www.example.org/B%C3%BCcher";
    }
    void handsOverOneUrl() {
        QFETCH(QString, text);
        QFETCH(QString, scheme);
        QFETCH(QString, expected);
        QVERIFY(Desktop::instance().openUrl(text));
        // Qt calls the handler directly, so the URL is already there when openUrl returns; no
        // waiting is needed.
        QCOMPARE(catcher.urls.size(), 1);
        QCOMPARE(catcher.urls.first().scheme(), scheme);
        // The encoded form is pure ASCII, so fromLatin1 loses nothing, and it shows each escape: a
        // blank as %20, ü as its two UTF-8 bytes %C3%BC.
        QCOMPARE(QString::fromLatin1(catcher.urls.first().toEncoded()), expected);
    }

    void emptyTextIsRefused() {
        QVERIFY(!Desktop::instance().openUrl(QString()));
        QVERIFY(catcher.urls.isEmpty());
    }

    void recorderReplacesAndRestoresTheSystemDesktop() {
        struct Counting final : Desktop {
            int urls = 0;
            bool openUrl(const QString &) override { return ++urls, false; }
            void beep() override {}
            void playClick() override {}
        } counting;
        Desktop &system = Desktop::instance();
        Desktop::setInstance(&counting);
        QCOMPARE(&Desktop::instance(), static_cast<Desktop *>(&counting));
        QVERIFY(!Desktop::instance().openUrl(QStringLiteral("https://example.org/")));
        QCOMPARE(counting.urls, 1);
        // Nothing caught means the replacement answered alone and the call did not run on into the
        // system desktop.
        QVERIFY(catcher.urls.isEmpty());
        Desktop::setInstance(nullptr);
        QCOMPARE(&Desktop::instance(), &system);
    }
};

QTEST_MAIN(TestDesktop)
#include "test_desktop.moc"

// The password's place in the key ring: one key per server and user, however the address is
// written, and a desktop without a key ring told apart from a refused one.

#include "sync/secret_store.h"

#include <QtTest>

using namespace kartolino::sync;

class TestSecretStore : public QObject {
    Q_OBJECT

private slots:
    void oneKeyPerServerAndUser_data() {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("userA");
        QTest::addColumn<QString>("b");
        QTest::addColumn<QString>("userB");
        QTest::addColumn<bool>("same");
        QTest::newRow("Schrägstrich am Ende") << "https://dav.example.org/"
                                              << "anna"
                                              << "https://dav.example.org"
                                              << "anna" << true;
        QTest::newRow("Zugangsdaten in der Adresse") << "https://anna:alt@dav.example.org/dav/"
                                                     << "anna"
                                                     << "https://dav.example.org/dav"
                                                     << "anna" << true;
        QTest::newRow("anderer Benutzer") << "https://dav.example.org"
                                          << "anna"
                                          << "https://dav.example.org"
                                          << "bert" << false;
        QTest::newRow("anderer Port") << "https://dav.example.org:8443"
                                      << "anna"
                                      << "https://dav.example.org"
                                      << "anna" << false;
        QTest::newRow("anderer Pfad") << "https://dav.example.org/a"
                                      << "anna"
                                      << "https://dav.example.org/b"
                                      << "anna" << false;
        QTest::newRow("http statt https") << "http://dav.example.org"
                                          << "anna"
                                          << "https://dav.example.org"
                                          << "anna" << false;
        // A user name that ends like a path must not make two accounts one key.
        QTest::newRow("Trenner im Namen") << "https://dav.example.org/a b"
                                          << "c"
                                          << "https://dav.example.org/a"
                                          << "b c" << false;
    }
    void oneKeyPerServerAndUser() {
        QFETCH(QString, a);
        QFETCH(QString, userA);
        QFETCH(QString, b);
        QFETCH(QString, userB);
        QFETCH(bool, same);
        QCOMPARE(secretKey(QUrl(a), userA) == secretKey(QUrl(b), userB), same);
        // The key never carries a password typed into the address.
        QVERIFY(!secretKey(QUrl(a), userA).contains(QStringLiteral("alt")));
    }

    void withoutKeyRingEachCallSaysUnavailable() {
        // No session bus, as in a test run or a bare console: no key ring can answer.
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        KeychainSecretStore store;
        const QUrl server(QStringLiteral("https://dav.example.org"));
        QCOMPARE(int(store.read(server, QStringLiteral("anna")).status),
                 int(SecretResult::Status::Unavailable));
        QCOMPARE(int(store.write(server, QStringLiteral("anna"), QStringLiteral("geheim")).status),
                 int(SecretResult::Status::Unavailable));
        QCOMPARE(int(store.remove(server, QStringLiteral("anna")).status),
                 int(SecretResult::Status::Unavailable));
    }
};

QTEST_GUILESS_MAIN(TestSecretStore)
#include "test_secret_store.moc"

// Qt's German standard texts.

#include "app/translation.h"

#include <QMessageBox>
#include <QPushButton>
#include <QtTest>

using namespace kartolino;

// Installs Qt's German translation twice and then reads the labels of four standard buttons from a
// message box that is never shown.
class TestTranslation : public QObject {
    Q_OBJECT

private slots:
    void standardButtonsSpeakGerman() {
        QVERIFY(installGermanQtTranslation());
        QVERIFY(installGermanQtTranslation()); // a second call changes nothing
        // Built after the translation is installed, so that its button texts are looked up in
        // German.
        QMessageBox box(QMessageBox::NoIcon, QStringLiteral("t"), QStringLiteral("x"),
                        QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel | QMessageBox::Ok);
        // Removes the mnemonic mark, so "&Ja" compares as "Ja".
        const auto shown = [&](QMessageBox::StandardButton b) {
            return box.button(b)->text().remove(QLatin1Char('&'));
        };
        QCOMPARE(shown(QMessageBox::Yes), QStringLiteral("Ja"));
        QCOMPARE(shown(QMessageBox::No), QStringLiteral("Nein"));
        QCOMPARE(shown(QMessageBox::Cancel), QStringLiteral("Abbrechen"));
        QCOMPARE(shown(QMessageBox::Ok), QStringLiteral("OK"));
    }
};

QTEST_MAIN(TestTranslation)
#include "test_translation.moc"

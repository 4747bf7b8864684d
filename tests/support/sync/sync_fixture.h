#pragma once
// What the sync tests against a real Radicale share: a server, address books in scratch folders,
// one sync run waited for, and both sides read as contacts.

#include "core/address_book.h"
#include "store/codepage.h"
#include "sync/merge.h"
#include "sync/sync_run.h"

#include "fault_proxy.h"
#include "radicale_server.h"
#include "record_files.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <functional>
#include <memory>

namespace kartolino::test {

struct SyncOutcome {
    bool finished = false;
    sync::SyncSummary summary;
    sync::SyncError error;
};

// A book in a scratch folder of its own, created empty.
struct ScratchBook {
    QTemporaryDir dir;
    std::unique_ptr<AddressBook> book;
    ScratchBook() : book(std::make_unique<AddressBook>(westernCodePage(), dir.path())) { book->create(); }
    QString folder() const { return dir.path(); }

    void add(const Contact &c) { book->save(c, std::nullopt); }
    void change(const QString &name, const Contact &c) { book->save(c, book->locate(name)); }
    void remove(const QString &name) { book->remove(book->locate(name)->row); }
    // name → contact, every record.
    QMap<QString, Contact> contacts() {
        QMap<QString, Contact> out;
        const QStringList names = book->names().texts();
        const ContactsByName found = book->contactsFor(names);
        for (qsizetype i = 0; i < names.size(); ++i)
            out.insert(names[i], *found.at(i));
        return out;
    }
    int count() { return book->names().count(); }
};

inline sync::SyncSettings settingsFor(const RadicaleServer &server) {
    sync::SyncSettings s;
    s.server = server.baseUrl();
    s.user = server.user();
    s.addressBook = server.bookUrl();
    return s;
}

// Runs one sync and waits for its end; `onProgress` sees every progress report with the run.
inline SyncOutcome runSync(AddressBook &book, const sync::SyncSettings &settings, const QString &password,
                           const std::function<void(sync::SyncRun &, const QString &, int)> &onProgress = {},
                           int transferTimeoutMs = 0, bool allowMassDeletion = false) {
    sync::SyncRun run(book, settings, password);
    if (transferTimeoutMs)
        run.setTransferTimeout(transferTimeoutMs);
    run.setAllowMassDeletion(allowMassDeletion);
    SyncOutcome outcome;
    bool done = false;
    QObject::connect(&run, &sync::SyncRun::finished, [&](const sync::SyncSummary &s) {
        outcome.finished = true;
        outcome.summary = s;
        done = true;
    });
    QObject::connect(&run, &sync::SyncRun::failed, [&](const sync::SyncError &e) {
        outcome.error = e;
        done = true;
    });
    if (onProgress)
        QObject::connect(&run, &sync::SyncRun::progress,
                         [&](const QString &text, int d, int) { onProgress(run, text, d); });
    run.start();
    QDeadlineTimer deadline(240000);
    while (!done && !deadline.hasExpired())
        QTest::qWait(10);
    if (!done)
        outcome.error.message = QStringLiteral("the sync did not end within 4 minutes");
    return outcome;
}

// The server's cards by file name, each as it reads here.
inline QMap<QString, Contact> serverContacts(const RadicaleServer &server) {
    QMap<QString, Contact> out;
    const QMap<QString, QByteArray> cards = server.cards();
    for (auto it = cards.begin(); it != cards.end(); ++it)
        out.insert(it.key(), sync::readRemoteCard(it.value(), westernCodePage()).contact);
    return out;
}

inline QMap<QString, Contact> byName(const QMap<QString, Contact> &byFile) {
    QMap<QString, Contact> out;
    for (const Contact &c : byFile)
        out.insert(c.Name, c);
    return out;
}

// The hrefs a multiget asks for, as they stand in its body.
inline QList<QByteArray> multigetHrefs(const QByteArray &body) {
    QList<QByteArray> hrefs;
    for (qsizetype at = body.indexOf("<d:href>"); at >= 0; at = body.indexOf("<d:href>", at + 1)) {
        const qsizetype end = body.indexOf("</d:href>", at);
        hrefs << body.mid(at + 8, end - at - 8);
    }
    return hrefs;
}

inline QByteArray phoneCard(const QString &uid, const QString &name, const QString &tel,
                            const QByteArray &more = {}) {
    return "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:" + uid.toUtf8() + "\r\nFN:" + name.toUtf8() + "\r\nN:;" +
           name.toUtf8() + ";;;\r\nTEL;TYPE=HOME:" + tel.toUtf8() + "\r\n" + more + "END:VCARD\r\n";
}

} // namespace kartolino::test

#include "sync/sync_engine.h"

#include "core/address_book.h"
#include "core/contact_lookup.h"
#include "interchange/import_plan.h"
#include "interchange/vcard.h"
#include "store/codepage.h"
#include "sync/card_patch.h"
#include "sync/dav_requests.h"
#include "sync/merge.h"
#include "sync/sync_state.h"

#include <QBuffer>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUuid>
#include <optional>

namespace kartolino::sync {

namespace {

QString quoted(const QString &text) {
    return QStringLiteral("\u201E%1\u201C").arg(text);
}

SyncFailure localFailure(const QString &message) {
    return {{SyncError::Kind::Local, message, {}, {}}};
}

class Engine {
public:
    Engine(AddressBook &book, const SyncSettings &settings, const QString &password,
           const SyncOptions &options, const std::atomic<bool> &cancelled, const SyncHooks &hooks)
        : book_(book), settings_(settings), cancelled_(cancelled), hooks_(hooks),
          client_(settings, password, options.transferTimeoutMs, &cancelled),
          allowMassDeletion_(options.allowMassDeletion) {}

    SyncSummary run();

private:
    // ---- the book, on its thread
    void onBook(const std::function<void()> &f) {
        if (cancelled_.load())
            throw SyncFailure{{SyncError::Kind::Cancelled, QStringLiteral("Abgleich abgebrochen."), {}, {}}};
        std::exception_ptr error;
        hooks_.onBook([&] {
            try {
                f();
            } catch (...) {
                error = std::current_exception();
            }
        });
        if (!error)
            return;
        try {
            std::rethrow_exception(error);
        } catch (const UserError &e) {
            throw localFailure(e.message());
        }
    }
    void readBook();
    struct LocalWrites {
        QList<Contact> append, replace;
        QList<std::pair<QString, Contact>> renames; // old name, contact
        QStringList removes;
        bool empty() const {
            return append.isEmpty() && replace.isEmpty() && renames.isEmpty() && removes.isEmpty();
        }
    };
    void writeBook(const LocalWrites &w);

    void progress(const QString &text, int done, int total) {
        if (hooks_.progress)
            hooks_.progress(text, done, total);
    }
    void saveState() {
        try {
            state_.save(statePath_);
        } catch (const StateError &e) {
            throw localFailure(e.message);
        }
    }

    // ---- server writes
    // A condition without a value is left out: an empty If-Match fails on a strict server.
    DavResponse put(const QString &href, const QByteArray &card, const QByteArray &condition,
                    const QByteArray &value) {
        Headers headers{{"Content-Type", "text/vcard; charset=utf-8"}};
        if (!value.isEmpty())
            headers << qMakePair(condition, value);
        return client_.send("PUT", hrefUrl(collection_, href), card, headers);
    }
    static bool ok(const DavResponse &r) { return r.status >= 200 && r.status < 300; }
    // A refusal of one card (4xx) is that card's; anything else ends the run.
    static bool refusedCard(const DavResponse &r) { return r.status >= 400 && r.status < 500; }
    // One card read again; `failed` says why it did not come (its 404 sets `notFound`).
    struct One {
        FetchedCard card;
        bool delivered = false, notFound = false;
        QString failed;
    };
    One fetchOne(const QString &href) {
        const FetchResult got = fetchCards(client_, collection_, {href});
        One one;
        one.delivered = got.cards.contains(href);
        one.card = got.cards.value(href);
        one.notFound = got.notFound.contains(href);
        one.failed = got.failed.value(href);
        return one;
    }
    void notDelivered(const QString &href, const QString &why) {
        summary_.notes << QStringLiteral("Die Karte %1 des Servers kam nicht an (%2); sie bleibt hier, wie "
                                         "sie ist, und der nächste Abgleich versucht es wieder.")
                              .arg(href, why);
        incomplete_ = true;
    }
    // Stops the run, before anything changes, when it would delete too much on one side.
    void guardMassDeletion(qsizetype here, qsizetype localCount, qsizetype there, qsizetype serverCount);

    void syncKnownCards();
    void importNewServerCards();
    void sendNewLocalContacts();
    // Sends `result` to the card at href (patching the fields that differ from what it reads as);
    // on 412 fetches, merges again and retries once. Returns false when the card stays as it is
    // on the server; entry and local contact follow what was agreed.
    struct Outcome {
        Contact agreed;
        QByteArray etag;
        QString remoteName;
        bool conflict = false, sent = false, receivedHere = false, gone = false;
        bool failed = false; // nothing agreed: the entry stays as it was (or none is made)
    };
    Outcome reconcile(const QString &href, FetchedCard card, const Contact *base, bool serverChanged,
                      const Contact &local, const QString &remoteName);
    Contact withoutReadingDifferences(const QByteArray &card, const QString &noteTail, const Contact &base,
                                      Contact server) const;
    // New cards of the server as contacts here ("Name (2)" where the name is taken), with their
    // entries for the state.
    QList<SyncedCard> importCards(const QList<std::pair<QString, FetchedCard>> &cards, LocalWrites &writes);

    AddressBook &book_;
    SyncSettings settings_;
    const std::atomic<bool> &cancelled_;
    const SyncHooks &hooks_;
    DavClient client_;
    bool allowMassDeletion_ = false;
    bool incomplete_ = false; // a card was not delivered: the token stays, so it is listed again
    const CodePage *codePage_ = nullptr;

    QUrl collection_;
    QString statePath_;
    SyncState state_;
    ServerListing listing_;
    QHash<QString, FetchedCard> fetched_;
    QHash<QString, QString> failed_; // asked for, not delivered: href → why
    QHash<QString, Contact> local_;  // by name
    QStringList localOrder_;
    QSet<QString> claimed_;             // local names that belong to a card
    QHash<QString, QString> renamedTo_; // href → the new local name
    SyncSummary summary_;
};

void Engine::readBook() {
    QStringList names;
    QString dataPath;
    onBook([&] {
        codePage_ = &book_.codePage();
        statePath_ = syncStatePath(QFileInfo(book_.dataPath()).absolutePath());
        local_.clear();
        localOrder_.clear();
        if (!book_.fileExists())
            return;
        if (!book_.isOpen() || book_.changedOutside())
            book_.open();
        names = book_.names().texts();
        dataPath = book_.dataPath();
    });
    if (dataPath.isEmpty())
        return;
    // The contacts are read here, on the sync's thread, from a store of its own: the window keeps
    // painting while a long file is read. Nothing writes the file meanwhile (the window's
    // commands are off during a sync, and the command line's changes are refused while the window
    // holds its lock).
    ContactsByName contacts;
    try {
        contacts = readContactsByName(dataPath, *codePage_, names);
    } catch (const UserError &e) {
        throw localFailure(e.message());
    }
    // The whole list goes to the look-up, a name stored twice as often as it is listed: it reads
    // as many records as the list has entries (with fewer, the last records would stay unread).
    for (qsizetype i = 0; i < names.size(); ++i) {
        const Contact *c = contacts.at(i);
        if (c && !local_.contains(names[i])) {
            local_.insert(names[i], *c);
            localOrder_ << names[i];
        }
    }
}

void Engine::writeBook(const LocalWrites &w) {
    if (w.empty())
        return;
    onBook([&] {
        if (!book_.fileExists())
            book_.create();
        else if (!book_.isOpen() || book_.changedOutside())
            book_.open();
        for (const auto &[oldName, contact] : w.renames)
            if (auto at = book_.locate(oldName))
                book_.save(contact, at);
        for (const QString &name : w.removes)
            if (auto at = book_.locate(name))
                book_.remove(at->row);
        if (!w.append.isEmpty() || !w.replace.isEmpty())
            book_.importContacts(w.append, w.replace);
    });
}

// A card's fields read as the agreed texts would read from it count as the agreed texts: what the
// card cannot say as it stands here (the own country the import leaves out, a cut) is no change
// made there, and must not overwrite the text here when the phone changed another field.
Contact Engine::withoutReadingDifferences(const QByteArray &card, const QString &noteTail,
                                          const Contact &base, Contact server) const {
    Contact agreed = base;
    agreed.Bemerkung = noteText(base.Bemerkung, noteTail);
    QList<Field> fields;
    for (const FieldInfo &info : contactFields)
        if (info.field != Field::Name) // a name has rules of its own
            fields << info.field;
    const RemoteContact agreedThere = readRemoteCard(patchCard(card, agreed, fields), *codePage_);
    if (!agreedThere.readable)
        return server;
    for (Field field : std::as_const(fields))
        if (server[field] == agreedThere.contact[field])
            server[field] = base[field];
    return server;
}

Engine::Outcome Engine::reconcile(const QString &href, FetchedCard card, const Contact *base,
                                  bool serverChanged, const Contact &local, const QString &remoteName) {
    Outcome out;
    for (int attempt = 0;; ++attempt) {
        const RemoteContact remote = readRemoteCard(card.data, *codePage_);
        if (!remote.readable) {
            summary_.notes << QStringLiteral(
                                  "Die Karte %1 des Servers ist unlesbar; %2 bleibt hier und dort, "
                                  "wie es ist: %3")
                                  .arg(href, quoted(local.Name), remote.notes.join(u' '));
            out.failed = true;
            return out;
        }
        Contact server = remote.contact;
        QString newRemoteName;
        // A card kept here under "Name (2)" still reads as "Name".
        if (!remoteName.isEmpty() && server.Name == remoteName) {
            server.Name = base ? base->Name : local.Name;
            newRemoteName = remoteName;
        }
        if (base && serverChanged)
            server = withoutReadingDifferences(card.data, remote.noteTail, *base, server);
        // Unchanged there: what was agreed, not what the card reads as now (a country the import
        // leaves out would otherwise look like a change on the server).
        const Merged merged = !base           ? mergeUnrelated(local, server)
                              : serverChanged ? mergeChanges(*base, local, server)
                                              : Merged{local, false};
        out.agreed = merged.contact;
        out.conflict = merged.conflict;
        out.receivedHere = merged.contact != local;
        out.remoteName = merged.contact.Name == server.Name ? newRemoteName : QString();
        QList<Field> fields = differingFields(merged.contact, server);
        if (fields.isEmpty()) {
            out.etag = card.etag;
            return out;
        }
        Contact forCard = merged.contact;
        forCard.Bemerkung = noteText(merged.contact.Bemerkung, remote.noteTail);
        const DavResponse r = put(href, patchCard(card.data, forCard, fields), "If-Match", card.etag);
        if (ok(r)) {
            out.sent = true;
            out.etag = r.etag;
            return out;
        }
        if (r.status == 412 && attempt == 0) {
            const One again = fetchOne(href);
            serverChanged = true;
            if (again.notFound) { // deleted meanwhile: the changed contact stays, sent anew
                out.gone = true;
                return out;
            }
            if (!again.delivered) {
                notDelivered(href, again.failed);
                out.failed = true;
                return out;
            }
            card = again.card;
            continue;
        }
        if (r.status == 412) {
            summary_.notes
                << QStringLiteral(
                       "%1 wurde auf dem Server gerade geändert; der nächste Abgleich führt es zusammen.")
                       .arg(quoted(local.Name));
            out.failed = true;
            return out;
        }
        if (refusedCard(r)) {
            summary_.notes << QStringLiteral("%1 wurde nicht gesendet: der Server lehnt die Karte %2 ab "
                                             "(Fehler %3); der nächste Abgleich versucht es wieder.")
                                  .arg(quoted(local.Name), href)
                                  .arg(r.status);
            out.failed = true;
            return out;
        }
        throw SyncFailure{DavClient::serverError(r, QStringLiteral("%1 senden").arg(quoted(local.Name)))};
    }
}

QList<SyncedCard> Engine::importCards(const QList<std::pair<QString, FetchedCard>> &fetched,
                                      LocalWrites &writes) {
    QList<interchange::Card> cards;
    QList<std::pair<QString, FetchedCard>> readable;
    for (const auto &[href, f] : fetched) {
        QByteArray bytes = f.data;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        const interchange::VCardReadResult read = interchange::readVCards(buffer);
        if (read.cards.isEmpty()) {
            summary_.notes << QStringLiteral(
                                  "Die Karte %1 des Servers ist unlesbar und wird nicht übernommen: %2")
                                  .arg(href, read.error.isEmpty() ? read.messages.join(u' ') : read.error);
            continue;
        }
        cards << read.cards.front();
        readable << std::pair{href, f};
    }
    QStringList existing = local_.keys();
    for (const Contact &c : std::as_const(writes.append))
        existing << c.Name;
    const interchange::ImportPlan plan = interchange::ImportPlan::build(
        cards, existing, *codePage_, interchange::NameForm::FullName, interchange::DuplicateRule::KeepBoth);
    QList<SyncedCard> entries;
    for (qsizetype i = 0; i < plan.entries().size(); ++i) {
        const interchange::PlannedContact &entry = plan.entries()[i];
        const auto &[href, f] = readable[i];
        SyncedCard c{href, f.etag, cardUid(f.data), entry.contact, QString()};
        const interchange::MappedContact mapped =
            interchange::mapCard(cards[i], interchange::NameForm::FullName);
        const QString remoteName = storedText(Field::Name, mapped.contact.Name, *codePage_);
        if (const QString typed = typedAddress(f.data, mapped.contact.Anschrift, *codePage_);
            !typed.isEmpty())
            c.synced.Anschrift = typed;
        if (entry.contact.Name != remoteName) {
            c.remoteName = remoteName;
            summary_.notes << QStringLiteral("Zwei Kontakte heißen %1: der vom Server heißt hier %2.")
                                  .arg(quoted(remoteName), quoted(entry.contact.Name));
        }
        for (const QString &n : entry.notes)
            if (!n.startsWith(QStringLiteral("in die Bemerkung")) && !n.contains(QStringLiteral("umbenannt")))
                summary_.notes << QStringLiteral("%1: %2").arg(quoted(entry.contact.Name), n);
        writes.append << c.synced;
        entries << c;
    }
    return entries;
}

void Engine::syncKnownCards() {
    // An entry an older run kept for an href outside the book is left alone, never acted on.
    QStringList hrefs;
    const QString own = collection_.path(QUrl::FullyDecoded);
    for (auto it = state_.cards.constBegin(); it != state_.cards.constEnd(); ++it) {
        if (strictlyInside(it.key(), own)) {
            hrefs << it.key();
            continue;
        }
        claimed_.insert(it->synced.Name); // not sent as a new card either
        summary_.notes << QStringLiteral("Die Karte %1 liegt nicht im Adressbuch; %2 wird mit ihr nicht "
                                         "abgeglichen.")
                              .arg(it.key(), quoted(it->synced.Name));
    }
    hrefs.sort();
    // Renames here: a synced name gone and a new contact that matches it in every other field.
    QStringList unclaimed;
    for (const QString &name : std::as_const(localOrder_))
        if (!claimed_.contains(name))
            unclaimed << name;
    for (const QString &href : std::as_const(hrefs)) {
        const SyncedCard &e = state_.cards[href];
        if (local_.contains(e.synced.Name))
            continue;
        QStringList candidates;
        for (const QString &name : std::as_const(unclaimed))
            if (sameButName(local_[name], e.synced))
                candidates << name;
        if (candidates.size() == 1) {
            renamedTo_.insert(href, candidates.front());
            claimed_.insert(candidates.front());
            unclaimed.removeOne(candidates.front());
        }
    }

    // Cards to read: changed on the server, or to be patched from here.
    auto localFor = [&](const SyncedCard &e) -> const Contact * {
        const QString name = renamedTo_.value(e.href, e.synced.Name);
        auto it = local_.constFind(name);
        return it == local_.constEnd() ? nullptr : &*it;
    };
    auto serverDeleted = [&](const QString &href) {
        return listing_.deleted.contains(href) || (listing_.full && !listing_.etags.contains(href));
    };
    QStringList toFetch;
    QSet<QString> fetching;
    for (auto it = listing_.etags.constBegin(); it != listing_.etags.constEnd(); ++it) {
        const auto known = state_.cards.constFind(it.key());
        if (known == state_.cards.constEnd() || known->etag != it.value() || it.value().isEmpty())
            toFetch << it.key();
    }
    fetching = QSet<QString>(toFetch.begin(), toFetch.end());
    for (const QString &href : std::as_const(hrefs)) {
        const SyncedCard &e = state_.cards[href];
        const Contact *local = localFor(e);
        if (!serverDeleted(href) && local && *local != e.synced && !fetching.contains(href)) {
            toFetch << href;
            fetching.insert(href);
        }
    }

    // What this run would delete on either side, counted before anything changes: a card the
    // server deleted whose contact here is unchanged; a contact deleted here whose card is
    // unchanged there.
    {
        qsizetype here = 0, there = 0, serverCount = 0;
        for (const QString &href : std::as_const(hrefs)) {
            const SyncedCard &e = state_.cards[href];
            const Contact *local = localFor(e);
            if (serverDeleted(href)) {
                if (local && *local == e.synced)
                    ++here;
                continue;
            }
            ++serverCount;
            const auto listed = listing_.etags.constFind(href);
            const bool changedThere = listed != listing_.etags.constEnd() && *listed != e.etag;
            if (!local && !changedThere)
                ++there;
        }
        for (auto it = listing_.etags.constBegin(); it != listing_.etags.constEnd(); ++it)
            if (!state_.cards.contains(it.key()))
                ++serverCount;
        guardMassDeletion(here, local_.size(), there, serverCount);
    }

    progress(QStringLiteral("Kontakte vom Server holen"), 0, static_cast<int>(toFetch.size()));
    const FetchResult got = fetchCards(client_, collection_, toFetch, [&](int done) {
        progress(QStringLiteral("Kontakte vom Server holen"), done, static_cast<int>(toFetch.size()));
    });
    fetched_ = got.cards;
    failed_ = got.failed;
    QStringList failedHrefs = failed_.keys();
    failedHrefs.sort();
    for (const QString &href : std::as_const(failedHrefs))
        notDelivered(href, failed_[href]);

    constexpr qsizetype chunk = 100;
    const int total = static_cast<int>(hrefs.size());
    for (qsizetype from = 0; from < hrefs.size(); from += chunk) {
        progress(QStringLiteral("Abgleichen"), static_cast<int>(from), total);
        LocalWrites writes;
        QList<SyncedCard> updated;
        QStringList dropped;
        QList<std::pair<QString, FetchedCard>> recreateHere;
        for (const QString &href : hrefs.mid(from, chunk)) {
            const SyncedCard e = state_.cards[href];
            const Contact *local = localFor(e);
            const auto fetchedIt = fetched_.constFind(href);
            const bool haveCard = fetchedIt != fetched_.constEnd();
            // Only the server's own word deletes here; a card asked for and not delivered stays
            // as it is on both sides (named above), and is asked for again next time.
            const bool deleted = serverDeleted(href);
            const bool serverChanged = haveCard && (fetchedIt->etag != e.etag || e.etag.isEmpty());
            if (local)
                claimed_.insert(local->Name);
            if (!deleted && failed_.contains(href))
                continue;

            if (deleted) {
                dropped << href;
                if (local && *local != e.synced) {
                    claimed_.remove(local->Name); // sent again as a new card below
                } else if (local) {
                    writes.removes << local->Name;
                    ++summary_.deletedHere;
                }
                continue;
            }
            if (!local) {
                if (serverChanged) {
                    recreateHere << std::pair{href, *fetchedIt}; // changed there, deleted here: it comes back
                    dropped << href;
                    continue;
                }
                // Without a known ETag no If-Match at all: an empty one fails on a strict server.
                Headers condition;
                if (!e.etag.isEmpty())
                    condition << qMakePair(QByteArray("If-Match"), e.etag);
                const DavResponse r = client_.send("DELETE", hrefUrl(collection_, href), {}, condition);
                if (ok(r) || r.status == 404) {
                    ++summary_.deletedThere;
                    dropped << href;
                } else if (r.status == 412) {
                    const One now = fetchOne(href);
                    if (now.delivered) {
                        recreateHere << std::pair{href, now.card};
                        dropped << href;
                    } else if (now.notFound) {
                        dropped << href;
                    } else {
                        notDelivered(href, now.failed);
                    }
                } else if (refusedCard(r)) {
                    summary_.notes << QStringLiteral("%1 wurde auf dem Server nicht gelöscht: der Server "
                                                     "antwortet mit Fehler %2.")
                                          .arg(quoted(e.synced.Name))
                                          .arg(r.status);
                } else {
                    throw SyncFailure{
                        DavClient::serverError(r, QStringLiteral("%1 löschen").arg(quoted(e.synced.Name)))};
                }
                continue;
            }
            if (!serverChanged && *local == e.synced)
                continue;
            const FetchedCard card = haveCard ? *fetchedIt : FetchedCard{};
            if (card.data.isEmpty())
                continue; // nothing to compare with; the next sync reads it
            Outcome o = reconcile(href, card, &e.synced, serverChanged, *local, e.remoteName);
            if (o.failed)
                continue; // the entry stays: the next sync compares again
            if (o.gone) {
                dropped << href;
                claimed_.remove(local->Name);
                continue;
            }
            if (o.conflict)
                ++summary_.merged;
            else if (o.receivedHere)
                ++summary_.received;
            else if (o.sent)
                ++summary_.sent;
            // Names are the keys here: a name the phone gave that another contact here already
            // carries stays on the card only; the contact keeps its name here.
            if (o.agreed.Name != local->Name &&
                (local_.contains(o.agreed.Name) || claimed_.contains(o.agreed.Name))) {
                summary_.notes << QStringLiteral("Der Server nennt %1 jetzt %2; diesen Namen trägt hier "
                                                 "schon ein anderer Kontakt, daher bleibt es hier bei %1.")
                                      .arg(quoted(local->Name), quoted(o.agreed.Name));
                o.remoteName = o.agreed.Name;
                o.agreed.Name = local->Name;
            }
            if (o.agreed != *local) {
                if (o.agreed.Name != local->Name)
                    writes.renames << std::pair{local->Name, o.agreed};
                else
                    writes.replace << o.agreed;
                claimed_.insert(o.agreed.Name);
            }
            SyncedCard next = e;
            next.synced = o.agreed;
            next.etag = o.etag;
            next.remoteName = o.remoteName;
            updated << next;
        }
        // A card changed on the server whose contact was deleted here comes back.
        if (!recreateHere.isEmpty()) {
            const QList<SyncedCard> back = importCards(recreateHere, writes);
            summary_.received += static_cast<int>(back.size());
            updated << back;
        }
        writeBook(writes);
        for (const QString &href : std::as_const(dropped))
            state_.cards.remove(href);
        for (const SyncedCard &c : std::as_const(updated))
            state_.cards.insert(c.href, c);
        for (const auto &[oldName, contact] : std::as_const(writes.renames)) {
            local_.remove(oldName);
            local_.insert(contact.Name, contact);
        }
        for (const Contact &c : std::as_const(writes.replace))
            local_.insert(c.Name, c);
        for (const QString &name : std::as_const(writes.removes))
            local_.remove(name);
        for (const Contact &c : std::as_const(writes.append)) {
            local_.insert(c.Name, c);
            claimed_.insert(c.Name);
        }
        // Only a chunk that changed something is worth writing 10,000 entries for.
        if (!updated.isEmpty() || !dropped.isEmpty())
            saveState();
    }
}

void Engine::guardMassDeletion(qsizetype here, qsizetype localCount, qsizetype there, qsizetype serverCount) {
    if (allowMassDeletion_)
        return;
    QStringList parts;
    if (massDeletion(here, localCount))
        parts << QStringLiteral("%1 von %2 Kontakten hier löschen (der Server meldet sie als gelöscht)")
                     .arg(here)
                     .arg(localCount);
    if (massDeletion(there, serverCount))
        parts << QStringLiteral("%1 von %2 Karten auf dem Server löschen (hier fehlen sie)")
                     .arg(there)
                     .arg(serverCount);
    if (parts.isEmpty())
        return;
    throw SyncFailure{{SyncError::Kind::MassDeletion,
                       QStringLiteral("Der Abgleich würde %1. Das sieht nach einem Fehler aus (ein leerer "
                                      "Server, eine ersetzte Datei); es wurde nichts geändert.")
                           .arg(parts.join(QStringLiteral(" und "))),
                       {},
                       {}}};
}

void Engine::importNewServerCards() {
    QStringList hrefs;
    for (auto it = fetched_.constBegin(); it != fetched_.constEnd(); ++it)
        if (!state_.cards.contains(it.key()))
            hrefs << it.key();
    hrefs.sort();
    if (hrefs.isEmpty())
        return;

    LocalWrites writes;
    QList<std::pair<QString, FetchedCard>> toImport;
    QList<SyncedCard> merged;
    struct NewCard {
        QString href;
        RemoteContact remote;
        QString pairedWith, remoteName; // the contact here it belongs to
    };
    QList<NewCard> cards;
    for (const QString &href : std::as_const(hrefs)) {
        const FetchedCard &f = fetched_[href];
        RemoteContact remote = readRemoteCard(f.data, *codePage_);
        if (!remote.readable) {
            summary_.notes << QStringLiteral(
                                  "Die Karte %1 des Servers ist unlesbar und wird nicht übernommen: %2")
                                  .arg(href, remote.notes.join(u' '));
            continue;
        }
        cards << NewCard{href, remote, {}, {}};
    }

    // Each card pairs with at most one contact here and each contact with at most one card: first
    // a card this program sent before a run was cut short, then one that reads exactly as a
    // contact here (also one kept here as "Name (2)"), then one of the same name.
    auto claim = [&](NewCard &card, const QString &name, const QString &remoteName) {
        card.pairedWith = name;
        card.remoteName = remoteName;
        claimed_.insert(name);
    };
    const QString base = collection_.path(QUrl::FullyDecoded);
    for (auto it = state_.pending.constBegin(); it != state_.pending.constEnd(); ++it)
        for (NewCard &card : cards)
            if (card.pairedWith.isEmpty() && card.href == base + it.value() + QStringLiteral(".vcf") &&
                local_.contains(it.key()) && !claimed_.contains(it.key()))
                claim(card, it.key(), QString());
    QHash<QString, QStringList> numbered; // "Name" → unclaimed "Name (2)", "Name (3)" …
    static const QRegularExpression suffix(QStringLiteral("^(.*) \\(\\d+\\)$"));
    for (const QString &name : std::as_const(localOrder_))
        if (const QRegularExpressionMatch m = suffix.match(name); m.hasMatch() && !claimed_.contains(name))
            numbered[m.captured(1)] << name;
    for (NewCard &card : cards) {
        if (!card.pairedWith.isEmpty())
            continue;
        const Contact &there = card.remote.contact;
        if (local_.contains(there.Name) && !claimed_.contains(there.Name) && local_[there.Name] == there) {
            claim(card, there.Name, QString());
            continue;
        }
        for (const QString &name : numbered.value(there.Name))
            if (!claimed_.contains(name) && sameButName(local_[name], there)) {
                claim(card, name, there.Name);
                break;
            }
    }
    for (NewCard &card : cards)
        if (card.pairedWith.isEmpty() && local_.contains(card.remote.contact.Name) &&
            !claimed_.contains(card.remote.contact.Name))
            claim(card, card.remote.contact.Name, QString());

    for (const NewCard &card : std::as_const(cards)) {
        const FetchedCard &f = fetched_[card.href];
        if (card.pairedWith.isEmpty()) {
            toImport << std::pair{card.href, f};
            continue;
        }
        // One contact, merged: without a common past, the text here where it has one.
        const Contact local = local_[card.pairedWith];
        state_.pending.remove(card.pairedWith);
        Outcome o = reconcile(card.href, f, nullptr, true, local, card.remoteName);
        if (o.gone || o.failed)
            continue; // stays claimed: not sent as a new card as well; paired again next time
        if (o.conflict)
            ++summary_.merged;
        else if (o.receivedHere)
            ++summary_.received;
        else if (o.sent)
            ++summary_.sent;
        if (o.agreed != local)
            writes.replace << o.agreed;
        merged << SyncedCard{card.href, o.etag, cardUid(f.data), o.agreed, o.remoteName};
    }

    const QList<SyncedCard> imported = importCards(toImport, writes);
    summary_.received += static_cast<int>(imported.size());
    progress(QStringLiteral("Neue Kontakte übernehmen"), 0, static_cast<int>(imported.size()));
    writeBook(writes);
    for (const SyncedCard &c : std::as_const(merged))
        state_.cards.insert(c.href, c);
    for (const SyncedCard &c : std::as_const(imported))
        state_.cards.insert(c.href, c);
    for (const Contact &c : std::as_const(writes.replace))
        local_.insert(c.Name, c);
    for (const Contact &c : std::as_const(writes.append)) {
        local_.insert(c.Name, c);
        claimed_.insert(c.Name);
    }
    saveState();
}

void Engine::sendNewLocalContacts() {
    QStringList names;
    for (const QString &name : std::as_const(localOrder_))
        if (local_.contains(name) && !claimed_.contains(name))
            names << name;
    // A pending card of a contact that is gone (or paired meanwhile) is no longer on its way.
    for (auto it = state_.pending.begin(); it != state_.pending.end();)
        it = names.contains(it.key()) ? std::next(it) : state_.pending.erase(it);
    const QString base = collection_.path(QUrl::FullyDecoded);
    const int total = static_cast<int>(names.size());
    constexpr qsizetype batch = 50;
    for (qsizetype from = 0; from < names.size(); from += batch) {
        progress(QStringLiteral("Neue Kontakte senden"), static_cast<int>(from), total);
        const QStringList part = names.mid(from, batch);
        // A random UID (not one made from the name: a new contact under a name another card once
        // had is another contact), kept before the card goes out.
        for (const QString &name : part)
            if (!state_.pending.contains(name))
                state_.pending.insert(name, QUuid::createUuid().toString(QUuid::WithoutBraces));
        saveState();
        for (const QString &name : part) {
            const Contact &contact = local_[name];
            const QString uid = state_.pending.value(name);
            const QString href = base + uid + QStringLiteral(".vcf");
            const DavResponse r = put(href, newCard(contact, uid), "If-None-Match", "*");
            if (ok(r)) {
                ++summary_.sent;
                state_.cards.insert(href, SyncedCard{href, r.etag, uid, contact, QString()});
                state_.pending.remove(name);
                continue;
            }
            if (r.status == 412) {
                // The card is there already (sent before a run was cut short): what it says now.
                const One there = fetchOne(href);
                if (!there.delivered) {
                    summary_.notes << QStringLiteral("%1 wurde nicht gesendet: der Server lehnt die neue "
                                                     "Karte ab (Fehler 412); der nächste Abgleich "
                                                     "versucht es wieder.")
                                          .arg(quoted(name));
                    continue;
                }
                Outcome o = reconcile(href, there.card, nullptr, true, contact, QString());
                if (o.failed || o.gone)
                    continue;
                if (o.agreed != contact) {
                    LocalWrites w;
                    w.replace << o.agreed;
                    writeBook(w);
                }
                if (o.conflict)
                    ++summary_.merged;
                else if (o.sent)
                    ++summary_.sent;
                state_.cards.insert(href, SyncedCard{href, o.etag, uid, o.agreed, QString()});
                state_.pending.remove(name);
                continue;
            }
            if (refusedCard(r)) {
                summary_.notes << QStringLiteral("%1 wurde nicht gesendet: der Server lehnt die neue Karte "
                                                 "ab (Fehler %2); der nächste Abgleich versucht es wieder.")
                                      .arg(quoted(name))
                                      .arg(r.status);
                continue;
            }
            throw SyncFailure{DavClient::serverError(r, QStringLiteral("%1 senden").arg(quoted(name)))};
        }
        saveState();
    }
}

SyncSummary Engine::run() {
    progress(QStringLiteral("Verbinden"), 0, 0);
    collection_ = chooseCollection(client_, settings_);
    onBook([&] { statePath_ = syncStatePath(QFileInfo(book_.dataPath()).absolutePath()); });
    try {
        state_ = SyncState::load(statePath_);
    } catch (const StateError &e) {
        throw localFailure(e.message);
    }
    if (state_.collection != collection_) {
        // Another address book than last time: a first sync with it.
        state_ = SyncState();
        state_.collection = collection_;
    }
    progress(QStringLiteral("Änderungen abfragen"), 0, 0);
    listing_ = listCards(client_, collection_, state_.syncToken);
    for (const QString &href : std::as_const(listing_.outside))
        summary_.notes << QStringLiteral("Der Server nennt %1, das liegt nicht im Adressbuch; dort wird "
                                         "nichts gelesen, geschrieben oder gelöscht.")
                              .arg(href);
    readBook();
    for (const SyncedCard &e : std::as_const(state_.cards))
        if (local_.contains(e.synced.Name))
            claimed_.insert(e.synced.Name);

    syncKnownCards();
    importNewServerCards();
    sendNewLocalContacts();

    // The token only now, and only when what it covers is done on both sides: a card that did
    // not arrive is listed again next time.
    if (!incomplete_)
        state_.syncToken = listing_.syncToken;
    saveState();
    progress(QStringLiteral("Fertig"), 1, 1);
    return summary_;
}

} // namespace

QUrl chooseCollection(DavClient &client, const SyncSettings &settings) {
    QUrl url = settings.addressBook.isEmpty() ? QUrl() : settings.addressBook;
    if (url.isEmpty()) {
        if (settings.server.isEmpty())
            throw SyncFailure{
                {SyncError::Kind::Local, QStringLiteral("Es ist kein Server eingestellt."), {}, {}}};
        const QList<AddressBookInfo> books = discoverAddressBooks(client, settings.server);
        if (books.isEmpty())
            throw SyncFailure{
                {SyncError::Kind::Server,
                 QStringLiteral("Auf dem Server %1 gibt es kein Adressbuch.").arg(settings.server.host()),
                 {},
                 {}}};
        if (books.size() > 1)
            throw SyncFailure{
                {SyncError::Kind::Local,
                 QStringLiteral("Der Server hat %1 Adressbücher; bitte eines auswählen.").arg(books.size()),
                 {},
                 {}}};
        url = books.front().url;
    }
    if (!url.path().endsWith(u'/'))
        url.setPath(url.path() + u'/');
    return url;
}

SyncSummary runSync(AddressBook &book, const SyncSettings &settings, const QString &password,
                    const SyncOptions &options, const std::atomic<bool> &cancelled, const SyncHooks &hooks) {
    Engine engine(book, settings, password, options, cancelled, hooks);
    return engine.run();
}

bool massDeletion(qsizetype deletes, qsizetype count) {
    return deletes > 0 && (deletes >= count || (count >= 10 && 2 * deletes > count));
}

} // namespace kartolino::sync

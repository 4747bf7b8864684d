#include "sync/sync_engine.h"

#include "core/address_book.h"
#include "core/contact_lookup.h"
#include "sync/card_patch.h"
#include "sync/dav_card_server.h"
#include "sync/dav_requests.h"
#include "sync/merge.h"
#include "sync/sync_plan.h"
#include "sync/sync_state.h"

#include <QFileInfo>
#include <QSet>
#include <QUuid>

#include <algorithm>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace kartolino::sync {

namespace {

// The cards' texts are taken on the sync's thread and freed there, in that thread's own heap:
// handed back to the system, that memory is there for the book's import instead of adding to it.
void giveBackFreedMemory() {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

QString quoted(const QString &text) {
    return QStringLiteral("\u201E%1\u201C").arg(text);
}

SyncFailure localFailure(const QString &message) {
    return {{SyncError::Kind::Local, message, {}, {}}};
}

// A status the run cannot go on with.
SyncFailure serverFailure(const CardReply &reply, const QString &what) {
    DavResponse response;
    response.status = reply.status;
    return {DavClient::serverError(response, what)};
}

// Carries out what sync_plan decides: reads the book, asks the server, writes both sides and
// keeps the state after every step.
class Engine {
public:
    Engine(AddressBook &book, CardServer &server, const QUrl &collection, const SyncOptions &options,
           const std::atomic<bool> &cancelled, const SyncHooks &hooks)
        : book_(book), server_(server), collection_(collection), cancelled_(cancelled), hooks_(hooks),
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
    void requireAsRead(const LocalWrites &w);
    // What the book looks like once `w` is written.
    void followWrites(const LocalWrites &w) {
        for (const auto &[oldName, contact] : w.renames) {
            here_.byName.remove(oldName);
            here_.byName.insert(contact.Name, contact);
        }
        for (const Contact &c : w.replace)
            here_.byName.insert(c.Name, c);
        for (const QString &name : w.removes)
            here_.byName.remove(name);
        for (const Contact &c : w.append) {
            here_.byName.insert(c.Name, c);
            claimed_.insert(c.Name);
        }
    }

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
    // The state is written whole, so the cards between two writes grow with it: with a fixed
    // number, sending or changing n cards wrote n²/50 entries (100,000 new contacts: four thousand
    // writes of up to 100 MB). With an eighth of the state, writing stays a fixed share of the run,
    // and a run killed before its next write redoes at most that share (new cards it finds on the
    // server by their kept UIDs).
    qsizetype cardsBetweenSaves(qsizetype least) const { return std::max(least, state_.cards.size() / 8); }
    // A run that ends early (cancelled, server gone, the book refusing a write) first keeps what
    // it has done; the reason it ends stays the one the user sees. Not after any other exception
    // (no memory): state_ may then be half changed.
    void saveStateBeforeLeaving() noexcept {
        try {
            state_.save(statePath_);
        } catch (...) {
        }
    }

    // One card read again; `failed` says why it did not come (its 404 sets `notFound`).
    struct One {
        FetchedCard card;
        bool delivered = false, notFound = false;
        QString failed;
    };
    One fetchOne(const QString &href) {
        const FetchResult got = server_.fetch({href});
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
    void count(bool conflict, bool receivedHere, bool sent) {
        if (conflict)
            ++summary_.merged;
        else if (receivedHere)
            ++summary_.received;
        else if (sent)
            ++summary_.sent;
    }

    void syncKnownCards();
    // One chunk of known cards carried out on both sides and followed in state_ (not yet
    // written); returns how many of its entries changed.
    qsizetype syncKnownChunk(const QStringList &hrefs);
    void deleteThere(const SyncedCard &e, QStringList &dropped,
                     QList<std::pair<QString, FetchedCard>> &restore);
    void importNewServerCards();
    void sendNewLocalContacts();
    // Its pending UID is kept already.
    void sendNewContact(const QString &name);
    // Sends the agreed contact to the card at href (patching the fields that differ from what it
    // reads as); on 412 fetches, merges again and retries once. Entry and local contact follow
    // what was agreed.
    struct Outcome {
        Contact agreed;
        QByteArray etag;
        QString remoteName;
        bool conflict = false, sent = false, receivedHere = false, gone = false;
        bool failed = false; // nothing agreed: the entry stays as it was (or none is made)
    };
    Outcome reconcile(const QString &href, FetchedCard card, const Contact *base, bool serverChanged,
                      const Contact &local, const QString &remoteName);
    // Takes `cards` whole: their texts go as they are read.
    QList<SyncedCard> importCards(QList<std::pair<QString, FetchedCard>> cards, LocalWrites &writes);

    AddressBook &book_;
    CardServer &server_;
    QUrl collection_;
    const std::atomic<bool> &cancelled_;
    const SyncHooks &hooks_;
    bool allowMassDeletion_ = false;
    bool incomplete_ = false; // a card was not delivered: the token stays, so it is listed again
    const CodePage *codePage_ = nullptr;

    QString statePath_;
    SyncState state_;
    ServerListing listing_;
    FetchResult fetched_;
    BookView here_;
    QSet<QString> claimed_; // names here that belong to a card
    QHash<QString, QString> renamedTo_;
    SyncSummary summary_;
};

void Engine::readBook() {
    QStringList names;
    QString dataPath;
    onBook([&] {
        codePage_ = &book_.codePage();
        statePath_ = syncStatePath(QFileInfo(book_.dataPath()).absolutePath());
        here_.byName.clear();
        here_.order.clear();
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
    // holds its lock). Each name once, the contact of its first record, straight into the view.
    here_.byName.reserve(names.size());
    std::vector<bool> found(static_cast<std::size_t>(names.size()));
    std::vector<int> slotOfEntry;
    try {
        slotOfEntry = readContactsByName(dataPath, *codePage_, names, [&](int slot, Contact &&contact) {
            found[static_cast<std::size_t>(slot)] = true;
            const QString name = contact.Name;
            here_.byName.insert(name, std::move(contact));
        });
    } catch (const UserError &e) {
        throw localFailure(e.message());
    }
    // Each name once, where it is first listed.
    for (qsizetype i = 0; i < names.size(); ++i) {
        const auto slot = static_cast<std::size_t>(slotOfEntry[static_cast<std::size_t>(i)]);
        if (found[slot]) {
            found[slot] = false;
            here_.order << names[i];
        }
    }
}

// Another writer changed the file since the sync read it (a change from the command line between
// two of the sync's own, each of which takes the lock on its own): a contact this write replaces,
// renames or deletes must still be as the sync read it, or the other change would be lost unseen.
// Nothing is written then; the next sync starts from the file as it is.
void Engine::requireAsRead(const LocalWrites &w) {
    QStringList names = w.removes;
    for (const auto &[oldName, contact] : w.renames)
        names << oldName;
    for (const Contact &c : w.replace)
        names << c.Name;
    for (const QString &name : std::as_const(names)) {
        const std::optional<AddressBook::Found> now = book_.lookUp(name);
        const auto read = here_.byName.constFind(name);
        if (!now || read == here_.byName.constEnd() || now->contact != *read)
            throw localFailure(QStringLiteral("%1 wurde während des Abgleichs hier geändert; hier wurde "
                                              "nichts überschrieben. Bitte noch einmal abgleichen.")
                                   .arg(quoted(name)));
    }
}

void Engine::writeBook(const LocalWrites &w) {
    if (w.empty())
        return;
    onBook([&] {
        if (!book_.fileExists()) {
            book_.create();
        } else if (!book_.isOpen() || book_.changedOutside()) {
            book_.open();
            requireAsRead(w);
        }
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
Engine::Outcome Engine::reconcile(const QString &href, FetchedCard card, const Contact *base,
                                  bool serverChanged, const Contact &local, const QString &remoteName) {
    Outcome out;
    for (int attempt = 0;; ++attempt) {
        const Reconciled r = reconcileCard(card.data, base, serverChanged, local, remoteName, *codePage_);
        if (!r.readable) {
            summary_.notes << QStringLiteral(
                                  "Die Karte %1 des Servers ist unlesbar; %2 bleibt hier und dort, "
                                  "wie es ist: %3")
                                  .arg(href, quoted(local.Name), r.unreadable.join(u' '));
            out.failed = true;
            return out;
        }
        out.agreed = r.agreed;
        out.conflict = r.conflict;
        out.receivedHere = r.receivedHere;
        out.remoteName = r.remoteName;
        if (r.patched.isEmpty()) {
            out.etag = card.etag;
            return out;
        }
        const CardReply reply = server_.put(href, r.patched, card.etag);
        if (reply.ok()) {
            out.sent = true;
            out.etag = reply.etag;
            return out;
        }
        if (reply.status == 412 && attempt == 0) {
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
        if (reply.status == 412) {
            summary_.notes
                << QStringLiteral(
                       "%1 wurde auf dem Server gerade geändert; der nächste Abgleich führt es zusammen.")
                       .arg(quoted(local.Name));
            out.failed = true;
            return out;
        }
        if (reply.refused()) {
            summary_.notes << QStringLiteral("%1 wurde nicht gesendet: der Server lehnt die Karte %2 ab "
                                             "(Fehler %3); der nächste Abgleich versucht es wieder.")
                                  .arg(quoted(local.Name), href)
                                  .arg(reply.status);
            out.failed = true;
            return out;
        }
        throw serverFailure(reply, QStringLiteral("%1 senden").arg(quoted(local.Name)));
    }
}

QList<SyncedCard> Engine::importCards(QList<std::pair<QString, FetchedCard>> cards, LocalWrites &writes) {
    QStringList existing = here_.byName.keys();
    for (const Contact &c : std::as_const(writes.append))
        existing << c.Name;
    QList<SyncedCard> entries;
    entries.reserve(cards.size());
    writes.append.reserve(writes.append.size() + cards.size());
    // A part at a time, each part's names taken before the next is read (as one plan of all would
    // number them): only a part's read cards and plan are held at once, and each card's text goes
    // once it is read.
    constexpr qsizetype part = 1000;
    for (qsizetype from = 0; from < cards.size(); from += part) {
        const ImportedCards imported = sync::importCards(cards.mid(from, part), existing, *codePage_);
        for (qsizetype i = from; i < std::min(from + part, cards.size()); ++i)
            cards[i].second = FetchedCard();
        summary_.notes << imported.notes;
        for (const SyncedCard &c : imported.entries) {
            writes.append << c.synced;
            existing << c.synced.Name;
            entries << c;
        }
    }
    return entries;
}

// A contact deleted here goes there too, unless its card changed meanwhile: then it comes back.
void Engine::deleteThere(const SyncedCard &e, QStringList &dropped,
                         QList<std::pair<QString, FetchedCard>> &restore) {
    const CardReply r = server_.remove(e.href, e.etag);
    if (r.ok() || r.status == 404) {
        ++summary_.deletedThere;
        dropped << e.href;
    } else if (r.status == 412) {
        const One now = fetchOne(e.href);
        if (now.delivered) {
            restore << std::pair{e.href, now.card};
            dropped << e.href;
        } else if (now.notFound) {
            dropped << e.href;
        } else {
            notDelivered(e.href, now.failed);
        }
    } else if (r.refused()) {
        summary_.notes << QStringLiteral("%1 wurde auf dem Server nicht gelöscht: der Server antwortet mit "
                                         "Fehler %2.")
                              .arg(quoted(e.synced.Name))
                              .arg(r.status);
    } else {
        throw serverFailure(r, QStringLiteral("%1 löschen").arg(quoted(e.synced.Name)));
    }
}

void Engine::syncKnownCards() {
    const KnownCardsPlan plan = planKnownCards(state_, listing_, here_, server_.collectionPath());
    for (const QString &href : plan.outside)
        summary_.notes << QStringLiteral("Die Karte %1 liegt nicht im Adressbuch; %2 wird mit ihr nicht "
                                         "abgeglichen.")
                              .arg(href, quoted(state_.cards[href].synced.Name));
    claimed_ = plan.claimed;
    renamedTo_ = plan.renamedTo;
    if (const QString stop = massDeletionStop(plan); !stop.isEmpty() && !allowMassDeletion_)
        throw SyncFailure{{SyncError::Kind::MassDeletion, stop, {}, {}}};

    const int toFetch = static_cast<int>(plan.toFetch.size());
    progress(QStringLiteral("Kontakte vom Server holen"), 0, toFetch);
    fetched_ = server_.fetch(plan.toFetch, [&](int done) {
        progress(QStringLiteral("Kontakte vom Server holen"), done, toFetch);
    });
    QStringList failedHrefs = fetched_.failed.keys();
    failedHrefs.sort();
    for (const QString &href : std::as_const(failedHrefs))
        notDelivered(href, fetched_.failed[href]);

    constexpr qsizetype chunk = 100;
    const int total = static_cast<int>(plan.hrefs.size());
    qsizetype unsaved = 0;
    try {
        for (qsizetype from = 0; from < plan.hrefs.size(); from += chunk) {
            progress(QStringLiteral("Abgleichen"), static_cast<int>(from), total);
            unsaved += syncKnownChunk(plan.hrefs.mid(from, chunk));
            if (unsaved >= cardsBetweenSaves(chunk)) {
                saveState();
                unsaved = 0;
            }
        }
    } catch (const SyncFailure &) {
        if (unsaved)
            saveStateBeforeLeaving();
        throw;
    }
    if (unsaved)
        saveState();
    // The listing has been read into the plan; only its token is kept, for the end.
    listing_.etags = {};
    listing_.deleted = {};
}

qsizetype Engine::syncKnownChunk(const QStringList &hrefs) {
    LocalWrites writes;
    QList<SyncedCard> updated;
    QStringList dropped;
    QList<std::pair<QString, FetchedCard>> recreateHere;
    const QList<CardStep> steps = planCardSteps(hrefs, state_, listing_, here_, renamedTo_, fetched_);
    for (const CardStep &step : steps) {
        const SyncedCard e = state_.cards[step.href];
        if (!step.localName.isEmpty())
            claimed_.insert(step.localName);
        switch (step.kind) {
        case CardStep::Kind::NotDelivered: // named above
        case CardStep::Kind::Keep:
            continue;
        case CardStep::Kind::DeleteHere:
            dropped << step.href;
            writes.removes << step.localName;
            ++summary_.deletedHere;
            continue;
        case CardStep::Kind::Forget:
            dropped << step.href;
            claimed_.remove(step.localName); // a contact changed here goes out as a new card
            continue;
        case CardStep::Kind::RestoreHere:
            recreateHere << std::pair{step.href, fetched_.cards[step.href]};
            dropped << step.href;
            continue;
        case CardStep::Kind::DeleteThere:
            deleteThere(e, dropped, recreateHere);
            continue;
        case CardStep::Kind::Merge:
            break;
        }
        const Contact local = here_.byName[step.localName];
        Outcome o = reconcile(step.href, fetched_.cards[step.href], &e.synced, step.serverChanged, local,
                              e.remoteName);
        if (o.failed)
            continue; // the entry stays: the next sync compares again
        if (o.gone) {
            dropped << step.href;
            claimed_.remove(local.Name);
            continue;
        }
        count(o.conflict, o.receivedHere, o.sent);
        if (nameTakenHere(o.agreed.Name, local.Name, here_, claimed_)) {
            summary_.notes << QStringLiteral("Der Server nennt %1 jetzt %2; diesen Namen trägt hier "
                                             "schon ein anderer Kontakt, daher bleibt es hier bei %1.")
                                  .arg(quoted(local.Name), quoted(o.agreed.Name));
            o.remoteName = o.agreed.Name;
            o.agreed.Name = local.Name;
        }
        if (o.agreed != local) {
            if (o.agreed.Name != local.Name)
                writes.renames << std::pair{local.Name, o.agreed};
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
        const QList<SyncedCard> back = importCards(std::move(recreateHere), writes);
        summary_.received += static_cast<int>(back.size());
        updated << back;
    }
    writeBook(writes);
    for (const QString &href : std::as_const(dropped))
        state_.cards.remove(href);
    for (const SyncedCard &c : std::as_const(updated))
        state_.cards.insert(c.href, c);
    followWrites(writes);
    return updated.size() + dropped.size();
}

void Engine::importNewServerCards() {
    QStringList hrefs;
    for (auto it = fetched_.cards.constBegin(); it != fetched_.cards.constEnd(); ++it)
        if (!state_.cards.contains(it.key()))
            hrefs << it.key();
    hrefs.sort();
    if (hrefs.isEmpty())
        return;

    QList<NewCard> cards;
    for (const QString &href : std::as_const(hrefs)) {
        const RemoteContact remote = readRemoteCard(fetched_.cards[href].data, *codePage_);
        if (!remote.readable) {
            summary_.notes << QStringLiteral(
                                  "Die Karte %1 des Servers ist unlesbar und wird nicht übernommen: %2")
                                  .arg(href, remote.notes.join(u' '));
            continue;
        }
        cards << NewCard{href, remote.contact, {}, {}};
    }
    pairNewCards(cards, state_.pending, here_, claimed_, server_.collectionPath());

    LocalWrites writes;
    QList<std::pair<QString, FetchedCard>> toImport;
    QList<SyncedCard> merged;
    for (const NewCard &card : std::as_const(cards)) {
        const FetchedCard &f = fetched_.cards[card.href];
        if (card.pairedWith.isEmpty()) {
            toImport << std::pair{card.href, f};
            continue;
        }
        // One contact, merged: without a common past, the text here where it has one.
        const Contact local = here_.byName[card.pairedWith];
        state_.pending.remove(card.pairedWith);
        Outcome o = reconcile(card.href, f, nullptr, true, local, card.remoteName);
        if (o.gone || o.failed)
            continue; // stays claimed: not sent as a new card as well; paired again next time
        count(o.conflict, o.receivedHere, o.sent);
        if (o.agreed != local)
            writes.replace << o.agreed;
        merged << SyncedCard{card.href, o.etag, cardUid(f.data), o.agreed, o.remoteName};
    }

    // What the pairing read of each card is done with; the texts to import are held by toImport
    // alone from here, and go as they are read.
    cards = {};
    fetched_ = FetchResult();
    QList<SyncedCard> imported = importCards(std::move(toImport), writes);
    // Every card the server sent is read by now: their memory goes back before the book and
    // the state are written, the run's largest moment.
    giveBackFreedMemory();
    summary_.received += static_cast<int>(imported.size());
    progress(QStringLiteral("Neue Kontakte übernehmen"), 0, static_cast<int>(imported.size()));
    writeBook(writes);
    for (const SyncedCard &c : std::as_const(merged))
        state_.cards.insert(c.href, c);
    for (const SyncedCard &c : std::as_const(imported))
        state_.cards.insert(c.href, c);
    // The contacts just taken from the server are not looked up again in this run: each has its
    // card, and nothing sends them. Only the state keeps them, not a second table beside it.
    writes.append = {};
    followWrites(writes);
    // Their lists go before the state is written, the largest moment of a first sync.
    imported = {};
    merged = {};
    writes = LocalWrites();
    saveState();
}

void Engine::sendNewLocalContacts() {
    const QStringList names = newContacts(here_, claimed_);
    // A pending card of a contact that is gone (or paired meanwhile) is no longer on its way.
    const QSet<QString> waiting(names.cbegin(), names.cend());
    for (auto it = state_.pending.begin(); it != state_.pending.end();)
        it = waiting.contains(it.key()) ? std::next(it) : state_.pending.erase(it);
    const int total = static_cast<int>(names.size());
    constexpr qsizetype least = 50;
    // A random UID (not one made from the name: a new contact under a name another card once had
    // is another contact), kept before the card goes out: each write of the state keeps the cards
    // sent so far and the UIDs of the next batch.
    qsizetype from = 0, upTo = 0;
    const auto nextBatch = [&] {
        upTo = std::min(names.size(), from + cardsBetweenSaves(least));
        for (qsizetype i = from; i < upTo; ++i)
            if (!state_.pending.contains(names[i]))
                state_.pending.insert(names[i], QUuid::createUuid().toString(QUuid::WithoutBraces));
    };
    if (names.isEmpty())
        return;
    nextBatch();
    saveState();
    try {
        while (from < names.size()) {
            for (; from < upTo; ++from) {
                if (from % least == 0)
                    progress(QStringLiteral("Neue Kontakte senden"), static_cast<int>(from), total);
                sendNewContact(names[from]);
            }
            nextBatch();
            saveState();
        }
    } catch (const SyncFailure &) {
        saveStateBeforeLeaving();
        throw;
    }
}

void Engine::sendNewContact(const QString &name) {
    const QString base = server_.collectionPath();
    const Contact &contact = here_.byName[name];
    const QString uid = state_.pending.value(name);
    const QString href = base + uid + QStringLiteral(".vcf");
    const CardReply r = server_.create(href, newCard(contact, uid));
    if (r.ok()) {
        ++summary_.sent;
        state_.cards.insert(href, SyncedCard{href, r.etag, uid, contact, QString()});
        state_.pending.remove(name);
        return;
    }
    if (r.status == 412) {
        // The card is there already (sent before a run was cut short): what it says now.
        const One there = fetchOne(href);
        if (!there.delivered) {
            summary_.notes << QStringLiteral("%1 wurde nicht gesendet: der Server lehnt die neue "
                                             "Karte ab (Fehler 412); der nächste Abgleich "
                                             "versucht es wieder.")
                                  .arg(quoted(name));
            return;
        }
        Outcome o = reconcile(href, there.card, nullptr, true, contact, QString());
        if (o.failed || o.gone)
            return;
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
        return;
    }
    if (r.refused()) {
        summary_.notes << QStringLiteral("%1 wurde nicht gesendet: der Server lehnt die neue Karte "
                                         "ab (Fehler %2); der nächste Abgleich versucht es wieder.")
                              .arg(quoted(name))
                              .arg(r.status);
        return;
    }
    throw serverFailure(r, QStringLiteral("%1 senden").arg(quoted(name)));
}

SyncSummary Engine::run() {
    // The book first: the state's texts of a contact unchanged since the last sync are then the
    // ones read here, held once (a no-change sync's largest moment is the two side by side).
    readBook();
    try {
        state_ = SyncState::load(statePath_, [this](Contact &synced) {
            const auto it = here_.byName.constFind(synced.Name);
            if (it != here_.byName.constEnd() && *it == synced)
                synced = *it;
        });
    } catch (const StateError &e) {
        throw localFailure(e.message);
    }
    if (state_.collection != collection_) {
        // Another address book than last time: a first sync with it.
        state_ = SyncState();
        state_.collection = collection_;
    }
    progress(QStringLiteral("Änderungen abfragen"), 0, 0);
    listing_ = server_.list(state_.syncToken);
    for (const QString &href : std::as_const(listing_.outside))
        summary_.notes << QStringLiteral("Der Server nennt %1, das liegt nicht im Adressbuch; dort wird "
                                         "nichts gelesen, geschrieben oder gelöscht.")
                              .arg(href);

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
    if (hooks.progress)
        hooks.progress(QStringLiteral("Verbinden"), 0, 0);
    DavClient client(settings, password, options.transferTimeoutMs, &cancelled);
    const QUrl collection = chooseCollection(client, settings);
    DavCardServer server(client, collection);
    return runSync(book, server, collection, options, cancelled, hooks);
}

SyncSummary runSync(AddressBook &book, CardServer &server, const QUrl &collection, const SyncOptions &options,
                    const std::atomic<bool> &cancelled, const SyncHooks &hooks) {
    Engine engine(book, server, collection, options, cancelled, hooks);
    return engine.run();
}

} // namespace kartolino::sync

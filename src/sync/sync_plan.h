#pragma once
// The sync's decisions, made from what is known without touching either side: the state the last
// sync left, the server's listing, the cards it delivered and the contacts here. The engine
// carries them out; nothing here reads a file or asks a server, so every rule can be tried on
// plain values.

#include "core/contact.h"
#include "sync/card_server.h"
#include "sync/sync_state.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

namespace kartolino {
class CodePage;
}

namespace kartolino::sync {

// The contacts here as the sync sees them.
struct BookView {
    QHash<QString, Contact> byName;
    QStringList order; // names in list order
};

// The first look at the cards the last sync left, before any card is read.
struct KnownCardsPlan {
    QStringList hrefs;                 // entries inside the collection, sorted
    QStringList outside;               // entries an older run kept for an href outside it: left alone
    QHash<QString, QString> renamedTo; // href → the new name of its contact here
    QSet<QString> claimed;             // names here that belong to a card (not new contacts)
    QStringList toFetch;               // changed on the server, or to be patched from here
    // What the run would delete on either side, counted before anything changes: a card the
    // server deleted whose contact here is unchanged; a contact deleted here whose card is
    // unchanged there.
    qsizetype deleteHere = 0, localCount = 0, deleteThere = 0, serverCount = 0;
};
KnownCardsPlan planKnownCards(const SyncState &state, const ServerListing &listing, const BookView &book,
                              const QString &collectionPath);

// Whether deleting `deletes` of a side's `count` contacts needs the user's word: all of them, or
// more than half of 10 or more.
bool massDeletion(qsizetype deletes, qsizetype count);
// The German reason to change nothing when the plan deletes too much on one side; empty when not.
QString massDeletionStop(const KnownCardsPlan &plan);

// What becomes of one card the last sync left, once the server's cards are read.
struct CardStep {
    enum class Kind {
        NotDelivered, // asked for and not delivered: stays as it is on both sides, asked again
        Keep,         // unchanged on both sides (or nothing to compare with)
        DeleteHere,   // deleted on the server, unchanged here
        Forget,       // deleted on the server (and changed here: sent again as a new card) or on both
        DeleteThere,  // deleted here, unchanged on the server
        RestoreHere,  // deleted here, changed on the server: it comes back
        Merge,        // changed on one side or both: merged and, where the card differs, sent
    };
    Kind kind = Kind::Keep;
    QString href;
    QString localName; // the contact here it belongs to; empty when there is none
    bool serverChanged = false;
};
// Only the server's own word deletes here (a 404 in an incremental listing, missing from a full
// one); a card asked for and not delivered is no deletion.
QList<CardStep> planCardSteps(const QStringList &hrefs, const SyncState &state, const ServerListing &listing,
                              const BookView &book, const QHash<QString, QString> &renamedTo,
                              const FetchResult &fetched);

// The server renamed a contact to a name another contact here carries: names are the keys here,
// so the contact keeps its name and the card keeps the server's.
bool nameTakenHere(const QString &agreedName, const QString &localName, const BookView &book,
                   const QSet<QString> &claimed);

// One card and the contact here it belongs to, brought together.
struct Reconciled {
    bool readable = false;
    QStringList unreadable; // German, why the card cannot be read
    Contact agreed;
    bool conflict = false, receivedHere = false;
    QString remoteName;
    QByteArray patched; // the card to send; empty when it already says what was agreed
};
// `base` is what both last agreed on (none on a first pairing); `remoteName` the name the card
// carries where the contact here had to take another.
Reconciled reconcileCard(const QByteArray &card, const Contact *base, bool serverChanged,
                         const Contact &local, const QString &remoteName, const CodePage &codePage);

// New cards of the server as new contacts here ("Name (2)" where the name is taken), with their
// entries for the state; `entries[i].synced` is the contact to add.
struct ImportedCards {
    QList<SyncedCard> entries;
    QStringList notes; // German
};
ImportedCards importCards(const QList<std::pair<QString, FetchedCard>> &cards,
                          const QStringList &existingNames, const CodePage &codePage);

// A readable card the last sync did not know, and the contact here it pairs with (none: imported).
struct NewCard {
    QString href;
    Contact contact;    // as the card reads
    QString pairedWith; // the contact here it belongs to
    QString remoteName; // the card's name where the contact here is "Name (2)"
};
// Each card pairs with at most one contact here and each contact with at most one card: first a
// card this program sent before a run was cut short (`pending`), then one that reads exactly as a
// contact here (also one kept here as "Name (2)"), then one of the same name. `claimed` gains the
// paired names.
void pairNewCards(QList<NewCard> &cards, const QHash<QString, QString> &pending, const BookView &book,
                  QSet<QString> &claimed, const QString &collectionPath);

// The contacts here no card holds, in list order: sent as new cards.
QStringList newContacts(const BookView &book, const QSet<QString> &claimed);

} // namespace kartolino::sync

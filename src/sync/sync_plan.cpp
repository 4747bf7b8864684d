/*
 * Compares the last agreed state, the server's listing and the contacts here, and answers with
 * plain values: what to fetch, delete, merge, import or send. planKnownCards comes first, since
 * its hrefs, renames and counts feed planCardSteps and massDeletionStop. reconcileCard then merges
 * one card with its contact, while pairNewCards and importCards deal with cards the state does not
 * know. The set of claimed names ties the parts together: planKnownCards starts it, pairNewCards
 * adds to it, and newContacts takes what is left, so it has to run after both.
 */
#include "sync/sync_plan.h"

#include "interchange/import_plan.h"
#include "interchange/vcard.h"
#include "store/codepage.h"
#include "sync/card_patch.h"
#include "sync/merge.h"
#include "sync/multistatus.h"

#include <QBuffer>
#include <QHash>
#include <QRegularExpression>

namespace kartolino::sync {

namespace {

QString quoted(const QString &text) {
    return QStringLiteral("\u201E%1\u201C").arg(text);
}

// Absence proves a deletion only in a full listing. In an incremental one a missing href means the
// server had nothing new to say about the card.
bool serverDeleted(const ServerListing &listing, const QString &href) {
    return listing.deleted.contains(href) || (listing.full && !listing.etags.contains(href));
}

// Looks under the contact's new name if planKnownCards found a rename, else under the name last
// agreed on. Null means the contact is gone here. The pointer leads into book.byName and holds
// only while that hash is not changed.
const Contact *localFor(const BookView &book, const QHash<QString, QString> &renamedTo, const SyncedCard &e) {
    const auto it = book.byName.constFind(renamedTo.value(e.href, e.synced.Name));
    return it == book.byName.constEnd() ? nullptr : &*it;
}

// A card's fields read as the agreed texts would read from it count as the agreed texts: what the
// card cannot say as it stands here (the own country the import leaves out, a cut) is no change
// made there, and must not overwrite the text here when the phone changed another field.
Contact withoutReadingDifferences(const QByteArray &card, const QString &noteTail, const Contact &base,
                                  Contact server, const CodePage &codePage) {
    // Writes the agreed texts into the card and reads them back, to learn how they look after the
    // trip. If an agreed "ABCDE" comes back as "ABC" and the server's card also reads "ABC", the
    // field is set to "ABCDE" again and the merge sees no change there.
    Contact agreed = base;
    agreed.Bemerkung = noteText(base.Bemerkung, noteTail);
    QList<Field> fields;
    for (const FieldInfo &info : contactFields)
        if (info.field != Field::Name) // a name has rules of its own
            fields << info.field;
    const RemoteContact agreedThere = readRemoteCard(patchCard(card, agreed, fields), codePage);
    // Without a readable copy there is nothing to compare with, so the server's texts stand as
    // they were read.
    if (!agreedThere.readable)
        return server;
    for (Field field : std::as_const(fields))
        if (server[field] == agreedThere.contact[field])
            server[field] = base[field];
    return server;
}

// A contact's texts but its name, as the key of contacts that are sameButName.
std::size_t hashButName(const Contact &contact) {
    // The seed is the same for the whole process, so hashes from separate calls can be compared,
    // but they must not be stored. Different contacts may share a hash, which is why the callers
    // still ask sameButName.
    std::size_t seed = QHashSeed::globalSeed();
    for (const FieldInfo &info : contactFields)
        if (info.field != Field::Name)
            seed = qHashMulti(seed, contact[info.field]);
    return seed;
}

} // namespace

KnownCardsPlan planKnownCards(const SyncState &state, const ServerListing &listing, const BookView &book,
                              const QString &collectionPath) {
    KnownCardsPlan plan;
    plan.localCount = book.byName.size();
    // Contacts that still carry their synced name are claimed before the search for renames, so
    // that none of them can be taken for the new name of another card.
    for (const SyncedCard &e : std::as_const(state.cards))
        if (book.byName.contains(e.synced.Name))
            plan.claimed.insert(e.synced.Name);
    for (auto it = state.cards.constBegin(); it != state.cards.constEnd(); ++it) {
        if (strictlyInside(it.key(), collectionPath)) {
            plan.hrefs << it.key();
        } else {
            // Such an entry gets no step, as planCardSteps is meant to be given plan.hrefs only.
            plan.outside << it.key();
            plan.claimed.insert(it->synced.Name); // not sent as a new card either
        }
    }
    plan.hrefs.sort();

    // Renames here: a synced name gone and a new contact that matches it in every other field.
    // The new contacts are found by their other fields' hash, not compared each with each gone
    // name (thousands of renames would be millions of comparisons).
    QMultiHash<std::size_t, QString> unclaimed;
    for (const QString &name : book.order)
        if (!plan.claimed.contains(name))
            unclaimed.insert(hashButName(book.byName[name]), name);
    for (const QString &href : std::as_const(plan.hrefs)) {
        const SyncedCard &e = *state.cards.constFind(href);
        // The name is still here, so nothing was renamed, whatever else changed in the contact.
        if (book.byName.contains(e.synced.Name))
            continue;
        const std::size_t key = hashButName(e.synced);
        QStringList candidates;
        for (auto it = unclaimed.constFind(key); it != unclaimed.constEnd() && it.key() == key; ++it)
            if (sameButName(book.byName[*it], e.synced))
                candidates << *it;
        // Only a single match counts as a rename. With two equal new contacts the choice would be
        // a guess: the card then counts as deleted here and both contacts stay unclaimed.
        if (candidates.size() == 1) {
            plan.renamedTo.insert(href, candidates.front());
            plan.claimed.insert(candidates.front());
            // Taken out so that a second vanished contact with the same texts cannot claim the
            // same new name; the card whose href sorts first gets it.
            unclaimed.remove(key, candidates.front());
        }
    }

    // Cards to read: changed on the server, or to be patched from here.
    for (auto it = listing.etags.constBegin(); it != listing.etags.constEnd(); ++it) {
        const auto known = state.cards.constFind(it.key());
        // An empty etag cannot prove that a card is unchanged, so such a card is read on each run
        // that lists it.
        if (known == state.cards.constEnd() || known->etag != it.value() || it.value().isEmpty())
            plan.toFetch << it.key();
    }
    QSet<QString> fetching(plan.toFetch.begin(), plan.toFetch.end());
    for (const QString &href : std::as_const(plan.hrefs)) {
        const SyncedCard &e = *state.cards.constFind(href);
        const Contact *local = localFor(book, plan.renamedTo, e);
        // A change made here is patched into the server's present card, so that card is needed
        // even if its etag is the old one. Cards already queued above are not asked for twice.
        if (!serverDeleted(listing, href) && local && *local != e.synced && !fetching.contains(href)) {
            plan.toFetch << href;
            fetching.insert(href);
        }
    }

    // Counts the deletions by the rules planCardSteps applies later, but before any card is
    // fetched, so that massDeletionStop can still end the run with nothing changed.
    for (const QString &href : std::as_const(plan.hrefs)) {
        const SyncedCard &e = *state.cards.constFind(href);
        const Contact *local = localFor(book, plan.renamedTo, e);
        if (serverDeleted(listing, href)) {
            // A contact changed here is not deleted with its card: planCardSteps turns it into
            // Forget, so it does not count.
            if (local && *local == e.synced)
                ++plan.deleteHere;
            continue;
        }
        ++plan.serverCount;
        const auto listed = listing.etags.constFind(href);
        // A card missing from an incremental listing counts as unchanged, so a contact deleted
        // here takes it along.
        const bool changedThere = listed != listing.etags.constEnd() && *listed != e.etag;
        if (!local && !changedThere)
            ++plan.deleteThere;
    }
    // Cards new on the server belong to its total too. With one known card deleted here and three
    // new ones there, the share is 1 of 4, not 1 of 1.
    for (auto it = listing.etags.constBegin(); it != listing.etags.constEnd(); ++it)
        if (!state.cards.contains(it.key()))
            ++plan.serverCount;
    return plan;
}

// With 10 contacts, 5 deletions pass (10 > 10 is false) and 6 do not (12 > 10). With 9 contacts, 8
// pass and only all 9 stop the run. Zero deletions pass even when the count is zero.
bool massDeletion(qsizetype deletes, qsizetype count) {
    return deletes > 0 && (deletes >= count || (count >= 10 && 2 * deletes > count));
}

// Each side is measured against its own total, so many deletions here are not hidden by a large
// server. localCount is the whole book, including contacts that have no card yet.
QString massDeletionStop(const KnownCardsPlan &plan) {
    QStringList parts;
    if (massDeletion(plan.deleteHere, plan.localCount))
        parts << QStringLiteral("%1 von %2 Kontakten hier löschen (der Server meldet sie als gelöscht)")
                     .arg(plan.deleteHere)
                     .arg(plan.localCount);
    if (massDeletion(plan.deleteThere, plan.serverCount))
        parts << QStringLiteral("%1 von %2 Karten auf dem Server löschen (hier fehlen sie)")
                     .arg(plan.deleteThere)
                     .arg(plan.serverCount);
    if (parts.isEmpty())
        return {};
    return QStringLiteral("Der Abgleich würde %1. Das sieht nach einem Fehler aus (ein leerer Server, eine "
                          "ersetzte Datei); es wurde nichts geändert.")
        .arg(parts.join(QStringLiteral(" und ")));
}

QList<CardStep> planCardSteps(const QStringList &hrefs, const SyncState &state, const ServerListing &listing,
                              const BookView &book, const QHash<QString, QString> &renamedTo,
                              const FetchResult &fetched) {
    QList<CardStep> steps;
    steps.reserve(hrefs.size());
    // Each href must be a key of state.cards, because the lookup is dereferenced unchecked; the
    // hrefs of planKnownCards fulfil this. renamedTo has to come from the same plan, or a renamed
    // contact would look deleted.
    for (const QString &href : hrefs) {
        const SyncedCard &e = *state.cards.constFind(href);
        const Contact *local = localFor(book, renamedTo, e);
        const auto fetchedIt = fetched.cards.constFind(href);
        const bool haveCard = fetchedIt != fetched.cards.constEnd();
        CardStep step;
        step.href = href;
        step.localName = local ? local->Name : QString();
        // Needs the card itself, not just a new etag in the listing. If no etag was kept from the
        // last sync, a delivered card counts as changed.
        step.serverChanged = haveCard && (fetchedIt->etag != e.etag || e.etag.isEmpty());
        using Kind = CardStep::Kind;
        // The order of the cases matters. A failed fetch must be caught before the missing
        // contact: without a card serverChanged is false, so a card that was changed there and not
        // delivered would end as DeleteThere and the change would be lost.
        if (serverDeleted(listing, href))
            step.kind = local && *local == e.synced ? Kind::DeleteHere : Kind::Forget;
        else if (fetched.failed.contains(href))
            step.kind = Kind::NotDelivered;
        else if (!local)
            step.kind = step.serverChanged ? Kind::RestoreHere : Kind::DeleteThere;
        else if (!step.serverChanged && *local == e.synced)
            step.kind = Kind::Keep;
        else if (!haveCard || fetchedIt->data.isEmpty())
            step.kind = Kind::Keep; // nothing to compare with; the next sync reads it
        else
            step.kind = Kind::Merge;
        steps << step;
    }
    return steps;
}

bool nameTakenHere(const QString &agreedName, const QString &localName, const BookView &book,
                   const QSet<QString> &claimed) {
    // The contact's own name is exempt, since it is in the book itself. claimed is asked as well
    // because it can hold names the book lacks, such as those of entries outside the collection.
    return agreedName != localName && (book.byName.contains(agreedName) || claimed.contains(agreedName));
}

Reconciled reconcileCard(const QByteArray &card, const Contact *base, bool serverChanged,
                         const Contact &local, const QString &remoteName, const CodePage &codePage) {
    Reconciled out;
    const RemoteContact remote = readRemoteCard(card, codePage);
    // The caller must check readable first: on this path agreed stays empty and is no contact to
    // store.
    if (!remote.readable) {
        out.unreadable = remote.notes;
        return out;
    }
    out.readable = true;
    Contact server = remote.contact;
    QString newRemoteName;
    // A card kept here under "Name (2)" still reads as "Name".
    if (!remoteName.isEmpty() && server.Name == remoteName) {
        // If the card reads "Anna" and the contact was agreed as "Anna (2)", the card's name is
        // read as "Anna (2)" too. Otherwise the merge would see a rename on the server and send or
        // store a name nobody changed.
        server.Name = base ? base->Name : local.Name;
        newRemoteName = remoteName;
    }
    if (base && serverChanged)
        server = withoutReadingDifferences(card, remote.noteTail, *base, server, codePage);
    // Unchanged there: what was agreed, not what the card reads as now (a country the import
    // leaves out would otherwise look like a change on the server).
    const Merged merged = !base           ? mergeUnrelated(local, server)
                          : serverChanged ? mergeChanges(*base, local, server)
                                          : Merged{local, false};
    out.agreed = merged.contact;
    out.conflict = merged.conflict;
    out.receivedHere = merged.contact != local;
    // The server's name is remembered only while the names still match. If the contact is renamed
    // here to "Berta", the name differs, goes into the card as a change, and the separate name is
    // dropped.
    out.remoteName = merged.contact.Name == server.Name ? newRemoteName : QString();
    const QList<Field> fields = differingFields(merged.contact, server);
    if (!fields.isEmpty()) {
        // The card's note tail is put back for sending only. It stays out of out.agreed, so it
        // does not end up in the note here.
        Contact forCard = merged.contact;
        forCard.Bemerkung = noteText(merged.contact.Bemerkung, remote.noteTail);
        out.patched = patchCard(card, forCard, fields);
    }
    return out;
}

ImportedCards importCards(const QList<std::pair<QString, FetchedCard>> &fetched,
                          const QStringList &existingNames, const CodePage &codePage) {
    ImportedCards out;
    QList<interchange::Card> cards;
    QList<std::pair<QString, FetchedCard>> readable;
    // Each card is read by itself, so an unreadable one costs a note and not the whole import.
    // cards and readable grow together, and the loop below relies on the same index for both and
    // for the plan's entries.
    for (const auto &[href, f] : fetched) {
        QByteArray bytes = f.data;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        const interchange::VCardReadResult read = interchange::readVCards(buffer);
        if (read.cards.isEmpty()) {
            out.notes << QStringLiteral("Die Karte %1 des Servers ist unlesbar und wird nicht übernommen: %2")
                             .arg(href, read.error.isEmpty() ? read.messages.join(u' ') : read.error);
            continue;
        }
        cards << read.cards.front();
        readable << std::pair{href, f};
    }
    const interchange::ImportPlan plan =
        interchange::ImportPlan::build(cards, existingNames, codePage, interchange::NameForm::FullName,
                                       interchange::DuplicateRule::KeepBoth);
    for (qsizetype i = 0; i < plan.entries().size(); ++i) {
        const interchange::PlannedContact &entry = plan.entries()[i];
        const auto &[href, f] = readable[i];
        SyncedCard c{href, f.etag, cardUid(f.data), entry.contact, QString()};
        // Mapped once more because the entry's contact may already carry a number; this gives the
        // name as the card has it.
        const interchange::MappedContact mapped =
            interchange::mapCard(cards[i], interchange::NameForm::FullName);
        const QString remoteName = storedText(Field::Name, mapped.contact.Name, codePage);
        if (const QString typed = typedAddress(f.data, mapped.contact.Anschrift, codePage); !typed.isEmpty())
            c.synced.Anschrift = typed;
        // If "Anna" is taken here, the contact becomes "Anna (2)" and remoteName keeps "Anna".
        // reconcileCard needs that later to tell this from a rename.
        if (entry.contact.Name != remoteName) {
            c.remoteName = remoteName;
            out.notes << QStringLiteral("Zwei Kontakte heißen %1: der vom Server heißt hier %2.")
                             .arg(quoted(remoteName), quoted(entry.contact.Name));
        }
        // The filter goes by the German wording of the import's notes, so it has to follow when
        // those texts change. A renaming is already reported above.
        for (const QString &n : entry.notes)
            if (!n.startsWith(QStringLiteral("in die Bemerkung")) && !n.contains(QStringLiteral("umbenannt")))
                out.notes << QStringLiteral("%1: %2").arg(quoted(entry.contact.Name), n);
        out.entries << c;
    }
    return out;
}

void pairNewCards(QList<NewCard> &cards, const QHash<QString, QString> &pending, const BookView &book,
                  QSet<QString> &claimed, const QString &collectionPath) {
    // Marks the card and the name in one step, so that the later passes skip both.
    auto claim = [&](NewCard &card, const QString &name, const QString &remoteName) {
        card.pairedWith = name;
        card.remoteName = remoteName;
        claimed.insert(name);
    };
    // Each waiting name looks up the cards of its address instead of going through them all (a
    // run cut short leaves thousands waiting). A server may list an address twice: the first
    // card still unpaired takes it; one paired stays paired, so it is passed for good.
    struct Cards {
        std::vector<qsizetype> at;
        std::size_t next = 0;
    };
    QHash<QString, Cards> byHref;
    byHref.reserve(cards.size());
    // Holds indexes into cards, so the list must not be reordered or resized while they are in
    // use.
    for (qsizetype i = 0; i < cards.size(); ++i)
        byHref[cards[i].href].at.push_back(i);
    for (auto it = pending.constBegin(); it != pending.constEnd(); ++it) {
        if (!book.byName.contains(it.key()) || claimed.contains(it.key()))
            continue;
        // The pending value is the file name without its ending: "/book/" and "7f" give
        // "/book/7f.vcf". collectionPath therefore has to end with a slash.
        const auto same = byHref.find(collectionPath + it.value() + QStringLiteral(".vcf"));
        if (same == byHref.end())
            continue;
        for (Cards &c = *same; c.next < c.at.size(); ++c.next)
            if (NewCard &card = cards[c.at[c.next]]; card.pairedWith.isEmpty()) {
                claim(card, it.key(), QString());
                break;
            }
    }

    // "Name" → unclaimed "Name (2)", "Name (3)" … in list order, kept apart by their texts but
    // the name: a card looks only at those that can read as it does.
    struct Numbered {
        QStringList names;
        qsizetype next = 0; // those before are claimed
    };
    // The hash in the key keeps hundreds of contacts called "Name (n)" with different texts from
    // being searched for every card.
    QHash<std::pair<QString, std::size_t>, Numbered> numbered;
    // The first group is greedy, so only the last number is cut off: "Anna (2) (3)" belongs to
    // "Anna (2)".
    static const QRegularExpression suffix(QStringLiteral("^(.*) \\(\\d+\\)$"));
    for (const QString &name : book.order)
        if (const QRegularExpressionMatch m = suffix.match(name); m.hasMatch() && !claimed.contains(name))
            numbered[{m.captured(1), hashButName(book.byName.value(name))}].names << name;
    for (NewCard &card : cards) {
        if (!card.pairedWith.isEmpty())
            continue;
        const Contact &there = card.contact;
        // The plain name goes before the numbered ones. Of two equal cards "Anna", the first takes
        // "Anna" and the second an equal "Anna (2)".
        if (book.byName.contains(there.Name) && !claimed.contains(there.Name) &&
            book.byName[there.Name] == there) {
            claim(card, there.Name, QString());
            continue;
        }
        const auto alike = numbered.find({there.Name, hashButName(there)});
        if (alike == numbered.end())
            continue;
        Numbered &n = *alike;
        for (qsizetype i = n.next; i < n.names.size(); ++i) {
            const QString &name = n.names[i];
            const bool take = !claimed.contains(name) && sameButName(book.byName[name], there);
            if (take)
                claim(card, name, there.Name);
            // Moves on only past claimed names at the front. Claims are not undone here, so these
            // need no second look, while an unclaimed name that merely shares the hash stays
            // available.
            if (i == n.next && claimed.contains(name))
                ++n.next;
            if (take)
                break;
        }
    }
    // A pass of its own, after all cards had their chance at an exact match. Done inside the loop
    // above, a card with other texts could take a contact that a later card matches exactly.
    for (NewCard &card : cards)
        if (card.pairedWith.isEmpty() && book.byName.contains(card.contact.Name) &&
            !claimed.contains(card.contact.Name))
            claim(card, card.contact.Name, QString());
}

QStringList newContacts(const BookView &book, const QSet<QString> &claimed) {
    QStringList names;
    for (const QString &name : book.order)
        if (book.byName.contains(name) && !claimed.contains(name))
            names << name;
    return names;
}

} // namespace kartolino::sync

// Many cards of one name, as a file or a server can send them, beside the same amount of cards
// whose names are all different (no numbering, no search: the floor) in the same run:
//   ImportPlan/OneName/<k>     k cards all called "Thomas Müller" planned against a book that has
//                              the name: renamed "Thomas Müller (2)" … "(k+1)"
//   ImportPlan/Distinct/<k>    k cards of k different names, none taken
//   PairNewCards/OneName/<k>   a sync's k new cards called "Thomas Müller", each pairing with one
//                              of the k contacts kept here as "Thomas Müller (n)", in the reverse
//                              order; k cards this program sent before are still waiting, under
//                              other addresses
//   PairNewCards/Distinct/<k>  k new cards each reading exactly as a contact here, nothing waiting
//   KnownCards/Renamed/<k>     k synced contacts all renamed here: each gone name is matched with
//                              the one new contact alike in its other fields
//   KnownCards/Kept/<k>        k synced contacts all here under their names: no search

#include "interchange/card.h"
#include "interchange/import_plan.h"
#include "store/codepage.h"
#include "sync/sync_plan.h"

#include "benchmark_run.h"

#include <QCoreApplication>
#include <benchmark/benchmark.h>

using namespace kartolino;
using namespace kartolino::interchange;
using namespace kartolino::sync;

namespace {

const CodePage &codePage() {
    return *CodePage::byNumber(1252);
}

const QString OneName = QStringLiteral("Thomas Müller");
const QString CollectionPath = QStringLiteral("/dav/kartolino/");

QList<Card> cards(int k, bool oneName) {
    QList<Card> list;
    for (int i = 0; i < k; ++i) {
        Card card;
        card.origin = QStringLiteral("Karte %1").arg(i + 1);
        card.formattedName = oneName ? OneName : QStringLiteral("Kontakt %1").arg(i);
        card.phones << CardPhone{QStringLiteral("030 %1").arg(i), PhoneKind::Home, false};
        list << card;
    }
    return list;
}

void planImport(benchmark::State &state, bool oneName) {
    const int k = int(state.range(0));
    const QList<Card> input = cards(k, oneName);
    const QStringList existing{OneName};
    for (auto _ : state) {
        const ImportPlan plan =
            ImportPlan::build(input, existing, codePage(), NameForm::FullName, DuplicateRule::KeepBoth);
        if (plan.counts().appended != k || plan.counts().renamed != (oneName ? k : 0))
            state.SkipWithError("unexpected plan");
    }
}

void ImportPlan_OneName(benchmark::State &state) {
    planImport(state, true);
}

void ImportPlan_Distinct(benchmark::State &state) {
    planImport(state, false);
}

Contact person(const QString &name, int i) {
    Contact c;
    c.Name = name;
    c.Telefon = QStringLiteral("030 %1").arg(i);
    return c;
}

void pairCards(benchmark::State &state, bool oneName) {
    const int k = int(state.range(0));
    BookView book;
    QList<NewCard> fresh;
    QHash<QString, QString> pending;
    for (int i = 0; i < k; ++i) {
        const QString name =
            oneName ? QStringLiteral("%1 (%2)").arg(OneName).arg(i + 2) : QStringLiteral("Kontakt %1").arg(i);
        book.byName.insert(name, person(name, i));
        book.order << name;
        const int j = oneName ? k - 1 - i : i;
        fresh << NewCard{CollectionPath + QStringLiteral("server-%1.vcf").arg(j),
                         person(oneName ? OneName : QStringLiteral("Kontakt %1").arg(j), j),
                         {},
                         {}};
        if (oneName) {
            const QString waiting = QStringLiteral("Gesendet %1").arg(i);
            book.byName.insert(waiting, person(waiting, k + i));
            book.order << waiting;
            pending.insert(waiting, QStringLiteral("gesendet-%1").arg(i));
        }
    }
    for (auto _ : state) {
        state.PauseTiming();
        QList<NewCard> newCards = fresh;
        QSet<QString> claimed;
        state.ResumeTiming();
        pairNewCards(newCards, pending, book, claimed, CollectionPath);
        if (claimed.size() != k)
            state.SkipWithError("not every card paired");
    }
}

void PairNewCards_OneName(benchmark::State &state) {
    pairCards(state, true);
}

void PairNewCards_Distinct(benchmark::State &state) {
    pairCards(state, false);
}

void planKnown(benchmark::State &state, bool renamed) {
    const int k = int(state.range(0));
    SyncState synced;
    BookView book;
    for (int i = 0; i < k; ++i) {
        const QString name = QStringLiteral("Kontakt %1").arg(i);
        const QString href = CollectionPath + QStringLiteral("c%1.vcf").arg(i);
        synced.cards.insert(href, SyncedCard{href, "\"1\"", name, person(name, i), {}});
        const QString here = renamed ? QStringLiteral("Umbenannt %1").arg(i) : name;
        book.byName.insert(here, person(here, i));
        book.order << here;
    }
    ServerListing listing;
    listing.full = false;
    for (auto _ : state) {
        const KnownCardsPlan plan = planKnownCards(synced, listing, book, CollectionPath);
        if (plan.renamedTo.size() != (renamed ? k : 0))
            state.SkipWithError("renames not found");
    }
}

void KnownCards_Renamed(benchmark::State &state) {
    planKnown(state, true);
}

void KnownCards_Kept(benchmark::State &state) {
    planKnown(state, false);
}

void sizes(benchmark::internal::Benchmark *b) {
    b->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);
}

} // namespace

BENCHMARK(ImportPlan_Distinct)->Name("ImportPlan/Distinct")->Apply(sizes);
BENCHMARK(ImportPlan_OneName)->Name("ImportPlan/OneName")->Apply(sizes);
BENCHMARK(PairNewCards_Distinct)->Name("PairNewCards/Distinct")->Apply(sizes);
BENCHMARK(PairNewCards_OneName)->Name("PairNewCards/OneName")->Apply(sizes);
BENCHMARK(KnownCards_Kept)->Name("KnownCards/Kept")->Apply(sizes);
BENCHMARK(KnownCards_Renamed)->Name("KnownCards/Renamed")->Apply(sizes);

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    return bench::runBenchmarks(argc, argv);
}

#pragma once
// The cards the sync benchmarks put on their server: made-up contacts with umlauts, an address,
// two phones, e-mail, a note and a birthday, each one unique by its number.

#include <QByteArray>

namespace kartolino::bench {

// The vCard 3.0 of the contact numbered `i` (UID "bench-<i>"), CR LF line ends, UTF-8.
QByteArray serverCard(int i);

} // namespace kartolino::bench

#pragma once
// The end of every benchmark program's main().

namespace kartolino::bench {

// Runs the benchmarks the program registered, with Google Benchmark's own options; 1 on an option
// it does not know.
int runBenchmarks(int &argc, char **argv);

} // namespace kartolino::bench

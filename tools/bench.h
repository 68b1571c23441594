// trovander-bench: measures a rebuild and searches over a generated tree, side by side with the usual tools.
#pragma once

#include <cstdint>
#include <string>

int runRebuildBench(int argc, char** argv);
int runRescanBench(int argc, char** argv);
int runSearchBench(int argc, char** argv);
// The search engine alone over that many generated records (bench_engine.cpp): what search runs when given
// --entries without --tree.
int runEngineBench(uint64_t entries, int runs);
int runDeepBench(int argc, char** argv);
int runOpenBench(int argc, char** argv);
int runLiveBench(int argc, char** argv);
int runCliBench(int argc, char** argv);
int runChurnBench(int argc, char** argv);

namespace trovander::bench {
// The longest the window thread spent in one event it was given (its handler and all it ran inside), in
// milliseconds, since the last reset: the application the benchmark runs times each outermost event.
double longestHandlerMs();
// The most processor time the window thread used in one such event: the same without the time the system
// gave other threads while it ran.
double longestHandlerCpuMs();
// Its receiver's class and the event's type.
std::string longestHandlerWhat();
void resetLongestHandler();
}  // namespace trovander::bench

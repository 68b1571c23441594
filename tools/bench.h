// trovander-bench: measures a rebuild and searches over a generated tree, side by side with the usual tools.
#pragma once

#include <cstdint>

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

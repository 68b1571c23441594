// The command line of trovander-search and the way it prints hits, shared by its two programs: the front,
// which asks the running copy and loads nothing but the C++ runtime, and trovander-search-index, which the
// front starts in its place to read the index itself when no copy answers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/CommandLine.h"
#include "platform/bare/SearchWire.h"

namespace trovander {

extern const ProgramText kSearchCommandLine;

struct SearchOptions {
    SearchRequest request;  // the texts, the kinds, and the limit when the running copy may apply it
    bool null = false, count = false, existing = false, longForm = false;
    uint64_t limit = 0;  // 0: every hit
    std::string index;   // --index FILE; empty: the program's own
};

// Reads the arguments after the program's name. Nothing when they are sound; else the status to leave
// with, the reason said on standard error.
std::optional<int> parseSearchArguments(int argc, char** argv, SearchOptions& options);

// Prints the hits the options keep, in their order; the exit status: 0 something printed (or counted),
// 1 nothing, 2 standard output could not be written.
int printHits(const std::vector<WireHit>& hits, const SearchOptions& options);

}  // namespace trovander

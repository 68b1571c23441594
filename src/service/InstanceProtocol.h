// The running copy's answer to a search asked on its local socket, framed from a search's rows (the bytes
// of the socket: platform/bare/SearchWire.h).
#pragma once

#include <string>

#include "platform/bare/SearchWire.h"
#include "search/ResultRows.h"

namespace trovander {

// The hits of rows that the request's kinds and limit keep, in their order, and the end.
std::string encodeSearchAnswer(const ResultRows& rows, const SearchRequest& request);

}  // namespace trovander

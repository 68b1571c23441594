// The bytes of a search asked on the running copy's local socket, and of its answer. Plain C++ (no Qt), so
// that the command-line search can ask without loading what the program itself needs.
//
// A connection's first line says what it asks: "front\n" (a later start: bring the windows to the front,
// answered "shown\n"), or "search\n" followed by one request. Every number is little-endian. A request:
// u32 length of the rest, then u8 kinds, u64 limit (0: every hit), u32 count of texts, and each text as u32
// length and bytes. An answer: per hit 'R', u8 '0' (file) or '1' (folder), u32 length and bytes of the
// folder, u32 length and bytes of the name; then 'E' with the u64 count of hits sent, or 'F' with u32 length
// and bytes of the reason. Only an answer that ends in 'E' and agrees with its count is taken.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace trovander {

inline constexpr std::string_view kFrontAsk = "front\n";
inline constexpr std::string_view kFrontAnswer = "shown\n";
inline constexpr std::string_view kSearchAsk = "search\n";
// A request longer than this is not one of ours: the connection is dropped unread.
inline constexpr size_t kMaxSearchRequestBytes = size_t(1) << 20;

enum class EntryKinds : uint8_t { All = 0, FilesOnly = 1, FoldersOnly = 2 };

struct SearchRequest {
    std::vector<std::string> texts;  // every one must find a record
    EntryKinds kinds = EntryKinds::All;
    uint64_t limit = 0;  // at most this many hits; 0: every one
};

// The request as it follows kSearchAsk.
std::string encodeSearchRequest(const SearchRequest& request);
enum class Decoded { NeedMore, Done, Bad };
// bytes: all that came after kSearchAsk so far. Bad for anything that is not one whole request and no
// more (a length past kMaxSearchRequestBytes, an unknown kind, bytes left over).
Decoded decodeSearchRequest(std::string_view bytes, SearchRequest& request);

// Whether a hit of that kind is one the request asks for.
bool requestKeeps(const SearchRequest& request, bool isFolder);

// An answer, a hit at a time and then its end (or a failure instead).
void appendSearchHit(std::string& out, bool isFolder, std::string_view folder, std::string_view name);
void appendSearchEnd(std::string& out, uint64_t hitsSent);
std::string encodeSearchFailure(std::string_view why);

// A hit of an answer; the views point into the answer's bytes.
struct WireHit {
    bool isFolder = false;
    std::string_view folder, name;
};
struct WireAnswer {
    bool failed = false;  // the running copy could not search: why says so
    std::vector<WireHit> hits;
    std::string why;
};
// Reads a whole answer: Done, NeedMore while it is not whole, Bad when it is not well formed.
Decoded decodeSearchAnswer(std::string_view bytes, WireAnswer& answer);

}  // namespace trovander

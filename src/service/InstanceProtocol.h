// What goes over the local socket of the copy that runs on an index (its name: platform/InstanceKey.h).
// A connection's first line says what it asks: "front\n" (a later start: bring the windows to the front,
// answered "shown\n"), or "search\n" followed by one framed search request, answered by the hits of the
// names the running copy holds, then an end that counts them, or a failure that says why.
//
// Every number is little-endian. A request: u32 length of the rest, then u8 kinds, u64 limit (0: every
// hit), u32 count of texts, and each text as u32 length and bytes. An answer: per hit 'R', u8 '0' (file)
// or '1' (folder), u32 length and bytes of the folder, u32 length and bytes of the name; then 'E' with the
// u64 count of hits sent, or 'F' with u32 length and bytes of the reason. Only an answer that ends in 'E'
// and agrees with its count is taken.
#pragma once

#include <QString>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "search/ResultRows.h"

namespace trovander {

inline constexpr std::string_view kFrontAsk = "front\n";
inline constexpr std::string_view kFrontAnswer = "shown\n";
inline constexpr std::string_view kSearchAsk = "search\n";
// A request longer than this is not one of ours: the connection is dropped unread.
inline constexpr size_t kMaxSearchRequestBytes = size_t(1) << 20;

enum class EntryKinds : uint8_t { All = 0, FilesOnly = 1, FoldersOnly = 2 };

struct SearchRequest {
    std::vector<std::string> texts;  // every one must find a record (see readSearchTexts)
    EntryKinds kinds = EntryKinds::All;
    uint64_t limit = 0;  // at most this many hits; 0: every one
};

// The request as it follows kSearchAsk.
std::string encodeSearchRequest(const SearchRequest& request);
enum class Decoded { NeedMore, Done, Bad };
// bytes: all that came after kSearchAsk so far. Bad for anything that is not one whole request and no
// more (a length past kMaxSearchRequestBytes, an unknown kind, bytes left over).
Decoded decodeSearchRequest(std::string_view bytes, SearchRequest& request);

// The hits of rows that the request's kinds and limit keep, in their order, and the end.
std::string encodeSearchAnswer(const ResultRows& rows, const SearchRequest& request);
std::string encodeSearchFailure(std::string_view why);

// What asking the running copy came to.
struct RunningCopyAnswer {
    enum class Outcome {
        NoCopy,    // nobody listens on the index, or what answered is not believed: read the index itself
        Answered,  // rows holds every hit
        Failed,    // the running copy could not search its index: error says why
    };
    Outcome outcome = Outcome::NoCopy;
    ResultRows rows;
    std::string error;
};

// Asks the copy of the program that runs on the index at indexPath, as this user, for the request's hits.
// Only a listener that runs as this user is believed, and only an answer that is whole and well formed;
// one that says nothing for waitMs at a time is given up on.
RunningCopyAnswer askRunningCopy(const std::string& indexPath, const SearchRequest& request, int waitMs);
// As above over a socket of that key (tests give their own).
RunningCopyAnswer askRunningCopyAt(const QString& key, const SearchRequest& request, int waitMs);

// Reads an answer from bytes: NeedMore until it is whole; Bad when it is not well formed.
Decoded decodeSearchAnswer(std::string_view bytes, RunningCopyAnswer& answer);

}  // namespace trovander

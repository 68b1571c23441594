/*
 * Turns a search's rows into the socket answer: each row whose kind the request keeps becomes a
 * hit, in order, and an end carrying the number sent follows.
 */
#include "service/InstanceProtocol.h"

namespace trovander {

std::string encodeSearchAnswer(const ResultRows& rows, const SearchRequest& request) {
    std::string out;
    uint64_t sent = 0;
    for (size_t r = 0; r < rows.size(); ++r) {
        // A limit of 0 sends every kept row.
        if (request.limit && sent == request.limit) break;
        const bool isFolder = rows.kind(r) == ResultRows::Kind::Folder;
        if (!requestKeeps(request, isFolder)) continue;
        appendSearchHit(out, isFolder, rows.folder(r), rows.name(r));
        ++sent;
    }
    appendSearchEnd(out, sent);
    return out;
}

}  // namespace trovander

/*
 * Writes and reads the search bytes that SearchWire.h lays out, every number least significant
 * byte first. The put helpers append to a string, and Reader takes numbers and length-prefixed
 * texts from the front of a view. The request decoder first checks the u32 length prefix against
 * what has arrived, then reads the body. The answer decoder walks tagged records until 'E' or 'F'.
 * Both decoders build into locals and write their out parameter only on Done, so a NeedMore or Bad
 * leaves it as it was.
 */
#include "platform/bare/SearchWire.h"

namespace trovander {

namespace {

// Byte i holds bits 8i to 8i+7: 0x01020304 is appended as 04 03 02 01.
void putU32(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}
void putU64(std::string& out, uint64_t v) {
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}
void putBytes(std::string& out, std::string_view bytes) {
    putU32(out, static_cast<uint32_t>(bytes.size()));
    out.append(bytes);
}

// Reads numbers and byte strings from the front of a buffer; a read past its end fails and takes nothing.
class Reader {
  public:
    explicit Reader(std::string_view bytes) : bytes_(bytes) {}
    bool u8(uint8_t& v) {
        if (left() < 1) return false;
        v = static_cast<uint8_t>(bytes_[at_++]);
        return true;
    }
    bool u32(uint32_t& v) {
        if (left() < 4) return false;
        v = 0;
        for (int i = 0; i < 4; ++i) v |= uint32_t(static_cast<uint8_t>(bytes_[at_ + i])) << (8 * i);
        at_ += 4;
        return true;
    }
    bool u64(uint64_t& v) {
        if (left() < 8) return false;
        v = 0;
        for (int i = 0; i < 8; ++i) v |= uint64_t(static_cast<uint8_t>(bytes_[at_ + i])) << (8 * i);
        at_ += 8;
        return true;
    }
    // A text whose bytes have not all arrived restores the position to before its length, so a
    // failed read consumes nothing.
    bool text(std::string_view& v) {
        uint32_t n = 0;
        if (left() < 4) return false;
        const size_t mark = at_;
        u32(n);
        if (left() < n) {
            at_ = mark;
            return false;
        }
        v = bytes_.substr(at_, n);
        at_ += n;
        return true;
    }
    size_t used() const { return at_; }
    size_t left() const { return bytes_.size() - at_; }

  private:
    std::string_view bytes_;
    size_t at_ = 0;
};

}  // namespace

std::string encodeSearchRequest(const SearchRequest& request) {
    std::string body;
    body.push_back(static_cast<char>(request.kinds));
    putU64(body, request.limit);
    putU32(body, static_cast<uint32_t>(request.texts.size()));
    for (const std::string& text : request.texts) putBytes(body, text);
    std::string out;
    putU32(out, static_cast<uint32_t>(body.size()));
    return out + body;
}

// bytes is everything received after kSearchAsk, so a shorter body means more is coming and a
// longer one means trailing bytes no request may have.
Decoded decodeSearchRequest(std::string_view bytes, SearchRequest& request) {
    Reader head(bytes);
    uint32_t length = 0;
    if (!head.u32(length)) return Decoded::NeedMore;
    if (length > kMaxSearchRequestBytes) return Decoded::Bad;
    if (head.left() < length) return Decoded::NeedMore;
    if (head.left() > length) return Decoded::Bad;
    Reader body(bytes.substr(head.used()));
    uint8_t kinds = 0;
    uint32_t count = 0;
    SearchRequest read;
    // Each read needs 1, 8 and 4 bytes; a body shorter than 13 bytes is Bad, not NeedMore, because
    // the outer length already said it was whole.
    if (!body.u8(kinds) || !body.u64(read.limit) || !body.u32(count)) return Decoded::Bad;
    // Kinds are 0 to 2, matching EntryKinds, and anything higher is refused before the cast.
    if (kinds > static_cast<uint8_t>(EntryKinds::FoldersOnly)) return Decoded::Bad;
    read.kinds = static_cast<EntryKinds>(kinds);
    // Each text takes at least its length's four bytes: a count beyond that is a lie, not a reservation.
    if (count > body.left() / 4) return Decoded::Bad;
    for (uint32_t i = 0; i < count; ++i) {
        std::string_view text;
        if (!body.text(text)) return Decoded::Bad;
        read.texts.emplace_back(text);
    }
    // A count smaller than the texts actually sent leaves bytes over, and that is Bad too.
    if (body.left() != 0) return Decoded::Bad;
    request = std::move(read);
    return Decoded::Done;
}

// Any kind other than FilesOnly and FoldersOnly keeps both files and folders.
bool requestKeeps(const SearchRequest& request, bool isFolder) {
    switch (request.kinds) {
        case EntryKinds::FilesOnly:
            return !isFolder;
        case EntryKinds::FoldersOnly:
            return isFolder;
        case EntryKinds::All:
            break;
    }
    return true;
}

void appendSearchHit(std::string& out, bool isFolder, std::string_view folder, std::string_view name) {
    out.push_back('R');
    out.push_back(isFolder ? '1' : '0');
    putBytes(out, folder);
    putBytes(out, name);
}

void appendSearchEnd(std::string& out, uint64_t hitsSent) {
    out.push_back('E');
    putU64(out, hitsSent);
}

std::string encodeSearchFailure(std::string_view why) {
    std::string out(1, 'F');
    putBytes(out, why);
    return out;
}

// Every call reads from the first byte, so the caller passes all bytes received so far. A record
// cut short anywhere gives NeedMore. The hits' views point into bytes, which must outlive the
// answer.
Decoded decodeSearchAnswer(std::string_view bytes, WireAnswer& answer) {
    Reader in(bytes);
    std::vector<WireHit> hits;
    for (;;) {
        uint8_t tag = 0;
        if (!in.u8(tag)) return Decoded::NeedMore;
        if (tag == 'R') {
            uint8_t kind = 0;
            WireHit hit;
            if (!in.u8(kind) || !in.text(hit.folder) || !in.text(hit.name)) return Decoded::NeedMore;
            // The kind byte is checked only after both texts were read, so a truncated record is
            // NeedMore even when its kind is wrong.
            if (kind != '0' && kind != '1') return Decoded::Bad;
            hit.isFolder = kind == '1';
            hits.push_back(hit);
        } else if (tag == 'E') {
            uint64_t said = 0;
            if (!in.u64(said)) return Decoded::NeedMore;
            // Example: two 'R' records and then 'E' with count 2 and nothing after is Done. A
            // count of 3, or any byte after it, is Bad.
            if (said != hits.size() || in.left() != 0) return Decoded::Bad;
            answer.failed = false;
            answer.hits = std::move(hits);
            return Decoded::Done;
        } else if (tag == 'F') {
            std::string_view why;
            if (!in.text(why)) return Decoded::NeedMore;
            if (in.left() != 0) return Decoded::Bad;
            answer.failed = true;
            // A failure answer drops any hits that came before its 'F', and the caller sees none
            // of them.
            answer.hits.clear();
            answer.why = std::string(why);
            return Decoded::Done;
        } else {
            return Decoded::Bad;
        }
    }
}

}  // namespace trovander

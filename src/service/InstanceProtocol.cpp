#include "service/InstanceProtocol.h"

#include <QLocalSocket>
#include <cstring>

#include "platform/InstanceKey.h"
#include "platform/PrivateFolder.h"

namespace trovander {

namespace {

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
        if (bytes_.size() - at_ < 1) return false;
        v = static_cast<uint8_t>(bytes_[at_++]);
        return true;
    }
    bool u32(uint32_t& v) {
        if (bytes_.size() - at_ < 4) return false;
        v = 0;
        for (int i = 0; i < 4; ++i) v |= uint32_t(static_cast<uint8_t>(bytes_[at_ + i])) << (8 * i);
        at_ += 4;
        return true;
    }
    bool u64(uint64_t& v) {
        if (bytes_.size() - at_ < 8) return false;
        v = 0;
        for (int i = 0; i < 8; ++i) v |= uint64_t(static_cast<uint8_t>(bytes_[at_ + i])) << (8 * i);
        at_ += 8;
        return true;
    }
    bool text(std::string_view& v) {
        uint32_t n = 0;
        if (!u32(n)) return false;
        if (bytes_.size() - at_ < n) return false;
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

bool keeps(const SearchRequest& request, ResultRows::Kind kind) {
    switch (request.kinds) {
        case EntryKinds::FilesOnly:
            return kind != ResultRows::Kind::Folder;
        case EntryKinds::FoldersOnly:
            return kind == ResultRows::Kind::Folder;
        case EntryKinds::All:
            break;
    }
    return true;
}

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
    if (!body.u8(kinds) || !body.u64(read.limit) || !body.u32(count)) return Decoded::Bad;
    if (kinds > static_cast<uint8_t>(EntryKinds::FoldersOnly)) return Decoded::Bad;
    read.kinds = static_cast<EntryKinds>(kinds);
    // Each text takes at least its length's four bytes: a count beyond that is a lie, not a reservation.
    if (count > body.left() / 4) return Decoded::Bad;
    for (uint32_t i = 0; i < count; ++i) {
        std::string_view text;
        if (!body.text(text)) return Decoded::Bad;
        read.texts.emplace_back(text);
    }
    if (body.left() != 0) return Decoded::Bad;
    request = std::move(read);
    return Decoded::Done;
}

std::string encodeSearchAnswer(const ResultRows& rows, const SearchRequest& request) {
    std::string out;
    uint64_t sent = 0;
    for (size_t r = 0; r < rows.size(); ++r) {
        if (request.limit && sent == request.limit) break;
        const ResultRows::Kind kind = rows.kind(r);
        if (!keeps(request, kind)) continue;
        out.push_back('R');
        out.push_back(kind == ResultRows::Kind::Folder ? '1' : '0');
        putBytes(out, rows.folder(r));
        putBytes(out, rows.name(r));
        ++sent;
    }
    out.push_back('E');
    putU64(out, sent);
    return out;
}

std::string encodeSearchFailure(std::string_view why) {
    std::string out(1, 'F');
    putBytes(out, why);
    return out;
}

Decoded decodeSearchAnswer(std::string_view bytes, RunningCopyAnswer& answer) {
    Reader in(bytes);
    ResultRows rows;
    uint64_t count = 0;
    for (;;) {
        uint8_t tag = 0;
        if (!in.u8(tag)) return Decoded::NeedMore;
        if (tag == 'R') {
            uint8_t kind = 0;
            std::string_view folder, name;
            if (!in.u8(kind) || !in.text(folder) || !in.text(name)) return Decoded::NeedMore;
            if (kind == '1')
                rows.addFolder(name, folder);
            else if (kind == '0')
                rows.addFile(name, folder);
            else
                return Decoded::Bad;
            ++count;
        } else if (tag == 'E') {
            uint64_t said = 0;
            if (!in.u64(said)) return Decoded::NeedMore;
            if (said != count || in.left() != 0) return Decoded::Bad;
            answer.outcome = RunningCopyAnswer::Outcome::Answered;
            answer.rows = std::move(rows);
            return Decoded::Done;
        } else if (tag == 'F') {
            std::string_view why;
            if (!in.text(why)) return Decoded::NeedMore;
            if (in.left() != 0) return Decoded::Bad;
            answer.outcome = RunningCopyAnswer::Outcome::Failed;
            answer.error = std::string(why);
            return Decoded::Done;
        } else {
            return Decoded::Bad;
        }
    }
}

RunningCopyAnswer askRunningCopy(const std::string& indexPath, const SearchRequest& request, int waitMs) {
    const QString key = instanceKey(indexPath);
    if (key.isEmpty()) return {};
    return askRunningCopyAt(key, request, waitMs);
}

RunningCopyAnswer askRunningCopyAt(const QString& key, const SearchRequest& request, int waitMs) {
    QLocalSocket socket;
    socket.connectToServer(key);
    // Nobody listening fails at once; a listener of another user's is never asked anything.
    if (!socket.waitForConnected(waitMs) || !peerIsThisUser(socket.socketDescriptor())) return {};
    std::string ask(kSearchAsk);
    ask += encodeSearchRequest(request);
    socket.write(ask.data(), static_cast<qint64>(ask.size()));
    if (!socket.waitForBytesWritten(waitMs) && socket.bytesToWrite() > 0) return {};
    std::string answerBytes;
    RunningCopyAnswer answer;
    // The answer is decoded once whole: the running copy closes the connection after it, and until the end
    // marker has come no hit counts.
    for (;;) {
        const QByteArray more = socket.readAll();
        answerBytes.append(more.constData(), static_cast<size_t>(more.size()));
        if (socket.state() != QLocalSocket::ConnectedState && socket.bytesAvailable() == 0) break;
        if (more.isEmpty() && !socket.waitForReadyRead(waitMs)) {
            if (socket.state() == QLocalSocket::ConnectedState) return {};  // silent for too long
        }
    }
    if (decodeSearchAnswer(answerBytes, answer) != Decoded::Done) return {};
    return answer;
}

}  // namespace trovander

/*
 * POSIX side of finding a running copy. An index path is canonicalized by cleaning its text and
 * then resolving the longest prefix that exists with realpath. The private runtime folder is
 * looked up in the places where the program makes it, but is never created here. askLocalSocket
 * connects over a Unix stream socket, checks the peer's user, sends the question and reads until
 * the listener closes. Every failure along the way gives nothing.
 */
#include <errno.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "platform/bare/InstanceSocket.h"

namespace trovander {

namespace {

// Room left in a socket address for the name put in the folder, as the program leaves it.
constexpr size_t kNameRoomBytes = 64;

// The path made absolute, "." and ".." and doubled separators taken out by the letters alone.
std::string absoluteClean(const std::string& path) {
    std::string whole = path;
    // A relative path is joined to the working directory; getcwd's buffer doubles for as long as
    // it reports ERANGE.
    if (whole.empty() || whole[0] != '/') {
        std::vector<char> cwd(4096);
        while (!::getcwd(cwd.data(), cwd.size()) && errno == ERANGE) cwd.resize(cwd.size() * 2);
        whole = std::string(cwd.data()) + "/" + path;
    }
    std::vector<std::string> parts;
    size_t start = 0;
    // The <= also takes the text after the last slash; for example /a/./b/../c keeps the parts a
    // and c and so gives /a/c, and a .. at the root is dropped.
    while (start <= whole.size()) {
        size_t slash = whole.find('/', start);
        if (slash == std::string::npos) slash = whole.size();
        const std::string part = whole.substr(start, slash - start);
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = slash + 1;
    }
    std::string clean;
    for (const std::string& part : parts) clean += "/" + part;
    // When every part cancels out, as in /.., the result is the root.
    return clean.empty() ? "/" : clean;
}

std::string realPath(const std::string& path) {
    char* resolved = ::realpath(path.c_str(), nullptr);
    // Empty when the path does not exist or cannot be resolved; canonicalIndexPath climbs one
    // folder higher on empty.
    if (!resolved) return {};
    std::string out(resolved);
    ::free(resolved);
    return out;
}

// Private means a real folder, owned by the effective user, with no group or other permission bits
// set.
bool isPrivateFolder(const std::string& path) {
    struct stat info {};
    // lstat: a link to a folder may be redirected by whoever owns the link's folder.
    return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() &&
           (info.st_mode & 077) == 0;
}

bool fitsASocketAddress(const std::string& folder) {
    // With Linux's 108-byte sun_path, folders of up to 43 bytes fit: 43 + 64 = 107 < 108.
    return folder.size() + kNameRoomBytes < sizeof(sockaddr_un{}.sun_path);
}

}  // namespace

std::string canonicalIndexPath(const std::string& indexPath) {
    const std::string path = absoluteClean(indexPath);
    std::string canonical = realPath(path);
    std::string rest;
    std::string existing = path;
    // Climbs one folder at a time, moving the last component onto rest until a prefix resolves;
    // for /home/u/new/Main.mdb where only /home/u exists, this gives realpath(/home/u) +
    // /new/Main.mdb.
    while (canonical.empty()) {
        const size_t slash = existing.rfind('/');
        const std::string parent = slash == 0 ? "/" : existing.substr(0, slash);
        rest = existing.substr(slash) + rest;
        if (parent == existing) break;  // the root
        existing = parent;
        canonical = realPath(existing);
        if (existing == "/") break;
    }
    // A canonical root is dropped because rest already begins with a slash, which avoids a doubled
    // one.
    if (canonical == "/") canonical.clear();
    return canonical + rest;
}

std::optional<std::string> existingPrivateRuntimeFolder() {
    // The same places, in the same order, as the program's privateRuntimeFolder.
    const char* runtime = ::getenv("XDG_RUNTIME_DIR");
    if (runtime && runtime[0] == '/' && fitsASocketAddress(runtime) && isPrivateFolder(runtime))
        return std::string(runtime);
    // The effective uid in the folder names keeps different users' folders apart.
    const std::string uid = std::to_string(static_cast<unsigned long long>(::geteuid()));
    const char* tmp = ::getenv("TMPDIR");
    // An empty TMPDIR counts as unset; trailing slashes are trimmed so that only one separator
    // comes before the name.
    std::string temp = tmp && tmp[0] ? tmp : "/tmp";
    while (temp.size() > 1 && temp.back() == '/') temp.pop_back();
    const std::string inTemp = temp + "/trovander-" + uid;
    if (fitsASocketAddress(inTemp) && isPrivateFolder(inTemp)) return inTemp;
    const char* home = ::getenv("HOME");
    if (home && home[0] == '/') {
        const std::string inCache = std::string(home) + "/.cache/trovander-" + uid;
        if (fitsASocketAddress(inCache) && isPrivateFolder(inCache)) return inCache;
    }
    return std::nullopt;
}

std::optional<std::string> askLocalSocket(const std::string& name, const std::string& ask, int waitMs) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The name must leave at least one zero byte of the cleared address as its terminator.
    if (name.size() >= sizeof address.sun_path) return std::nullopt;
    std::memcpy(address.sun_path, name.data(), name.size());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::nullopt;
    // Closer closes the descriptor on every return from here on.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return std::nullopt;
    // A listener of another user's (root's, say) is not a copy of ours: it is never asked anything.
    struct ucred peer {};
    socklen_t length = sizeof peer;
    // SO_PEERCRED gives the listening process's credentials as the kernel recorded them for the
    // connection.
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || peer.uid != ::geteuid())
        return std::nullopt;
    for (size_t sent = 0; sent < ask.size();) {
        // With MSG_NOSIGNAL, a listener that has already closed gives an error here instead of
        // SIGPIPE ending the process.
        const ssize_t n = ::send(fd, ask.data() + sent, ask.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        // A zero-byte send counts as failure as well, so the loop cannot spin.
        if (n <= 0) return std::nullopt;
        sent += static_cast<size_t>(n);
    }
    std::string answer;
    char buffer[1 << 16];
    for (;;) {
        pollfd wait{fd, POLLIN, 0};
        // waitMs bounds each wait for more data, not the whole exchange, so a listener that keeps
        // answering slowly can take longer in total.
        const int ready = ::poll(&wait, 1, waitMs);
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return std::nullopt;  // silent for too long
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        // The listener closing the connection marks the end of the answer.
        if (n == 0) return answer;
        answer.append(buffer, static_cast<size_t>(n));
    }
}

}  // namespace trovander

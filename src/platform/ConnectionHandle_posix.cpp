/*
 * Owns a second descriptor of an accepted local socket, made by duplicate, closed by the
 * destructor or by move-assignment, and written by sendWithoutWaiting without blocking.
 */
#include <errno.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/ConnectionHandle.h"

namespace trovander {

ConnectionHandle ConnectionHandle::duplicate(qintptr descriptor) {
    if (descriptor < 0) return {};
    // Close-on-exec, so a child process never inherits the connection.
    const int copy = ::fcntl(static_cast<int>(descriptor), F_DUPFD_CLOEXEC, 0);
    return copy < 0 ? ConnectionHandle() : ConnectionHandle(copy);
}

ConnectionHandle::~ConnectionHandle() {
    if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

ConnectionHandle& ConnectionHandle::operator=(ConnectionHandle&& other) noexcept {
    if (this != &other) {
        // The self check keeps x = std::move(x) from closing the handle it would then keep.
        if (handle_ >= 0) ::close(static_cast<int>(handle_));
        handle_ = other.release();
    }
    return *this;
}

std::optional<size_t> ConnectionHandle::sendWithoutWaiting(std::string_view bytes) {
    size_t sent = 0;
    while (sent < bytes.size()) {
        // MSG_NOSIGNAL: an asker that has gone is a failed send, not the end of the program.
        const ssize_t n = ::send(static_cast<int>(handle_), bytes.data() + sent, bytes.size() - sent,
                                 MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        // A full buffer ends the loop with the partial count: if 10 of 30 bytes are taken, the
        // result is 10, not an error.
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        if (n <= 0) return std::nullopt;
        sent += static_cast<size_t>(n);
    }
    return sent;
}

}  // namespace trovander

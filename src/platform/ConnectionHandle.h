// A local socket's connection on a handle of its own, taken from the socket object that accepted it, so that
// another thread can send on it without a trip through the event loop that object lives in.
#pragma once

#include <QtGlobal>
#include <optional>
#include <string_view>

namespace trovander {

class ConnectionHandle {
  public:
    ConnectionHandle() = default;
    // A second handle of the connected socket `descriptor` (QLocalSocket::socketDescriptor()); an empty one
    // where this system gives none (the socket object then answers as it always did).
    static ConnectionHandle duplicate(qintptr descriptor);
    ~ConnectionHandle();
    ConnectionHandle(ConnectionHandle&& other) noexcept : handle_(other.release()) {}
    ConnectionHandle& operator=(ConnectionHandle&& other) noexcept;
    ConnectionHandle(const ConnectionHandle&) = delete;
    ConnectionHandle& operator=(const ConnectionHandle&) = delete;

    bool valid() const { return handle_ >= 0; }
    qintptr native() const { return handle_; }
    // Sends from the front of bytes as much as the connection takes now, never waiting: how many bytes went,
    // or nullopt when the connection failed (the asker has gone).
    std::optional<size_t> sendWithoutWaiting(std::string_view bytes);
    // Gives the handle up, to a socket object that closes it.
    qintptr release() noexcept {
        const qintptr h = handle_;
        handle_ = -1;
        return h;
    }

  private:
    explicit ConnectionHandle(qintptr handle) : handle_(handle) {}
    qintptr handle_ = -1;
};

}  // namespace trovander

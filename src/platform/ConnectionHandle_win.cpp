#include "platform/ConnectionHandle.h"

namespace trovander {

// A named pipe's handle is not duplicated here: the socket object sends the answer itself.
ConnectionHandle ConnectionHandle::duplicate(qintptr /*descriptor*/) { return {}; }

ConnectionHandle::~ConnectionHandle() = default;

ConnectionHandle& ConnectionHandle::operator=(ConnectionHandle&& other) noexcept {
    handle_ = other.release();
    return *this;
}

std::optional<size_t> ConnectionHandle::sendWithoutWaiting(std::string_view /*bytes*/) {
    return std::nullopt;
}

}  // namespace trovander

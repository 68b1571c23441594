// The parts of the association store that are the same on every platform.
#include "platform/AssociationStore.h"

namespace trovander {

long readDefaultText(AssociationStore& store, AssociationKey key, QByteArray* text,
                     std::uint32_t firstBytes) {
    QByteArray buffer(static_cast<qsizetype>(firstBytes), '\0');
    std::uint32_t countBytes = firstBytes;
    long status = store.readDefaultValue(key, buffer.data(), &countBytes);
    // The read is retried only while the store asks for more room than the buffer has, up to four
    // more times. A value that keeps growing, or a kStatusMoreData with no larger size, leaves the
    // loop with that status, which is returned next.
    for (int attempt = 0; status == kStatusMoreData && countBytes > buffer.size() && attempt < 4; ++attempt) {
        buffer = QByteArray(static_cast<qsizetype>(countBytes), '\0');
        status = store.readDefaultValue(key, buffer.data(), &countBytes);
    }
    // Past this point, the used count is held to the buffer and its last byte is dropped as the
    // NUL. For example, 6 reported bytes for "hello" give 5, and 0 gives empty text.
    if (status != kStatusSuccess) return status;
    // A backend that reports more than it may write is held to the buffer.
    const std::uint32_t usedBytes = countBytes > static_cast<std::uint32_t>(buffer.size())
                                        ? static_cast<std::uint32_t>(buffer.size())
                                        : countBytes;
    *text = buffer.left(usedBytes == 0 ? 0 : static_cast<qsizetype>(usedBytes - 1));
    return kStatusSuccess;
}

long AssociationStore::readCommand(AssociationKey key, LaunchCommand* command, QString* error) {
    QByteArray text;
    const long status = readDefaultText(*this, key, &text);
    if (status != kStatusSuccess) return status;
    // The text goes through the virtual overload, so a store that keeps its own command can answer
    // without parsing it.
    return readCommand(key, text, command, error);
}

long AssociationStore::readCommand(AssociationKey key, const QByteArray& text, LaunchCommand* command,
                                   QString* error) {
    (void)key;
    // The default overload ignores the key. A text that parseCommandTemplate refuses gives
    // kStatusUnsafeCommand, and *command is left untouched.
    std::optional<LaunchCommand> parsed = parseCommandTemplate(text, error);
    if (!parsed) return kStatusUnsafeCommand;
    *command = std::move(*parsed);
    return kStatusSuccess;
}

}  // namespace trovander

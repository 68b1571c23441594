// The parts of the association store that are the same on every platform.
#include "platform/AssociationStore.h"

namespace trovander {

long AssociationStore::readCommand(AssociationKey key, LaunchCommand* command, QString* error) {
    // Any length: asked again with the size the store reports, a few times at most.
    QByteArray buffer(256, '\0');
    std::uint32_t countBytes = static_cast<std::uint32_t>(buffer.size());
    long status = readDefaultValue(key, buffer.data(), &countBytes);
    for (int attempt = 0; status == kStatusMoreData && countBytes > buffer.size() && attempt < 4; ++attempt) {
        buffer = QByteArray(static_cast<qsizetype>(countBytes), '\0');
        status = readDefaultValue(key, buffer.data(), &countBytes);
    }
    if (status != kStatusSuccess) return status;
    // A backend that reports more than it may write is held to the buffer.
    const std::uint32_t usedBytes = countBytes > static_cast<std::uint32_t>(buffer.size())
                                        ? static_cast<std::uint32_t>(buffer.size())
                                        : countBytes;
    const QByteArray text = buffer.left(usedBytes == 0 ? 0 : static_cast<qsizetype>(usedBytes - 1));
    std::optional<LaunchCommand> parsed = parseCommandTemplate(text, error);
    if (!parsed) return kStatusUnsafeCommand;
    *command = std::move(*parsed);
    return kStatusSuccess;
}

}  // namespace trovander

// File associations read the way the Windows registry gives them under HKEY_CLASSES_ROOT: open a key,
// read its default value into a caller's buffer. Only these two operations (and closing) are offered, so
// the lookup logic above them is the same on every platform.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <cstdint>
#include <memory>

#include "platform/LaunchCommand.h"

namespace trovander {

// Status codes as the registry gives them; any other non-zero value is passed on as it is.
inline constexpr long kStatusSuccess = 0;
inline constexpr long kStatusFileNotFound = 2;  // ERROR_FILE_NOT_FOUND: no such key, or no default value
inline constexpr long kStatusMoreData = 234;    // ERROR_MORE_DATA: the value does not fit the buffer
// A command key whose programs were all passed over because their command lines could hand the file's
// name to a program as code. Bit 29 marks an application's own code, which the registry never gives.
inline constexpr long kStatusUnsafeCommand = 0x20000001;

using AssociationKey = std::uintptr_t;

class AssociationStore {
  public:
    virtual ~AssociationStore() = default;

    // Opens subKey (path parts separated by "\", names matched without regard to case) for reading.
    // On success the key is written and must be closed with closeKey.
    virtual long openKey(const QByteArray& subKey, AssociationKey* key) = 0;

    // Reads the key's default value as single-byte text. On entry *countBytes is the buffer's size; on
    // success it is the number of bytes written, the terminating NUL included when the value has one.
    // kStatusMoreData when the value (with its NUL) is larger than the buffer: *countBytes is then the
    // size needed and the buffer is left as it was.
    virtual long readDefaultValue(AssociationKey key, char* buffer, std::uint32_t* countBytes) = 0;

    virtual void closeKey(AssociationKey key) = 0;

    // The key's default value as the command it names, typed: kStatusSuccess with *command written, a
    // failed read's status, or kStatusUnsafeCommand with *error set when the text makes no command that
    // can be started safely. The text is read (readDefaultText) and made a command as the form below does.
    long readCommand(AssociationKey key, LaunchCommand* command, QString* error);
    // The same from the key's default value already read as text, for a caller that wants the text too
    // and so reads it only once. By default the text is parsed by the platform's rules
    // (parseCommandTemplate); a store that knows the arguments hands them over as they are.
    virtual long readCommand(AssociationKey key, const QByteArray& text, LaunchCommand* command,
                             QString* error);

    // The type the file's content gives (its name and its first bytes, as the desktop reads them), asked
    // when the extension names no program; a name usable as a file type key. Empty where the store has no
    // such notion (the registry) or the file cannot be read.
    virtual QByteArray contentType(const QByteArray& path) {
        (void)path;
        return {};
    }

    // The programs that declare they open the file's type, for Open With: the default one first. Each
    // command is what the open command key would give (readCommand), made safe the same way.
    // Empty where the store keeps no such list (the registry: the system's own Open With dialog stands in).
    struct Program {
        QString name;
        LaunchCommand command;
        bool isDefault = false;
    };
    virtual QList<Program> programsFor(const QByteArray& path) {
        (void)path;
        return {};
    }
};

// A key's default value is first read into a buffer of this size, unless the caller names another.
inline constexpr std::uint32_t kDefaultTextFirstBytes = 256;

// The key's default value as text, of any length: when it does not fit the first buffer it is read again
// at the size the store reports, a few times at most (it may grow between two reads). kStatusSuccess with
// *text the bytes the read gave less the last one (the value's NUL), or the failed read's status with
// *text as it was.
long readDefaultText(AssociationStore& store, AssociationKey key, QByteArray* text,
                     std::uint32_t firstBytes = kDefaultTextFirstBytes);

// The desktop's own associations: the registry on Windows, shared-mime-info and the desktop entries'
// default applications elsewhere.
std::unique_ptr<AssociationStore> makeSystemAssociationStore();

}  // namespace trovander

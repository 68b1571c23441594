#include "store/DerivedKeys.h"

#include <sqlcipher/sqlite3.h>

#include <algorithm>
#include <optional>

#include "platform/FileAccess.h"
#include "platform/KeyDerivation.h"

namespace trovander {

namespace {

constexpr size_t kSaltBytes = 16;
constexpr size_t kKeyBytes = 32;
// Files whose keys are kept: the index, its copy during a Scan, and a few more a rebuild or a test made.
constexpr size_t kKeptFiles = 8;

struct Derivation {
    KeyHash hash;
    uint32_t iterations;
};

// The engine's own defaults, by its major version; the program never changes them. Another version's
// are not guessed: its files are keyed with the password.
std::optional<Derivation> engineDerivation() {
    sqlite3* db = nullptr;
    std::string version;
    if (sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db, "PRAGMA cipher_version", -1, &stmt, nullptr) == SQLITE_OK &&
            sqlite3_step(stmt) == SQLITE_ROW)
            if (const unsigned char* text = sqlite3_column_text(stmt, 0))
                version = reinterpret_cast<const char*>(text);
        sqlite3_finalize(stmt);
    }
    sqlite3_close(db);
    if (version.rfind("3.", 0) == 0) return Derivation{KeyHash::Sha1, 64000};
    if (version.rfind("4.", 0) == 0) return Derivation{KeyHash::Sha512, 256000};
    return std::nullopt;
}

std::string rawKeyText(const std::string& key) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string text = "x'";
    for (const char c : key) {
        const auto byte = static_cast<unsigned char>(c);
        text.push_back(kHex[byte >> 4]);
        text.push_back(kHex[byte & 0xf]);
    }
    text.push_back('\'');
    return text;
}

}  // namespace

DerivedKeys& DerivedKeys::shared() {
    static DerivedKeys keys;
    return keys;
}

std::string DerivedKeys::rawKeyFor(const std::string& path, std::string_view password) {
    static const std::optional<Derivation> derivation = engineDerivation();
    const std::string salt = fileStart(path, kSaltBytes);
    if (!derivation || salt.size() != kSaltBytes) return {};
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (!known_) return {};
        for (const Kept& k : kept_)
            if (k.salt == salt && k.password == password) return k.rawKey;
    }
    // Derived outside the lock: another thread's open of a kept file does not wait for it.
    const std::string key = derivePbkdf2(derivation->hash, password, salt, derivation->iterations, kKeyBytes);
    if (key.size() != kKeyBytes) return {};
    const std::lock_guard<std::mutex> lock(mutex_);
    ++derivations_;
    kept_.push_front({std::string(password), salt, rawKeyText(key)});
    if (kept_.size() > kKeptFiles) kept_.pop_back();
    return kept_.front().rawKey;
}

void DerivedKeys::refused(const std::string& rawKey, const std::string& path, bool opened) {
    const std::string salt = opened ? fileStart(path, kSaltBytes) : std::string();
    const std::lock_guard<std::mutex> lock(mutex_);
    const auto at =
        std::find_if(kept_.begin(), kept_.end(), [&](const Kept& k) { return k.rawKey == rawKey; });
    if (at == kept_.end()) return;
    // Another file put at the path in between is no sign of a different derivation.
    if (opened && at->salt == salt) {
        known_ = false;
        kept_.clear();
        return;
    }
    kept_.erase(at);
}

uint64_t DerivedKeys::derivations() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return derivations_;
}

void DerivedKeys::spoil(const std::string& path, std::string_view password) {
    const std::string salt = fileStart(path, kSaltBytes);
    const std::lock_guard<std::mutex> lock(mutex_);
    for (Kept& k : kept_)
        if (k.salt == salt && k.password == password) k.rawKey = rawKeyText(std::string(kKeyBytes, '\x5a'));
}

}  // namespace trovander

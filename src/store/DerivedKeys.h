// The keys the database engine would derive for the files this program opens, kept per password and salt.
//
// SQLCipher derives a file's key from the password and the 16 bytes of salt the file begins with, through
// many rounds of PBKDF2 on purpose: tens of milliseconds an open. A Scan opens two files of one salt (its
// copy of the index, then the index in its place), and every open of a file after the first meets a salt
// seen before: the key is derived once, here, and given to the engine raw.
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>

namespace trovander {

class DerivedKeys {
  public:
    static DerivedKeys& shared();

    // The raw key text ("x'…'") for the file at path: derived now unless kept. Empty where the engine must
    // derive it itself: a file too short to hold a salt, or an engine whose derivation is not the one
    // known here.
    std::string rawKeyFor(const std::string& path, std::string_view password);
    // The file at path refused the raw key. opened: the password opened it all the same; where the file
    // still begins with the salt the key was derived for, the engine derives otherwise, and is left to
    // derive every key itself from here on. Either way that key is not given again.
    void refused(const std::string& rawKey, const std::string& path, bool opened);

    // For tests: how many keys were derived here, and a kept key made wrong (as another engine's
    // derivation would give it).
    uint64_t derivations() const;
    void spoil(const std::string& path, std::string_view password);

  private:
    struct Kept {
        std::string password, salt, rawKey;
    };
    mutable std::mutex mutex_;
    std::deque<Kept> kept_;  // newest first; a rebuild gives each new index a salt of its own
    bool known_ = true;
    uint64_t derivations_ = 0;
};

}  // namespace trovander

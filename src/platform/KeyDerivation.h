// PBKDF2, as the database engine derives a file's key from its password and the salt the file begins
// with: a store that opens files of one salt again and again derives the key once and gives it raw.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace trovander {

enum class KeyHash { Sha1, Sha512 };

// The derived key of `length` bytes; empty when this system cannot derive it (the engine then derives it
// itself from the password, as it always can).
std::string derivePbkdf2(KeyHash hash, std::string_view password, std::string_view salt, uint32_t iterations,
                         size_t length);

}  // namespace trovander

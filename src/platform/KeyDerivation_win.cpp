/*
 * Derives a PBKDF2 key through Windows CNG: an HMAC provider for the chosen hash is opened, the
 * key is derived into a buffer of the asked length, and the provider is closed before returning;
 * any failure gives an empty string.
 */
#include <windows.h>
// windows.h first: bcrypt.h uses its types.
#include <bcrypt.h>

#include <limits>

#include "platform/KeyDerivation.h"

namespace trovander {

std::string derivePbkdf2(KeyHash hash, std::string_view password, std::string_view salt, uint32_t iterations,
                         size_t length) {
    // CNG takes every size as a ULONG, so a larger one would be cut short by the casts below; it
    // gives an empty key instead.
    constexpr size_t kLargest = std::numeric_limits<ULONG>::max();
    if (password.size() > kLargest || salt.size() > kLargest || length > kLargest) return {};
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    const wchar_t* name = hash == KeyHash::Sha1 ? BCRYPT_SHA1_ALGORITHM : BCRYPT_SHA512_ALGORITHM;
    if (!BCRYPT_SUCCESS(
            ::BCryptOpenAlgorithmProvider(&algorithm, name, nullptr, BCRYPT_ALG_HANDLE_HMAC_FLAG)))
        return {};
    std::string key(length, '\0');
    const NTSTATUS status = ::BCryptDeriveKeyPBKDF2(
        algorithm, reinterpret_cast<PUCHAR>(const_cast<char*>(password.data())),
        static_cast<ULONG>(password.size()), reinterpret_cast<PUCHAR>(const_cast<char*>(salt.data())),
        static_cast<ULONG>(salt.size()), iterations, reinterpret_cast<PUCHAR>(key.data()),
        static_cast<ULONG>(length), 0);
    ::BCryptCloseAlgorithmProvider(algorithm, 0);
    return BCRYPT_SUCCESS(status) ? key : std::string();
}

}  // namespace trovander

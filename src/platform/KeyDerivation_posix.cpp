#include <openssl/evp.h>

#include <climits>

#include "platform/KeyDerivation.h"

namespace trovander {

std::string derivePbkdf2(KeyHash hash, std::string_view password, std::string_view salt, uint32_t iterations,
                         size_t length) {
    if (password.size() > INT_MAX || salt.size() > INT_MAX || iterations > INT_MAX || length > INT_MAX)
        return {};
    std::string key(length, '\0');
    const int done =
        PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()),
                          reinterpret_cast<const unsigned char*>(salt.data()), static_cast<int>(salt.size()),
                          static_cast<int>(iterations), hash == KeyHash::Sha1 ? EVP_sha1() : EVP_sha512(),
                          static_cast<int>(length), reinterpret_cast<unsigned char*>(key.data()));
    return done == 1 ? key : std::string();
}

}  // namespace trovander

// SHA1_Transform, the one-block step below the EVP interface, is marked deprecated since OpenSSL 3 but is
// still exported and has no replacement: PBKDF2 over it is what makes the derivation fast.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <climits>
#include <cstring>
#include <system_error>
#include <thread>

#include "platform/KeyDerivation.h"

namespace trovander {

namespace {

constexpr size_t kSha1Bytes = SHA_DIGEST_LENGTH;
constexpr size_t kSha1Block = SHA_CBLOCK;

void putBigEndian(uint32_t v, unsigned char* out) {
    out[0] = static_cast<unsigned char>(v >> 24);
    out[1] = static_cast<unsigned char>(v >> 16);
    out[2] = static_cast<unsigned char>(v >> 8);
    out[3] = static_cast<unsigned char>(v);
}

void digestOf(const SHA_CTX& state, unsigned char* out) {
    putBigEndian(state.h0, out);
    putBigEndian(state.h1, out + 4);
    putBigEndian(state.h2, out + 8);
    putBigEndian(state.h3, out + 12);
    putBigEndian(state.h4, out + 16);
}

// PBKDF2-HMAC-SHA1 (RFC 8018). The library's own spends most of each round setting up and clearing
// contexts: its 64,000 rounds take about 30 ms where the hashing alone takes 6. Here the HMAC's two keyed
// states are made once, and each round is two single-block steps from them.
class Sha1Pbkdf2 {
  public:
    explicit Sha1Pbkdf2(std::string_view password) {
        unsigned char key[kSha1Block] = {};
        if (password.size() > kSha1Block)
            SHA1(reinterpret_cast<const unsigned char*>(password.data()), password.size(), key);
        else
            std::memcpy(key, password.data(), password.size());
        unsigned char pad[kSha1Block];
        for (size_t i = 0; i < kSha1Block; ++i) pad[i] = key[i] ^ 0x36;
        SHA1_Init(&inner_);
        SHA1_Update(&inner_, pad, kSha1Block);
        for (size_t i = 0; i < kSha1Block; ++i) pad[i] = key[i] ^ 0x5c;
        SHA1_Init(&outer_);
        SHA1_Update(&outer_, pad, kSha1Block);
    }

    // Block `number` (from 1) of the derived key: kSha1Bytes bytes into out.
    void block(std::string_view salt, uint32_t iterations, uint32_t number, unsigned char* out) const {
        unsigned char u[kSha1Bytes];
        unsigned char count[4];
        putBigEndian(number, count);
        SHA_CTX step = inner_;
        SHA1_Update(&step, salt.data(), salt.size());
        SHA1_Update(&step, count, sizeof count);
        SHA1_Final(u, &step);
        step = outer_;
        SHA1_Update(&step, u, sizeof u);
        SHA1_Final(u, &step);
        unsigned char sum[kSha1Bytes];
        std::memcpy(sum, u, sizeof sum);
        // Every later round hashes one digest after a keyed block: a single block, padded once here.
        unsigned char message[kSha1Block] = {};
        message[kSha1Bytes] = 0x80;
        const uint64_t bits = (kSha1Block + kSha1Bytes) * 8;
        for (int i = 0; i < 8; ++i) message[kSha1Block - 1 - i] = static_cast<unsigned char>(bits >> (8 * i));
        for (uint32_t round = 1; round < iterations; ++round) {
            std::memcpy(message, u, sizeof u);
            step = inner_;
            SHA1_Transform(&step, message);
            digestOf(step, message);
            step = outer_;
            SHA1_Transform(&step, message);
            digestOf(step, u);
            for (size_t i = 0; i < sizeof sum; ++i) sum[i] ^= u[i];
        }
        std::memcpy(out, sum, sizeof sum);
        OPENSSL_cleanse(u, sizeof u);
        OPENSSL_cleanse(sum, sizeof sum);
        OPENSSL_cleanse(message, sizeof message);
    }

    ~Sha1Pbkdf2() {
        OPENSSL_cleanse(&inner_, sizeof inner_);
        OPENSSL_cleanse(&outer_, sizeof outer_);
    }

  private:
    SHA_CTX inner_{}, outer_{};
};

std::string deriveSha1(std::string_view password, std::string_view salt, uint32_t iterations, size_t length) {
    const size_t blocks = (length + kSha1Bytes - 1) / kSha1Bytes;
    if (blocks > UINT32_MAX) return {};
    std::string derived(blocks * kSha1Bytes, '\0');
    auto* out = reinterpret_cast<unsigned char*>(derived.data());
    const Sha1Pbkdf2 keyed(password);
    auto blocksFrom = [&](size_t first, size_t step) {
        for (size_t b = first; b < blocks; b += step)
            keyed.block(salt, iterations, static_cast<uint32_t>(b + 1), out + b * kSha1Bytes);
    };
    // The blocks depend on nothing but their number: a 32-byte key is two, and a second thread halves the
    // wait. It lives for the derivation alone; without one, this thread does every block.
    std::thread other;
    if (blocks > 1) {
        try {
            other = std::thread(blocksFrom, 1, 2);
        } catch (const std::system_error&) {
        }
    }
    blocksFrom(0, other.joinable() ? 2 : 1);
    if (other.joinable()) other.join();
    derived.resize(length);
    return derived;
}

}  // namespace

std::string derivePbkdf2(KeyHash hash, std::string_view password, std::string_view salt, uint32_t iterations,
                         size_t length) {
    if (password.size() > INT_MAX || salt.size() > INT_MAX || iterations > INT_MAX || length > INT_MAX)
        return {};
    if (iterations == 0) return {};
    if (hash == KeyHash::Sha1) return deriveSha1(password, salt, iterations, length);
    std::string key(length, '\0');
    const int done =
        PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()),
                          reinterpret_cast<const unsigned char*>(salt.data()), static_cast<int>(salt.size()),
                          static_cast<int>(iterations), EVP_sha512(), static_cast<int>(length),
                          reinterpret_cast<unsigned char*>(key.data()));
    return done == 1 ? key : std::string();
}

}  // namespace trovander

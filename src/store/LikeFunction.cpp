#include "store/LikeFunction.h"

#include <sqlcipher/sqlite3.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <string>
#include <string_view>

#include "store/NameMatch.h"

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define TROVANDER_SSE2 1
#endif

namespace trovander {

namespace {

unsigned char lowerAscii(unsigned char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + 32) : c;
}

// A first look at a text that costs a fraction of the whole match: a text that cannot hold the pattern's
// longest run of literal ASCII characters, folded, cannot match. Folding leaves each ASCII byte a small
// letter of itself and every other character outside ASCII, but for two: KELVIN SIGN folds to k and LONG
// S to s. So where neither is in the text, or the run holds neither k nor s, the folded text holds the run
// exactly where the text holds it with ASCII capitals taken as small letters; any other text goes to the
// whole match.
class AsciiPiece {
  public:
    explicit AsciiPiece(std::string_view pattern) {
        size_t best = 0, bestLength = 0;
        for (size_t i = 0; i < pattern.size();) {
            size_t j = i;
            while (j < pattern.size() && literalAscii(static_cast<unsigned char>(pattern[j]))) ++j;
            if (j - i > bestLength) {
                best = i;
                bestLength = j - i;
            }
            i = j + 1;
        }
        for (char c : pattern.substr(best, std::min(bestLength, kLongestPiece)))
            piece_.push_back(static_cast<char>(lowerAscii(static_cast<unsigned char>(c))));
        foldedInto_ = piece_.find_first_of("ks") != std::string::npos;
    }

    // False only where the text cannot match.
    bool mayMatch(std::string_view text) const {
#if TROVANDER_SSE2
        const size_t k = piece_.size(), n = text.size();
        if (k == 0 || n > kLongestText) return true;
        // A copy with room behind it: each look reads sixteen bytes, past the text's end too.
        alignas(16) unsigned char copy[kLongestText + kLongestPiece + 16] = {};
        std::memcpy(copy, text.data(), n);
        if (foldedInto_) {
            // The first bytes of KELVIN SIGN (E2 84 AA) and LONG S (C5 BF).
            const __m128i e2 = _mm_set1_epi8(static_cast<char>(0xe2)),
                          c5 = _mm_set1_epi8(static_cast<char>(0xc5));
            unsigned lead = 0;
            for (size_t i = 0; i < n; i += 16) {
                const __m128i v = _mm_load_si128(reinterpret_cast<__m128i*>(copy + i));
                lead |= static_cast<unsigned>(
                    _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, e2), _mm_cmpeq_epi8(v, c5))));
            }
            if (lead != 0) return true;
        }
        if (n < k) return false;
        const __m128i first = _mm_set1_epi8(piece_[0]), last = _mm_set1_epi8(piece_[k - 1]);
        // The bytes past the text are zeros, which no piece holds: a look that reaches them finds nothing.
        for (size_t i = 0; i + k <= n; i += 16) {
            const __m128i atFirst = lower(_mm_load_si128(reinterpret_cast<__m128i*>(copy + i)));
            const __m128i atLast = lower(_mm_loadu_si128(reinterpret_cast<__m128i*>(copy + i + k - 1)));
            auto mask = static_cast<unsigned>(_mm_movemask_epi8(
                _mm_and_si128(_mm_cmpeq_epi8(atFirst, first), _mm_cmpeq_epi8(atLast, last))));
            while (mask != 0) {
                const size_t at = i + static_cast<size_t>(std::countr_zero(mask));
                size_t m = 1;
                while (m + 1 < k && lowerAscii(copy[at + m]) == static_cast<unsigned char>(piece_[m])) ++m;
                if (m + 1 >= k) return true;
                mask &= mask - 1;
            }
        }
        return false;
#else
        static_cast<void>(text);
        return true;
#endif
    }

  private:
    // Longer texts, and the rest of a longer run, are left to the whole match.
    static constexpr size_t kLongestText = 64;
    static constexpr size_t kLongestPiece = 48;

    // A pattern byte that stands for itself and is ASCII; NUL is left out with the wildcards.
    static bool literalAscii(unsigned char c) { return c != 0 && c < 0x80 && c != '%' && c != '_'; }

#if TROVANDER_SSE2
    // Capitals to small letters; the other ASCII bytes as they are.
    static __m128i lower(__m128i v) {
        const __m128i fromA = _mm_sub_epi8(v, _mm_set1_epi8('A'));
        const __m128i capital = _mm_cmpeq_epi8(_mm_min_epu8(fromA, _mm_set1_epi8(25)), fromA);
        return _mm_or_si128(v, _mm_and_si128(capital, _mm_set1_epi8(0x20)));
    }
#endif

    std::string piece_;
    bool foldedInto_ = false;  // the piece holds a letter that a character above ASCII folds to
};

struct CompiledLike {
    explicit CompiledLike(std::string_view pattern) : like(pattern), piece(pattern) {}
    LikePattern like;
    AsciiPiece piece;
};

void likeFunction(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    if (argc < 2 || sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[1]) == SQLITE_NULL)
        return;  // NULL, as the built-in LIKE gives
    auto* compiled = static_cast<CompiledLike*>(sqlite3_get_auxdata(ctx, 0));
    if (!compiled) {
        const auto* p = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
        compiled = new CompiledLike(std::string_view(p ? p : "", sqlite3_value_bytes(argv[0])));
        sqlite3_set_auxdata(ctx, 0, compiled, [](void* c) { delete static_cast<CompiledLike*>(c); });
        compiled = static_cast<CompiledLike*>(sqlite3_get_auxdata(ctx, 0));
        if (!compiled) {
            sqlite3_result_error_nomem(ctx);
            return;
        }
    }
    const auto* t = reinterpret_cast<const char*>(sqlite3_value_text(argv[1]));
    const std::string_view text(t ? t : "", sqlite3_value_bytes(argv[1]));
    sqlite3_result_int(ctx, compiled->piece.mayMatch(text) && compiled->like.matches(text) ? 1 : 0);
}

}  // namespace

int registerFoldingLike(sqlite3* db) {
    // SQLITE_DETERMINISTIC lets the engine treat a constant pattern as constant.
    return sqlite3_create_function(db, "like", 2, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, likeFunction,
                                   nullptr, nullptr);
}

}  // namespace trovander

#include "store/CaseFolding.h"

#include <QChar>
#include <algorithm>
#include <utility>

#include "platform/Utf8.h"

namespace trovander {
namespace {

constexpr char32_t kInvalidByteBase = 0x110000;  // above every code point

// Decodes one UTF-8 sequence at text[i]; returns its length, or 0 when the bytes there are not valid UTF-8
// (an encoded surrogate is not).
size_t decodeOne(std::string_view text, size_t i, char32_t& cp) {
    const size_t len = decodeUtf8Sequence(text, i, cp);
    return len != 0 && (cp < 0xD800 || cp > 0xDFFF) ? len : 0;
}

char32_t foldCodePoint(char32_t cp) {
    if (cp < 0x80) return foldAscii(static_cast<unsigned char>(cp));
    return QChar::toCaseFolded(cp);
}

// The few code points above ASCII whose case folding is an ASCII letter (KELVIN SIGN to k, LONG S to s),
// found once from the folding tables themselves, keyed by their UTF-8 lead byte.
struct FoldsToAscii {
    bool leadByte[256] = {};
    std::vector<std::pair<char32_t, char>> points;
    FoldsToAscii() {
        for (char32_t cp = 0x80; cp <= 0x10FFFF; ++cp) {
            if (cp >= 0xD800 && cp <= 0xDFFF) continue;
            const char32_t f = QChar::toCaseFolded(cp);
            if (f >= 0x80) continue;
            points.emplace_back(cp, static_cast<char>(f));
            leadByte[cp < 0x800     ? 0xC0 | (cp >> 6)
                     : cp < 0x10000 ? 0xE0 | (cp >> 12)
                                    : 0xF0 | (cp >> 18)] = true;
        }
    }
};
const FoldsToAscii& foldsToAscii() {
    static const FoldsToAscii table;
    return table;
}

}  // namespace

void foldUtf8(std::string_view text, std::vector<char32_t>& out) {
    out.clear();
    for (size_t i = 0; i < text.size();) {
        char32_t cp = 0;
        const size_t len = decodeOne(text, i, cp);
        if (len == 0) {
            out.push_back(kInvalidByteBase + static_cast<unsigned char>(text[i]));
            ++i;
        } else {
            out.push_back(foldCodePoint(cp));
            i += len;
        }
    }
}

void foldUtf8Bytes(std::string_view text, std::string& out) {
    out.clear();
    for (size_t i = 0; i < text.size();) {
        char32_t cp = 0;
        const size_t len = decodeOne(text, i, cp);
        if (len == 0) {
            out.push_back(text[i]);
            ++i;
            continue;
        }
        i += len;
        cp = foldCodePoint(cp);
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
}

size_t foldToAsciiBytes(std::string_view text, char* out) {
    // No decoding into code points: only a lead byte of a letter that folds to ASCII is looked at closer.
    const FoldsToAscii& table = foldsToAscii();
    size_t written = 0;
    for (size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            out[written++] = static_cast<char>(foldAscii(c));
            ++i;
            continue;
        }
        if (table.leadByte[c]) {
            char32_t cp = 0;
            const size_t len = decodeOne(text, i, cp);
            if (len != 0) {
                const auto hit = std::find_if(table.points.begin(), table.points.end(),
                                              [cp](const auto& p) { return p.first == cp; });
                if (hit != table.points.end()) {
                    out[written++] = hit->second;
                    i += len;
                    continue;
                }
            }
        }
        out[written++] = static_cast<char>(c);
        ++i;
    }
    return written;
}

}  // namespace trovander

// Unicode case folding of UTF-8 names, as the store's LIKE folds them: é/É, ß/ẞ and Ü/ü alike, where the
// engine's own folding is ASCII-only.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace trovander {

// Folded code points of UTF-8 text (invalid bytes kept apart above the Unicode range).
void foldUtf8(std::string_view text, std::vector<char32_t>& out);
// The same folded text as bytes: each folded code point in UTF-8, each invalid byte as it is. Text whose
// folded code points contain a pattern's contain its folded bytes too.
void foldUtf8Bytes(std::string_view text, std::string& out);

// An ASCII byte folded; any other byte as it is.
inline unsigned char foldAscii(unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; }

// Text folded byte by byte, for matching against folded ASCII: ASCII folded, the few letters above ASCII
// whose folding is an ASCII letter (KELVIN SIGN, LONG S) written as that letter, every other byte as it
// is, where it can match no ASCII byte. out has room for text.size() bytes; returns how many were written.
size_t foldToAsciiBytes(std::string_view text, char* out);

}  // namespace trovander

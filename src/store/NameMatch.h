// Matching names as the store's LIKE does, with case folded (CaseFolding.h): a pattern compiled once, and
// the byte search that finds its pieces in folded names.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace trovander {

// A LIKE pattern compiled once per statement: '%' any run, '_' exactly one character, everything else
// literal. Text and pattern are UTF-8; a byte that is not part of valid UTF-8 is a character of its own
// that matches only the same byte.
class LikePattern {
  public:
    explicit LikePattern(std::string_view pattern);
    bool matches(std::string_view text) const;

  private:
    static constexpr char32_t kAnyOne = 0xFFFFFFFF;
    struct Segment {
        std::vector<char32_t> units;  // folded code points, kAnyOne for '_'
        std::string ascii;            // the same, as bytes, when the whole pattern is ASCII
        bool hasAnyOne = false;
    };
    bool matchAscii(std::string_view folded) const;
    bool matchUnits(const std::vector<char32_t>& text) const;

    std::vector<Segment> segments_;
    bool anchoredStart_ = true;  // no leading '%'
    bool anchoredEnd_ = true;    // no trailing '%'
    bool asciiPattern_ = true;
    bool hasAnyOne_ = false;
};

// An entry's full path as statement 6 matches it for a text that holds a folder separator: the folder,
// the separator unless the folder already ends in one (a root), the name. Written into out.
void fullPathOf(std::string_view folder, std::string_view name, std::string& out);

// The first place of needle in text, npos when there is none: memmem's work, which not every C library
// has, at memory speed where the processor compares sixteen bytes at once.
size_t findBytes(std::string_view text, std::string_view needle);

}  // namespace trovander

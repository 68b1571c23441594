// SHA-256 of a byte string, for names derived from paths (the instance socket's), without a library.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace trovander {

std::array<uint8_t, 32> sha256(std::string_view bytes);

}  // namespace trovander

// The program's version: one value for the whole build, the project version CMake states, shown alike by
// --version, the About window, the package and its metainfo.
#pragma once

#include <string_view>

namespace trovander {

std::string_view programVersion();

}  // namespace trovander

#include "platform/ProgramVersion.h"

namespace trovander {

// TROVANDER_VERSION comes from the build (the project's VERSION), never from a copy in the source.
std::string_view programVersion() { return TROVANDER_VERSION; }

}  // namespace trovander

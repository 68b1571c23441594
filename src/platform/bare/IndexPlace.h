// Where the program's index lives, by one rule for the program and the tools that read the same index.
// Plain C++ (no Qt), so that the command-line search finds it without loading what the program needs.
#pragma once

#include <string>

namespace trovander {

// Beside the program when its folder can be written (the build folder, a copy carried on a stick);
// otherwise, and always for an installed copy (one whose desktop entry lies in ../share/applications: a
// package must never get an index written into /usr/bin, not even by root), in the user's data folder,
// dataDir/trovander/Main.mdb.
struct IndexLocation {
    std::string path;
    bool inUserData = false;  // made empty there on first start
};
IndexLocation locateIndexIn(const std::string& programDir, const std::string& dataDir);

// The user's data folder as the desktop names it: $XDG_DATA_HOME, else ~/.local/share.
std::string userDataFolder();
// The folder of the running program file; empty when it cannot be told.
std::string ownProgramFolder();
// The program's folder as a tool in toolDir finds it: the tool's own when the program is beside it (an
// installed copy), or the one above when the program is there (a tool of the build folder, in tools/).
std::string programFolderOfTool(const std::string& toolDir);

}  // namespace trovander

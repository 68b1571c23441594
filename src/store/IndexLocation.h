// Where the index of the program lives, for the program and for the tools that read the same index.
#pragma once

#include <QString>
#include <string>

namespace trovander {

// Where the index lives. Beside the program when its folder can be written (the build folder, a copy
// carried on a stick); otherwise, and always for an installed copy (one whose desktop entry lies in
// ../share/applications: a package must never get an index written into /usr/bin, not even by root), in
// the user's data folder, dataDir/trovander/Main.mdb.
struct IndexLocation {
    std::string path;
    bool inUserData = false;  // made empty there on first start
};
IndexLocation locateIndex(const QString& programDir, const QString& dataDir);
// The location for this process: the program's folder and the user's data folder (QStandardPaths).
IndexLocation locateIndex();
// The program's index as a tool in toolDir finds it: the program is beside the tool (an installed copy),
// or one folder up (a tool of the build folder, in its tools/).
IndexLocation locateProgramIndex(const QString& toolDir, const QString& dataDir);

}  // namespace trovander

/*
 * Picks the index file's path by one rule, from the program's folder and the user's data folder,
 * and finds the program's folder as a tool sees it. Whether a folder can be written and where the
 * program itself lies come from the platform files.
 */
#include "platform/bare/IndexPlace.h"

#include <cstdlib>
#include <filesystem>

namespace trovander {

namespace {
constexpr const char* kDataFolderName = "trovander";
constexpr const char* kIndexFileName = "Main.mdb";  // store/IndexStore.h kDatabaseFileName
constexpr const char* kProgramName = "trovander";
}  // namespace

bool folderIsWritable(const std::string& folder);  // IndexPlace_posix.cpp, IndexPlace_win.cpp

IndexLocation locateIndexIn(const std::string& programDir, const std::string& dataDir) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path program = fs::absolute(fs::path(programDir), ec);
    // An installed copy is recognized by its desktop entry; an error while checking counts as not
    // found.
    const bool installed = fs::exists(program / ".." / "share" / "applications" / "trovander.desktop", ec);
    if (fs::is_directory(program, ec) && folderIsWritable(program.string()) && !installed)
        return {(program / kIndexFileName).string(), false};
    return {(fs::path(dataDir) / kDataFolderName / kIndexFileName).string(), true};
}

std::string userDataFolder() {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    // A relative XDG_DATA_HOME is ignored and the default under HOME is used instead.
    if (xdg && xdg[0] == '/') return xdg;
    const char* home = std::getenv("HOME");
    return std::string(home ? home : "") + "/.local/share";
}

std::string programFolderOfTool(const std::string& toolDir) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path tools(toolDir);
    // The parent is returned only when the tool's folder lacks the program and the folder above
    // has it, as with build/tools beside build/trovander; otherwise toolDir itself.
    if (!fs::exists(tools / kProgramName, ec) && fs::exists(tools / ".." / kProgramName, ec))
        return tools.parent_path().string();
    return toolDir;
}

}  // namespace trovander

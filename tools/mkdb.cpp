// trovander-mkdb [--if-missing] FILE: makes an empty index database (both tables) at FILE.
// It never overwrites a file; with --if-missing an existing file is left alone and counts as success.
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/CommandLine.h"
#include "store/IndexStore.h"

namespace {
constexpr trovander::ProgramText kCommandLine{
    "trovander-mkdb",
    "Usage: trovander-mkdb [--if-missing] [--] FILE\n"
    "Makes an empty index database at FILE. An existing file is never overwritten: it is an error, or with\n"
    "--if-missing it is left alone and counts as success.\n"
    "Exit status: 0 made (or there, with --if-missing), 1 not made, 2 a bad command line.\n"};

// One line on standard error that names the fault; the status of a bad command line.
int refuse(const std::string& why) {
    std::fprintf(stderr, "trovander-mkdb: %s (see trovander-mkdb --help)\n", why.c_str());
    return 2;
}
}  // namespace

int main(int argc, char** argv) {
    if (const auto answer =
            trovander::answerStandardOptions(kCommandLine, trovander::argumentsOf(argc, argv)))
        return trovander::deliver(*answer);
    bool ifMissing = false;
    bool optionsEnded = false;
    std::string path;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument(argv[i]);
        // What looks like an option and is none is refused, never made into a file of that name.
        if (!optionsEnded && argument == "--if-missing") {
            ifMissing = true;
        } else if (!optionsEnded && argument == "--") {
            optionsEnded = true;
        } else if (!optionsEnded && !argument.empty() && argument.front() == '-') {
            return refuse("unknown option '" + trovander::printableArgument(argument) + "'");
        } else if (argument.empty()) {
            return refuse("an empty FILE names no file");
        } else if (!path.empty()) {
            return refuse("one FILE only, not '" + trovander::printableArgument(path) + "' and '" +
                          trovander::printableArgument(argument) + "'");
        } else {
            path = argument;
        }
    }
    if (path.empty()) return refuse("no FILE given");
    // A link counts as there even when it points nowhere. The path is UTF-8, as the store opens it.
    std::error_code error;
    const auto status = std::filesystem::symlink_status(std::u8string(path.begin(), path.end()), error);
    if (std::filesystem::exists(status)) {
        if (ifMissing) return 0;
        std::fprintf(stderr, "trovander-mkdb: %s already exists; it is left as it is.\n", path.c_str());
        return 1;
    }
    try {
        trovander::IndexStore::createEmpty(path);
    } catch (const trovander::StoreError& e) {
        std::fprintf(stderr, "trovander-mkdb: %s\n", e.what());
        return 1;
    }
    return 0;
}

// trovander-search [OPTIONS] TEXT...: the search box's search from a shell. Each TEXT follows the search
// box's rules, and a record must match every one. The answer comes from the names in memory of the copy of
// the program that runs on the index, when one runs for this user; otherwise trovander-search-index takes
// this process's place and reads the index itself. Exit status: 0 something was found, 1 nothing, 2 an
// error.
//
// This front loads nothing but the C++ runtime, so that a search asked of the running copy costs little more
// than the copy's own search: the Qt and database libraries are loaded only by the program that reads the
// index.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "SearchCli.h"
#include "platform/bare/IndexPlace.h"
#include "platform/bare/InstanceSocket.h"

namespace {

using namespace trovander;

// How long the running copy may stay silent before the index is read here instead.
constexpr int kRunningCopyWaitMs = 5000;

// The reader of the index: beside this program (the build folder's tools/), or where the package puts the
// programs a user does not start by name.
std::string indexReader() {
    const std::string own = ownProgramFolder();
    for (const std::string& candidate :
         {own + "/trovander-search-index", own + "/../libexec/trovander/trovander-search-index"})
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    return own + "/trovander-search-index";
}

}  // namespace

int main(int argc, char** argv) {
    if (const auto answer = answerStandardOptions(kSearchCommandLine, argumentsOf(argc, argv)))
        return deliver(*answer);
    SearchOptions o;
    if (const auto status = parseSearchArguments(argc, argv, o)) return *status;
    const std::string indexPath =
        !o.index.empty() ? o.index
                         : locateIndexIn(programFolderOfTool(ownProgramFolder()), userDataFolder()).path;

    // Only a copy that listens in a folder of this user's own, runs as this user and answers whole is
    // believed; anything else and the index is read instead.
    if (const auto folder = existingPrivateRuntimeFolder()) {
        std::string ask(kSearchAsk);
        ask += encodeSearchRequest(o.request);
        if (const auto reply =
                askLocalSocket(instanceSocketName(indexPath, *folder), ask, kRunningCopyWaitMs)) {
            WireAnswer answer;
            if (decodeSearchAnswer(*reply, answer) == Decoded::Done) {
                if (answer.failed) {
                    std::fprintf(stderr,
                                 "trovander-search: the running program could not search its index: %s\n",
                                 printableArgument(answer.why).c_str());
                    return 2;
                }
                return printHits(answer.hits, o);
            }
        }
    }

    const std::string reader = indexReader();
    std::vector<char*> args;
    args.push_back(const_cast<char*>(reader.c_str()));
    std::string indexOption = "--index=" + indexPath;
    args.push_back(indexOption.data());
    for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
    args.push_back(nullptr);
    ::execv(reader.c_str(), args.data());
    std::fprintf(stderr, "trovander-search: %s cannot be started: %s\n", reader.c_str(),
                 std::strerror(errno));
    return 2;
}

// The command line as desktop programs answer it: --help prints a short usage and --version the name and
// version, on standard output with status 0. The program itself takes no other argument: anything else is
// one line on standard error and status 2. None of this needs a window, the index or the instance socket,
// so callers answer it before they make any of them.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace trovander {

struct ProgramText {
    std::string_view name;  // the command, as the user types it
    std::string_view help;  // what --help prints, the usage line first
};

struct CommandLineAnswer {
    std::string_view program;  // the name its messages begin with
    int status = 0;
    std::string out;  // for standard output
    std::string err;  // for standard error
};

// For a tool with arguments of its own: the answer when one of them before a "--" is --help or --version
// (the first of the two wins); nothing otherwise, and the tool reads its arguments as before.
std::optional<CommandLineAnswer> answerStandardOptions(const ProgramText& text, std::span<char* const> args);

// For a program that takes no arguments: nothing when there are none; the answer to --help or --version
// when every argument is one of those two; otherwise the one-line refusal of the first other argument.
std::optional<CommandLineAnswer> answerNoArguments(const ProgramText& text, std::span<char* const> args);

// The arguments after the program's own name (none when the caller left even that out).
inline std::span<char* const> argumentsOf(int argc, char** argv) {
    return argc > 1 ? std::span<char* const>(argv + 1, static_cast<size_t>(argc - 1))
                    : std::span<char* const>();
}

// Writes the answer's texts where they belong and returns its status.
int deliver(const CommandLineAnswer& answer);

// The argument as one line can show it: control characters, backslashes and bytes that are not UTF-8 as
// \xNN, so a newline or a terminal escape in it can neither break the line nor act on the terminal.
std::string printableArgument(std::string_view argument);

}  // namespace trovander

/*
 * Handles the options every tool shares before anything heavier loads. --help and --version are
 * answered wherever they appear before a lone --, and a tool that takes no arguments rejects any
 * other argument with status 2. deliver writes an answer and turns a failed write to standard
 * output into a failing status. printableArgument escapes an argument so that a rejected one can
 * be shown on a terminal without its control bytes acting.
 */
#include "platform/CommandLine.h"

#include <cstdio>

#include "platform/ProgramVersion.h"
#include "platform/Utf8.h"

namespace trovander {

namespace {

std::optional<CommandLineAnswer> standardAnswer(const ProgramText& text, std::string_view argument) {
    if (argument == "--help") return CommandLineAnswer{text.name, 0, std::string(text.help), {}};
    if (argument == "--version") {
        std::string out(text.name);
        // A tool running under a name other than trovander also names the program it belongs to,
        // before the version.
        if (text.name != "trovander") out += " (Trovander)";
        out += ' ';
        out += programVersion();
        out += '\n';
        return CommandLineAnswer{text.name, 0, out, {}};
    }
    return std::nullopt;
}

}  // namespace

std::optional<CommandLineAnswer> answerStandardOptions(const ProgramText& text, std::span<char* const> args) {
    // Stops at the first --help or --version; nothing after a lone -- is looked at, so it can be a
    // file named --help.
    for (const char* argument : args) {
        if (std::string_view(argument) == "--") break;
        if (auto answer = standardAnswer(text, argument)) return answer;
    }
    return std::nullopt;
}

std::optional<CommandLineAnswer> answerNoArguments(const ProgramText& text, std::span<char* const> args) {
    std::optional<CommandLineAnswer> first;
    // Every argument is checked, so an unknown one fails even after --help; when all are standard,
    // the first one's answer is given, and no arguments at all gives nothing.
    for (const char* argument : args) {
        std::optional<CommandLineAnswer> answer = standardAnswer(text, argument);
        if (!answer) {
            std::string err(text.name);
            err += ": unknown argument '" + printableArgument(argument) + "' (it takes none; see " +
                   std::string(text.name) + " --help)\n";
            return CommandLineAnswer{text.name, 2, {}, err};
        }
        if (!first) first = std::move(answer);
    }
    return first;
}

int deliver(const CommandLineAnswer& answer) {
    std::fwrite(answer.out.data(), 1, answer.out.size(), stdout);
    std::fwrite(answer.err.data(), 1, answer.err.size(), stderr);
    // A full disk or a closed pipe on standard output is a failure, not a printed answer.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "%.*s: the answer could not be written to standard output\n",
                     static_cast<int>(answer.program.size()), answer.program.data());
        // An answer that was meant to succeed becomes status 1; one that was already failing keeps
        // its own status.
        return answer.status == 0 ? 1 : answer.status;
    }
    return answer.status;
}

std::string printableArgument(std::string_view argument) {
    std::string shown;
    for (size_t i = 0; i < argument.size();) {
        char32_t cp = 0;
        const size_t length = decodeUtf8Sequence(argument, i, cp);
        // C0 and C1 controls and DEL, a lone or malformed byte, a surrogate: escaped, byte by byte.
        const bool control = cp < 0x20 || (cp >= 0x7F && cp < 0xA0);
        const bool surrogate = cp >= 0xD800 && cp <= 0xDFFF;
        // A backslash is escaped too, so a shown \x.. always stands for an escaped byte, never for
        // text typed in the argument; a tab, for example, becomes \x09.
        if (length == 0 || control || surrogate || cp == U'\\') {
            const size_t bytes = length == 0 ? 1 : length;
            for (size_t k = 0; k < bytes; ++k) {
                char escaped[5];
                // Five bytes hold the four characters and the terminating null.
                std::snprintf(escaped, sizeof escaped, "\\x%02X",
                              static_cast<unsigned>(static_cast<unsigned char>(argument[i + k])));
                shown += escaped;
            }
            i += bytes;
        } else {
            shown.append(argument.substr(i, length));
            i += length;
        }
    }
    return shown;
}

}  // namespace trovander

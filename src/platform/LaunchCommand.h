// What starts a program for a file: its argument vector and where the file's path goes. Association
// stores hand it over, launchers run it; the command-line text of each platform stays with its backend.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

namespace trovander {

// A program's whole argument vector (the first names the program) and the places the file's path goes.
// Only a place takes the path: an argument that merely holds the text "%1" keeps it. On POSIX a place is
// always a whole argument; the registry's command lines may also put it inside one (Windows).
struct LaunchCommand {
    struct Place {
        qsizetype argument = 0;
        qsizetype offset = -1;  // inside the argument, before that byte; -1 the whole argument
        bool operator==(const Place&) const = default;
    };
    QList<QByteArray> arguments;
    QList<Place> places;
    bool operator==(const LaunchCommand&) const = default;
};

// The arguments with the path put into every place; places that name no argument are left out.
QList<QByteArray> argumentsWithPath(const LaunchCommand& command, const QByteArray& path);

// A command template ("%1" the path, "%%" a literal "%") as a typed command, split by the platform's own
// rules (desktop-entry quoting, or the Windows command line's) and, on POSIX, made safe where it hands the
// path to a shell. None with *error set when the text does not split or cannot be made safe.
std::optional<LaunchCommand> parseCommandTemplate(const QByteArray& commandTemplate, QString* error);

// The command written back as a template in desktop-entry quoting, a place as "%1" quoted on its own:
// for showing and comparing; parseCommandTemplate gives the same command back from it on POSIX.
QByteArray commandTemplateText(const LaunchCommand& command);

}  // namespace trovander

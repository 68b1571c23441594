// The parts of starting and showing that are the same on every platform.
#include <algorithm>

#include "platform/Launcher.h"

namespace trovander {

QByteArray fileUrl(const QByteArray& path) {
    QByteArray slashed = path;
    if (kFolderSeparator != '/') slashed.replace(kFolderSeparator, '/');
    // A drive path (c:/x) needs the empty host's third slash before it.
    if (!slashed.startsWith('/')) slashed.prepend('/');
    // A drive's colon stays as file URLs spell it on Windows.
    return "file://" + slashed.toPercentEncoding(/*exclude=*/kFolderSeparator == '/' ? "/" : "/:");
}

QList<QByteArray> argumentsWithPath(const LaunchCommand& command, const QByteArray& path) {
    QList<QByteArray> filled = command.arguments;
    QList<LaunchCommand::Place> places = command.places;
    // From the last offset back, so an insertion never moves a place still to come.
    std::sort(places.begin(), places.end(), [](const LaunchCommand::Place& a, const LaunchCommand::Place& b) {
        return a.argument != b.argument ? a.argument < b.argument : a.offset > b.offset;
    });
    for (const LaunchCommand::Place& place : places) {
        if (place.argument < 0 || place.argument >= filled.size()) continue;
        QByteArray& argument = filled[place.argument];
        if (place.offset < 0)
            argument = path;
        else if (place.offset <= argument.size())
            argument.insert(place.offset, path);
    }
    return filled;
}

QByteArray parentFolder(const QByteArray& path) {
    const qsizetype last = path.lastIndexOf(kFolderSeparator);
    if (last < 0) return {};
    // The root keeps its separator: "/" on its own, or "c:\" on Windows.
    if (last == 0 || (last > 0 && path[last - 1] == ':')) return path.left(last + 1);
    return path.left(last);
}

}  // namespace trovander

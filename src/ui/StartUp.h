// Opening the index at start-up: a failure is one modal message saying what is wrong and where, and the
// program goes no further (no window opens, nothing is written to the file).
#pragma once

#include <QString>
#include <functional>
#include <memory>
#include <string>

#include "store/IndexLocation.h"
#include "store/IndexStore.h"

namespace trovander {

// Shows the start-up failure as a modal critical message box with an OK button.
void showStartUpError(const QString& text);

// For a file that cannot be read as an index at all: shows the failure as a modal critical message box that
// offers to set the file aside and build a new index in its place (true), or to leave it and quit (false).
bool askSetAside(const QString& text);

// Opens the index at path; on failure shows the error once through showError and returns null. A file that
// cannot be read as an index at all (a foreign file, a damaged first page, lost tables) is never written:
// offerSetAside is asked instead, and only on its yes is the file renamed beside itself and a new, empty
// index made in its place, which the start window then finds never built and rebuilds.
std::unique_ptr<IndexStore> openIndexOrExplain(
    const std::string& path, const std::function<void(const QString&)>& showError = showStartUpError,
    const std::function<bool(const QString&)>& offerSetAside = askSetAside);
// As above for a location; one in the user's data folder is made empty first when it is not there yet
// (its folder included, readable by the user alone). A failure to make it is explained in the same way,
// naming the file.
std::unique_ptr<IndexStore> openIndexOrExplain(
    const IndexLocation& location, const std::function<void(const QString&)>& showError = showStartUpError,
    const std::function<bool(const QString&)>& offerSetAside = askSetAside);

}  // namespace trovander

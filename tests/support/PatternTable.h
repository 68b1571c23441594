// The search box's pattern rules as one table of cases over one fixture: the in-process query test and the
// command-line search's test both read it, so the two can never drift apart.
#pragma once

#include <QStringList>
#include <string>
#include <vector>

#include "store/IndexStore.h"

namespace trovander::testing {

class TempTree;

// Every file name of the fixture, in the order they are recorded; "docs" is a folder record after them.
extern const char* const kPatternFiles[13];
constexpr int kPatternRecords = 13 + 1;

// Makes the fixture's files and folder under tree's "box" and records them in store (committed).
void fillPatternFixture(TempTree& tree, IndexStore& store);

struct PatternCase {
    QString name;
    QString text;        // the search text
    QString pattern;     // what namePattern makes of it
    QStringList listed;  // the names the search finds, sorted
};
std::vector<PatternCase> patternCases();

// The table as QtTest data: the columns text, pattern and listed, one row per case.
void addPatternColumns();
void addPatternRows();

}  // namespace trovander::testing

/*
 * Builds the shared pattern fixture and its table of cases, and turns that table into QtTest data
 * rows. fillPatternFixture creates each file under "box" with four bytes of content and records it
 * in the store with "box" as its folder. It then adds the docs folder and commits all the records
 * at once. patternCases derives its "everything" lists from kPatternFiles, so those rows follow
 * any change to the array. addPatternColumns must run in a _data function before addPatternRows,
 * whose values follow the column order text, pattern, listed.
 */
#include "support/PatternTable.h"

#include <QtTest>
#include <iterator>

#include "store/StoreTesting.h"
#include "support/Fixtures.h"

namespace trovander::testing {

// The size 13 is also written into the header's declaration and into kPatternRecords (13 plus the
// docs folder), so adding a name means changing all three.
const char* const kPatternFiles[13] = {
    "setup.exe", "setup.exe.bak", "x.executable", "notes.txt", "my_big_file.doc", "file my.doc", "ac.txt",
    "abc.txt",   "a_c.txt",       "readme.txt",   "don't.txt", "über.txt",        "50%.txt"};

void fillPatternFixture(TempTree& tree, IndexStore& store) {
    for (const char* name : kPatternFiles) {
        // The file on disk and its record carry the same name; the record's folder is
        // tree.path("box"), not the relative "box".
        tree.file(std::string("box/") + name, "1234");
        IndexStoreTesting::insertRecord(store, tree.path("box"), name, EntryType::File);
    }
    tree.folder("box/docs");
    IndexStoreTesting::insertRecord(store, tree.path("box"), "docs", EntryType::Folder);
    // Commits once, after all fourteen inserts.
    IndexStoreTesting::commitBatch(store);
}

void addPatternColumns() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QStringList>("listed");
}

std::vector<PatternCase> patternCases() {
    // Holds the 13 file names plus "docs". QStringList::sort compares case-sensitively by UTF-16
    // code unit, so "50%.txt" comes first, "a_c.txt" sorts before "abc.txt" ('_' is 0x5F, 'b' is
    // 0x62), and "über.txt" comes last.
    QStringList all({"docs"});
    for (const char* n : kPatternFiles) all << QString::fromUtf8(n);
    all.sort();
    // The eight .txt names, written already in that same sorted order; the "star" and "no star"
    // rows both expect exactly this list.
    const QStringList txt = {"50%.txt",   "a_c.txt",   "abc.txt",    "ac.txt",
                             "don't.txt", "notes.txt", "readme.txt", "über.txt"};
    // Blanks, stars and question marks in the text each become % in the pattern: "s* ?x" gives
    // "s%%%x". The typed-percent row uses all.filter("50"), which is case-sensitive and leaves
    // only "50%.txt".
    return {
        {"empty lists everything", "", "", all},
        {"first text of the box", ".exe", ".exe", {"setup.exe", "setup.exe.bak", "x.executable"}},
        {"star", "*.txt", "%.txt", txt},
        {"no star", ".txt", ".txt", txt},
        {"blank", "my file", "my%file", {"my_big_file.doc"}},
        {"question mark is any run", "a?c", "a%c", {"a_c.txt", "abc.txt", "ac.txt"}},
        {"all three, in order", "s* ?x", "s%%%x", {"notes.txt", "setup.exe", "setup.exe.bak"}},
        {"letter case", "README", "README", {"readme.txt"}},
        {"letter case beyond ascii", "ÜBER", "ÜBER", {"über.txt"}},
        {"apostrophe", "don't", "don't", {"don't.txt"}},
        {"underscore is one character", "a_c", "a_c", {"a_c.txt", "abc.txt"}},
        {"typed percent", "50%", "50%", all.filter(QStringLiteral("50"))},
        {"statement text is only pattern", "' OR 1=1 --", "'%OR%1=1%--", {}},
        // Without blanks the quotes would make a statement that runs and matches every record, were the
        // text ever spliced into the SQL: bound, it is a name no record has.
        {"quotes that would close the literal", "'OR'1'='1", "'OR'1'='1", {}},
        {"no hits", "zzz", "zzz", {}},
        // A text with a folder separator is matched against the full path, the same pattern rules applied.
        {"folder and name", "box/readme", "box/readme", {"readme.txt"}},
        {"folder and name, letter case", "BOX/D", "BOX/D", {"docs", "don't.txt"}},
        {"star across folders", "/*x/*.doc", "/%x/%.doc", {"file my.doc", "my_big_file.doc"}},
        {"separator alone lists everything", "/", "/", all},
        {"folder name alone is no name", "box", "box", {}},
        {"nothing below a folder without entries", "box/docs/", "box/docs/", {}},
    };
}

void addPatternRows() {
    // The case's name becomes the row's data tag; its three values are streamed in the order
    // addPatternColumns declared the columns.
    for (const PatternCase& c : patternCases())
        QTest::newRow(qPrintable(c.name)) << c.text << c.pattern << c.listed;
}

}  // namespace trovander::testing

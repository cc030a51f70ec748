/*
 * Tests options files as read by the option parser: how their words are split and numbered along
 * with the command line's, how deeply files may nest, and which read errors are fatal. Each test
 * writes files into a TempDir, builds a table with fileTable and parses a word list with
 * parseWords. Runs that must end fatally go through runChild so their stderr and exit status can
 * be compared.
 */
#include "cmdoptTestUtil.h"

#include <gtest/gtest.h>

using cmdopttest::describe;
using cmdopttest::keep;
using cmdopttest::parseWords;
using cmdopttest::runChild;
using qxetest::TempDir;
using qxetest::writeFile;

namespace {

// A table that collects unknown words (cmdoptCreate(True)). It has a list-valued and a
// single-valued options-file option and two string options for the files to set; keep holds the
// table for the life of the process.
cmdoptTable fileTable()
{
    cmdoptTable t = keep(cmdoptCreate(True));
    cmdoptDefineOption(t, "options-file", "optf", cmdoptOptionsFile, cmdoptListValue, 0, nullptr, nullptr, nullptr,
                       nullptr, "<file>", "");
    cmdoptDefineOption(t, "file", "file", cmdoptOptionsFile, cmdoptSingleValue, 0, nullptr, nullptr, nullptr, nullptr,
                       nullptr, "");
    cmdoptDefineOption(t, "mcpu", "mcpu", cmdoptString, cmdoptSingleValue, 0, nullptr, nullptr, nullptr, nullptr,
                       nullptr, "");
    cmdoptDefineOption(t, "output-file", "o", cmdoptString, cmdoptSingleValue, 0, nullptr, nullptr, nullptr, nullptr,
                       nullptr, "");
    return t;
}

// Words of an options file take their order indices in sequence with the
// command line's; quotes hold blanks, CR LF ends lines, and a quote survives
// only behind a backslash that itself survived the tokenizer.
TEST(CmdOptFile, WordsQuotesAndLineEnds)
{
    TempDir dir;
    writeFile(dir.file("inner"), "--mcpu=zv-qxe-sg3 -o app\r\n\"my file.c\"\r\n");
    writeFile(dir.file("outer"), "\tplain\r\n--file " + dir.file("inner") +
                                     "\r\na\\\"b c\\\\\\\"d [two words]\r\n");
    cmdoptTable t = fileTable();
    // The trailing comma makes the options-file value a list; describe shows that list as [] with
    // index 1, the index of -optf after "first" at 0.
    parseWords(t, {"first", "-optf", dir.file("outer") + ",", "last"});
    // A file's words are numbered from the place of the word naming the file: first 0, -optf 1,
    // plain 2, --file 3, then inner's --mcpu 4 and -o 5.
    EXPECT_EQ(describe(t), "pos=[first|plain|my file.c|ab|c\\\"d|two words|last] unk=[] options-file=[]@1 "
                           "file=" + dir.file("inner") + "@3 mcpu=zv-qxe-sg3@4 output-file=app@5");
}

// Fifteen files open one inside the other work; the sixteenth is fatal.
TEST(CmdOptFile, NestingDepth)
{
    TempDir dir;
    // Each fN names fN+1. The chain is cut below by overwriting f16, so starting at f1 opens f1
    // through f16, sixteen files deep.
    for (int i = 1; i <= 16; i++) {
        writeFile(dir.file("f" + std::to_string(i)), "-optf " + dir.file("f" + std::to_string(i + 1)) + "\n");
    }
    writeFile(dir.file("f16"), "deep\n");
    writeFile(dir.file("f17"), "deeper\n");

    cmdoptTable t = fileTable();
    // Starting at f2 opens fifteen files. Each nested file's words start at the index of the -optf
    // value word, so f2's -optf is at 1 and f15's, the last one given, is at 14.
    parseWords(t, {"-optf", dir.file("f2")});
    EXPECT_EQ(describe(t), "pos=[deep] unk=[] options-file=[]@14");

    // The message names f16, the sixteenth file, whose opening is refused.
    qxetest::ChildResult r = runChild([&] { parseWords(fileTable(), {"-optf", dir.file("f1")}); });
    EXPECT_EQ(r.err, "tool fatal   : Too many options file opened '" + dir.file("f16") + "'\n");
    EXPECT_EQ(r.status, 1);

    // Files read one after another do not add up.
    std::vector<std::string> words;
    for (int i = 0; i < 20; i++) {
        // Twenty -optf words side by side, each opening f17, which holds no further -optf.
        words.push_back("-optf=" + dir.file("f17"));
    }
    qxetest::ChildResult sequential = runChild([&] { parseWords(fileTable(), words); });
    EXPECT_EQ(sequential.err, "");
    EXPECT_EQ(sequential.status, 0);
}

TEST(CmdOptFile, Failures)
{
    TempDir dir;
    // A file naming itself recurses until it reaches the same depth limit as the chain above.
    writeFile(dir.file("self"), "-optf " + dir.file("self") + "\n");
    // The explicit length of 11 keeps the NUL byte inside the file contents.
    writeFile(dir.file("nul"), std::string("a\0--mcpu b\n", 11));
    writeFile(dir.file("quote"), "a \"b c\n");
    const std::pair<std::string, std::string> cases[] = {
        {"self", "tool fatal   : Too many options file opened '" + dir.file("self") + "'\n"},
        {"missing", "tool fatal   : Could not open options file '" + dir.file("missing") + "'\n"},
        {"nul", "tool fatal   : Failed to read contents of options file\n"},
        {"quote", "tool fatal   : Stray '\"' character\n"},
    };
    for (const auto &c : cases) {
        // Each case ends fatally with status 1, so each runs in a child of its own.
        qxetest::ChildResult r = runChild([&] { parseWords(fileTable(), {"-optf", dir.file(c.first)}); });
        EXPECT_EQ(r.err, c.second) << c.first;
        EXPECT_EQ(r.status, 1) << c.first;
    }
}

} // namespace

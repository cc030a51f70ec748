// Include expansion: which line is replaced, what is copied around it, and
// the failures of its files.
#include "elfpackTestSupport.h"

#include <gtest/gtest.h>

using namespace elfpacktest;
using namespace qxetest;

namespace {

TEST(ElfpackExpand, ReplacesOnlyTheFirstExactLine) {
    using namespace std::string_literals;
    // A 10000-character line on each side checks that long lines are copied whole around the
    // replacement.
    const std::string longLine(10000, 'q');
    struct Case {
        const char *what;
        std::string input;
        std::string expected;
    };
    // Only a line that is exactly "#include M" and ends in a newline is replaced, and only its
    // first occurrence. The line and its newline give way to the include file's bytes as they
    // stand, so "a\n#include M\nb\n" becomes "a\nXb\n". A last line without a newline, a double
    // space or a longer macro name are left alone.
    const Case cases[] = {
        {"middle line", "a\n#include M\nb\n", "a\nXb\n"},
        {"twice", "#include M\n#include M\n", "X#include M\n"},
        {"last line without newline", "a\n#include M", "a\n#include M"},
        {"two blanks", "#include  M\n", "#include  M\n"},
        {"longer macro", "#include MM\n", "#include MM\n"},
        {"empty input", "", ""},
        {"long lines", longLine + "\n#include M\n" + longLine, longLine + "\nX" + longLine},
        {"NUL inside a line", "a\0b\n#include M\nc\n"s, "a\0b\nXc\n"s},
        {"NUL starting a line", "\0tail\n#include M\n"s, "\0tail\nX"s},
    };
    TempDir dir;
    writeFile(dir.file("inc"), "X");
    for (const Case &c : cases) {
        writeFile(dir.file("in.c"), c.input);
        // Runs in the temporary directory, so "inc", "out.c" and "in.c" resolve there.
        ChildResult result = runElfpack(dir.path(), "-expand-inc M -inc-file inc -o out.c in.c");
        EXPECT_EQ(result.status, 0) << c.what << result.err;
        EXPECT_EQ(readFile(dir.file("out.c")), c.expected) << c.what;
    }
}

TEST(ElfpackExpand, StandardStreams) {
    TempDir dir;
    writeFile(dir.file("in.c"), "a\n#include M\nb\n");
    // "-" as the include file reads standard input, fed here by a here-document; "-" as the output
    // writes to standard output.
    ChildResult result = runElfpack(dir.path(), "-expand-inc M -inc-file - -o - in.c <<'EOF'\nfrom stdin\nEOF");
    EXPECT_EQ(result.out, "a\nfrom stdin\nb\n");
    EXPECT_EQ(result.status, 0);
}

TEST(ElfpackExpand, Failures) {
    TempDir dir;
    writeFile(dir.file("in.c"), "#include M\n");
    writeFile(dir.file("plain.c"), "no include\n");
    // A full device, and standard output reached by a name of the test's own.
    ASSERT_TRUE(succeeds(runCommand("cd '" + dir.path() + "' && ln -s /dev/full full && ln -s /proc/self/fd/1 stdout")));
    struct Case {
        const char *words;
        std::string err;
    };
    // Each case gives the message that must appear on standard error. A missing include file is an
    // error only when the line occurs, and a full device must fail the write under either name for
    // standard output.
    const Case cases[] = {
        {"-inc-file missing -o out.c in.c", fatal("Could not open input file 'missing'")},
        // Never opened when the line does not occur.
        {"-inc-file missing -o out.c plain.c", ""},
        {"-inc-file . -o out.c in.c", fatal("Could not read input: Is a directory")},
        {"-inc-file in.c -o no/such/dir/out.c in.c", fatal("Could not open output file 'no/such/dir/out.c'")},
        // Reported once, whichever name standard output has.
        {"-inc-file in.c -o - in.c >full", fatal("Could not write output file '-': No space left on device")},
        {"-inc-file in.c -o stdout in.c >full", fatal("Could not write output file 'stdout': No space left on device")},
    };
    for (const Case &c : cases) {
        ChildResult result = runElfpack(dir.path(), std::string("-expand-inc M ") + c.words);
        EXPECT_EQ(result.err, c.err) << c.words;
        // A run must exit with 0 exactly when no message is expected, and with 1 otherwise.
        EXPECT_EQ(result.status, c.err.empty() ? 0 : 1) << c.words;
    }
}

} // namespace

// extract-dev-obj: the section ".qxe_obj" of every input copied to its own
// file, and the inputs that are refused.
#include "elfpackTestSupport.h"

#include <gtest/gtest.h>

#include <string>

using namespace elfpacktest;
using namespace qxetest;

namespace {

// Each test gets a fresh directory with subdirectories a, b and t, plus plain.o, a host object
// without a device section.
class Extraction : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(succeeds(runCommand("cd '" + dir.path() + "' && mkdir a b t")));
        writeFile(dir.file("plain.o"), hostObject(0, {}));
    }

    // A host object at name whose ".qxe_obj" holds contents.
    void hostObjectWithSection(const std::string &name, const std::string &contents) {
        // The object's only section is ".qxe_obj", and the given contents are its bytes.
        writeFile(dir.file(name), elfWith({{".qxe_obj", SHT_PROGBITS, contents}}));
    }

    ChildResult extract(const std::string &inputs) {
        // Every output goes to t, and the inputs are named relative to the test's directory.
        return runElfpack(dir.path(), "-extract-dev-obj -out-dir t " + inputs);
    }

    TempDir dir;
};

TEST_F(Extraction, CopiesTheSectionOfEveryInput) {
    std::string first = fatBinary({{2, std::string(40, 'd')}, {5, std::string(9, 'e')}});
    std::string second = fatBinary({{1, "device bytes"}});
    hostObjectWithSection("a/x.qxe.o", first);
    hostObjectWithSection("y.o", second);
    ASSERT_TRUE(succeeds(extract("a/x.qxe.o y.o")));
    // The directory is dropped from each name, so a/x.qxe.o and y.o land in t as x.qxe.join.o and
    // y.qxe.join.o. Each output holds the section's bytes unchanged.
    EXPECT_EQ(readFile(dir.file("t/x.qxe.join.o")), first);
    EXPECT_EQ(readFile(dir.file("t/y.qxe.join.o")), second);
}

TEST_F(Extraction, SameFileTwiceIsOneOutput) {
    hostObjectWithSection("x.o", "contents");
    // x.o and ./x.o name the same file, so they do not clash.
    ASSERT_TRUE(succeeds(extract("x.o ./x.o")));
    EXPECT_EQ(readFile(dir.file("t/x.qxe.join.o")), "contents");
}

TEST_F(Extraction, Failures) {
    hostObjectWithSection("a/x.o", "from a");
    hostObjectWithSection("b/x.o", "from b");
    hostObjectWithSection("x.c", "from c");
    struct Case {
        const char *what;
        std::string inputs;
        std::string err;
        const char *output; // the output the run must not leave behind
    };
    // A refusal comes either from an input without a device section or from two different inputs
    // that map to the same output name.
    const Case cases[] = {
        {"no device section", "plain.o", "Not a QXE object file : 'plain.o'", "t/plain.qxe.join.o"},
        {"one stem in two directories", "a/x.o b/x.o", "'a/x.o' and 'b/x.o' would both be extracted to 't/x.qxe.join.o'",
         "t/x.qxe.join.o"},
        {"one stem from two suffixes", "a/x.o x.c", "'a/x.o' and 'x.c' would both be extracted to 't/x.qxe.join.o'",
         "t/x.qxe.join.o"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Neither a new file nor a change to the one that was there.
        for (bool earlier : {false, true}) {
            // Empties t so that each run starts from the same state.
            runCommand("rm -f " + dir.path() + "/t/*");
            if (earlier) writeFile(dir.file(c.output), "earlier");
            ChildResult r = extract(c.inputs);
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.err, fatal(c.err));
            if (earlier) EXPECT_EQ(readFile(dir.file(c.output)), "earlier");
            else EXPECT_FALSE(exists(dir.file(c.output)));
        }
    }

    // A missing output directory is reported with the full output path.
    ChildResult r = runElfpack(dir.path(), "-extract-dev-obj -out-dir missing a/x.o");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, fatal("Cannot open output file : 'missing/x.qxe.join.o'"));
}

} // namespace

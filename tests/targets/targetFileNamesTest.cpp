/*
 * Tests of the name helpers that turn file names into stems, C identifiers and names without a
 * target suffix. Each helper returns a string that the caller then owns.
 */
#include "targetFileNames.h"

#include "stdMemSpace.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Copies the returned string and releases it with freeIfNotNil, so each helper's result is taken
// over by the caller.
std::string taken(char *text)
{
    std::string copy = text;
    freeIfNotNil(text);
    return copy;
}

struct NameCase {
    const char *in, *out;
};

TEST(TargetFileNames, FileStemCutsTheDirectoryAndOneSuffix)
{
    // The directory is cut, then at most one suffix from .c, .o, .stub.inc and .qxe.o; "z.s" keeps
    // its suffix and "x.c.o" loses only ".o".
    const NameCase cases[] = {
        {"dir/sub/x.c", "x"},   {"x.stub.inc", "x"},         {"y.o", "y"},     {"z.s", "z.s"},
        {"z", "z"},             {"test.case.c", "test.case"}, {"a.c.c", "a.c"}, {".c", ""},
        {"dir/", ""},           {"x.qxe.o", "x"},             {"x.c.o", "x.c"}, {"/abs/k.stub.inc.o", "k.stub.inc"},
        {"dir.c/file", "file"}, {"", ""},
    };
    for (const NameCase &c : cases) {
        EXPECT_EQ(taken(getFileStem(c.in)), c.out) << c.in;
    }
}

TEST(TargetFileNames, IdentifierReplacesDashDotAndColon)
{
    // Only dashes, dots and colons become underscores; every other character, spaces included, is
    // copied unchanged.
    const NameCase cases[] = {{"my-lib.a:x", "my_lib_a_x"}, {"a+b c", "a+b c"}, {"", ""}, {"..", "__"}};
    for (const NameCase &c : cases) {
        EXPECT_EQ(taken(makeIdentifier(c.in)), c.out) << c.in;
    }
}

// The rule both programs apply to names that go into generated C.
TEST(TargetFileNames, IdentifierRule)
{
    struct Case {
        const char *text;
        bool identifier;
        bool part;
    } cases[] = {
        {"x", true, true},       {"_x9", true, true},     {"Ab_c", true, true},    {"9x", false, true},
        {"", false, false},      {"a b", false, false},   {"a-b", false, false},   {"a.b", false, false},
        {"a$b", false, false},   {"\xc3\xa9", false, false}, {"_", true, true},  {"0", false, true},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(isCIdentifier(c.text) == True, c.identifier) << c.text;
        EXPECT_EQ(isCIdentifierPart(c.text) == True, c.part) << c.text;
    }
}

TEST(TargetFileNames, TargetSuffixGoesWithTheDirectory)
{
    // Only lowercase catalogue short names are stripped, and the directory goes with them; "rv64"
    // stays, and a dot inside the directory part is not a suffix.
    const NameCase cases[] = {
        {"x.sg3", "x"},       {"x.generic", "x"},          {"x.rv64", "x.rv64"}, {"x.c", "x.c"},
        {"dir/x.mv10", "x"},  {"dir/x.c", "dir/x.c"},      {"x", "x"},           {"x.SG3", "x.SG3"},
        {"a.b.mv7", "a.b"},   {"sg3.dir/x", "sg3.dir/x"},
    };
    for (const NameCase &c : cases) {
        EXPECT_EQ(taken(stripTargetSuffix(c.in)), c.out) << c.in;
    }
}

} // namespace

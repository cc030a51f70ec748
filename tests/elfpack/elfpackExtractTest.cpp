// extract-dev-obj through the built program, on host objects made by the
// host compiler with a device container added by objcopy.
#include "elfFixture.h"
#include "testSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>

using namespace qxetest;

namespace {

const std::string elfpack = std::string(QXE_BINARY_DIR) + "/toolbin/elfpack";

class Extraction : public ::testing::Test {
protected:
    void SetUp() override
    {
        writeFile(dir.file("h.c"), "int host(void) { return 7; }\n");
        ChildResult made = runCommand("cd " + dir.path() + " && mkdir a b t && gcc -c h.c -o plain.o");
        ASSERT_EQ(made.status, 0) << made.err;
    }

    // A host object at name whose ".qxe_obj" holds contents.
    void hostObject(const std::string &name, const std::string &contents)
    {
        writeFile(dir.file(name + ".section"), contents);
        ChildResult made = runCommand("cd " + dir.path() + " && objcopy --add-section .qxe_obj=" + name +
                                      ".section plain.o " + name);
        ASSERT_EQ(made.status, 0) << made.err;
    }

    ChildResult extract(const std::string &inputs)
    {
        return runCommand("cd " + dir.path() + " && " + elfpack + " -extract-dev-obj -out-dir t " + inputs);
    }

    bool exists(const std::string &name)
    {
        struct stat info;
        return stat(dir.file(name).c_str(), &info) == 0;
    }

    TempDir dir;
};

TEST_F(Extraction, CopiesTheSectionOfEveryInput)
{
    hostObject("a/x.qxe.o", fatBinary({{2, std::string(40, 'd')}, {5, std::string(9, 'e')}}));
    hostObject("y.o", fatBinary({{1, "device bytes"}}));
    ChildResult r = extract("a/x.qxe.o y.o");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    ChildResult same = runCommand("cd " + dir.path() + " && cmp t/x.qxe.join.o a/x.qxe.o.section && cmp " +
                                  "t/y.qxe.join.o y.o.section");
    EXPECT_EQ(same.status, 0) << same.out;
}

TEST_F(Extraction, SameFileTwiceIsOneOutput)
{
    hostObject("x.o", "contents");
    ChildResult r = extract("x.o ./x.o");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readFile(dir.file("t/x.qxe.join.o")), "contents");
}

TEST_F(Extraction, Failures)
{
    hostObject("a/x.o", "from a");
    hostObject("b/x.o", "from b");
    hostObject("x.c", "from c");
    struct Case {
        const char *what;
        std::string inputs;
        std::string err;
        const char *leftBehind; // output that exists afterwards, or NULL
    };
    const Case cases[] = {
        {"no device section", "plain.o", "Not a QXE object file : 'plain.o'\n", "t/plain.qxe.join.o"},
        {"one stem in two directories", "a/x.o b/x.o",
         "'a/x.o' and 'b/x.o' would both be extracted to 't/x.qxe.join.o'\n", NULL},
        {"one stem from two suffixes", "a/x.o x.c", "'a/x.o' and 'x.c' would both be extracted to 't/x.qxe.join.o'\n",
         NULL},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        runCommand("rm -f " + dir.path() + "/t/*");
        ChildResult r = extract(c.inputs);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "elfpack fatal   : " + c.err);
        if (c.leftBehind) {
            EXPECT_EQ(readFile(dir.file(c.leftBehind)), "");
        } else {
            EXPECT_FALSE(exists("t/x.qxe.join.o"));
        }
    }

    ChildResult r = runCommand("cd " + dir.path() + " && " + elfpack + " -extract-dev-obj -out-dir missing a/x.o");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "elfpack fatal   : Cannot open output file : 'missing/x.qxe.join.o'\n");
}

} // namespace

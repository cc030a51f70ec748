// The two pipe queries: what the device compiler prints for its resource
// directory, and the member names "ar t" lists.
#include "qxeccConfig.h"
#include "qxeccQuery.h"

#include "stdMemSpace.h"
#include "stdMessages.h"

#include "driverFixture.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <unistd.h>

#include <cstdlib>

namespace {

// Copies each name that listArchiveMembers returns into the vector, freeing each name and then the
// array with memspFree. When the returned list is null the loop does not run, and only the count
// the call wrote is left for the caller to check.
std::vector<std::string> members(const std::string &archive, uint64_t *count) {
    std::vector<std::string> names;
    char **list = listArchiveMembers(archive.c_str(), count);
    for (uint64_t i = 0; list && i < *count; ++i) {
        names.push_back(list[i]);
        memspFree(list[i]);
    }
    memspFree(list);
    return names;
}

// Prepends the shell line and sets mode 0755 so the file can be run directly as a command.
void writeScript(const std::string &path, const std::string &body) {
    qxetest::writeFile(path, "#!/bin/sh\n" + body + "\n");
    chmod(path.c_str(), 0755);
}

// The compiler's path holds a space, so the query has to run it without splitting the path. The
// four cases check that only the first line is kept, that 100 bytes with no trailing newline come
// back whole, that no output gives "", and that the script's first argument is
// -print-resource-dir.
TEST(QxeccQuery, ResourceDirIsTheFirstLineWhole) {
    qxetest::TempDir scratch;
    std::string compiler = scratch.file("qxe clang");
    std::string longDir(100, 'r');
    struct Case {
        std::string body;
        std::string expected;
    } cases[] = {
        {"echo /res/dir; echo second line", "/res/dir"},
        {"printf '%s' " + longDir, longDir},
        {"true", ""},
        {"[ \"$1\" = -print-resource-dir ] && echo asked", "asked"},
    };
    // A global that points into this test's TempDir, so it is reset to nullptr at the end.
    deviceCompiler = const_cast<char *>(compiler.c_str());
    for (const Case &c : cases) {
        writeScript(compiler, c.body);
        char *dir = queryResourceDir();
        EXPECT_EQ(std::string(dir), c.expected) << c.body;
        memspFree(dir);
    }
    deviceCompiler = nullptr;
}

TEST(QxeccQuery, ArchiveMembersInListingOrder) {
    qxetest::TempDir scratch;
    std::string d = qxecctest::shellWord(scratch.path());
    // The archive's name holds a space and a semicolon, and its members hold a space, a single
    // quote and a dollar sign. In the shell's double quotes "\$" is a literal $, so the third
    // member is b'$x.o. empty.a is made with no members.
    ASSERT_EQ(std::system(("cd " + d + " && echo 1 > 'c c.o' && echo 2 > a.o && echo 3 > \"b'\\$x.o\"" +
                           " && ar cr 'my lib;1.a' 'c c.o' a.o \"b'\\$x.o\" && ar cr empty.a").c_str()),
              0);
    // Starting at 99 shows that the call sets the count rather than leaving it.
    uint64_t count = 99;
    EXPECT_EQ(members(scratch.file("my lib;1.a"), &count), (std::vector<std::string>{"c c.o", "a.o", "b'$x.o"}));
    EXPECT_EQ(count, 3u);
    EXPECT_TRUE(members(scratch.file("empty.a"), &count).empty());
    EXPECT_EQ(count, 0u);
}

TEST(QxeccQuery, MemberNamesAreReadWhole) {
    // A stand-in "ar" first in PATH lists names no file system would allow.
    qxetest::TempDir scratch;
    std::string longName(5000, 'm');
    writeScript(scratch.file("ar"), "printf '%s\\n' '" + longName + ".o' ' padded ' ''; printf 'last'");
    // PATH is changed only in the child, so the test process keeps its own PATH.
    qxetest::ChildResult result = qxetest::runInChild([&] {
        setenv("PATH", (scratch.path() + ":" + getenv("PATH")).c_str(), 1);
        uint64_t count = 0;
        std::vector<std::string> names = members("x.a", &count);
        EXPECT_EQ(names, (std::vector<std::string>{longName + ".o", " padded ", "", "last"}));
        EXPECT_EQ(count, 4u);
    });
    EXPECT_EQ(result.status, 0) << result.err;
}

TEST(QxeccQuery, AnUnreadableArchiveIsAnError) {
    qxecctest::DriverFixture fixture;
    qxetest::ChildResult result = qxetest::runInChild([&] {
        // This name is the "qxecc" prefix seen in the expected error lines.
        msgSetToolName("qxecc");
        uint64_t count = 99;
        EXPECT_TRUE(members(fixture.file("bad.a"), &count).empty());
        EXPECT_EQ(count, 0u);
        count = 99;
        EXPECT_TRUE(members(fixture.file("missing.a"), &count).empty());
        EXPECT_EQ(count, 0u);
    });
    EXPECT_EQ(result.status, 0);
    std::string bad = fixture.file("bad.a");
    std::string missing = fixture.file("missing.a");
    // For each archive, ar's own message comes first, then the driver's error. The child still
    // exits 0, so a failed listing is reported without ending the process.
    EXPECT_EQ(result.err, "ar: " + bad + ": file format not recognized\n"
                          "qxecc error   : Failed to extract member names from '" + bad + "'\n"
                          "ar: " + missing + ": No such file or directory\n"
                          "qxecc error   : Failed to extract member names from '" + missing + "'\n");
}

} // namespace

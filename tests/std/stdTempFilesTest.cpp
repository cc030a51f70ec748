#include "stdTempFiles.h"

#include "stdMemSpace.h"
#include "testSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using qxetest::runInChild;

std::string marker(const std::string &dir, unsigned n) {
    char name[64];
    snprintf(name, sizeof name, "/tmpxft_%08x_%08x", static_cast<unsigned>(getpid()), n);
    return dir + name;
}

std::string take(char *name) {
    std::string copy = name;
    memspFree(name);
    return copy;
}

bool exists(const std::string &path) {
    struct stat info;
    return lstat(path.c_str(), &info) == 0;
}

std::string listing(const std::string &dir) {
    return qxetest::runCommand("ls " + dir).out;
}

// Each case runs in a child with TMPDIR set; the body prints what it sees
// and ends through exit, which runs the clean-up.
TEST(TempFiles, NamesMarkersAndCleanUp) {
    qxetest::TempDir tmp, outside;
    qxetest::writeFile(outside.file("keep"), "precious");
    auto result = runInChild([&] {
        setenv("TMPDIR", tmp.path().c_str(), 1);
        printf("%08x\n", static_cast<unsigned>(getpid()));
        printf("before %d marker %d\n", stdIsTempFileName((tmp.path() + "/tmpxft_").c_str()),
               stdTempFileMarker() != nullptr);

        // A link planted under the first marker name is neither followed nor reused.
        std::string planted = marker(tmp.path(), 0);
        ASSERT_EQ(symlink(outside.file("created-through-link").c_str(), planted.c_str()), 0);

        std::string first = take(stdTempFileName());
        std::string second = take(stdTempFileName());
        std::string base = marker(tmp.path(), 1);
        printf("first %d second %d marker %d is-temp %d other %d\n", first == base + "-0",
               second == base + "-1", stdTempFileMarker() == base, stdIsTempFileName(second.c_str()),
               stdIsTempFileName(outside.file("x").c_str()));

        // What callers make under the names, a link out of the tree included.
        qxetest::writeFile(first, "file");
        mkdir(second.c_str(), 0700);
        mkdir((second + "/sub").c_str(), 0700);
        qxetest::writeFile(second + "/sub/deep", "deep");
        symlink(outside.path().c_str(), (second + "/link").c_str());

        std::string dir = take(stdTempDirName());
        std::string dirMarker = marker(tmp.path(), 2);
        printf("dir %d is-dir-temp %d\n", dir == dirMarker + "-0", stdIsTempDirName(dir.c_str()));
        mkdir(dir.c_str(), 0700);
        qxetest::writeFile(dir + "/f", "f");

        FILE *tracked = stdFopen(first.c_str(), "a");
        fputs(" appended", tracked);   // left open: the clean-up closes it
        exit(0);
    });
    EXPECT_EQ(result.status, 0);
    std::string pid = result.out.substr(0, 8);
    EXPECT_EQ(result.out.substr(9), "before 0 marker 0\nfirst 1 second 1 marker 1 is-temp 1 other 0\ndir 1 is-dir-temp 1\n");
    EXPECT_EQ(result.err, "");
    // Only the planted link is left; nothing outside was touched.
    EXPECT_EQ(listing(tmp.path()), "tmpxft_" + pid + "_00000000\n");
    EXPECT_EQ(qxetest::readFile(outside.file("keep")), "precious");
    EXPECT_FALSE(exists(outside.file("created-through-link")));
}

TEST(TempFiles, UnusableTemporaryDirectoryIsFatal) {
    struct Case {
        const char *tmpdir;
        char *(*name)();
        unsigned lastAttempt;
    };
    const Case cases[] = {
        {"/nonexistent-dir", stdTempFileName, 10},   // the eleventh failure gives up
        {"/nonexistent-dir", stdTempDirName, 10},
        {"/tmp/what?", stdTempDirName, 0},           // a wildcard character, refused at once
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.tmpdir);
        auto result = runInChild([&] {
            setenv("TMPDIR", c.tmpdir, 1);
            printf("%08x", static_cast<unsigned>(getpid()));
            fflush(stdout);
            c.name();
        });
        char expected[128];
        snprintf(expected, sizeof expected, "fatal   : Could not open output file '%s/tmpxft_%s_%08x'\n",
                 c.tmpdir, result.out.c_str(), c.lastAttempt);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err, expected);
    }
}

} // namespace

/*
 * Tests the process helpers: reading back a working directory deeper than PATH_MAX or already
 * removed, the executable path, host name and environment queries, and the fatal message of a
 * failed operator new once stdProcessInit has run. Cases that change the working directory or must
 * end the process run in a child through runInChild. The child reports through standard output and
 * its exit status, which the parent compares.
 */
#include "stdProcess.h"

#include "stdMemSpace.h"
#include "testSupport.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstddef>
#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using qxetest::runInChild;

// Copies a string the library returned into a std::string and frees it with memspFree; a null
// result becomes "(null)" so that a failure shows in the comparison.
std::string take(char *text) {
    if (text == nullptr)
        return "(null)";
    std::string copy = text;
    memspFree(text);
    return copy;
}

TEST(Process, WorkingDirectory) {
    qxetest::TempDir dir;
    // Deeper than the first 200-byte area and than PATH_MAX.
    const std::string level(50, 'd');
    auto result = runInChild([&] {
        ASSERT_EQ(chdir(dir.path().c_str()), 0);
        std::string expected = dir.path();
        // Each level adds 51 bytes, and the loop stops only once the expected path is more than
        // PATH_MAX + 100 bytes long.
        while (expected.size() <= PATH_MAX + 100) {
            ASSERT_EQ(mkdir(level.c_str(), 0700), 0);
            ASSERT_EQ(chdir(level.c_str()), 0);
            expected += "/" + level;
        }
        std::string cwd = take(stdGetCwd());
        // The child prints a flag rather than asserting, so the parent checks it in the captured
        // output; the full path is printed only on a mismatch, to show it.
        printf("deep %d\n", cwd == expected);
        if (cwd != expected)
            printf("%s\n", cwd.c_str());

        // A removed working directory gives NULL, not an endless loop.
        mkdir("gone", 0700);
        ASSERT_EQ(chdir("gone"), 0);
        // The directory is removed through its parent while the process is still inside it.
        ASSERT_EQ(rmdir("../gone"), 0);
        printf("removed %s\n", take(stdGetCwd()).c_str());
    });
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "deep 1\nremoved (null)\n");
}

TEST(Process, Queries) {
    char self[PATH_MAX];
    // readlink does not terminate what it writes, so one byte is held back for the terminator
    // added just below.
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(n, 0);
    self[n] = '\0';
    EXPECT_EQ(take(stdExecutablePath()), self);

    char host[256] = {};
    gethostname(host, sizeof host - 1);
    // The test expects stdHostName to give at most the first 63 characters of the name.
    EXPECT_EQ(take(stdHostName()), std::string(host).substr(0, 63));

    // Setting the variable twice checks that stdSetEnv replaces an existing value.
    EXPECT_EQ(stdSetEnv("QXE_PROCESS_TEST", "first"), 0);
    EXPECT_EQ(stdSetEnv("QXE_PROCESS_TEST", "second"), 0);
    EXPECT_EQ(take(stdGetEnv("QXE_PROCESS_TEST")), "second");
    // The variable is removed directly with unsetenv so that stdGetEnv's null result for an absent
    // name is checked.
    unsetenv("QXE_PROCESS_TEST");
    EXPECT_EQ(take(stdGetEnv("QXE_PROCESS_TEST")), "(null)");
}

// Both programs start through stdProcessInit; from then on a failed
// operator new is the library's fatal message, as a failed stdMalloc is.
TEST(Process, FailedNewIsTheLibraryFatal) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's operator new reports the failure itself";
#else
    auto result = runInChild([] {
        stdProcessInit("prog");
        // A volatile read keeps the size a run-time value, so a PTRDIFF_MAX-byte request is
        // actually made.
        volatile size_t huge = PTRDIFF_MAX;
        char *block = new char[huge];
        printf("allocated %p\n", static_cast<void *>(block));
    });
    // Status 1, the fatal line on stderr and an empty stdout show that the allocation never
    // returned to the printf.
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "fatal   : Memory allocation failure\n");
    EXPECT_EQ(result.out, "");
#endif
}

} // namespace

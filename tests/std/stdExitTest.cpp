/*
 * Runs each exit and memory failure in a child process through runInChild, then checks the status
 * and standard error that child leaves behind. The cases cover how stdExit turns a code into a
 * status, how stdAbort and replaced exit hooks end the process, and how a failed write to a
 * standard stream becomes a non-zero status. They also cover assertion reports and their length
 * limit, and allocation failure with and without the safety valve. Each child is a new process, so
 * settings such as the tool name, tagged output and exit hooks cannot carry from one case into the
 * next.
 */
#include "stdAssert.h"
#include "stdExit.h"
#include "stdMemSpace.h"
#include "stdMessages.h"
#include "stdOutput.h"
#include "stdProcess.h"
#include "stdThreads.h"

#include "testSupport.h"

#include <gtest/gtest.h>

#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <unistd.h>

using qxetest::matchesAssertion;
using qxetest::withoutSanitizerNotes;

namespace {

// Ends the process at once with status 7 and ignores its argument, so a status of 7 shows that
// this hook ran instead of the usual exit path.
void exitWith7(int) { _exit(7); }

} // namespace

TEST(Exit, Statuses) {
    struct Case {
        int code;
        int status;
    };
    // Only the low eight bits of the code survive as the status: -1 gives 255 and 256 gives 0.
    for (Case c : {Case{0, 0}, Case{-1, 255}, Case{256, 0}, Case{3, 3}}) {
        EXPECT_EQ(qxetest::runInChild([&] { stdExit(c.code); }).status, c.status) << c.code;
    }
    // stdAbort alone ends with status 1; only after stdEnableCoreOnAbort does it die by SIGABRT,
    // which the test expects as 128 plus the signal number.
    EXPECT_EQ(qxetest::runInChild([] { stdAbort(); }).status, 1);
    EXPECT_EQ(qxetest::runInChild([] { stdEnableCoreOnAbort(); stdAbort(); }).status, 128 + SIGABRT);
    // A replaced exit handler sees the masked status.
    EXPECT_EQ(qxetest::runInChild([] { stdSetExitHooks(nullptr, exitWith7); stdExit(-1); }).status, 7);
    // The hook also takes over from stdAbort, so the status is 7 rather than 1.
    EXPECT_EQ(qxetest::runInChild([] { stdSetExitHooks(nullptr, exitWith7); stdAbort(); }).status, 7);
}

// A write to standard output or standard error that failed makes the
// process end with a non-zero status, whichever way it exits: its own
// status, or 255 for 0, and a message where standard error still works.
TEST(Exit, FailedWritesOfStandardStreams) {
    struct Case {
        int fd;           // the stream on /dev/full
        bool viaStdExit;
        int code;
        int status;
        std::string err;
    };
    const std::string full = "t error   : Could not write to standard output: No space left on device\n";
    // Standard output on /dev/full with code 0 ends with 255 and a message; code 3 keeps 3. With
    // standard error on /dev/full no message can get out, yet code 0 still becomes 255. The last
    // case redirects nothing and stays 0.
    const Case cases[] = {
        {1, false, 0, 255, full},
        {1, true, 0, 255, full},
        {1, true, 3, 3, full},
        {2, false, 0, 255, ""},
        {2, true, 7, 7, ""},
        {-1, false, 0, 0, ""},
    };
    for (const Case &c : cases) {
        qxetest::ChildResult child = qxetest::runInChild([&] {
            stdProcessInit("t");
            msgSetToolName("t");
            // dup2 puts /dev/full over the chosen stream, so its buffered writes fail when they
            // are flushed.
            if (c.fd >= 0) dup2(open("/dev/full", O_WRONLY), c.fd);
            std::printf("lost\n");
            // Writes to standard error only when that is the stream under test, so in the other
            // cases err holds nothing but the exit path's own message.
            std::fprintf(stderr, "%s", c.fd == 2 ? "lost\n" : "");
            if (c.viaStdExit) stdExit(c.code);
            // The cases with viaStdExit false expect plain std::exit to give the same statuses as
            // stdExit.
            std::exit(c.code);
        });
        EXPECT_EQ(child.status, c.status) << c.fd << " " << c.code;
        EXPECT_EQ(child.err, c.err) << c.fd << " " << c.code;
    }
}

TEST(Exit, AssertionText) {
    qxetest::ChildResult child = qxetest::runInChild([] {
        msgSetToolName("qxecc");
        // Reallocating a null block trips the assertion in stdMemSpace.cpp, which ends the child
        // with status 1.
        memspRealloc(nullptr, 16);
    });
    EXPECT_TRUE(matchesAssertion(child.err, "stdMemSpace.cpp, line ", "Don't realloc empty block")) << child.err;
    EXPECT_EQ(child.status, 1);

    child = qxetest::runInChild([] {
        // Tagged output puts @E@ before the message, and the check below compares the first 24
        // characters.
        msgSetTaggedOutput(True);
        stdASSERT(1 + 1 == 3, "sum is %d", 2);
    });
    EXPECT_EQ(child.err.compare(0, 24, "@E@Assertion failure at "), 0) << child.err;
    EXPECT_NE(child.err.find("stdExitTest.cpp, line "), std::string::npos);
    // The last 11 characters are ': sum is 2' and the newline, so the formatted text closes the
    // message.
    EXPECT_EQ(child.err.substr(child.err.size() - 11), ": sum is 2\n");
    EXPECT_EQ(child.status, 1);
}

TEST(Exit, ReportAssertionFailureTruncatesLongTexts) {
    std::string text(20000, 'x');
    qxetest::ChildResult child = qxetest::runInChild([&] { stdReportAssertionFailure("f.c", 9, text.c_str()); });
    std::string head = "fatal   : Assertion failure at f.c, line 9: ";
    EXPECT_EQ(child.err.compare(0, head.size(), head), 0);
    // Ten characters of 'fatal   : ', then 9999 characters of header and x's, then a newline: the
    // text after the prefix is cut to 9999 characters.
    EXPECT_EQ(child.err.size(), std::string("fatal   : ").size() + 9999 + 1);
    EXPECT_EQ(child.status, 1);
}

TEST(Memory, OutOfMemory) {
    qxetest::ChildResult child = qxetest::runInChild([] {
        msgSetToolName("qxecc");
        // Half the range of unsigned long long cannot be allocated, so the failure ends the child
        // before the next line can print.
        memspMalloc(memspNativeMemSpace, ULLONG_MAX / 2);
        fprintf(stderr, "not reached\n");
    });
    EXPECT_EQ(withoutSanitizerNotes(child.err), "qxecc fatal   : Memory allocation failure\n");
    EXPECT_EQ(child.status, 1);
}

// With the reserve released but one valve user counted, the failure ends in the assertion about
// SAFETY_OVERHEAD_SIZE. With a 64-byte block installed as the valve, it ends in the plain
// allocation failure message, which has no tool name because none was set.
TEST(Memory, SafetyValveRetry) {
    qxetest::ChildResult child = qxetest::runInChild([] {
        // Without the reserve that an earlier growth in this process keeps.
        memspReleaseSafetyValve();
        memspSafetyValveUsers = 1;
        memspMalloc(memspNativeMemSpace, ULLONG_MAX / 2);
    });
    EXPECT_TRUE(matchesAssertion(withoutSanitizerNotes(child.err), "stdMemSpace.cpp", "SAFETY_OVERHEAD_SIZE is too small"))
        << child.err;
    EXPECT_EQ(child.status, 1);
    child = qxetest::runInChild([] {
        memspSafetyValveUsers = 1;
        memspSafetyValve = memspMalloc(memspNativeMemSpace, 64);
        memspMalloc(memspNativeMemSpace, ULLONG_MAX / 2);
    });
    EXPECT_EQ(withoutSanitizerNotes(child.err), "fatal   : Memory allocation failure\n");
    EXPECT_EQ(child.status, 1);
}

TEST(Memory, Realloc) {
    auto *block = static_cast<char *>(memspMalloc(stdCurrentMemspace, 4));
    memcpy(block, "abc", 4);
    block = static_cast<char *>(memspRealloc(block, 100000));
    ASSERT_NE(block, nullptr);
    EXPECT_STREQ(block, "abc");
    block = static_cast<char *>(memspRealloc(block, 2));
    EXPECT_EQ(std::string(block, 2), "ab");
    // Shrinking to nothing is not an exhausted heap.
    block = static_cast<char *>(memspRealloc(block, 0));
    EXPECT_NE(block, nullptr);
    memspFree(block);
    memspFree(nullptr);
    memspFree(malloc(8));   // blocks of the system allocator are the heap's
    void *system = malloc(8);
    // A failed realloc of a system block returns null instead of ending the process, and the block
    // is still freed afterwards.
    EXPECT_EQ(memspRealloc(system, ULLONG_MAX / 2), nullptr);
    memspFree(system);
}

/*
 * Tests the line-buffered output: stdPrintf text is cut at newlines, and each complete line goes
 * to a callback, which here appends it to receivedLines. The LineCallback fixture clears the list
 * and installs the collector before each test and removes it afterwards, so no test sees another's
 * lines. The remaining tests cover the log file, the message log slots and the aux hook.
 */
#include "stdOutput.h"
#include "stdMessages.h"
#include "stdThreads.h"
#include "stdWriter.h"
#include "stdStringBuffer.h"
#include "stdMemSpace.h"

#include "testSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> receivedLines;

// Each line is copied into a string as it arrives.
void collectLine(char *line) { receivedLines.push_back(line); }

// Installs the collecting callback for one test.
class LineCallback : public ::testing::Test {
protected:
    void SetUp() override {
        receivedLines.clear();
        stdSetLineCallback(collectLine);
    }
    void TearDown() override { stdSetLineCallback(nullptr); }
};

} // namespace

TEST_F(LineCallback, UnfinishedLinesWaitForTheirEnd) {
    // "a" is delivered at once and "b" is held; "c\n" completes "bc"; an empty print adds nothing;
    // "\n\n" gives two empty lines before "d".
    stdPrintf("a\nb");
    stdPrintf("c\n");
    stdPrintf("%s", "");
    stdPrintf("\n\nd\n");
    EXPECT_EQ(receivedLines, (std::vector<std::string>{"a", "bc", "", "", "d"}));
}

TEST_F(LineCallback, SettingACallbackDiscardsThePartialLine) {
    stdPrintf("lost");
    // Setting returns the previous callback; setting the same callback again still drops the held
    // "lost".
    EXPECT_EQ(stdSetLineCallback(collectLine), collectLine);
    stdPrintf("kept\n");
    EXPECT_EQ(receivedLines, (std::vector<std::string>{"kept"}));
    EXPECT_EQ(stdGetLineCallback(), collectLine);

    stdSetLineCallback(nullptr);
    stdSetLineCallback(collectLine);
    stdPrintf("lost too");
    stdRestoreLineCallback();   // back to none, dropping the partial line
    EXPECT_EQ(stdGetLineCallback(), nullptr);
    stdSetLineCallback(collectLine);
    stdPrintf("\n");
    EXPECT_EQ(receivedLines, (std::vector<std::string>{"kept", ""}));
}

TEST_F(LineCallback, PrintingAllocatesFromTheHeap) {
    // Allocating from this space would fail: no page allocator exists.
    memspMemSpace *callerSpace = stdSwapMemspace(reinterpret_cast<memspMemSpace *>(0x1000));
    stdPrintf("a\nb");
    memspMemSpace *during = stdSwapMemspace(callerSpace);
    stdPrintf("\n");
    // The swap returns the space that was in force, and the lines come out whole although that
    // space was swapped in during printing.
    EXPECT_EQ(during, reinterpret_cast<memspMemSpace *>(0x1000));
    EXPECT_EQ(receivedLines, (std::vector<std::string>{"a", "b"}));
}

TEST_F(LineCallback, LongTextsAreNotLimited) {
    // 250000 characters make one line far longer than any small fixed buffer would hold.
    std::string text(250000, 'y');
    stdPrintf("%s\n", text.c_str());
    ASSERT_EQ(receivedLines.size(), 1u);
    EXPECT_EQ(receivedLines[0], text);
}

TEST_F(LineCallback, MessagesArriveAsLines) {
    msgMessage warning = {msgKindWarning, False, False, "one\ntwo"};
    stdThread *self = stdThreadSelf();
    // The warning flag is saved and put back so that this report does not leave it set for later
    // tests in the same process.
    Bool warningSeen = self->warningSeen;
    msgReport(&warning);
    self->warningSeen = warningSeen;
    // A continuation line is as wide as the label: "warning : " is 10 characters, and the
    // continuation is 8 spaces, a dot and a space.
    EXPECT_EQ(receivedLines, (std::vector<std::string>{"warning : one", "        . two"}));
}

TEST(Output, LogFileAndSlots) {
    qxetest::ChildResult child = qxetest::runInChild([] {
        FILE *log = tmpfile();
        // While the log file is set, it receives both stdPrintf and stdLogPrintf text.
        stdSetLogFile(log);
        stdPrintf("to %s\n", "log");
        stdLogPrintf("also\n");
        stdSetLogFile(nullptr);
        rewind(log);
        char text[64] = {};
        fread(text, 1, sizeof text - 1, log);
        fprintf(stdout, "[%s]", text);

        // A writer in slot 1 takes warnings; errors still go to the default.
        stdStringBuffer *buffer = strbufCreate(128);
        wtrWriter slot = {wtrStringBufferKind, nullptr, nullptr, nullptr, buffer};
        wtrWriter *mine = &slot;
        // The swap exchanges the slot-1 writer with mine; the second call puts the old writer back
        // and hands ours out again, checked by mine == &slot.
        msgSwapLogStreams(nullptr, &mine, nullptr);
        msgMessage warning = {msgKindWarning, False, False, "w"};
        msgMessage error = {msgKindError, False, False, "e"};
        msgReport(&warning);
        msgReport(&error);
        msgSwapLogStreams(nullptr, &mine, nullptr);
        String captured = strbufFinish(buffer);
        fprintf(stdout, "[%s][%d]", captured, mine == &slot);
        memspFree(captured);
    });
    EXPECT_EQ(child.out, "[to log\nalso\n][warning : w\n][1]");
    EXPECT_EQ(child.err, "error   : e\n");
}

TEST(Output, AuxHook) {
    int a, b;
    Pointer original = stdGetAuxHook();
    // Each set returns the previous hook; restore goes back one step, to &a and not to the
    // original.
    EXPECT_EQ(stdSetAuxHook(&a), original);
    EXPECT_EQ(stdSetAuxHook(&b), &a);
    stdRestoreAuxHook();
    EXPECT_EQ(stdGetAuxHook(), &a);
    stdSetAuxHook(original);
}

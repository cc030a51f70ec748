/*
 * Tests the message reporter by running each report in a forked child and comparing its standard
 * error, exit status and the thread's warning and error flags. The message records at the top
 * cover each kind, and only the records named suppressed and copied set the two flags after the
 * kind. Because each case runs in its own child, settings such as tool name, suffix or tagged
 * output never carry over from one case to the next. The layout cases are compared byte for byte
 * with a golden file, and the other tests check exact strings or fragments.
 */
#include "stdExit.h"
#include "stdLibMessages.h"
#include "stdMemSpace.h"
#include "stdMessages.h"
#include "stdSourcePositions.h"
#include "stdThreads.h"

#include "testSupport.h"

#include <gtest/gtest.h>

#include <csetjmp>
#include <functional>
#include <string>
#include <thread>

namespace {

// Records are kind, two flags and a format; the arguments after the record in msgReport fill the
// format.
msgMessage plainMessage = {msgKindPlain, False, False, "plain %d"};
msgMessage plainTwoLines = {msgKindPlain, False, False, "a\nb"};
msgMessage infoMessage = {msgKindInfo, False, False, "info %s"};
msgMessage warningMessage = {msgKindWarning, False, False, "%s"};
msgMessage softErrorMessage = {msgKindSoftError, False, False, "soft"};
msgMessage errorMessage = {msgKindError, False, False, "%s"};
msgMessage fatalMessage = {msgKindFatal, False, False, "fatal %s"};
msgMessage noneMessage = {msgKindNone, False, False, "none"};
msgMessage suppressedMessage = {msgKindError, True, False, "suppressed"};

// Runs body in a child that then ends the way both programs' main do:
// status 255 once an error was seen, else 0. The result records standard
// error, the status and the two flags.
std::string runReport(const std::function<void()> &body) {
    qxetest::ChildResult child = qxetest::runInChild([&] {
        body();
        stdThread *self = stdThreadSelf();
        // The flags are printed before exit, so the golden file records them for cases that end
        // with status 0 as well.
        fprintf(stderr, "[flags %d %d]\n", self->warningSeen, self->errorSeen);
        stdExit(self->errorSeen ? -1 : 0);
    });
    return child.err + "[status " + std::to_string(child.status) + "]\n";
}

struct ReportCase {
    const char *name;
    std::function<void()> body;
};

} // namespace

// Every line layout the message printer produces, byte for byte.
TEST(Messages, LineLayouts) {
    // The node names src/a.c and points at a tracker in print mode; the position cases report
    // through it.
    msgSourceInfo tracker = {msgSourcePrint, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    msgSourceNode node = {nullptr, 0, 0, const_cast<char *>("src/a.c"), nullptr, nullptr, &tracker};
    const ReportCase cases[] = {
        {"warning with tool name", [] { msgSetToolName("qxecc"); msgReport(&warningMessage, "text"); }},
        {"error without tool name", [] { msgReport(&errorMessage, "text"); }},
        {"fatal ends with status 1", [] { msgSetToolName("qxecc"); msgReport(&fatalMessage, "end"); fprintf(stderr, "not reached\n"); }},
        {"multi-line warning", [] { msgSetToolName("qxecc"); msgReport(&warningMessage, "first\nsecond"); }},
        {"multi-line without tool name", [] { msgReport(&errorMessage, "first\nsecond"); }},
        {"text ending in a newline", [] { msgSetToolName("qxecc"); msgReport(&warningMessage, "first\n"); }},
        {"tagged multi-line", [] { msgSetToolName("qxecc"); msgSetTaggedOutput(True); msgReport(&warningMessage, "first\nsecond"); }},
        {"suffix", [] { msgSetToolName("qxecc"); msgSetSuffix("[-Wx]"); msgReport(&warningMessage, "first\nsecond"); }},
        {"suffix after a final newline", [] { msgSetSuffix("[-Wx]"); msgReport(&warningMessage, "first\n"); }},
        {"no continuation", [] { msgSetToolName("qxecc"); msgSetNoContinuation(True); msgReport(&warningMessage, "first\nsecond"); }},
        {"plain, info and soft error", [] {
             msgSetToolName("qxecc");
             msgReport(&plainMessage, 1);
             msgReport(&plainMessage, 2);
             msgReport(&infoMessage, "x");
             msgReport(&softErrorMessage);
         }},
        {"plain continuation has no label width", [] { msgSetToolName("qxecc"); msgReport(&plainTwoLines); }},
        {"kind none and suppressed records", [] { msgReport(&noneMessage); msgReport(&suppressedMessage); }},
        {"warnings as errors", [] { msgSetToolName("qxecc"); msgSetWarningsAsErrors(True); msgSetTaggedOutput(True); msgReport(&warningMessage, "w"); }},
        {"suppressed warnings", [] { msgSetSuppressWarnings(True); msgSetWarningsAsErrors(True); msgReport(&warningMessage, "w"); }},
        {"position", [&node] {
             msgSetToolName("qxecc");
             msgPosition position = {&node, 12};
             msgReportAt(&errorMessage, &position, "first\nsecond");
         }},
        {"position without a line", [&node] {
             msgPosition position = {&node, msgNoLine};
             msgReportAt(&warningMessage, &position, "w");
         }},
        {"out of memory ignores tag and suffix", [] {
             msgSetToolName("qxecc");
             msgSetTaggedOutput(True);
             msgSetSuffix("[s]");
             msgOutOfMemory();
         }},
        {"long text", [] { msgReport(&errorMessage, std::string(300, 'x').c_str()); }},
    };
    std::string actual;
    // Each case's name heads its block in the golden file, so a mismatch shows which case changed.
    for (const ReportCase &c : cases) actual += std::string("== ") + c.name + "\n" + runReport(c.body);
    EXPECT_TRUE(qxetest::matchesGolden("std/messages.txt", actual));
}

// A tracker that does not print still sets the flags, keeps the report at
// its node and ends the process on a fatal report.
TEST(Messages, TrackerWithoutPrinting) {
    // A tracker in keep mode stores reports on the node instead of printing them.
    msgSourceInfo tracker = {msgSourceKeep, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    msgSourceNode node = {nullptr, 0, 0, const_cast<char *>("a.c"), nullptr, nullptr, &tracker};
    msgPosition position = {&node, 7};
    msgMessage copiedMessage = {msgKindError, False, True, "kept %d"};
    qxetest::ChildResult child = qxetest::runInChild([&] {
        msgReportAt(&copiedMessage, &position, 5);
        // The kept report is the first item of the node's keptMessages list and holds the
        // position's line and the formatted text.
        auto *kept = static_cast<msgKeptMessage *>(node.keptMessages->item);
        fprintf(stdout, "%u %s %d %d\n", kept->line, kept->text, stdThreadSelf()->warningSeen,
                stdThreadSelf()->errorSeen);
        msgReportAt(&fatalMessage, &position, "x");
    });
    // The error sets both flags, so warningSeen and errorSeen both print as 1.
    EXPECT_EQ(child.out, "7 kept 5 1 1\n");
    // The fatal report prints nothing, yet it still ends the child with status 1.
    EXPECT_EQ(child.err, "");
    EXPECT_EQ(child.status, 1);
}

// A name set from a path belongs to the thread that set it: another
// thread's setting neither replaces nor frees it.
TEST(Messages, ToolNameFromPathBelongsToItsThread) {
    qxetest::ChildResult child = qxetest::runInChild([] {
        // A name set from a path is its last component without the extension: /usr/bin/first.tool
        // gives first, and /opt/second.x gives second.
        msgSetToolNameFromPath("/usr/bin/first.tool");
        std::thread([] {
            msgSetToolNameFromPath("/opt/second.x");
            msgReport(&warningMessage, "other");
        }).join();
        msgReport(&warningMessage, "own");
        msgSetToolNameFromPath("third");
        msgReport(&warningMessage, "again");
    });
    EXPECT_EQ(child.err, "second warning : other\nfirst warning : own\nthird warning : again\n");
    EXPECT_EQ(child.status, 0);
}

TEST(Messages, InvalidRecords) {
    // Kind 7 lies outside the handled kinds, so the reporter stops on a case-label assertion with
    // status 1.
    msgMessage badKind = {static_cast<msgKind>(7), False, False, "bad"};
    msgMessage copied = {msgKindWarning, False, True, "copied"};
    qxetest::ChildResult child = qxetest::runInChild([&] { msgReport(&badKind); });
    EXPECT_NE(child.err.find(": Case label out of bounds\n"), std::string::npos) << child.err;
    EXPECT_EQ(child.status, 1);
    child = qxetest::runInChild([&] { msgReport(&copied); });
    // The copied record is printed first, and the assertion fails after it.
    EXPECT_NE(child.err.find("warning : copied\nAssertion failure at "), std::string::npos) << child.err;
    EXPECT_NE(child.err.find(": message->copied not supported\n"), std::string::npos) << child.err;
    EXPECT_EQ(child.status, 1);
}

TEST(Messages, RecoveryPoint) {
    qxetest::ChildResult child = qxetest::runInChild([] {
        jmp_buf recovery;
        // With a recovery point set, a fatal report jumps back to setjmp instead of ending the
        // process, so the child goes on and exits with status 0.
        stdThreadSelf()->recoveryPoint = &recovery;
        if (setjmp(recovery) == 0) msgReport(&fatalMessage, "once");
        // The last fatal format is the unformatted text, returned as a new string that the caller
        // frees.
        String format = msgLastFatalFormat();
        printf("%d %s\n", msgLastFatalWasOutOfMemory(), format);
        memspFree(format);
        // An out-of-memory report uses the same recovery point and sets the out-of-memory flag,
        // which the plain fatal report left at 0.
        if (setjmp(recovery) == 0) msgOutOfMemory();
        printf("%d\n", msgLastFatalWasOutOfMemory());
    });
    EXPECT_EQ(child.out, "0 fatal %s\n1\n");
    EXPECT_EQ(child.err, "fatal   : fatal once\nfatal   : Memory allocation failure\n");
    EXPECT_EQ(child.status, 0);
}

TEST(Messages, SettingsSaveAndRestore) {
    qxetest::ChildResult child = qxetest::runInChild([] {
        msgSetTaggedOutput(True);
        msgSetNoContinuation(True);
        // Save returns the value currently set, True here; restore then brings it back after the
        // setting was cleared.
        EXPECT_TRUE(msgSaveTaggedOutput());
        EXPECT_TRUE(msgSaveNoContinuation());
        msgSetTaggedOutput(False);
        msgSetNoContinuation(False);
        msgRestoreTaggedOutput();
        msgRestoreNoContinuation();
        EXPECT_TRUE(msgGetTaggedOutput());
        EXPECT_TRUE(msgGetNoContinuation());
    });
    EXPECT_EQ(child.status, 0);
}

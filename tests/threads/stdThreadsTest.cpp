#include "stdThreads.h"

#include "stdCore.h"
#include "stdMessages.h"

#include "testSupport.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <thread>

namespace {

msgMessage note = {msgKindWarning, False, False, "%s"};
bool reportAtExit;

// Stands for a module's static object that uses the library from its
// destructor, as the target catalogue does.
struct LibraryUserAtExit {
    ~LibraryUserAtExit() {
        if (reportAtExit) msgReport(&note, "static destructor");
    }
};
LibraryUserAtExit libraryUserAtExit __attribute__((init_priority(stdLIBRARY_INIT_PRIORITY)));

void reportingHandler(Pointer) { msgReport(&note, "exit handler"); }

bool isZeroedContext(const stdThread *context) {
    return !context->warningSeen && !context->errorSeen && !context->recoveryPoint && !context->currentSpace &&
           !context->toolName && !context->messageSuffix && !context->taggedOutput && !context->lineCallback &&
           !context->partialLine && !context->localPageMap && !context->joinable;
}

void ignoreLine(char *) {}

void *contextOfNewThread(void *) {
    stdThread *self = stdThreadSelf();
    bool zeroed = isZeroedContext(self);
    // The pending partial line goes with the context when the thread ends.
    stdSetLineCallback(ignoreLine);
    stdPrintf("unfinished");
    bool fresh = zeroed && stdThreadSelf() == self && self->lineCallback == ignoreLine && self->partialLine;
    return fresh ? self : nullptr;
}

} // namespace

TEST(Threads, EachThreadHasItsOwnContext) {
    stdThread *main = stdThreadSelf();
    EXPECT_EQ(stdThreadSelf(), main);
    pthread_t thread;
    void *other = nullptr;
    ASSERT_EQ(pthread_create(&thread, nullptr, contextOfNewThread, nullptr), 0);
    pthread_join(thread, &other);
    EXPECT_NE(other, nullptr);   // the new thread started zeroed
    EXPECT_NE(other, main);
    EXPECT_EQ(stdThreadSelf(), main);
}

// Threads that start and end link and unlink their contexts while another
// thread keeps finding its own; under ThreadSanitizer any unguarded access to
// the context list is a failure.
TEST(Threads, ContextsComeAndGoWhileAnotherThreadFindsItsOwn) {
    std::atomic<bool> done{false};
    std::thread finder([&] {
        stdThread *own = stdThreadSelf();
        while (!done) EXPECT_EQ(stdThreadSelf(), own);
    });
    for (int i = 0; i < 50; i++) {
        std::thread([] { stdThreadSelf(); }).join();
    }
    done = true;
    finder.join();
}

TEST(Threads, SwapMemspaceRestores) {
    auto *space = reinterpret_cast<memspMemSpace *>(0x1000);
    memspMemSpace *previous = stdSwapMemspace(space);
    EXPECT_EQ(stdCurrentMemspace, space);
    EXPECT_EQ(stdSwapMemspace(previous), space);
    EXPECT_EQ(stdCurrentMemspace, previous);
}

TEST(Threads, ExitOrder) {
    qxetest::ChildResult child = qxetest::runInChild([] {
        msgSetToolName("qxecc");
        reportAtExit = true;
        stdAtExit(reportingHandler, nullptr);
        exit(0);
    });
    // Later static objects go first, then the exit handlers, while the
    // context still holds the tool name.
    EXPECT_EQ(child.err, "qxecc warning : static destructor\nqxecc warning : exit handler\n");
    EXPECT_EQ(child.status, 0);
}

TEST(Threads, UseAfterExitCleanupStartsAfresh) {
    qxetest::ChildResult child = qxetest::runInChild([] {
        msgSetToolName("qxecc");
        stdThreadSelf()->errorSeen = True;
        stdAtExit(reportingHandler, nullptr);
        stdThreadsExitCleanup();
        EXPECT_FALSE(stdThreadsContextsAlive());
        EXPECT_TRUE(isZeroedContext(stdThreadSelf()));
        stdThreadsExitCleanup();   // the handlers do not run twice
    });
    EXPECT_EQ(child.err, "qxecc warning : exit handler\n");
    EXPECT_EQ(child.status, 0);
}

namespace {

std::atomic<bool> threadHasContext;
std::atomic<bool> threadEnded;

void *slowThread(void *) {
    msgSetToolName("worker");
    threadHasContext = true;
    usleep(50000);
    threadEnded = true;
    return nullptr;
}

} // namespace

TEST(Threads, WaitAllWaitsForOtherContexts) {
    qxetest::ChildResult child = qxetest::runInChild([] {
        msgSetToolName("qxecc");
        pthread_t thread;
        pthread_create(&thread, nullptr, slowThread, nullptr);
        pthread_detach(thread);
        while (!threadHasContext) usleep(1000);
        stdThreadsWaitAll();
        EXPECT_TRUE(threadEnded);
        EXPECT_TRUE(isZeroedContext(stdThreadSelf()));
    });
    EXPECT_EQ(child.status, 0);

    child = qxetest::runInChild([] {
        msgSetToolName("qxecc");
        stdThreadsWaitAll();
        stdThreadsWaitAll();
        EXPECT_EQ(stdThreadSelf()->toolName, nullptr);
    });
    EXPECT_EQ(child.status, 0);
}

TEST(Threads, ReleaseThreadContext) {
    qxetest::ChildResult child = qxetest::runInChild([] {
        msgSetToolName("qxecc");
        stdReleaseThreadContext();
        EXPECT_EQ(stdThreadSelf()->toolName, nullptr);
        EXPECT_TRUE(stdThreadsInit());
    });
    EXPECT_EQ(child.status, 0);
}

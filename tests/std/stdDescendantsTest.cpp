// Stopping the processes a program started, and reaping the orphans it
// adopted: real processes, run in a child that adopts orphans as the driver
// does.
#include "stdDescendants.h"
#include "stdRunner.h"

#include "processTree.h"
#include "testSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <string>

namespace {

using qxetest::processRuns;

int pidIn(const qxetest::TempDir &dir, const char *name) { return std::stoi(qxetest::readFile(dir.file(name))); }

// The tree: a shell that waits for a program whose name /proc shows with
// blanks and parentheses, for one that ignores SIGTERM, for the orphan of a
// shell that has ended, for a timeout and a job of a shell with job control
// (each in a process group of its own), and for a server in a session of
// its own.
const char *const tree = R"(cp /bin/sleep './a) b (c'
'./a) b (c' 60 & echo $! > named
(trap '' TERM; exec sleep 60) & echo $! > stubborn
sh -c 'sleep 60 & echo $! > orphan'
timeout 60 sleep 60 & echo $! > timed
bash -c 'set -m; sleep 60 & echo $! > job; wait' &
setsid sleep 60 & echo $! > server
until [ -s job ]; do sleep 0.1; done
touch ready
wait)";

TEST(Descendants, StopEndsEveryDescendantInTheSessionAndNoOther) {
    qxetest::TempDir dir;
    qxetest::ChildResult result = qxetest::runWithProcessTree(dir.path(), tree, [&](pid_t shell) {
        qxetest::HeldProcess server(pidIn(dir, "server"));
        pid_t stopped[] = {shell, pidIn(dir, "named"), pidIn(dir, "stubborn"), pidIn(dir, "orphan"),
                           pidIn(dir, "timed"), pidIn(dir, "job")};
        for (pid_t pid : stopped) ASSERT_TRUE(processRuns(pid)) << pid;

        stdStopDescendants(SIGTERM);
        for (pid_t pid : stopped) EXPECT_FALSE(processRuns(pid)) << pid;
        // The ended children are reaped: none is left to wait for.
        EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), 0);
        EXPECT_TRUE(processRuns(server.pid()));
    });
    EXPECT_EQ(result.status, 0) << result.out << result.err;
}

// A Ctrl-C passed on to a tree whose background helper ignores SIGINT, as a
// shell starts its background commands, and whose tool takes a second to
// clean up on SIGINT. The helper ends by the SIGTERM that follows, before
// anything is killed; the tool finishes its clean-up, which starts
// processes of its own.
const char *const interruptedTree = R"((trap 'echo TERM > helper.signal; exit' TERM
 while :; do sleep 0.1; done) &
echo $! > helper
trap 'sleep 1; echo done > cleaned; exit 1' INT
touch ready
while :; do sleep 0.1; done)";

// The file that noteSignal appends to.
std::string notesPath;

// Appends the name of the signal, SIGINT or SIGTERM, to notesPath.
void noteSignal(int signal) {
    const char *name = signal == SIGINT ? "INT\n" : "TERM\n";
    int notes = open(notesPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (write(notes, name, strlen(name)) < 0) _exit(1);
    close(notes);
}

// Starts a process that notes SIGINT and SIGTERM in the file "got" of dir
// but holds SIGINT blocked until the file "helper.signal" is there (a
// minute at most), as a shell blocks every signal while it starts a
// command.
pid_t startHolder(const qxetest::TempDir &dir) {
    notesPath = dir.file("got");
    // Set here, before the fork, so that the holder has them from its start.
    sigset_t interrupt;
    sigemptyset(&interrupt);
    sigaddset(&interrupt, SIGINT);
    sigprocmask(SIG_BLOCK, &interrupt, nullptr);
    signal(SIGINT, noteSignal);
    signal(SIGTERM, noteSignal);
    pid_t holder = fork();
    if (holder == 0) {
        for (int tries = 0; tries < 600 && access(dir.file("helper.signal").c_str(), F_OK) != 0; ++tries)
            usleep(100 * 1000);
        sigprocmask(SIG_UNBLOCK, &interrupt, nullptr);
        _exit(0);
    }
    return holder;
}

// Beside them, a tool with a handler for SIGINT that holds the signal
// blocked until the helper has got its SIGTERM: it acts on SIGINT then,
// and gets no SIGTERM.
TEST(Descendants, InterruptEndsWhatIgnoresItGentlyAndLetsCleanUpFinish) {
    qxetest::TempDir dir;
    qxetest::ChildResult result = qxetest::runWithProcessTree(dir.path(), interruptedTree, [&](pid_t shell) {
        pid_t helper = pidIn(dir, "helper");
        pid_t holder = startHolder(dir);

        stdStopDescendants(SIGINT);
        EXPECT_EQ(qxetest::readFile(dir.file("helper.signal")), "TERM\n");
        EXPECT_EQ(qxetest::readFile(dir.file("cleaned")), "done\n");
        EXPECT_EQ(qxetest::readFile(dir.file("got")), "INT\n");
        for (pid_t pid : {shell, helper, holder}) EXPECT_FALSE(processRuns(pid)) << pid;
    });
    EXPECT_EQ(result.status, 0) << result.out << result.err;
}

// An adopted orphan that ended during one command is reaped once that
// command has ended: it is no zombie while a later command runs.
TEST(Descendants, AnAdoptedOrphanIsReapedAfterTheCommandItEndedIn) {
    qxetest::TempDir dir;
    qxetest::ChildResult result = qxetest::runInChild([&] {
        stdAdoptOrphans();
        qxetest::ProcessGuard orphans(getpid());
        ASSERT_EQ(chdir(dir.path().c_str()), 0);
        // The first command leaves an orphan that waits for the file "end".
        ASSERT_EQ(stdSystem(False, False, False, "sh -c 'while [ ! -e end ]; do sleep 0.05; done' & echo $! > orphan"), 0);
        const std::string orphan = "/proc/" + std::to_string(std::stoi(qxetest::readFile(dir.file("orphan"))));
        // The second ends it and waits until it has ended.
        const std::string ending = "touch end; while [ -e " + orphan + " ] && ! grep -q '^State:.Z' " + orphan +
                                   "/status; do sleep 0.05; done";
        ASSERT_EQ(stdSystem(False, False, False, ending.c_str()), 0);
        // The third prints the orphan's state, if it is still there.
        stdSystem(False, False, False, ("grep -s ^State: " + orphan + "/status").c_str());
    });
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "");
}

} // namespace

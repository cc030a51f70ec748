// Stopping the processes a program started, and reaping the orphans it
// adopted: real processes, run in a child that adopts orphans as the driver
// does.
#include "stdDescendants.h"
#include "stdRunner.h"

#include "testSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <string>

namespace {

// Whether a process of that id runs; a zombie does not.
bool running(pid_t pid) {
    std::string stat = qxetest::readFile("/proc/" + std::to_string(pid) + "/stat");
    size_t name = stat.rfind(") ");
    return name != std::string::npos && name + 2 < stat.size() && stat[name + 2] != 'Z';
}

// The tree: a shell that waits for a program whose name /proc shows with
// blanks and parentheses, for one that ignores SIGTERM, for the orphan of a
// shell that has ended, and for a server in a session of its own.
const char *const tree = R"(cp /bin/sleep './a) b (c'
'./a) b (c' 60 & echo $! > named
(trap '' TERM; exec sleep 60) & echo $! > stubborn
sh -c 'sleep 60 & echo $! > orphan'
setsid sleep 60 & echo $! > server
touch ready
wait)";

TEST(Descendants, StopEndsEveryDescendantInTheGroupAndNoOther) {
    qxetest::TempDir dir;
    qxetest::ChildResult result = qxetest::runInChild([&] {
        stdAdoptOrphans();
        pid_t shell = fork();
        if (shell == 0) {
            if (chdir(dir.path().c_str()) == 0) execl("/bin/sh", "sh", "-c", tree, static_cast<char *>(nullptr));
            _exit(127);
        }
        for (int tries = 0; tries < 600 && access(dir.file("ready").c_str(), F_OK) != 0; ++tries) usleep(100 * 1000);
        pid_t server = std::stoi(qxetest::readFile(dir.file("server")));
        pid_t stopped[] = {shell, std::stoi(qxetest::readFile(dir.file("named"))),
                           std::stoi(qxetest::readFile(dir.file("stubborn"))),
                           std::stoi(qxetest::readFile(dir.file("orphan")))};
        for (pid_t pid : stopped) ASSERT_TRUE(running(pid)) << pid;

        stdStopDescendants(SIGTERM);
        for (pid_t pid : stopped) EXPECT_FALSE(running(pid)) << pid;
        // The ended children are reaped: none is left to wait for.
        EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), 0);
        EXPECT_TRUE(running(server));
        kill(server, SIGKILL);
    });
    EXPECT_EQ(result.status, 0) << result.out << result.err;
}

// An adopted orphan that ended during one command is reaped once that
// command has ended: it is no zombie while a later command runs.
TEST(Descendants, AnAdoptedOrphanIsReapedAfterTheCommandItEndedIn) {
    qxetest::TempDir dir;
    qxetest::ChildResult result = qxetest::runInChild([&] {
        stdAdoptOrphans();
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

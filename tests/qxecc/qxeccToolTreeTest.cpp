// The processes of a tool that leave the driver's process group: a tool run
// through timeout, or by a script with job control, runs in a group of its
// own, and a wrapper's background helper ignores SIGINT. Real runs of the
// driver, stopped by real signals while such a tool waits in b's step:
// whatever the tool started is stopped with the driver, and nothing of the
// run writes a product once the driver has ended.
#include "driverFixture.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace {

using qxecctest::DriverFixture;

bool exists(const std::string &path) { return access(path.c_str(), F_OK) == 0; }

// The start of every host compiler below: out is the file after -o.
const std::string findOutput = "out= prev=\nfor a; do [ \"$prev\" = -o ] && out=$a; prev=$a; done\n";

// Run as "timeout 100 ./late.sh": in b's step it records its own and
// timeout's process ids, then waits for the file "go" and only then moves
// its result onto the product, as a compiler that writes a scratch file
// does.
const std::string lateCompiler = findOutput + R"(if [ "$out" = b.qxe.o ]; then
  echo complete > late.scratch
  echo $$ $PPID > tool.pids
  touch waiting
  while [ ! -e go ]; do sleep 0.1; done
  mv late.scratch "$out"
  exit 0
fi
echo complete > "$out")";

// A bash script with job control: in b's step every command runs in a
// process group of its own, a helper in the background among them.
const std::string jobControlCompiler = "#!/bin/bash\n" + findOutput + R"(if [ "$out" = b.qxe.o ]; then
  set -m
  sleep 300 &
  echo $$ $! > tool.pids
  touch waiting
  while [ ! -e go ]; do sleep 0.1; done
fi
echo complete > "$out")";

const std::vector<std::string> compileTwo(const std::string &hostCompiler) {
    return {"--orsa-root=root", "--mcpu=zv-qxe-sg3", "--hostcc=" + hostCompiler, "-c", "a.c", "b.c"};
}

// Starts the -c run of a.c and b.c with the host compiler, which waits in
// b's step; the driver's process id, or 0 when the compiler never waited.
pid_t startUntilWaiting(const DriverFixture &fixture, const std::string &hostCompiler) {
    pid_t driver = fixture.start(compileTwo(hostCompiler), fixture.file("err"));
    if (!qxecctest::eventually([&] { return exists(fixture.file("waiting")); })) return 0;
    return driver;
}

std::vector<pid_t> pidsIn(const std::string &path) {
    std::vector<pid_t> pids;
    std::istringstream words(qxetest::readFile(path));
    for (pid_t pid; words >> pid;) pids.push_back(pid);
    return pids;
}

// Writes the host compilers into the fixture's directory.
void writeCompilers(const DriverFixture &fixture) {
    DriverFixture::writeScript(fixture.file("late.sh"), lateCompiler);
    qxetest::writeFile(fixture.file("jobs.sh"), jobControlCompiler);
    chmod(fixture.file("jobs.sh").c_str(), 0755);
}

TEST(QxeccToolTree, ToolsInGroupsOfTheirOwnEndBeforeTheDriver) {
    for (const char *hostCompiler : {"timeout 100 ./late.sh", "./jobs.sh"}) {
        for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
            for (bool toGroup : {false, true}) {
                SCOPED_TRACE(testing::Message() << hostCompiler << ", " << strsignal(signal)
                                                << (toGroup ? " to the process group" : " to the driver"));
                DriverFixture fixture;
                writeCompilers(fixture);
                pid_t driver = startUntilWaiting(fixture, hostCompiler);
                ASSERT_NE(driver, 0) << qxetest::readFile(fixture.file("err"));
                std::vector<pid_t> tools = pidsIn(fixture.file("tool.pids"));
                ASSERT_EQ(tools.size(), 2u);

                ASSERT_EQ(kill(toGroup ? -driver : driver, signal), 0);
                int status = qxecctest::waitForProcess(driver);
                EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
                for (pid_t tool : tools) EXPECT_TRUE(qxecctest::processGone(tool)) << tool;
                // Nothing is left that could still write the product.
                qxetest::writeFile(fixture.file("go"), "");
                EXPECT_FALSE(exists(fixture.file("b.qxe.o")));
                for (pid_t tool : tools) kill(tool, SIGKILL);
            }
        }
    }
}

// Ctrl-Z stops a tool in a group of its own, which the terminal's signal
// does not reach, with the driver; continuing the driver continues it.
TEST(QxeccToolTree, StoppedDriverStopsAToolInAGroupOfItsOwn) {
    DriverFixture fixture;
    writeCompilers(fixture);
    pid_t driver = startUntilWaiting(fixture, "timeout 100 ./late.sh");
    ASSERT_NE(driver, 0) << qxetest::readFile(fixture.file("err"));
    std::vector<pid_t> tools = pidsIn(fixture.file("tool.pids"));
    ASSERT_EQ(tools.size(), 2u);

    ASSERT_EQ(kill(-driver, SIGTSTP), 0);
    EXPECT_TRUE(qxecctest::eventually([&] { return qxecctest::processState(driver) == 'T'; }));
    for (pid_t tool : tools) EXPECT_TRUE(qxecctest::eventually([&] { return qxecctest::processState(tool) == 'T'; }));
    ASSERT_EQ(kill(driver, SIGCONT), 0);
    for (pid_t tool : tools) EXPECT_TRUE(qxecctest::eventually([&] { return qxecctest::processState(tool) != 'T'; }));
    qxetest::writeFile(fixture.file("go"), "");
    int status = qxecctest::waitForProcess(driver);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << qxetest::readFile(fixture.file("err"));
    EXPECT_EQ(qxetest::readFile(fixture.file("b.qxe.o")), "complete\n");
}

// A wrapper that leaves a background helper, which ignores SIGINT as the
// shell starts it, and takes a second to clean up on SIGINT itself; a
// server it starts makes a session of its own.
const std::string wrapperWithHelper = findOutput + R"(if [ "$out" = b.qxe.o ]; then
  (trap 'echo TERM > helper.signal; exit' TERM; while :; do sleep 0.1; done) &
  echo $! > helper.pid
  setsid sleep 300 &
  echo $! > server.pid
  trap 'sleep 1; echo done > cleaned; exit 1' INT
  touch waiting
  while [ ! -e go ]; do sleep 0.1; done
fi
echo complete > "$out")";

// Ctrl-C: the helper ends by SIGTERM before the grace period ends in
// SIGKILL, the wrapper finishes its clean-up, and the server stays.
TEST(QxeccToolTree, InterruptEndsAHelperThatIgnoresItGently) {
    DriverFixture fixture;
    DriverFixture::writeScript(fixture.file("wrap.sh"), wrapperWithHelper);
    pid_t driver = startUntilWaiting(fixture, "./wrap.sh");
    ASSERT_NE(driver, 0) << qxetest::readFile(fixture.file("err"));
    pid_t helper = pidsIn(fixture.file("helper.pid")).at(0);
    pid_t server = pidsIn(fixture.file("server.pid")).at(0);

    ASSERT_EQ(kill(-driver, SIGINT), 0);
    int status = qxecctest::waitForProcess(driver);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
    EXPECT_EQ(qxetest::readFile(fixture.file("helper.signal")), "TERM\n");
    EXPECT_EQ(qxetest::readFile(fixture.file("cleaned")), "done\n");
    EXPECT_TRUE(qxecctest::processGone(helper));
    EXPECT_FALSE(qxecctest::processGone(server));
    EXPECT_FALSE(exists(fixture.file("b.qxe.o")));
    kill(helper, SIGKILL);
    kill(server, SIGKILL);
}

} // namespace

// The processes of a tool that leave the driver's process group: a tool run
// through timeout, or by a script with job control, runs in a group of its
// own, and a wrapper's background helper ignores SIGINT. Real runs of the
// driver, stopped by real signals while such a tool waits in b's step:
// whatever the tool started is stopped with the driver, and nothing of the
// run writes a product once the driver has ended. The jobs of a shell that
// then runs the driver with exec are the driver's children without being
// the run's: they are left alone.
#include "driverFixture.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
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

// The one process whose id the file at path holds, held from now on.
qxetest::HeldProcess holdProcessIn(const std::string &path) {
    std::vector<qxetest::HeldProcess> held = qxetest::holdProcessesIn(path);
    return held.empty() ? qxetest::HeldProcess(0) : std::move(held.front());
}

// The driver kills what is left of the run five seconds after a signal:
// one that ends within four did not wait for that, with a margin that holds
// on a busy machine.
const double secondsBeforeTheKill = 4;

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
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
                std::vector<qxetest::HeldProcess> tools = qxetest::holdProcessesIn(fixture.file("tool.pids"));
                ASSERT_EQ(tools.size(), 2u);

                ASSERT_EQ(kill(toGroup ? -driver : driver, signal), 0);
                int status = qxetest::waitForChild(driver);
                EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
                for (const qxetest::HeldProcess &tool : tools) EXPECT_TRUE(qxecctest::processGone(tool.pid())) << tool.pid();
                // Nothing is left that could still write the product.
                qxetest::writeFile(fixture.file("go"), "");
                EXPECT_FALSE(exists(fixture.file("b.qxe.o")));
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
    std::vector<qxetest::HeldProcess> tools = qxetest::holdProcessesIn(fixture.file("tool.pids"));
    ASSERT_EQ(tools.size(), 2u);

    ASSERT_EQ(kill(-driver, SIGTSTP), 0);
    EXPECT_TRUE(qxecctest::eventually([&] { return qxecctest::processStopped(driver); }));
    for (const qxetest::HeldProcess &tool : tools)
        EXPECT_TRUE(qxecctest::eventually([&] { return qxecctest::processStopped(tool.pid()); }));
    ASSERT_EQ(kill(driver, SIGCONT), 0);
    for (const qxetest::HeldProcess &tool : tools)
        EXPECT_TRUE(qxecctest::eventually([&] { return !qxecctest::processStopped(tool.pid()); }));
    qxetest::writeFile(fixture.file("go"), "");
    int status = qxetest::waitForChild(driver);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << qxetest::readFile(fixture.file("err"));
    EXPECT_EQ(qxetest::readFile(fixture.file("b.qxe.o")), "complete\n");
}

// A wrapper that leaves a background helper, which ignores SIGINT as the
// shell starts it, and acts on SIGINT itself as onInterrupt says; a server
// it starts makes a session of its own. It waits in b's step once the
// helper has its trap and the server its session.
std::string wrapperWithHelper(const std::string &onInterrupt) {
    return findOutput + R"(if [ "$out" = b.qxe.o ]; then
  (trap 'echo TERM > helper.signal; exit' TERM; touch helper.ready; while :; do sleep 0.1; done) &
  echo $! > helper.pid
  setsid sh -c 'echo $$ > server.pid; exec sleep 300' &
  )" + onInterrupt + R"(
  until [ -e helper.ready ] && [ -s server.pid ]; do sleep 0.01; done
  touch waiting
  while [ ! -e go ]; do sleep 0.1; done
fi
echo complete > "$out")";
}

// The clean-up a wrapper runs on SIGINT: a second long; it records any
// signal that reaches it.
const std::string cleanUp = R"(trap 'echo INT >> got' INT
trap 'echo TERM >> got' TERM
trap 'echo HUP >> got' HUP
sleep 1
echo done > cleaned)";

// The wrapper's SIGINT trap starts the clean-up once the helper has got its
// SIGTERM: in processes that start after the driver has begun to stop the
// run, whatever the load on the machine.
const std::string cleanUpOnInterrupt =
    "trap 'until [ -e helper.signal ]; do sleep 0.05; done; ./cleanup.sh; exit 1' INT";

// Ctrl-C: the helper ends by SIGTERM a moment later, long before the grace
// period ends in SIGKILL; a wrapper that cleans up finishes, its clean-up
// left alone, and the server stays.
TEST(QxeccToolTree, InterruptEndsAHelperThatIgnoresItGently) {
    struct Case {
        const char *wrapper;
        std::string onInterrupt;
        const char *cleaned;
    } cases[] = {{"ending at once", "", ""}, {"cleaning up for a second", cleanUpOnInterrupt, "done\n"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.wrapper);
        DriverFixture fixture;
        DriverFixture::writeScript(fixture.file("wrap.sh"), wrapperWithHelper(c.onInterrupt));
        DriverFixture::writeScript(fixture.file("cleanup.sh"), cleanUp);
        pid_t driver = startUntilWaiting(fixture, "./wrap.sh");
        ASSERT_NE(driver, 0) << qxetest::readFile(fixture.file("err"));
        qxetest::HeldProcess helper = holdProcessIn(fixture.file("helper.pid"));
        qxetest::HeldProcess server = holdProcessIn(fixture.file("server.pid"));

        auto start = std::chrono::steady_clock::now();
        ASSERT_EQ(kill(-driver, SIGINT), 0);
        int status = qxetest::waitForChild(driver);
        EXPECT_LT(secondsSince(start), secondsBeforeTheKill);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
        EXPECT_EQ(qxetest::readFile(fixture.file("helper.signal")), "TERM\n");
        EXPECT_EQ(qxetest::readFile(fixture.file("cleaned")), c.cleaned);
        EXPECT_EQ(qxetest::readFile(fixture.file("got")), "");
        EXPECT_TRUE(qxecctest::processGone(helper.pid()));
        EXPECT_FALSE(qxecctest::processGone(server.pid()));
        EXPECT_FALSE(exists(fixture.file("b.qxe.o")));
    }
}

// The parent's process id from /proc; 0 when no process has that id.
pid_t parentOf(pid_t pid) {
    std::string stat = qxetest::readFile("/proc/" + std::to_string(pid) + "/stat");
    size_t name = stat.rfind(") ");
    return name == std::string::npos ? 0 : std::atoi(stat.c_str() + name + 4);
}

// A wrapper that leaves a job in the background, and a job with a child of
// its own that it leaves once the host compiler waits, then runs the driver
// with exec: the jobs are the driver's children from its start, and the
// second job's child becomes one when its parent ends.
const std::string inheritedJobs = R"(sleep 60 & echo $! > bg
(sleep 60 & echo $! > bggrand; while [ ! -e waiting ]; do sleep 0.1; done) &
until [ -s bggrand ]; do sleep 0.01; done
exec bin/qxecc)";

// Starts the -c run of a.c and b.c through that wrapper, which takes the
// place of the driver that DriverFixture::start would run, in its
// environment; the driver's process id, or 0 when the compiler never waited.
pid_t startThroughWrapper(const DriverFixture &fixture, const std::string &hostCompiler) {
    std::vector<std::string> words = compileTwo(hostCompiler);
    std::string script = inheritedJobs;
    for (const std::string &word : words) script += " " + qxecctest::shellWord(word);
    pid_t driver = fixture.start(words, fixture.file("err"), [&] {
        execl("/bin/sh", "sh", "-c", script.c_str(), static_cast<char *>(nullptr));
    });
    if (!qxecctest::eventually([&] { return exists(fixture.file("waiting")); })) return 0;
    return driver;
}

// A signal to the driver alone, after a Ctrl-Z and a continue in one row:
// the tool ends with the driver, which ends at once; the inherited jobs are
// neither stopped nor ended nor waited for.
TEST(QxeccToolTree, InheritedJobsAreLeftAlone) {
    struct Case {
        bool stopFirst;
        int signal;
    } cases[] = {{false, SIGTERM}, {false, SIGINT}, {true, SIGTERM}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << (c.stopFirst ? "stopped, continued, then " : "") << strsignal(c.signal));
        DriverFixture fixture;
        writeCompilers(fixture);
        pid_t driver = startThroughWrapper(fixture, "./late.sh");
        ASSERT_NE(driver, 0) << qxetest::readFile(fixture.file("err"));
        std::vector<qxetest::HeldProcess> tools = qxetest::holdProcessesIn(fixture.file("tool.pids"));
        qxetest::HeldProcess jobs[] = {holdProcessIn(fixture.file("bg")), holdProcessIn(fixture.file("bggrand"))};
        EXPECT_TRUE(qxecctest::eventually([&] { return parentOf(jobs[1].pid()) == driver; }));

        if (c.stopFirst) {
            ASSERT_EQ(kill(driver, SIGTSTP), 0);
            EXPECT_TRUE(qxecctest::eventually([&] { return qxecctest::processStopped(driver); }));
            EXPECT_TRUE(qxecctest::eventually([&] { return qxecctest::processStopped(tools.at(0).pid()); }));
            for (const qxetest::HeldProcess &job : jobs) EXPECT_FALSE(qxecctest::processStopped(job.pid())) << job.pid();
            ASSERT_EQ(kill(driver, SIGCONT), 0);
        }
        auto start = std::chrono::steady_clock::now();
        ASSERT_EQ(kill(driver, c.signal), 0);
        int status = qxetest::waitForChild(driver);
        EXPECT_LT(secondsSince(start), secondsBeforeTheKill);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal) << status;
        for (const qxetest::HeldProcess &tool : tools) EXPECT_TRUE(qxecctest::processGone(tool.pid())) << tool.pid();
        for (const qxetest::HeldProcess &job : jobs) EXPECT_FALSE(qxecctest::processGone(job.pid())) << job.pid();
    }
}

} // namespace

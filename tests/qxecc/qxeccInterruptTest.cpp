// What an interrupted or failed run leaves behind. Real runs of the driver
// with stand-in tools: stopped by real signals while a slow host compiler
// runs or while a dry run prints, or failing in a step that writes a final
// product. Afterwards the run's temporary directory and the tool's processes
// are gone, a keep directory holds all it held, and the only products left
// are complete ones or files the run never touched.
#include "driverFixture.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <string>
#include <vector>

namespace {

using qxecctest::DriverFixture;

bool exists(const std::string &path) { return access(path.c_str(), F_OK) == 0; }

std::string firstLine(const std::string &text) { return text.substr(0, text.find('\n')); }

// The host compiler of the -c runs: it writes each object at once, except
// b's. There it writes part of the object and a file of its own into the
// temporary directory, records its process id and that directory, and waits
// until the file "go" exists (or its directory is gone).
const char *const slowHostCompiler = R"(out= t= prev=
for a; do
  [ "$prev" = -o ] && out=$a
  [ "$prev" = -I ] && t=$a
  prev=$a
done
if [ "$out" = b.qxe.o ]; then
  echo partial > "$out"
  echo scratch > "$t/compiler-scratch"
  echo "$t" > tempdir
  echo $$ > cc.pid.new && mv cc.pid.new cc.pid
  while [ ! -e go ] && [ -e slowcc ]; do sleep 0.1; done
fi
echo complete > "$out")";

// A tool that writes its -o and fails when the output matches FAIL_ON (then
// giving it the times of the file TIMES_OF, where that is set), or fails
// before writing it when the output matches QUIT_ON; with FAKE_BYTES it
// writes that many bytes.
const char *const writingTool = R"(out= prev=
for a; do [ "$prev" = -o ] && out=$a; prev=$a; done
[ -n "$out" ] || exit 0
case $out in $QUIT_ON) exit 1 ;; esac
case $out in $FAIL_ON) echo partial > "$out"; [ -z "$TIMES_OF" ] || touch -r "$TIMES_OF" "$out"; exit 1 ;; esac
if [ -n "$FAKE_BYTES" ]; then head -c "$FAKE_BYTES" /dev/zero > "$out"; else echo complete > "$out"; fi)";

const std::vector<std::string> compileTwo = {"--orsa-root=root", "--mcpu=zv-qxe-sg3", "--hostcc=./slowcc", "-c", "a.c", "b.c"};

// Starts the -c run of a.c and b.c and waits until the host compiler waits
// in b's step; the host compiler's process id.
pid_t startUntilCompilerWaits(const DriverFixture &fixture, pid_t *driver, const std::function<void()> &setup = {}) {
    DriverFixture::writeScript(fixture.file("slowcc"), slowHostCompiler);
    *driver = fixture.start(compileTwo, fixture.file("err"), [&] {
        // The default action of SIGQUIT writes no core file here.
        struct rlimit none = {0, 0};
        setrlimit(RLIMIT_CORE, &none);
        if (setup) setup();
    });
    if (!qxecctest::eventually([&] { return exists(fixture.file("cc.pid")); })) return 0;
    return std::stoi(qxetest::readFile(fixture.file("cc.pid")));
}

// The wait status of the driver once a signal should have ended it. A
// driver that goes on is let finish and counts as a failure.
int waitAfterSignal(const DriverFixture &fixture, pid_t driver) {
    int status = 0;
    if (qxecctest::eventually([&] { return waitpid(driver, &status, WNOHANG) == driver; })) return status;
    ADD_FAILURE() << "the driver went on";
    qxetest::writeFile(fixture.file("go"), "");
    return qxetest::waitForChild(driver);
}

// Every signal whose default action ends the process stops the running
// tool, removes the temporary directory with whatever the tool put there,
// and ends the driver by the same signal; the three fatal signals do the
// same work but end it with its line and status 255. To the driver alone or
// to its whole process group, where the tool runs too.
TEST(QxeccInterrupt, SignalsStopTheToolAndLeaveOnlyCompleteProducts) {
    struct Case {
        int signal;
        const char *line;   // nullptr: the driver ends by the signal itself
    } cases[] = {
        {SIGINT, nullptr},  {SIGTERM, nullptr},
        {SIGHUP, nullptr},  {SIGQUIT, nullptr},
        {SIGPIPE, nullptr}, {SIGSEGV, "qxecc: Segmentation fault"},
        {SIGBUS, "qxecc: Bus error"}, {SIGABRT, "qxecc: Aborted"},
        {SIGUSR1, nullptr}, {SIGUSR2, nullptr},
        {SIGALRM, nullptr}, {SIGXCPU, nullptr},
        {SIGXFSZ, nullptr}, {SIGVTALRM, nullptr},
        {SIGPROF, nullptr}, {SIGILL, nullptr},
        {SIGFPE, nullptr},  {SIGTRAP, nullptr},
        {SIGSYS, nullptr},  {SIGSTKFLT, nullptr},
        {SIGIO, nullptr},   {SIGPWR, nullptr},
        {SIGRTMIN, nullptr}, {SIGRTMAX, nullptr},
    };
    for (const Case &c : cases) {
        for (bool toGroup : {false, true}) {
            SCOPED_TRACE(testing::Message() << strsignal(c.signal) << (toGroup ? " to the process group" : " to the driver"));
            DriverFixture fixture;
            pid_t driver = 0;
            qxetest::HeldProcess tool(startUntilCompilerWaits(fixture, &driver));
            ASSERT_NE(tool.pid(), 0) << qxetest::readFile(fixture.file("err"));
            std::string temp = firstLine(qxetest::readFile(fixture.file("tempdir")));
            ASSERT_TRUE(exists(temp + "/compiler-scratch"));

            ASSERT_EQ(kill(toGroup ? -driver : driver, c.signal), 0);
            int status = waitAfterSignal(fixture, driver);
            if (c.line) {
                EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 255) << status;
                EXPECT_EQ(qxetest::readFile(fixture.file("err")), std::string(c.line) + "\n");
            } else {
                EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal) << status;
                EXPECT_EQ(qxetest::readFile(fixture.file("err")), "");
            }
            EXPECT_TRUE(qxecctest::eventually([&] { return qxecctest::processGone(tool.pid()); }));
            EXPECT_FALSE(exists(temp));
            EXPECT_FALSE(exists(fixture.file("b.qxe.o")));
            EXPECT_EQ(qxetest::readFile(fixture.file("a.qxe.o")), "complete\n");
        }
    }
}

// A signal that was ignored when the driver started (nohup, a background
// job) stays ignored: the build goes on.
TEST(QxeccInterrupt, SignalIgnoredAtStartStaysIgnored) {
    DriverFixture fixture;
    pid_t driver = 0;
    qxetest::HeldProcess tool(startUntilCompilerWaits(fixture, &driver, [] { signal(SIGHUP, SIG_IGN); }));
    ASSERT_NE(tool.pid(), 0);
    ASSERT_EQ(kill(-driver, SIGHUP), 0);
    qxetest::writeFile(fixture.file("go"), "");
    int status = qxetest::waitForChild(driver);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(qxetest::readFile(fixture.file("b.qxe.o")), "complete\n");
    EXPECT_FALSE(exists(firstLine(qxetest::readFile(fixture.file("tempdir")))));
}

// Ctrl-Z stops the driver's process group, or a SIGTSTP the driver alone:
// either way the tool stops with the driver and goes on when the driver is
// continued.
TEST(QxeccInterrupt, StoppedDriverStopsItsToolUntilContinued) {
    for (bool toGroup : {true, false}) {
        SCOPED_TRACE(toGroup ? "to the process group" : "to the driver");
        DriverFixture fixture;
        pid_t driver = 0;
        qxetest::HeldProcess tool(startUntilCompilerWaits(fixture, &driver));
        ASSERT_NE(tool.pid(), 0) << qxetest::readFile(fixture.file("err"));
        ASSERT_EQ(kill(toGroup ? -driver : driver, SIGTSTP), 0);
        EXPECT_TRUE(qxecctest::eventually([&] { return qxecctest::processStopped(driver); }));
        EXPECT_TRUE(qxecctest::eventually([&] { return qxecctest::processStopped(tool.pid()); }));
        ASSERT_EQ(kill(driver, SIGCONT), 0);
        EXPECT_TRUE(qxecctest::eventually([&] { return !qxecctest::processStopped(tool.pid()); }));
        qxetest::writeFile(fixture.file("go"), "");
        int status = qxetest::waitForChild(driver);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        EXPECT_EQ(qxetest::readFile(fixture.file("b.qxe.o")), "complete\n");
    }
}

// The names in a directory, sorted.
std::vector<std::string> listing(const std::string &dir) {
    std::vector<std::string> names;
    std::string out = qxetest::runCommand("ls -A " + qxecctest::shellWord(dir)).out;
    for (size_t at = 0, end; (end = out.find('\n', at)) != std::string::npos; at = end + 1) names.push_back(out.substr(at, end - at));
    std::sort(names.begin(), names.end());
    return names;
}

// The device compiler, the fat-binary tool and the processor write the file
// after -o, so that a keep directory fills as in a real build.
void writeIntermediates(DriverFixture &fixture) {
    fixture.setDeviceCompiler(std::string("[ \"$1\" = -print-resource-dir ] && echo /res/dir && exit 0\n") + writingTool);
    for (const char *tool : {"bin/qxe-fatbin", "bin/elfpack"}) DriverFixture::writeScript(fixture.file(tool), writingTool);
}

// With a keep directory a signal removes nothing in it, not even a file
// that the run wrote over; only the unfinished product goes, as after a
// failure.
TEST(QxeccInterrupt, SignalLeavesTheKeepDirectoryAsItWas) {
    struct Case {
        const char *keep;   // the option word
        const char *dir;    // the keep directory, relative
        int signal;
    } cases[] = {
        {"--keep-dir=kept", "kept", SIGTERM},
        {"--keep", ".", SIGINT},
        {"--keep-dir=kept", "kept", SIGSEGV},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.keep << ", " << strsignal(c.signal));
        DriverFixture fixture;
        writeIntermediates(fixture);
        // The user's file of the name the run writes over.
        qxetest::writeFile(fixture.file("a.sg3.i"), "the user's\n");
        DriverFixture::writeScript(fixture.file("slowcc"), slowHostCompiler);
        pid_t driver = fixture.start({"--orsa-root=root", "--mcpu=zv-qxe-sg3", "--hostcc=./slowcc", c.keep, "-c", "a.c", "b.c"},
                                     fixture.file("err"));
        ASSERT_TRUE(qxecctest::eventually([&] { return exists(fixture.file("cc.pid")); })) << qxetest::readFile(fixture.file("err"));
        qxetest::HeldProcess compiler(std::stoi(qxetest::readFile(fixture.file("cc.pid"))));
        std::vector<std::string> kept = listing(fixture.file(c.dir));
        ASSERT_NE(std::find(kept.begin(), kept.end(), "b.fatobj.o"), kept.end());

        ASSERT_EQ(kill(driver, c.signal), 0);
        waitAfterSignal(fixture, driver);
        kept.erase(std::remove(kept.begin(), kept.end(), "b.qxe.o"), kept.end());
        EXPECT_EQ(listing(fixture.file(c.dir)), kept);
        EXPECT_FALSE(exists(fixture.file("b.qxe.o")));
        EXPECT_EQ(qxetest::readFile(fixture.file("a.qxe.o")), "complete\n");
    }
}

// The host compiler of b's object runs a helper that notes each SIGHUP,
// SIGINT and SIGTERM it gets in the file "got", then does what $ON_SIGNAL
// says; it records its process id and waits until the file "go" exists.
const char *const helperHostCompiler = R"(out= prev=
for a; do [ "$prev" = -o ] && out=$a; prev=$a; done
if [ "$out" = b.qxe.o ]; then
  echo partial > "$out"
  sh -c 'for s in HUP INT TERM; do trap "echo $s >> got; $ON_SIGNAL" $s; done
echo $$ > cc.pid.new && mv cc.pid.new cc.pid; while [ ! -e go ]; do sleep 0.1; done'
fi
echo complete > "$out")";

// The running tool gets the very signal the driver got, SIGHUP and SIGINT
// as they came and SIGTERM for the others, also when it was stopped, and has
// five seconds to clean up; a tool still there then is killed before the
// driver ends: nothing of it outlives the driver.
TEST(QxeccInterrupt, ToolGetsTheSignalAndTimeToCleanUpAndIsGoneWhenTheDriverHasEnded) {
    // A clean-up of a second that further signals do not cut short.
    const std::string cleanUp = "trap '' HUP INT TERM; sleep 1; echo cleaned >> got; exit 1";
    struct Case {
        const char *what;
        int signal;
        std::string onSignal;
        bool stopped;       // the tool is stopped when the driver gets the signal
        std::string got;    // what the tool notes first
    } cases[] = {
        {"hang-up", SIGHUP, "exit 1", false, "HUP\n"},
        {"interrupt", SIGINT, "exit 1", false, "INT\n"},
        {"clean-up of a second", SIGTERM, cleanUp, false, "TERM\ncleaned\n"},
        {"stopped tool's clean-up", SIGTERM, cleanUp, true, "TERM\ncleaned\n"},
        {"tool that ignores the signal", SIGTERM, "", false, "TERM\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        DriverFixture fixture;
        DriverFixture::writeScript(fixture.file("slowcc"), helperHostCompiler);
        pid_t driver = fixture.start(compileTwo, fixture.file("err"), [&] { setenv("ON_SIGNAL", c.onSignal.c_str(), 1); });
        ASSERT_TRUE(qxecctest::eventually([&] { return exists(fixture.file("cc.pid")); })) << qxetest::readFile(fixture.file("err"));
        qxetest::HeldProcess helper(std::stoi(qxetest::readFile(fixture.file("cc.pid"))));
        if (c.stopped) {
            ASSERT_EQ(kill(helper.pid(), SIGSTOP), 0);
            ASSERT_TRUE(qxecctest::eventually([&] { return qxecctest::processState(helper.pid()) == 'T'; }));
        }

        ASSERT_EQ(kill(driver, c.signal), 0);
        int status = waitAfterSignal(fixture, driver);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal) << status;
        EXPECT_TRUE(qxecctest::processGone(helper.pid()));
        std::string got = qxetest::readFile(fixture.file("got"));
        EXPECT_EQ(got.rfind(c.got, 0), 0u) << got;
        qxetest::writeFile(fixture.file("go"), "");
    }
}

// A job ended by a SIGKILL of its process group (a CI timeout, timeout -s
// KILL) takes the running tool with it: the tool writes nothing afterwards.
TEST(QxeccInterrupt, KillOfTheDriversGroupEndsTheTool) {
    DriverFixture fixture;
    pid_t driver = 0;
    qxetest::HeldProcess tool(startUntilCompilerWaits(fixture, &driver));
    ASSERT_NE(tool.pid(), 0) << qxetest::readFile(fixture.file("err"));
    std::string temp = firstLine(qxetest::readFile(fixture.file("tempdir")));

    ASSERT_EQ(kill(-driver, SIGKILL), 0);
    int status = qxetest::waitForChild(driver);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    qxetest::writeFile(fixture.file("go"), "");
    EXPECT_TRUE(qxecctest::eventually([&] { return qxecctest::processGone(tool.pid()); }));
    EXPECT_EQ(qxetest::readFile(fixture.file("b.qxe.o")), "partial\n");
    // Nothing can clean up after a SIGKILL.
    if (temp.rfind("/tmp/qxecc_", 0) == 0) qxetest::runCommand("rm -rf " + qxecctest::shellWord(temp));
}

// A write of the driver's own over the file-size limit fails like a write to
// a full disk, instead of ending the driver by SIGXFSZ with its directory
// left behind.
TEST(QxeccInterrupt, OwnWriteOverTheFileSizeLimitFails) {
    DriverFixture fixture;
    pid_t driver = fixture.start({"--dryrun", "--orsa-root=root", "--mcpu=zv-qxe-sg3", "--hostcc=gcc", "-o", "app", "a.c"},
                                 fixture.file("err"), [] {
                                     struct rlimit limit = {1024, 1024};
                                     setrlimit(RLIMIT_FSIZE, &limit);
                                 });
    int status = qxetest::waitForChild(driver);
    EXPECT_FALSE(WIFSIGNALED(status)) << status;
    std::string transcript = qxetest::readFile(fixture.file("err"));
    EXPECT_EQ(transcript.size(), 1024u);
    size_t at = transcript.find("/tmp/qxecc_");
    ASSERT_NE(at, std::string::npos) << transcript;
    EXPECT_FALSE(exists(transcript.substr(at, 17)));
}

// A closed pipe on standard error (qxecc --dryrun ... 2>&1 | head -1): the
// first echoed command ends the driver by SIGPIPE, its directory removed.
TEST(QxeccInterrupt, ClosedPipeEndsTheDriverWithoutLeftovers) {
    DriverFixture fixture;
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    close(pipeEnds[0]);
    pid_t driver = fixture.start({"--dryrun", "--orsa-root=root", "--mcpu=zv-qxe-sg3", "--hostcc=gcc", "-o", "app", "a.c"},
                                 fixture.file("err"), [&] { dup2(pipeEnds[1], 2); });
    close(pipeEnds[1]);
    int status = qxetest::waitForChild(driver);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGPIPE) << status;
    EXPECT_EQ(fixture.tempDirs().left(), std::vector<std::string>());
}

// A dry run writes nothing and records nothing for the clean-up: a crash
// during one leaves the products of an earlier build alone.
TEST(QxeccInterrupt, CrashDuringADryRunRemovesNothing) {
    DriverFixture fixture;
    std::vector<std::string> words = {"--dryrun", "--orsa-root=root", "--mcpu=zv-qxe-sg3", "--hostcc=gcc", "-c"};
    for (int i = 0; i < 200; i++) {
        std::string stem = "s" + std::to_string(i);
        qxetest::writeFile(fixture.file(stem + ".c"), "int s;\n");
        qxetest::writeFile(fixture.file(stem + ".qxe.o"), "earlier build\n");
        words.push_back(stem + ".c");
    }
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    pid_t driver = fixture.start(words, fixture.file("err"), [&] {
        dup2(pipeEnds[1], 2);
        close(pipeEnds[0]);
    });
    close(pipeEnds[1]);
    // The transcript fills the pipe, and the driver waits in the middle of
    // the plan, with the commands of some products printed.
    int room = fcntl(pipeEnds[0], F_GETPIPE_SZ);
    ASSERT_TRUE(qxecctest::eventually([&] {
        int queued = 0;
        return ioctl(pipeEnds[0], FIONREAD, &queued) == 0 && queued > room - 4096;
    }));
    ASSERT_EQ(kill(driver, SIGSEGV), 0);
    std::string transcript = qxetest::readUntilClosed(pipeEnds[0], "the driver's standard error");
    close(pipeEnds[0]);
    int status = qxetest::waitForChild(driver);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 255) << status;
    EXPECT_NE(transcript.find("#$ gcc "), std::string::npos);
    EXPECT_EQ(transcript.substr(transcript.size() - 26), "qxecc: Segmentation fault\n");
    for (int i = 0; i < 200; i++) {
        std::string product = "s" + std::to_string(i) + ".qxe.o";
        EXPECT_EQ(qxetest::readFile(fixture.file(product)), "earlier build\n") << product;
    }
    EXPECT_EQ(fixture.tempDirs().left(), std::vector<std::string>());
}

// A failed run removes every final product that it wrote or began to write,
// and with --gen-libs the partner archive too; a product finished earlier
// stays, and so does every file the run never touched, also where the step
// of that product ran and failed before writing it.
TEST(QxeccInterrupt, FailedRunLeavesOnlyCompleteProducts) {
    // A file-size limit with SIGXFSZ ignored: writes fail as on a full disk.
    const std::string fullDisk = "export FAKE_BYTES=400 && ulimit -f 1 && trap '' XFSZ && ";
    struct Case {
        const char *name;
        std::string before;   // shell, before the run
        std::string words;
        std::vector<std::pair<std::string, std::string>> files;   // name, content ("" absent)
        std::vector<std::pair<std::string, std::string>> links = {};   // name, the text of the link it still is
    } cases[] = {
        {"-c: the second object written in part", "export FAIL_ON=b.qxe.o && ", "-c a.c b.c",
         {{"a.qxe.o", "complete\n"}, {"b.qxe.o", ""}}},
        {"-c: an old object replaced in part", "echo old > b.qxe.o && export FAIL_ON=b.qxe.o && ", "-c a.c b.c",
         {{"a.qxe.o", "complete\n"}, {"b.qxe.o", ""}}},
        // Written over at its size, with its modification time put back:
        // only its change time tells.
        {"-c: an old object rewritten at its size, its time put back",
         "echo earlier > b.qxe.o && touch -r b.qxe.o times && export FAIL_ON=b.qxe.o TIMES_OF=times && ", "-c a.c b.c",
         {{"a.qxe.o", "complete\n"}, {"b.qxe.o", ""}}},
        {"-c: an old object that the failed run never reached", "echo old > b.qxe.o && export FAIL_ON=a.qxe.o && ", "-c a.c b.c",
         {{"a.qxe.o", ""}, {"b.qxe.o", "old\n"}}},
        {"-c: an old object that its failed step did not write", "echo old > b.qxe.o && export QUIT_ON=b.qxe.o && ",
         "-c a.c b.c", {{"a.qxe.o", "complete\n"}, {"b.qxe.o", "old\n"}}},
        {"-c: an old object behind the user's link that its failed step did not write",
         "echo old > sub/real && ln -s sub/real b.qxe.o && export QUIT_ON=b.qxe.o && ", "-c a.c b.c",
         {{"a.qxe.o", "complete\n"}, {"sub/real", "old\n"}}, {{"b.qxe.o", "sub/real"}}},
        {"--shared: the library written in part", "echo old > libapp.so && export FAIL_ON=libapp.so && ",
         "--shared -o libapp.so a.c", {{"libapp.so", ""}}},
        {"an old archive that the failed run never reached", "echo old > app.a && export FAIL_ON='*/a.qxe.o' && ",
         "-o app.a a.c", {{"app.a", "old\n"}}},
        {"full disk: the archive", "echo old > app.a && " + fullDisk + "export FAKE_BYTES=500 && ", "-o app.a a.c",
         {{"app.a", ""}}},
        {"full disk: the host archive of a library and its device partner", fullDisk, "--gen-libs -o libx a.c",
         {{"libx_host.a", ""}, {"libx_device.a", ""}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        DriverFixture fixture;
        for (const char *tool : {"bin/gcc", "bin/qxe-fatbin"}) DriverFixture::writeScript(fixture.file(tool), writingTool);
        // The real archiver; the device archiver writes nothing.
        DriverFixture::writeScript(fixture.file("bin/ar"), "PATH=${PATH#*:} exec ar \"$@\"");
        DriverFixture::writeScript(fixture.file("root/opt/halvoren/orsa/tools/qxe-ar"), "exit 0");
            qxetest::ChildResult result = qxetest::runCommand("cd " + qxecctest::shellWord(fixture.dir()) + " && " + c.before +
                                                          fixture.command("--orsa-root=root --mcpu=zv-qxe-sg3 --hostcc=gcc " + c.words));
        EXPECT_EQ(result.status, 1) << result.err;
        for (const auto &file : c.files) {
            if (file.second.empty()) {
                EXPECT_FALSE(exists(fixture.file(file.first))) << file.first;
            } else {
                EXPECT_EQ(qxetest::readFile(fixture.file(file.first)), file.second) << file.first;
            }
        }
        for (const auto &link : c.links) {
            char text[64];
            ssize_t length = readlink(fixture.file(link.first).c_str(), text, sizeof text);
            EXPECT_EQ(std::string(text, length < 0 ? 0 : static_cast<size_t>(length)), link.second) << link.first;
        }
        EXPECT_EQ(fixture.tempDirs().left(), std::vector<std::string>());
    }
}

} // namespace

// Preparing and finishing a run: real runs of the driver, and the steps of
// the preparation that the output does not show.
#include "qxeccConfig.h"
#include "qxeccRun.h"
#include "qxeccSteps.h"

#include "stdList.h"
#include "stdMemSpace.h"

#include "driverFixture.h"

#include <gtest/gtest.h>


#include <csignal>
#include <cstdlib>
#include <sstream>

#include <sys/wait.h>
#include <unistd.h>

namespace {

using qxecctest::DriverFixture;

const std::string link = "--orsa-root=root --mcpu=zv-qxe-sg3 --hostcc=gcc -o app a.c";

TEST(QxeccRun, OptionErrorRunsNothingAndMakesNothing) {
    DriverFixture fixture;
    fixture.setDeviceCompiler("touch \"$(dirname \"$0\")/ran\"; echo /res");
    qxetest::ChildResult result = fixture.run(link + " --nonsense");
    EXPECT_EQ(result.status, 255);
    EXPECT_EQ(result.err, "qxecc error   : Unknown option '--nonsense'\n");
    EXPECT_EQ(fixture.tempDirs().made(), std::vector<std::string>());
    EXPECT_FALSE(qxetest::runCommand("test -e " + fixture.file("root/opt/halvoren/orsa/tools/ran")).status == 0);
}

TEST(QxeccRun, SuccessfulRunAsksTheDeviceCompilerAndLeavesNoDirectory) {
    DriverFixture fixture;
    fixture.setDeviceCompiler("touch \"$(dirname \"$0\")/ran\"; echo /res");
    for (const char *mode : {"", " --dryrun"}) {
        qxetest::ChildResult result = fixture.run(link + mode);
        EXPECT_EQ(result.status, 0) << mode;
        // A dry run only prints the commands.
        std::istringstream lines(result.err);
        std::string line;
        size_t printed = 0;
        for (; std::getline(lines, line); ++printed) EXPECT_EQ(line.rfind("#$ ", 0), 0u) << line;
        EXPECT_EQ(printed > 0, *mode != 0) << mode;
        EXPECT_EQ(fixture.tempDirs().left(), std::vector<std::string>()) << mode;
    }
    // A dry run makes its directory too.
    EXPECT_EQ(fixture.tempDirs().made().size(), 2u);
    EXPECT_TRUE(qxetest::runCommand("test -e " + fixture.file("root/opt/halvoren/orsa/tools/ran")).status == 0);

    // An installation root whose name the shell would split.
    ASSERT_EQ(rename(fixture.file("root").c_str(), fixture.file("my root;x").c_str()), 0);
    std::string marker = fixture.file("my root;x/opt/halvoren/orsa/tools/ran");
    ASSERT_EQ(unlink(marker.c_str()), 0);
    qxetest::ChildResult spaced = fixture.run("'--orsa-root=my root;x' --mcpu=zv-qxe-sg3 --hostcc=gcc -o app a.c");
    EXPECT_EQ(spaced.status, 0);
    EXPECT_EQ(spaced.err, "");
    EXPECT_EQ(access(marker.c_str(), F_OK), 0);
}

// Whether the trace holds the call, returning 0.
bool succeeded(const std::string &trace, const std::string &call) {
    size_t at = trace.find(call);
    if (at == std::string::npos) return false;
    size_t end = trace.find('\n', at);
    std::string rest = trace.substr(at + call.size(), end == std::string::npos ? std::string::npos : end - at - call.size());
    return rest.find_first_not_of(' ') != std::string::npos && rest.substr(rest.find_first_not_of(' ')) == "= 0";
}

TEST(QxeccRun, TemporaryDirectoryIsMadeAndRemoved) {
    DriverFixture fixture;
    std::string trace = fixture.file("trace");
    // The leak checker of sanitizer builds cannot run under ptrace.
    qxetest::ChildResult result = qxetest::runCommand(
        "cd " + qxecctest::shellWord(fixture.dir()) +
        " && PATH=\"$PWD/bin:$PATH\" ASAN_OPTIONS=detect_leaks=0 strace -f -qq -e trace=mkdir,rmdir,unlinkat -o trace bin/qxecc " + link);
    EXPECT_EQ(result.status, 0) << result.err;
    std::string calls = qxetest::readFile(trace);
    const std::string mkdirCall = "mkdir(\"/tmp/qxecc_";
    size_t at = calls.find(mkdirCall);
    ASSERT_NE(at, std::string::npos) << calls;
    std::string made = calls.substr(at + 7, 17);   // /tmp/qxecc_XXXXXX
    EXPECT_TRUE(succeeded(calls, "mkdir(\"" + made + "\", 0700)")) << calls;
    EXPECT_TRUE(succeeded(calls, "unlinkat(AT_FDCWD, \"" + made + "\", AT_REMOVEDIR)") ||
                succeeded(calls, "rmdir(\"" + made + "\")"))
        << calls;
}

// The name of the driver's temporary directory in a text, or "".
std::string tempDirIn(const std::string &text) {
    size_t at = text.find("/tmp/qxecc_");
    return at == std::string::npos ? "" : text.substr(at, 17);
}

// A signal that comes just after the directory is made, before the driver
// has recorded its name, still finds it to remove.
TEST(QxeccRun, SignalJustAfterTheDirectoryIsMadeRemovesIt) {
    DriverFixture fixture;
    qxetest::ChildResult result = qxetest::runCommand(
        "cd " + qxecctest::shellWord(fixture.dir()) +
        " && PATH=\"$PWD/bin:$PATH\" ASAN_OPTIONS=detect_leaks=0 strace -qq -o trace -e trace=mkdir"
        " -e inject=mkdir:signal=TERM:when=1 bin/qxecc " + link);
    EXPECT_EQ(result.status, 128 + SIGTERM) << result.err;
    std::string made = tempDirIn(qxetest::readFile(fixture.file("trace")));
    ASSERT_NE(made, "");
    EXPECT_NE(access(made.c_str(), F_OK), 0) << made;
}

// When "rm -r" cannot run, the driver removes its directory itself, and a
// run that did its work ends as it would have.
TEST(QxeccRun, DirectoryGoesWhenRmCannotRun) {
    DriverFixture fixture;
    // The host compiler writes its output, so that the directory holds files.
    DriverFixture::writeScript(fixture.file("bin/gcc"), "out= prev=\nfor a; do [ \"$prev\" = -o ] && out=$a; prev=$a; done\n"
                                                         "[ -z \"$out\" ] || echo made > \"$out\"");
    // The system's programs, all but rm.
    qxetest::ChildResult result = qxetest::runCommand(
        "cd " + qxecctest::shellWord(fixture.dir()) +
        " && mkdir system && for f in /usr/bin/*; do [ \"${f##*/}\" = rm ] || ln -s \"$f\" system/; done"
        " && PATH=\"$PWD/bin:$PWD/system\" bin/qxecc --verbose " + link);
    EXPECT_EQ(result.status, 0) << result.err;
    std::string made = tempDirIn(result.err);
    ASSERT_NE(made, "") << result.err;
    EXPECT_NE(access(made.c_str(), F_OK), 0) << made;
}

// A parent that ignores SIGCHLD hands that on through exec; the driver
// still waits for every tool it runs.
TEST(QxeccRun, ChildSignalIgnoredByTheParent) {
    DriverFixture fixture;
    std::vector<std::string> argv;
    std::istringstream split(link);
    for (std::string word; split >> word;) argv.push_back(word);
    pid_t driver = fixture.start(argv, fixture.file("err"), [] { signal(SIGCHLD, SIG_IGN); });
    int status = qxetest::waitForChild(driver);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << qxetest::readFile(fixture.file("err"));
    EXPECT_EQ(qxetest::readFile(fixture.file("err")), "");
}

TEST(QxeccRun, FatalSignalEndsTheDriverWithItsLine) {
    DriverFixture fixture;
    // The device compiler, run while the driver waits for its answer, sends
    // the driver a segmentation fault.
    fixture.setDeviceCompiler(
        "p=$PPID\n"
        "while [ \"$p\" -gt 1 ] && [ \"$(cat /proc/$p/comm)\" != qxecc ]; do p=$(awk '{print $4}' /proc/$p/stat); done\n"
        "kill -SEGV \"$p\"");
    qxetest::ChildResult result = fixture.run(link);
    EXPECT_EQ(result.status, 255);
    EXPECT_EQ(result.err, "qxecc: Segmentation fault\n");
    EXPECT_EQ(fixture.tempDirs().left(), std::vector<std::string>());
}

TEST(QxeccRun, InvokedThroughPath) {
    DriverFixture fixture;
    qxetest::ChildResult result = qxetest::runCommand("cd " + qxecctest::shellWord(fixture.dir()) +
                                                      " && PATH=\"$PWD/bin:$PATH\" qxecc " + link);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");

    std::string bin = fixture.file("bin");
    qxetest::ChildResult found = qxetest::runInChild([&] {
        setenv("PATH", ("/nonexistent::" + bin + ":/usr/bin").c_str(), 1);
        char *dir = findToolDir("qxecc");
        ASSERT_NE(dir, nullptr);
        EXPECT_EQ(bin, dir);
    });
    EXPECT_EQ(found.status, 0);
}

TEST(QxeccRun, ToolDirFromArgv0) {
    struct Case {
        const char *argv0;
        const char *dir;
    } cases[] = {
        {"./qxecc", "."},
        {"/opt/bin/qxecc", "/opt/bin"},
        {"tools//qxecc", "tools"},
        {"/qxecc", ""},
    };
    for (const Case &c : cases) {
        char *dir = findToolDir(c.argv0);
        EXPECT_STREQ(dir, c.dir) << c.argv0;
        memspFree(dir);
    }
}

// argv[0]'s directory stays when the tools are there; otherwise a program
// file that is a link gives the directory of the file it finally resolves
// to, through every link of the chain.
TEST(QxeccRun, ToolDirBehindALink) {
    qxetest::TempDir scratch;
    char *physical = realpath(scratch.path().c_str(), nullptr);
    ASSERT_NE(physical, nullptr);
    const std::string dir = physical;
    free(physical);
    ASSERT_EQ(qxetest::runCommand("cd '" + dir + "' && mkdir real bin full other && touch real/qxecc"
                                  " && for t in elfpack weaver qxe-fatbin; do touch real/$t full/$t; done"
                                  " && ln -s ../real/qxecc other/qxecc && ln -s ../other/qxecc bin/qxecc"
                                  " && ln -s ../real/qxecc full/qxecc && touch plain"
                                  // A link to a tool directory of links, as the build tree lays it out.
                                  " && mkdir prog toolbin chained && touch prog/qxecc"
                                  " && for t in elfpack weaver qxe-fatbin; do touch toolbin/$t; done"
                                  " && ln -s ../prog/qxecc toolbin/qxecc && ln -s ../toolbin/qxecc chained/qxecc")
                  .status,
              0);
    struct Case {
        std::string argv0;
        std::string dir;
    } cases[] = {
        {dir + "/bin/qxecc", dir + "/real"},
        {dir + "/full/qxecc", dir + "/full"},
        {dir + "/real/qxecc", dir + "/real"},
        {dir + "/plain", dir},
        {dir + "/chained/qxecc", dir + "/toolbin"},
    };
    for (const Case &c : cases) {
        char *found = findToolDir(c.argv0.c_str());
        EXPECT_STREQ(found, c.dir.c_str()) << c.argv0;
        memspFree(found);
    }
}

std::vector<std::string> words(stdList list) {
    std::vector<std::string> result;
    for (stdListNode *node = list; node; node = node->next) result.push_back(static_cast<char *>(node->item));
    return result;
}

TEST(QxeccRun, OrsaLibrariesFollowTheDeviceLibs) {
    struct Case {
        Bool lqxe;
        Bool lorsa;
        std::vector<std::string> expected;
    } cases[] = {
        {False, False, {"-Lmine"}},
        {True, False, {"-Lmine", "-L/r/opt/halvoren/orsa/tools/qxe_llvm/../", "-lorsa_qxe_dev"}},
        {True, True, {"-Lmine", "-L/r/opt/halvoren/orsa/tools/qxe_llvm/../", "-lorsa_qxe_dev"}},
        {False, True, {"-Lmine", "-L/r/opt/halvoren/orsa/tools/qxe_llvm/../", "-lorsa_qxe_dev -lorsa_qxe_dev_comm"}},
    };
    char mine[] = "-Lmine";
    installRoot = const_cast<char *>("/r/");
    for (const Case &c : cases) {
        deviceLibs = listCons(mine, nullptr);
        linkQxeDeprecated = c.lqxe;
        linkOrsaQxe = c.lorsa;
        addOrsaLibraries();
        EXPECT_EQ(words(deviceLibs), c.expected);
        if (deviceLibs->next) memspFree(deviceLibs->next->item);
        listDelete(deviceLibs);
    }
    deviceLibs = nullptr;
    addOrsaLibraries();
    EXPECT_EQ(words(deviceLibs),
              (std::vector<std::string>{"-L/r/opt/halvoren/orsa/tools/qxe_llvm/../", "-lorsa_qxe_dev -lorsa_qxe_dev_comm"}));
    memspFree(deviceLibs->item);
    listDelete(deviceLibs);
    linkOrsaQxe = False;
    deviceLibs = nullptr;
    installRoot = nullptr;
}

TEST(QxeccRun, FinalTargetOfEachMode) {
    struct Case {
        Bool compile;
        Bool raw;
        Bool genLibs;
        uint32_t target;
    } cases[] = {
        {True, False, False, QXEObjectTarget},
        {True, True, False, NativeObjectTarget},
        {False, False, True, LibraryTarget},
        {False, True, False, ApplicationTarget},
        {False, False, False, ApplicationTarget},
    };
    for (const Case &c : cases) {
        compileOnly = c.compile;
        raw = c.raw;
        genLibs = c.genLibs;
        EXPECT_EQ(chooseFinalTarget(), c.target);
    }
    compileOnly = raw = genLibs = False;
}

} // namespace

// Outputs that exist before the run: the driver removes or replaces only a
// regular file or a symbolic link; a mode whose last command writes into
// its output in place (compilers, linkers, elfpack) leaves any other kind
// of file to that command; a directory is never an output. Refusals come
// before any command and leave the file as it was.
#include "qxeccSteps.h"
#include "qxeccWrites.h"

#include "stdThreads.h"

#include "driverFixture.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <map>
#include <set>
#include <sstream>

namespace {

using qxecctest::DriverFixture;
using qxecctest::shellWord;

const std::string common = "--orsa-root=root --mcpu=zv-qxe-sg3 ";

std::string E(const std::string &text) { return "qxecc error   : " + text + "\n"; }

// What is at path, the link itself for a symbolic link; "" when nothing is.
std::string kindAt(const std::string &path) {
    struct stat info;
    if (lstat(path.c_str(), &info) != 0) return "";
    if (S_ISREG(info.st_mode)) return "regular file";
    if (S_ISLNK(info.st_mode)) return "symbolic link";
    if (S_ISFIFO(info.st_mode)) return "named pipe";
    if (S_ISCHR(info.st_mode)) return "character device";
    if (S_ISDIR(info.st_mode)) return "directory";
    return "other";
}

// Makes a file of the kind at path (relative to dir); false when it cannot
// (a character device needs root).
bool make(const std::string &dir, const std::string &kind, const std::string &path) {
    std::string at = shellWord(dir + "/" + path);
    std::string command;
    if (kind == "regular file") command = "echo old > " + at;
    if (kind == "symbolic link") command = "echo old > " + shellWord(dir + "/target") + " && ln -s target " + at;
    if (kind == "named pipe") command = "mkfifo " + at;
    // The null device's numbers, made in the test's own directory.
    if (kind == "character device") command = "mknod " + at + " c 1 3 2>/dev/null";
    if (kind == "directory") command = "mkdir " + at;
    return qxetest::runCommand(command).status == 0;
}

TEST(QxeccOutputKinds, OnlyRegularFilesAndLinksAreReplaced) {
    DriverFixture fixture;
    struct Mode {
        std::string words;
        std::string output;   // the product whose kind is varied
        bool replaced;        // whether the mode's last command puts a new file there
        bool realRun;         // whether the tools of the fixture, which write nothing, suffice
    } modes[] = {
        {"--hostcc=gcc -o out a.c", "out", true, true},
        {"--hostcc=gcc --shared -o out a.c", "out", false, true},
        {"--hostcc=gcc --gen-libs -o lib a.c", "lib_host.a", true, true},
        {"--hostcc=gcc --gen-libs -o lib a.c", "lib_device.a", true, true},
        {"--hostless --gen-libs -o out a.c", "out", true, true},
        {"--hostcc=gcc -c -o out a.c", "out", false, true},
        {"--hostcc=gcc -c a.c", "a.qxe.o", false, true},
        {"--raw -c a.c", "a.o", false, true},
        // The generated sources are put together from what the fixture's
        // tools do not write.
        {"--hostcc=gcc --src-output -o out a.c", "out", false, false},
        {"--hostcc=gcc --gen-libs --src-output -o lib a.c", "a.qxe.c", false, false},
    };
    const char *kinds[] = {"regular file", "symbolic link", "named pipe", "character device", "directory"};
    for (const Mode &mode : modes) {
        for (const char *kind : kinds) {
            for (const char *run : {"--dryrun ", ""}) {
                if (!*run && !mode.realRun) continue;
                std::string what = std::string(run) + mode.words + " with a " + kind + " at " + mode.output;
                ASSERT_EQ(qxetest::runCommand("rm -rf " + shellWord(fixture.file(mode.output))).status, 0);
                if (!make(fixture.dir(), kind, mode.output)) {
                    EXPECT_NE(geteuid(), 0u) << "root could not make a " << kind;
                    continue;
                }
                bool special = std::string(kind) != "regular file" && std::string(kind) != "symbolic link";
                bool refused = std::string(kind) == "directory" || (special && mode.replaced);
                qxetest::ChildResult result = fixture.run(common + run + mode.words);
                if (refused) {
                    EXPECT_EQ(result.err, E("Output file '" + mode.output + "' is a " + kind + ", not a regular file"))
                        << what;
                    EXPECT_EQ(result.status, 255) << what;
                    EXPECT_EQ(kindAt(fixture.file(mode.output)), kind) << what;
                    continue;
                }
                EXPECT_EQ(result.status, 0) << what << "\n" << result.err;
                if (!*run) {
                    EXPECT_EQ(result.err, "") << what;
                }
                // What the mode's command writes into in place is not removed first.
                if (special) {
                    EXPECT_EQ(result.err.find("#$ rm "), std::string::npos) << what << "\n" << result.err;
                    EXPECT_EQ(kindAt(fixture.file(mode.output)), kind) << what;
                }
            }
        }
        ASSERT_EQ(qxetest::runCommand("rm -rf " + shellWord(fixture.file(mode.output))).status, 0);
    }
}

// With the real tools, a mode whose last command writes in place puts its
// product into a character device at the output (one with the null
// device's numbers), which stays.
TEST(QxeccOutputKinds, RealToolsWriteIntoADeviceInPlace) {
    if (geteuid() != 0) GTEST_SKIP() << "making a character device needs root";
    qxecctest::StandInDir work;
    std::string source = shellWord(std::string(QXE_SOURCE_DIR) + "/examples/vecadd.c");
    ASSERT_EQ(work.run("cp " + source + " .").status, 0);
    for (const char *mode : {"--hostcc=gcc -c", "--hostcc=gcc --shared", "--hostcc=gcc --src-output", "--raw -c"}) {
        ASSERT_EQ(work.run("rm -f null && mknod null c 1 3").status, 0);
        qxetest::ChildResult result =
            work.run(std::string("tools/qxecc --orsa-root=root/ --mcpu=zv-qxe-sg3 ") + mode + " -o null vecadd.c");
        EXPECT_EQ(result.status, 0) << mode << "\n" << result.err;
        EXPECT_EQ(result.err, "") << mode;
        EXPECT_EQ(kindAt(work.file("null")), "character device") << mode;
    }
}

// A path that ends in "/" names a directory, whether or not one is there;
// for --gen-libs it leaves the library without a name. No command runs
// (--verbose would list it), in a dry run as in a real one.
TEST(QxeccOutputKinds, OutputsEndingInASlashAreRefused) {
    DriverFixture fixture;
    struct Case {
        std::string words;
        std::string err;
    } cases[] = {
        {"-o sub/ a.c", E("Output file 'sub/' is a directory, not a regular file")},
        {"-o new/ a.c", E("Output file 'new/' is a directory, not a regular file")},
        {"-c -o sub/ a.c", E("Output file 'sub/' is a directory, not a regular file")},
        {"--gen-libs -o sub/ a.c", E("Option '--output-file': the library name after the last '/' of 'sub/' is missing")},
    };
    for (const Case &c : cases) {
        for (const char *run : {"--dryrun ", "--verbose "}) {
            qxetest::ChildResult result = fixture.run(common + "--hostcc=gcc " + run + c.words);
            EXPECT_EQ(result.err, c.err) << run << c.words;
            EXPECT_EQ(result.status, 255) << run << c.words;
        }
    }
    EXPECT_EQ(kindAt(fixture.file("new")), "");
}

// A product whose directory is not there (nothing is there, or a file) is
// refused before any command of a real run, naming a file that the mode
// writes and its directory; a dry run writes nothing and shows its plan.
TEST(QxeccOutputKinds, AProductWhoseDirectoryIsNotThereIsRefusedInARealRunOnly) {
    DriverFixture fixture;
    struct Case {
        std::string words;
        std::string err;
    } cases[] = {
        {"-o new/app.a a.c", E("Output file 'new/app.a': there is no directory 'new'")},
        {"-c -o new/deeper/a.o a.c", E("Output file 'new/deeper/a.o': there is no directory 'new/deeper'")},
        {"--shared -o x.o/libapp.so a.c", E("Output file 'x.o/libapp.so': there is no directory 'x.o'")},
        {"--gen-libs -o new/libx a.c",
         E("Output file 'new/libx_host.a': there is no directory 'new'") +
             E("Output file 'new/libx_device.a': there is no directory 'new'")},
        {"--gen-libs --src-output -o new/libv a.c", E("Output file 'new/libv_device.a': there is no directory 'new'")},
    };
    for (const Case &c : cases) {
        qxetest::ChildResult real = fixture.run(common + "--hostcc=gcc --verbose " + c.words);
        EXPECT_EQ(real.err, c.err) << c.words;
        EXPECT_EQ(real.status, 255) << c.words;
        qxetest::ChildResult dry = fixture.run(common + "--hostcc=gcc --dryrun " + c.words);
        EXPECT_EQ(dry.status, 0) << c.words << "\n" << dry.err;
        EXPECT_EQ(dry.err.rfind("#$ ", 0), 0u) << c.words << "\n" << dry.err;
        EXPECT_EQ(dry.err.find("error"), std::string::npos) << c.words << "\n" << dry.err;
    }
    EXPECT_EQ(kindAt(fixture.file("new")), "");
}

// A directory reached through a link is a directory: the product is
// written there.
TEST(QxeccOutputKinds, AProductInADirectoryReachedThroughALinkIsWritten) {
    qxecctest::StandInDir work;
    std::string source = shellWord(std::string(QXE_SOURCE_DIR) + "/examples/vecadd.c");
    ASSERT_EQ(work.run("cp " + source + " . && mkdir real && ln -s real vialink").status, 0);
    qxetest::ChildResult result =
        work.run("tools/qxecc --orsa-root=root/ --mcpu=zv-qxe-sg3 --hostcc=gcc -c -o vialink/vecadd.o vecadd.c");
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(kindAt(work.file("real/vecadd.o")), "regular file");
}

// A name on /proc that is open on a file (/proc/self/fd/1, or a link of
// the test's own to it) stands for that open file, not for a place: a mode
// whose tool may remove or replace its output (an archiver after rm, a
// linker, the host compiler of -c, whose assembler removes its output when
// it fails) stops before any command, whether standard output is a file or
// a pipe. The link stays, and nothing reaches standard output.
TEST(QxeccOutputKinds, ANameThatStandsForAnOpenFileIsNotHandedToAToolThatRemovesIt) {
    DriverFixture fixture;
    ASSERT_EQ(symlink("/proc/self/fd/1", fixture.file("out").c_str()), 0);
    const char *modes[] = {"--hostcc=gcc", "--hostcc=gcc --shared", "--raw", "--hostless", "--hostcc=gcc -c"};
    for (const char *mode : modes) {
        for (const char *output : {"out", "/proc/self/fd/1"}) {
            std::string words = common + "--verbose " + mode + " -o " + output + " a.c";
            std::string refusal = E(std::string("Output file '") + output + "' is a link to an open file, not a regular file");
            qxetest::writeFile(fixture.file("stdout"), "before\n");
            qxetest::ChildResult toFile = qxetest::runCommand(fixture.command(words) + " 1<>stdout");
            EXPECT_EQ(toFile.err, refusal) << words;
            EXPECT_EQ(toFile.status, 255) << words;
            EXPECT_EQ(qxetest::readFile(fixture.file("stdout")), "before\n") << words;
            qxetest::ChildResult toPipe = qxetest::runCommand(
                "(" + fixture.command(words) + "; echo \"status $?\" >&2) | cat >" + shellWord(fixture.file("piped")));
            EXPECT_EQ(toPipe.err, refusal + "status 255\n") << words;
            EXPECT_EQ(qxetest::readFile(fixture.file("piped")), "") << words;
            EXPECT_EQ(kindAt(fixture.file("out")), "symbolic link") << words;
        }
    }
}

// elfpack writes into what it is given in place, and never removes the
// name: the generated source of --src-output goes through such a link to
// standard output.
TEST(QxeccOutputKinds, GeneratedSourcesGoThroughANameThatStandsForAnOpenFile) {
    qxecctest::StandInDir work;
    std::string source = shellWord(std::string(QXE_SOURCE_DIR) + "/examples/vecadd.c");
    ASSERT_EQ(work.run("cp " + source + " . && ln -s /proc/self/fd/1 out").status, 0);
    for (const char *mode : {"--src-output", "-c --src-output"}) {
        qxetest::ChildResult result =
            work.run(std::string("tools/qxecc --orsa-root=root/ --mcpu=zv-qxe-sg3 --hostcc=gcc ") + mode + " -o out vecadd.c");
        EXPECT_EQ(result.status, 0) << mode << "\n" << result.err;
        EXPECT_NE(result.out.find("#include"), std::string::npos) << mode << "\n" << result.out;
        EXPECT_EQ(kindAt(work.file("out")), "symbolic link") << mode;
    }
}

// The driver's walks of a product's and the keep directory's paths, as
// strace shows their path-only opens: each name is opened as a directory
// first, as path lookup opens a directory on the way, so that an
// automounted one (/net/host) is mounted; only a name that is no directory
// (a link, a file) is then opened as itself. No open follows a link.
TEST(QxeccOutputKinds, TheWalksOpenEachNameAsADirectoryFirstAndFollowNoLink) {
    DriverFixture fixture;
    ASSERT_EQ(qxetest::runCommand("cd " + shellWord(fixture.dir()) + " && mkdir -p d1/d2 && ln -s d1 l").status, 0);
    qxetest::ChildResult traced =
        qxetest::runCommand(fixture.command(common + "--hostcc=gcc --keep-dir=l/kd -c -o l/d2/out.o a.c",
                                            qxetest::underStrace("-e trace=openat -o " + shellWord(fixture.file("trace")))));
    ASSERT_EQ(traced.status, 0) << traced.err;
    // openat(DIR, "NAME", FLAGS) = RESULT, for the names the walks take.
    std::istringstream trace(qxetest::readFile(fixture.file("trace")));
    std::map<std::string, std::string> lastAsDirectory;   // "DIR NAME" -> result
    std::set<std::string> directoriesOpened;
    for (std::string line; std::getline(trace, line);) {
        if (line.find("O_PATH") == std::string::npos || line.find(", \"") == std::string::npos) continue;
        std::string dir = line.substr(7, line.find(',') - 7);
        size_t nameStart = line.find('"') + 1;
        std::string name = line.substr(nameStart, line.find('"', nameStart) - nameStart);
        if (name == "." || name == "/") continue;
        std::string result = line.substr(line.rfind(" = ") + 3);
        SCOPED_TRACE(line);
        EXPECT_NE(line.find("O_NOFOLLOW"), std::string::npos);
        if (line.find("O_DIRECTORY") != std::string::npos) {
            lastAsDirectory[dir + " " + name] = result;
            if (result.rfind("-1", 0) != 0) directoriesOpened.insert(name);
        } else {
            EXPECT_EQ(lastAsDirectory[dir + " " + name].find("-1 ENOTDIR"), 0u);
        }
    }
    EXPECT_EQ(directoriesOpened, (std::set<std::string>{"d1", "d2", "kd"}));
}

// A product directly under "/" is in the root directory, which is there.
TEST(QxeccOutputKinds, AProductDirectlyUnderTheRootHasItsDirectory) {
    qxetest::ChildResult result = qxetest::runInChild([] {
        CompilationStep *step = newCompilationStep(NativeObjectTarget, HostArchiveStep);
        writesCheckProduct(step, "/qxecc-test-product.a");
        EXPECT_FALSE(stdThreadSelf()->errorSeen);
    });
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 0);
}

// A run that fails after its command touched a product it writes in place
// takes back only what it could have made: a named pipe stays.
TEST(QxeccOutputKinds, FailedRunLeavesASpecialOutput) {
    DriverFixture fixture;
    DriverFixture::writeScript(fixture.file("touchcc"),
                               "while [ $# -gt 1 ]; do [ \"$1\" = -o ] && touch \"$2\"; shift; done; exit 1");
    ASSERT_TRUE(make(fixture.dir(), "named pipe", "out"));
    qxetest::ChildResult result = fixture.run(common + "--hostcc=./touchcc -c -o out a.c");
    EXPECT_EQ(result.status, 1) << result.err;
    EXPECT_EQ(kindAt(fixture.file("out")), "named pipe");
}

} // namespace

// Products and keep directories whose way leads through what another user
// may change, for a driver run as root: the removal after a failure goes
// only through the place found when the step began, and nothing is written
// through another user's link in a sticky directory open to everyone (/tmp),
// whatever the kernel's protection of such links.
#include "driverFixture.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

using qxecctest::DriverFixture;
using qxecctest::shellWord;

const std::string common = "--orsa-root=root --mcpu=zv-qxe-sg3 --hostcc=gcc ";

std::string listing(const std::string &dir) {
    return qxetest::runCommand("cd " + shellWord(dir) + " && ls -A").out;
}

// Makes a symbolic link at path, owned by nobody.
void linkOfNobody(const std::string &text, const std::string &path) {
    ASSERT_EQ(symlink(text.c_str(), path.c_str()), 0);
    ASSERT_EQ(lchown(path.c_str(), qxetest::nobodyUser, qxetest::nogroupGroup), 0);
}

// In nobody's directory the product out.c leads through nobody's link d,
// which nobody re-points between a name that leads nowhere and a directory
// of root's holding a file of that name, while root's runs fail in the
// step that writes the product, before it writes. Each run's clean-up takes
// only what the run made in the place found when the step began: root's
// file stays.
TEST(QxeccOtherUsers, AFailedRunRemovesNothingThroughALinkRePointedMeanwhile) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root, to run the driver in another user's directory";
    DriverFixture fixture;
    DriverFixture::writeScript(fixture.file("bin/elfpack"), "case \" $* \" in *\" -expand-inc \"*) exit 1 ;; esac");
    ASSERT_EQ(qxetest::runCommand("cd " + shellWord(fixture.dir()) +
                                  " && chmod 755 . && mkdir theirs rootonly && chmod 700 rootonly && chown nobody theirs")
                  .status,
              0);
    const std::string victim = fixture.file("rootonly/victim");
    qxetest::writeFile(victim, "root's own\n");
    ASSERT_EQ(chmod(victim.c_str(), 0644), 0);
    linkOfNobody("d/victim", fixture.file("theirs/out.c"));
    const std::string link = fixture.file("theirs/d");
    linkOfNobody("nowhere", link);
    struct stat before;
    ASSERT_EQ(stat(victim.c_str(), &before), 0);

    const std::string next = fixture.file("theirs/d.next");
    const std::string targets[] = {"nowhere", fixture.file("rootonly")};
    qxetest::ProcessGuard flipper(qxetest::startAsNobody([&] {
        for (unsigned turn = 0;; ++turn) {
            if (symlink(targets[turn % 2].c_str(), next.c_str()) != 0 || rename(next.c_str(), link.c_str()) != 0) return;
        }
    }));
    qxetest::ChildResult runs = qxetest::runCommand(
        "failed=0; for i in $(seq 100); do (" + fixture.command(common + "-c --src-output a.c -o theirs/out.c") +
        ") 2>/dev/null || failed=$((failed + 1)); done; echo $failed");
    flipper.end();

    EXPECT_EQ(runs.out, "100\n");
    struct stat after;
    ASSERT_EQ(stat(victim.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_uid, 0u);
    EXPECT_EQ(after.st_mode & 07777, 0644u);
    EXPECT_EQ(qxetest::readFile(victim), "root's own\n");
    EXPECT_EQ(listing(fixture.file("rootonly")), "victim\n");
    EXPECT_EQ(fixture.tempDirs().left(), std::vector<std::string>());
}

// Another user's link in a sticky directory open to everyone is refused
// before anything is written: as the keep directory, in a dry run too,
// and at the end of a product's way in a real run; also where the user's
// own link leads to it.
TEST(QxeccOtherUsers, AnotherUsersLinkInAStickyDirectoryIsRefused) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root, to make a link of another user";
    DriverFixture fixture;
    ASSERT_EQ(qxetest::runCommand("cd " + shellWord(fixture.dir()) +
                                  " && mkdir shared theirs && chmod 1777 shared && chown nobody theirs")
                  .status,
              0);
    linkOfNobody(fixture.file("theirs"), fixture.file("shared/kept"));
    linkOfNobody(fixture.file("theirs/out.o"), fixture.file("shared/out.o"));
    ASSERT_EQ(symlink("shared/kept", fixture.file("mykeep").c_str()), 0);
    ASSERT_EQ(symlink("shared/out.o", fixture.file("mine.o").c_str()), 0);
    auto F = [](const std::string &text) { return "qxecc fatal   : " + text + "\n"; };
    auto E = [](const std::string &text) { return "qxecc error   : " + text + "\n"; };
    const std::string keep = "Keep directory 'shared/kept' is reached through another user's link in a sticky directory";
    struct Case {
        std::string words;
        std::string err;
        int status;
    } cases[] = {
        {"--keep-dir=shared/kept -c a.c", F(keep), 1},
        {"--dryrun --keep-dir=shared/kept -c a.c", F(keep), 1},
        {"--keep-dir=shared/kept/sub -c a.c",
         F("Keep directory 'shared/kept/sub' is reached through another user's link in a sticky directory"), 1},
        {"--verbose -c -o shared/out.o a.c",
         E("Output file 'shared/out.o' is reached through another user's link in a sticky directory"), 255},
        {"--keep-dir=mykeep -c a.c",
         F("Keep directory 'mykeep' is reached through another user's link in a sticky directory"), 1},
        {"-c -o mine.o a.c", E("Output file 'mine.o' is reached through another user's link in a sticky directory"),
         255},
    };
    for (const Case &c : cases) {
        qxetest::ChildResult result = fixture.run(common + c.words);
        EXPECT_EQ(result.err, c.err) << c.words;
        EXPECT_EQ(result.status, c.status) << c.words;
        EXPECT_EQ(listing(fixture.file("theirs")), "") << c.words;
    }
}

// The tools write the intermediate files into the keep directory by name: a
// directory that another user owns (but root), or that everyone may write,
// is refused before any of them runs, for root and for any other user, also
// as the current directory of --keep. nobody's keep directory holds nobody's
// link to a file of root's where the device compiler writes, which stays as
// it was. One that the run makes, or one of the user's own, is used.
TEST(QxeccOtherUsers, AKeepDirectoryThatAnotherUserMayChangeIsRefused) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root, to run the driver as root and as nobody";
    DriverFixture fixture;
    fixture.setDeviceCompiler("[ \"$1\" = -print-resource-dir ] && echo /res/dir && exit 0\n"
                              "while [ $# -gt 1 ]; do [ \"$1\" = -o ] && echo written > \"$2\"; shift; done; exit 0");
    const std::string victim = fixture.file("rootonly/victim");
    ASSERT_EQ(qxetest::runCommand("cd " + shellWord(fixture.dir()) +
                                  " && chmod 755 . && mkdir rootonly theirs theirs/kd theirs/own mine open sticky stranger"
                                  " && echo \"root's own\" > rootonly/victim && chmod 700 rootonly"
                                  " && ln -s ../../rootonly/victim theirs/kd/a.sg3.i && chown -hR nobody theirs"
                                  " && chmod 755 mine && chmod 777 open && chmod 1777 sticky"
                                  " && chown 4242 stranger && chmod 755 stranger"
                                  // nobody may not reach the build tree (a checkout under /root).
                                  " && rm bin/qxecc && cp " + shellWord(qxecctest::driverPath()) + " bin/qxecc")
                  .status,
              0);
    // The words of a run that starts in any directory.
    const std::string words = "--orsa-root=" + shellWord(fixture.file("root")) + " --mcpu=zv-qxe-sg3 --hostcc=gcc --verbose -c -o " +
                              shellWord(fixture.file("theirs/v.o")) + " " + shellWord(fixture.file("a.c"));
    auto F = [](const std::string &text) { return "qxecc fatal   : " + text + "\n"; };
    auto ofAnotherUser = [&](const std::string &dir) { return F("Keep directory '" + dir + "' belongs to another user"); };
    auto openToEveryone = [&](const std::string &dir) {
        return F("Keep directory '" + dir + "' may be written by every user");
    };
    struct Case {
        bool asNobody;
        std::string keep;   // --keep-dir=<keep>, or where --keep runs
        bool inCurrent;
        std::string err;    // "" when the run keeps its files there
    } cases[] = {
        {false, "theirs/kd", false, ofAnotherUser("theirs/kd")},
        {false, "theirs", true, ofAnotherUser(".")},
        {false, "open", false, openToEveryone("open")},
        {false, "sticky", false, openToEveryone("sticky")},
        {false, "mine", false, ""},
        {false, "mine/new", false, ""},
        {true, "stranger", false, ofAnotherUser("stranger")},
        {true, "theirs/kd", false, ""},
        {true, "theirs/own/new", false, ""},
        {true, "open", false, openToEveryone("open")},
    };
    for (const Case &c : cases) {
        std::string what = std::string(c.asNobody ? "nobody" : "root") + ", " + (c.inCurrent ? "--keep in " : "--keep-dir=") + c.keep;
        std::string keepWords = c.inCurrent ? "--keep" : "--keep-dir=" + c.keep;
        std::string run = "cd " + shellWord(fixture.file(c.inCurrent ? c.keep : "")) + " && PATH=" +
                          shellWord(fixture.file("bin")) + ":$PATH " + shellWord(fixture.file("bin/qxecc")) + " " +
                          keepWords + " " + words;
        std::string before = listing(fixture.file(c.keep));
        qxetest::ChildResult result = qxetest::runInChild([&] {
            if (c.asNobody && !qxetest::becomeNobody()) _exit(126);
            execl("/bin/sh", "sh", "-c", run.c_str(), static_cast<char *>(nullptr));
            _exit(127);
        });
        if (c.err.empty()) {
            EXPECT_EQ(result.status, 0) << what << "\n" << result.err;
            EXPECT_EQ(qxetest::readFile(fixture.file(c.keep + "/a.sg3.o")), "written\n") << what;
        } else {
            EXPECT_EQ(result.err, c.err) << what;
            EXPECT_EQ(result.status, 1) << what;
            EXPECT_EQ(listing(fixture.file(c.keep)), before) << what;
        }
        EXPECT_EQ(qxetest::readFile(victim), "root's own\n") << what;
    }
}

// In a sticky directory open to everyone, nobody keeps making and removing
// their link kd to a directory of root's while root's runs, each of their
// lookups slowed so that nobody acts between any two of their steps, keep
// their files in kd, which each run makes anew. A link found there is
// judged like any other: a run keeps its files in a directory it made, or
// is refused, and nothing is written in root's directory.
TEST(QxeccOtherUsers, AKeepDirectoryLinkMadeAfterTheWalkIsNotUsed) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root, to run the driver beside another user";
    DriverFixture fixture;
    // The device compiler writes its output, into the keep directory.
    fixture.setDeviceCompiler("[ \"$1\" = -print-resource-dir ] && echo /res/dir && exit 0\n"
                              "while [ $# -gt 1 ]; do [ \"$1\" = -o ] && : > \"$2\"; shift; done; exit 0");
    ASSERT_EQ(qxetest::runCommand("cd " + shellWord(fixture.dir()) +
                                  " && chmod 755 . && mkdir shared rootonly && chmod 1777 shared && chmod 700 rootonly")
                  .status,
              0);
    const std::string link = fixture.file("shared/kd");
    const std::string roots = fixture.file("rootonly");
    qxetest::ProcessGuard linker(qxetest::startAsNobody([&] {
        // A directory of root's at the name stops nobody only until it goes.
        for (;;) {
            if (symlink(roots.c_str(), link.c_str()) == 0) unlink(link.c_str());
        }
    }));
    qxetest::ChildResult runs = qxetest::runCommand(
        "for i in $(seq 100); do (" +
        fixture.command(common + "--keep-dir=shared/kd -c -o v.o a.c", qxetest::slowLookups()) +
        ") 2>&1; rm -rf " + shellWord(link) + "; done | sort | uniq -c");
    linker.end();

    EXPECT_EQ(listing(roots), "") << runs.out;
    EXPECT_EQ(fixture.tempDirs().left(), std::vector<std::string>());
}

} // namespace

// The temporary directory: how it is made, and how every way out of the
// driver (normal clean-up, failed command, fatal message, fatal signal)
// leaves it.
#include "qxeccConfig.h"
#include "qxeccMessages.h"
#include "qxeccTemp.h"

#include "stdMemSpace.h"

#include "driverFixture.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <vector>

namespace {

bool exists(const std::string &path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

// A temporary directory as makeTempDirectory leaves it, with three files in
// it.
std::string populate(const qxetest::TempDir &scratch) {
    std::string dir = scratch.file("T d");
    mkdir(dir.c_str(), 0700);
    tempDir = concatStrings(dir.c_str(), "");
    for (const char *name : {"x.i", "x.o", "x.qxe.o"}) {
        char *path = tempPath(name, nullptr);
        qxetest::writeFile(path, "data");
        memspFree(path);
    }
    return dir;
}

TEST(QxeccTemp, Names) {
    tempDir = const_cast<char *>("/tmp/qxecc_abc123");
    char *plain = tempPath("x", nullptr);
    char *suffixed = tempPath("x.sg3", ".qxe.join.o");
    EXPECT_STREQ(plain, "/tmp/qxecc_abc123/x");
    EXPECT_STREQ(suffixed, "/tmp/qxecc_abc123/x.sg3.qxe.join.o");
    memspFree(plain);
    memspFree(suffixed);
    tempDir = nullptr;
}

TEST(QxeccTemp, OldOutputIsRemovedByAnEchoedCommand) {
    qxetest::TempDir scratch;
    std::string old = scratch.file("my app;$(touch x)");
    qxetest::writeFile(old, "old");
    qxetest::ChildResult dry = qxetest::runInChild([&] {
        commandEcho = stderr;
        dryRun = True;
        removeOutputFile(old.c_str(), False);
    });
    EXPECT_EQ(dry.status, 0);
    EXPECT_EQ(dry.err, "#$ rm '" + old + "'\n");
    EXPECT_TRUE(exists(old));

    qxetest::ChildResult real = qxetest::runInChild([&] {
        commandEcho = stderr;
        removeOutputFile(old.c_str(), False);
        removeOutputFile(old.c_str(), False);   // a failing "rm" is ignored
    });
    EXPECT_EQ(real.status, 0);
    EXPECT_FALSE(exists(old));
    EXPECT_EQ(qxetest::runCommand("ls -A '" + scratch.path() + "'").out, "");
}

TEST(QxeccTemp, FatalSignalRemovesLoggedFilesAndTheDirectory) {
    struct Case {
        int signal;
        const char *text;
    } cases[] = {
        {SIGSEGV, "qxecc: Segmentation fault\n"},
        {SIGBUS, "qxecc: Bus error\n"},
        {SIGABRT, "qxecc: Aborted\n"},
    };
    for (const Case &c : cases) {
        qxetest::TempDir scratch;
        std::string dir = scratch.file("T d");
        qxetest::ChildResult result = qxetest::runInChild([&] {
            populate(scratch);
            installSignalHandlers();
            raise(c.signal);
        });
        EXPECT_EQ(result.status, 255) << c.text;
        EXPECT_EQ(result.err, c.text);
        EXPECT_FALSE(exists(dir)) << c.text;
    }

    // Files of the running tool's own go too, hidden ones and
    // subdirectories included; other signals have a fixed text.
    qxetest::TempDir scratch;
    std::string dir = scratch.file("T d");
    qxetest::ChildResult result = qxetest::runInChild([&] {
        populate(scratch);
        qxetest::writeFile(dir + "/tool's own", "");
        qxetest::writeFile(dir + "/.hidden", "");
        mkdir((dir + "/sub").c_str(), 0700);
        mkdir((dir + "/sub/deeper").c_str(), 0700);
        qxetest::writeFile(dir + "/sub/deeper/file", "");
        handleFatalSignal(SIGFPE);
    });
    EXPECT_EQ(result.status, 255);
    EXPECT_EQ(result.err, "qxecc: Internal error\n");
    EXPECT_FALSE(exists(dir));
}

// Whatever ends the run, a keep directory keeps every file in it: the
// user's and those of the run.
TEST(QxeccTemp, KeepDirectorySurvivesEveryExit) {
    struct WayOut {
        int status;
        std::function<void()> leave;
    } waysOut[] = {
        {3, [] { checkCommandStatus(3); }},
        {1, [] { msgReport(&qxeccMsgNoInputFiles); }},
        {255, [] { raise(SIGSEGV); }},
    };
    for (const WayOut &way : waysOut) {
        qxetest::TempDir scratch;
        std::string keep = scratch.file("keep me");
        qxetest::ChildResult result = qxetest::runInChild([&] {
            keepDir = const_cast<char *>(keep.c_str());
            installSignalHandlers();
            makeTempDirectory();
            qxetest::writeFile(keep + "/user.o", "the user's");
            char *path = tempPath("x.o", nullptr);
            qxetest::writeFile(path, "data");
            way.leave();
        });
        EXPECT_EQ(result.status, way.status) << result.err;
        EXPECT_TRUE(exists(keep + "/user.o")) << result.err;
        EXPECT_TRUE(exists(keep + "/x.o")) << result.err;
    }
}

TEST(QxeccTemp, FailedCommandRemovesTheDirectoryAndEndsWithItsStatus) {
    qxetest::TempDir scratch;
    std::string dir = scratch.file("T d");
    qxetest::ChildResult result = qxetest::runInChild([&] {
        commandEcho = stderr;
        populate(scratch);
        checkCommandStatus(0);
        qxetest::writeFile(dir + "/more", "");
        checkCommandStatus(7);
    });
    EXPECT_EQ(result.status, 7);
    EXPECT_EQ(result.err, "");
    EXPECT_FALSE(exists(dir));
}

// The keep directory is made as mkdir makes a name, with mode 0700; one
// reached through a link is used where the link leads, and a link that
// leads nowhere is not made through, even with a slash after its name.
TEST(QxeccTemp, KeepDirectoryIsMadeWithMode0700) {
    qxetest::TempDir scratch;
    ASSERT_EQ(qxetest::runCommand("cd '" + scratch.path() +
                                  "' && mkdir there real && ln -s there toThere && ln -s nowhere dangling && "
                                  "ln -s real/kd slashedLink && touch file")
                  .status,
              0);
    struct Case {
        std::string keep;
        const char *used; // the directory that holds the intermediates
        bool made;        // by the run
        const char *error;
    } cases[] = {
        {"new dir", "new dir", true, nullptr},
        {"slashed//", "slashed", true, nullptr},
        {"toThere", "there", false, nullptr},
        {"missing/new", nullptr, false, "No such file or directory"},
        {"file", nullptr, false, "File exists"},
        {"dangling", nullptr, false, "File exists"},
        {"slashedLink/", nullptr, false, "File exists"},
        // The reason mkdir gave.
        {std::string(300, 'k'), nullptr, false, "File name too long"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.keep);
        std::string keep = scratch.file(c.keep);
        qxetest::ChildResult result = qxetest::runInChild([&] {
            msgSetToolName("qxecc");
            keepDir = const_cast<char *>(keep.c_str());
            makeTempDirectory();
            EXPECT_EQ(tempDir, keepDir);
        });
        if (c.used) {
            EXPECT_EQ(result.status, 0);
            EXPECT_EQ(result.err, "");
            struct stat info;
            ASSERT_EQ(stat(scratch.file(c.used).c_str(), &info), 0);
            EXPECT_TRUE(S_ISDIR(info.st_mode));
            if (c.made) {
                EXPECT_EQ(info.st_mode & 0777, 0700u);
            }
        } else {
            EXPECT_EQ(result.status, 1);
            EXPECT_EQ(result.err, "qxecc fatal   : Cannot create directory '" + keep + "': " + c.error + "\n");
        }
    }
    EXPECT_FALSE(exists(scratch.file("nowhere")));
    EXPECT_FALSE(exists(scratch.file("real/kd")));
}

// Runs started together (make -j) that keep their files in one directory
// that is not there yet: each finds it made, by itself or by another, and
// none fails.
TEST(QxeccTemp, RunsStartedTogetherShareANewKeepDirectory) {
    qxetest::TempDir scratch;
    for (int round = 0; round < 50; ++round) {
        std::string keep = scratch.file("kept" + std::to_string(round));
        int gate[2];
        ASSERT_EQ(pipe(gate), 0);
        std::vector<pid_t> runs;
        for (int run = 0; run < 6; ++run) {
            pid_t pid = fork();
            if (pid == 0) {
                // Every run waits until the gate closes, then all go at once.
                close(gate[1]);
                char byte;
                (void)!read(gate[0], &byte, 1);
                keepDir = const_cast<char *>(keep.c_str());
                dryRun = true;
                makeTempDirectory();
                _exit(0);
            }
            runs.push_back(pid);
        }
        close(gate[0]);
        close(gate[1]);
        for (pid_t pid : runs) {
            int status = qxetest::waitForChild(pid);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "round " << round;
        }
    }
}

TEST(QxeccTemp, FatalMessageAfterTheDirectoryWasMadeRemovesIt) {
    qxetest::TempDir scratch;
    std::string madeFile = scratch.file("made");
    qxetest::ChildResult result = qxetest::runInChild([&] {
        commandEcho = stderr;
        makeTempDirectory();
        qxetest::writeFile(madeFile, tempDir);
        char *path = tempPath("member.o", nullptr);
        qxetest::writeFile(path, "data");
        memspFree(path);
        msgReport(&qxeccMsgNoInputFiles);
    });
    EXPECT_EQ(result.status, 1);
    std::string made = qxetest::readFile(madeFile);
    EXPECT_EQ(made.rfind("/tmp/qxecc_", 0), 0u) << made;
    EXPECT_FALSE(exists(made));
}

TEST(QxeccTemp, NormalCleanUpRemovesTheDirectory) {
    qxetest::ChildResult result = qxetest::runInChild([&] {
        commandEcho = stderr;
        dryRun = True;
        makeTempDirectory();
        std::string made = tempDir;
        char *path = tempPath("x.o", nullptr);
        qxetest::writeFile(path, "data");
        memspFree(path);
        bool wasThere = exists(made);
        cleanupTemporaries(False);
        EXPECT_TRUE(wasThere);
        EXPECT_FALSE(exists(made));
    });
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "") << "the clean-up is never echoed";
}

} // namespace

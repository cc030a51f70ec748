// Dry runs of every mode against the stand-in installation of the build:
// the commands, their order and their blanks, compared with one golden file
// per mode. The driver runs as tools/qxecc and the root is root/, both links
// in the working directory, so that the transcripts hold relative paths; the
// temporary directory, the resource directory and the working directory
// (in archive paths) are normalised.
#include "driverFixture.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace {

std::string normalise(const std::string &text, const std::string &dir, const std::string &resourceDir) {
    std::string result = qxecctest::normaliseTempDir(text);
    if (!resourceDir.empty()) result = qxetest::replaceAll(result, resourceDir, "RES");
    return qxetest::replaceAll(result, dir, "CWD");
}

class Transcripts : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(work_.run("echo 'int a;' > a.c && echo 'int b;' > b.c && echo 'int c;' > c.c"
                            " && echo user > u.o && echo one > m1.o && echo two > m2.o"
                            " && ar cr lib.a m1.o m2.o && rm m1.o m2.o && mkdir out")
                      .status,
                  0);
        resourceDir_ = work_.resourceDir();
    }

    const std::string &dir() const { return work_.dir(); }

    // The dry run's standard error, normalised; the run must succeed and
    // print nothing on standard output.
    std::string dryRun(const std::string &words, const std::string &root = "--orsa-root=root/ ") {
        qxetest::ChildResult result = work_.run("tools/qxecc --dryrun " + root + words);
        EXPECT_EQ(result.status, 0) << words << "\n" << result.err;
        EXPECT_EQ(result.out, "") << words;
        return normalise(result.err, dir(), resourceDir_);
    }

private:
    qxecctest::StandInDir work_;
    std::string resourceDir_;
};

TEST_F(Transcripts, EveryMode) {
    const std::string two = "--hostcc=gcc --mcpu=zv-qxe-sg3,zv-qxe-mv8 ";
    const std::string one = "--hostcc=gcc --mcpu=zv-qxe-sg3 ";
    struct Case {
        const char *name;
        std::string words;
    } cases[] = {
        {"compile", two + "-c a.c b.c"},
        {"compile-src-output", one + "-c --src-output a.c"},
        {"compile-raw", "--mcpu=zv-qxe-mv9 -c --raw a.c"},
        {"compile-hostless", "--mcpu=zv-qxe-mv8 -c --hostless a.c"},
        {"link", two + "-o app a.c lib.a u.o"},
        {"link-shared", one + "--shared -o libapp.so a.c u.o"},
        {"link-src-output", one + "--src-output -o app.c a.c b.c"},
        {"link-raw", "--mcpu=zv-qxe-sg3 --raw -o app a.c u.o"},
        {"link-hostless", "--mcpu=zv-qxe-sg3 --hostless -o app a.c"},
        {"gen-libs", two + "--gen-libs -o out/mylib a.c lib.a u.o"},
        {"gen-libs-src-output", one + "--gen-libs --src-output -o out/mylib a.c c.c"},
        {"gen-libs-hostless", "--mcpu=zv-qxe-mv8 --gen-libs --hostless -o out/libdev.a a.c lib.a"},
        {"flto", one + "--flto -o app a.c"},
        {"lqxe", one + "--lqxe --lorsa_qxe -o app a.c"},
        {"lorsa-qxe", one + "--lorsa_qxe -o app a.c"},
        {"device-libs", one + "--device-libs=-Lout,-lfoo_device --lorsa_qxe -o app a.c"},
    };
    for (const Case &c : cases) {
        EXPECT_TRUE(qxetest::matchesGolden(std::string("qxecc/dryrun/") + c.name + ".txt", dryRun(c.words))) << c.name;
    }
}

// An old product is removed by an echoed "rm" before the archiver runs.
TEST_F(Transcripts, OldArchiveIsRemovedFirst) {
    std::string fresh = dryRun("--hostcc=gcc --mcpu=zv-qxe-sg3 -o app a.c");
    qxetest::writeFile(dir() + "/app", "old");
    std::string again = dryRun("--hostcc=gcc --mcpu=zv-qxe-sg3 -o app a.c");
    size_t archive = fresh.rfind("#$ ar cr app ");
    ASSERT_NE(archive, std::string::npos);
    EXPECT_EQ(again, fresh.substr(0, archive) + "#$ rm app\n" + fresh.substr(archive));
}

// Without --orsa-root the installation is at the root of the file system.
// No device compiler is installed there, so its resource-directory query
// only makes the shell complain; a raw link needs nothing else from it.
TEST_F(Transcripts, DefaultInstallationRoot) {
    std::istringstream lines(dryRun("--mcpu=zv-qxe-sg3 --raw -o app a.c u.o", ""));
    std::string commands;
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("#$ ", 0) == 0) {
            commands += line + "\n";
        } else {
            EXPECT_NE(line.find("/opt/halvoren/orsa/tools/qxe-clang"), std::string::npos) << line;
        }
    }
    EXPECT_TRUE(qxetest::matchesGolden("qxecc/dryrun/default-root.txt", commands));
}

} // namespace

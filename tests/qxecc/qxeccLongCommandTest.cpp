// Commands longer than the kernel takes as one argument of the shell: the
// driver runs them whole, and stops with a message naming the tool and the
// limit when one word of a command is itself over that limit. The driver is
// started without a shell here: its own command line is long too.
#include "driverFixture.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Thousands of words, together far over the 128 KiB of one argument.
std::vector<std::string> manyWords(const std::string &prefix) {
    std::vector<std::string> words;
    char number[16];
    for (int i = 0; i < 6000; i++) {
        snprintf(number, sizeof number, "%05d", i);
        words.push_back(prefix + number);
    }
    return words;
}

TEST(QxeccLongCommands, HostCompilerCommandOverTheLimitBuilds) {
    qxecctest::StandInDir work;
    ASSERT_EQ(work.run("cp " + qxecctest::shellWord(std::string(QXE_SOURCE_DIR) + "/examples/vecadd.c") + " .").status, 0);
    std::vector<std::string> argv = {"tools/qxecc", "--orsa-root=root/", "--hostcc=clang", "--mcpu=zv-qxe-sg3", "-c", "vecadd.c"};
    for (const std::string &define : manyWords("-DQXE_UNUSED_DEFINITION_")) argv.push_back("--hostcc-options=" + define);
    pid_t driver = qxecctest::startProcess(work.dir(), argv, work.file("err"));
    int status = qxetest::waitForChild(driver);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << qxetest::readFile(work.file("err"));
    EXPECT_EQ(qxetest::readFile(work.file("err")), "");
    EXPECT_EQ(work.run("nm vecadd.qxe.o | grep -c _qxecc_file_vecadd_register_all").out, "1\n");
}

TEST(QxeccLongCommands, OneArgumentOverTheLimitStopsWithAMessage) {
    qxecctest::DriverFixture fixture;
    // The preprocessing takes the include directories as separate words;
    // the interface generator gets them inside its one -devicecc-options word.
    fixture.setDeviceCompiler("[ \"$1\" = -print-resource-dir ] && echo /res/dir\n"
                              "for a; do [ \"$a\" = -E ] && printf '%s\\n' \"$@\" > preprocessed-with; done; exit 0");
    std::vector<std::string> words = {"--orsa-root=root", "--mcpu=zv-qxe-sg3", "--hostcc=gcc", "-c", "a.c"};
    std::vector<std::string> includes = manyWords("-Iinclude/directory/number/");
    words.insert(words.end(), includes.begin(), includes.end());
    pid_t driver = fixture.start(words, fixture.file("err"));
    int status = qxetest::waitForChild(driver);

    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 126) << status;
    std::string err = qxetest::readFile(fixture.file("err"));
    const std::string head = "qxecc error   : 'bin/weaver' cannot be run: one of its arguments is ";
    const std::string tail = " bytes long; the system allows at most 131071 bytes\n";
    ASSERT_EQ(err.compare(0, head.size(), head), 0) << err;
    ASSERT_GT(err.size(), head.size() + tail.size());
    EXPECT_EQ(err.compare(err.size() - tail.size(), tail.size(), tail), 0) << err;
    EXPECT_GT(std::stoul(err.substr(head.size())), 131071u) << err;
    EXPECT_EQ(fixture.tempDirs().left(), std::vector<std::string>());

    // Every word of the long preprocessing command arrived as it was.
    std::string received = qxetest::readFile(fixture.file("preprocessed-with"));
    size_t at = received.find(includes.front() + "\n");
    ASSERT_NE(at, std::string::npos);
    std::string expected;
    for (const std::string &include : includes) expected += include + "\n";
    EXPECT_EQ(received.compare(at, expected.size(), expected), 0);
}

} // namespace

// A product whose name is a symbolic link, or a chain of them: the tool that
// writes the product writes through the links into the file at the end of
// the chain. When that tool fails, or the driver is interrupted while it
// writes, no name of the product leads to its partial content afterwards:
// the file the links lead to goes, as a regular file at the product's name
// would, and the links stay as the user made them.
#include "driverFixture.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using qxecctest::DriverFixture;

// The host compiler, the device compiler and elfpack: each writes its -o,
// but PRODUCT, where it writes "PARTIAL" and then fails (ENDING=fail) or
// waits for the file "go".
const char *const writingTool = R"([ "$1" = -print-resource-dir ] && echo /res/dir && exit 0
out= prev=
for a; do [ "$prev" = -o ] && out=$a; prev=$a; done
[ -n "$out" ] || exit 0
if [ "$out" = "$PRODUCT" ]; then
  echo PARTIAL > "$out"
  [ "$ENDING" = fail ] && exit 1
  touch waiting
  while [ ! -e go ]; do sleep 0.1; done
fi
echo complete > "$out")";

struct Mode {
    const char *words;     // before the source
    const char *product;   // the -o, which the links replace
};

// The modes whose last tool writes the product in place; an archive or a
// shared library replaces what was there (and its links) instead.
const Mode modes[] = {
    {"-c", "v.o"},             // the host compiler writes it
    {"--raw", "v.elf"},        // the device compiler links it
    {"--raw -c", "v.o"},       // the device compiler compiles it
    {"--src-output", "v.c"},   // elfpack writes it
};

struct Links {
    const char *name;
    const char *make;     // shell, run in the fixture's directory; P is the product
    const char *target;   // the file at the end of the chain
};

const Links linkKinds[] = {
    {"a link to an earlier product", "mkdir -p sub && echo OLD > sub/real && ln -s sub/real \"$P\"", "sub/real"},
    {"a chain of links", "mkdir -p sub && echo OLD > sub/real && ln -s real sub/l2 && ln -s sub/l2 \"$P\"", "sub/real"},
    {"a link that leads to no file yet", "mkdir -p sub && ln -s sub/real \"$P\"", "sub/real"},
};

bool exists(const std::string &path) { return access(path.c_str(), F_OK) == 0; }

bool isLink(const std::string &path) {
    struct stat info;
    return lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

// Makes the fixture's tools writing ones and the links of the case.
void prepare(DriverFixture &fixture, const Mode &mode, const Links &links) {
    for (const char *tool : {"bin/gcc", "bin/elfpack"}) DriverFixture::writeScript(fixture.file(tool), writingTool);
    fixture.setDeviceCompiler(writingTool);
    std::string make = "cd " + qxecctest::shellWord(fixture.dir()) + " && P=" + mode.product + " && " + links.make;
    ASSERT_EQ(qxetest::runCommand(make).status, 0);
}

std::vector<std::string> words(const Mode &mode) {
    std::vector<std::string> result = {"--orsa-root=root", "--mcpu=zv-qxe-sg3", "--hostcc=gcc"};
    std::string all = std::string(mode.words) + " -o " + mode.product + " a.c";
    for (size_t at = 0, end; at < all.size(); at = end + 1) {
        end = all.find(' ', at);
        if (end == std::string::npos) end = all.size();
        result.push_back(all.substr(at, end - at));
    }
    return result;
}

// After the run: the links are there, the file they lead to is not.
void expectNoPartialProduct(const DriverFixture &fixture, const Mode &mode, const Links &links) {
    EXPECT_TRUE(isLink(fixture.file(mode.product)));
    EXPECT_FALSE(exists(fixture.file(links.target)));
    EXPECT_EQ(fixture.tempDirs().left(), std::vector<std::string>());
}

TEST(QxeccProductLinks, FailedToolLeavesNoPartialProductBehindLinks) {
    for (const Mode &mode : modes) {
        for (const Links &links : linkKinds) {
            SCOPED_TRACE(testing::Message() << mode.words << ", " << links.name);
            DriverFixture fixture;
            prepare(fixture, mode, links);
            std::string command;
            for (const std::string &word : words(mode)) command += word + " ";
            qxetest::ChildResult result =
                qxetest::runCommand(std::string("export PRODUCT=") + mode.product + " ENDING=fail && " + fixture.command(command));
            EXPECT_EQ(result.status, 1) << result.err;
            expectNoPartialProduct(fixture, mode, links);
        }
    }
}

// The user re-points the product's link while the host compiler writes
// through it, and the compiler fails: the link is the user's and stays, new
// target and all; the file that the compiler wrote at the end of the links
// found when its step began goes, and the link's new target stays.
TEST(QxeccProductLinks, FailedToolLeavesALinkRePointedMeanwhile) {
    DriverFixture fixture;
    DriverFixture::writeScript(fixture.file("bin/gcc"), R"(out= prev=
for a; do [ "$prev" = -o ] && out=$a; prev=$a; done
[ "$out" = pl/out.o ] || exit 0
echo PARTIAL > "$out"
ln -sfn ../b/out.o pl/out.o
exit 1)");
    ASSERT_EQ(qxetest::runCommand("cd " + qxecctest::shellWord(fixture.dir()) +
                                  " && mkdir a b pl && echo B > b/out.o && ln -s ../a/out.o pl/out.o")
                  .status,
              0);
    qxetest::ChildResult result = fixture.run("--orsa-root=root --mcpu=zv-qxe-sg3 --hostcc=gcc -c -o pl/out.o a.c");
    EXPECT_EQ(result.status, 1) << result.err;
    char text[64] = {};
    ASSERT_GT(readlink(fixture.file("pl/out.o").c_str(), text, sizeof text - 1), 0);
    EXPECT_STREQ(text, "../b/out.o");
    EXPECT_FALSE(exists(fixture.file("a/out.o")));
    EXPECT_EQ(qxetest::readFile(fixture.file("b/out.o")), "B\n");
}

TEST(QxeccProductLinks, InterruptedToolLeavesNoPartialProductBehindLinks) {
    for (const Mode &mode : modes) {
        for (const Links &links : linkKinds) {
            for (int signal : {SIGTERM, SIGINT}) {
                SCOPED_TRACE(testing::Message() << mode.words << ", " << links.name << ", " << strsignal(signal));
                DriverFixture fixture;
                prepare(fixture, mode, links);
                pid_t driver = fixture.start(words(mode), fixture.file("err"), [&] { setenv("PRODUCT", mode.product, 1); });
                ASSERT_TRUE(qxecctest::eventually([&] { return exists(fixture.file("waiting")); }))
                    << qxetest::readFile(fixture.file("err"));
                ASSERT_EQ(kill(driver, signal), 0);
                int status = qxetest::waitForChild(driver);
                EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
                expectNoPartialProduct(fixture, mode, links);
            }
        }
    }
}

} // namespace

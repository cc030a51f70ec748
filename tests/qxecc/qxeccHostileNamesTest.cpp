// Unusual and hostile names in every place a name enters the driver: the
// source (its directory and its file name), a user object, an archive and
// its member, -o, -I, the keep directory, the process-attributes file, the
// installation root and the driver's own directory. Every run is a real run
// with the stand-in installation; a name that reached the shell as shell
// syntax would touch the canary file named by $QXE_CANARY. Each run either
// builds an application that the sample host program links and runs, or
// stops before any command with a message that names the word.
//
// The build runs form a Latin square: run r gives place p the name kind
// (p + r) mod 8, so that every place meets every kind and every run holds ten
// unusual names at once. The three pairs that cannot be built stop at once
// and are run apart, with the source file names that make no C identifier.
#include "driverFixture.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

using qxecctest::shellWord;

enum Place { SourceDir, Object, Archive, Member, Output, Include, KeepDir, ProcAttr, Root, ToolDir, PlaceCount };
const char *const placeTags[PlaceCount] = {"s", "o", "a", "m", "p", "i", "k", "b", "r", "t"};

enum Kind { Blank, Quotes, Substitution, Backtick, Semicolon, Newline, Dash, NotUtf8, KindCount };
const char *const kindLabels[KindCount] = {"blank", "both quotes", "$(...)", "backtick", ";", "newline",
                                           "leading -", "not UTF-8"};

// A name of the kind for the place; the tag keeps the names of one run apart.
std::string nameOf(Kind kind, const std::string &tag) {
    switch (kind) {
    case Blank: return tag + " x";
    case Quotes: return tag + "'q\"x";
    case Substitution: return tag + "$(touch $QXE_CANARY)";
    case Backtick: return tag + "`touch $QXE_CANARY`";
    case Semicolon: return tag + ";touch $QXE_CANARY;";
    case Newline: return tag + "\ntouch $QXE_CANARY\n";
    case Dash: return "-" + tag;
    default: return tag + "\xff\xfe";
    }
}

// How a user gives a relative name that starts with "-" as an input word.
std::string inputWord(const std::string &name) { return name[0] == '-' ? "./" + name : name; }

// The pairs that stop before any command: the option library takes '"' in a
// list value (-I) for quoting; elfpack's list option -L, which gets the
// installation root, cannot take it either; and "ar" lists a member name
// with a line feed as two names.
bool refused(Place place, Kind kind) {
    return (kind == Quotes && (place == Include || place == Root)) || (kind == Newline && place == Member);
}

class HostileNames : public ::testing::Test {
protected:
    void SetUp() override {
        canary_ = work_.file("PWNED");
        std::string examples = shellWord(std::string(QXE_SOURCE_DIR) + "/examples/");
        qxetest::writeFile(work_.file("scale.c"), "int scale(int x) { return 3 * x; }\n");
        ASSERT_EQ(work_.run("cp " + examples + "host.c " + examples + "reduce.c . && tools/qxecc --orsa-root=root/ "
                            "--hostcc=gcc --mcpu=zv-qxe-sg3 -c reduce.c scale.c")
                      .status,
                  0);
    }
    void TearDown() override {
        EXPECT_NE(access(canary_.c_str(), F_OK), 0) << "a name ran as shell code";
        EXPECT_EQ(work_.tempDirs().left(), std::vector<std::string>());
    }

    // Runs argv (argv[0] the driver, relative to the working directory) with
    // the canary's name in the environment; the status and standard error.
    qxetest::ChildResult driver(const std::vector<std::string> &argv) {
        std::string err = work_.file("driver.err");
        pid_t pid = qxecctest::startProcess(work_.dir(), argv, err, [&] {
            setenv("QXE_CANARY", canary_.c_str(), 1);
            work_.tempDirs().exportHere();
        });
        int status = qxetest::waitForChild(pid);
        qxetest::ChildResult result;
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        result.err = qxetest::readFile(err);
        return result;
    }

    std::string path(const std::string &name) const { return work_.file(name); }

    qxecctest::StandInDir work_;
    std::string canary_;
};

TEST_F(HostileNames, EveryPlaceAndKindBuildsOrStopsAtOnce) {
    const std::string bin = std::string(QXE_BINARY_DIR);
    const std::string blob = qxetest::readFile(bin + "/orsa-root/opt/halvoren/tavlin/lib/qxe-default-process-attributes.bin");
    for (int run = 0; run < KindCount; ++run) {
        std::string names[PlaceCount];
        std::string label = "run " + std::to_string(run) + ":";
        for (int place = 0; place < PlaceCount; ++place) {
            Kind kind = static_cast<Kind>((place + run) % KindCount);
            std::string tag = placeTags[place] + std::to_string(run);
            names[place] = refused(static_cast<Place>(place), kind) ? tag : nameOf(kind, tag);
            label += std::string(" ") + placeTags[place] + "=" + (names[place] == tag ? "plain" : kindLabels[kind]);
        }
        // The source includes a header that only the -I directory holds; its
        // file name starts with "-" when its directory does.
        std::string sourceFile = names[SourceDir][0] == '-' ? "-unit.c" : "unit.c";
        std::string source = inputWord(names[SourceDir] + "/" + sourceFile);
        ASSERT_EQ(mkdir(path(names[SourceDir]).c_str(), 0755), 0) << label;
        qxetest::writeFile(path(names[SourceDir] + "/" + sourceFile),
                           "#include <qxe_names_inc.h>\nint unit_value(void) { return NAMES_INC_VALUE; }\n");
        ASSERT_EQ(mkdir(path(names[Include]).c_str(), 0755), 0) << label;
        qxetest::writeFile(path(names[Include] + "/qxe_names_inc.h"), "#define NAMES_INC_VALUE 7\n");
        qxetest::writeFile(path(names[Object] + ".o"), qxetest::readFile(path("reduce.qxe.o")));
        std::string memberDir = "members" + std::to_string(run);
        ASSERT_EQ(mkdir(path(memberDir).c_str(), 0755), 0) << label;
        qxetest::writeFile(path(memberDir + "/" + names[Member] + ".o"), qxetest::readFile(path("scale.qxe.o")));
        ASSERT_EQ(work_.run("cd " + memberDir + " && ar cr " + shellWord(path(names[Archive] + ".a")) + " " +
                            shellWord("./" + names[Member] + ".o"))
                      .status,
                  0)
            << label;
        qxetest::writeFile(path(names[ProcAttr] + ".bin"), blob);
        ASSERT_EQ(symlink((bin + "/orsa-root").c_str(), path(names[Root]).c_str()), 0) << label;
        ASSERT_EQ(symlink((bin + "/toolbin").c_str(), path(names[ToolDir]).c_str()), 0) << label;

        std::string product = inputWord(names[Output] + ".a");
        qxetest::ChildResult result = driver({
            names[ToolDir] + "/qxecc", "--orsa-root=" + names[Root], "--hostcc=gcc", "--mcpu=zv-qxe-sg3",
            "--app-name=sample_app", "--devicecc-options=-Werror=missing-include-dirs",
            "--hostcc-options=-Werror=missing-include-dirs", "-I" + names[Include], "--keep-dir=" + names[KeepDir],
            "--qxe-proc-attr=" + names[ProcAttr] + ".bin", "-o", names[Output] + ".a", source,
            inputWord(names[Object] + ".o"), inputWord(names[Archive] + ".a"),
        });
        ASSERT_EQ(result.status, 0) << label << "\n" << result.err;
        EXPECT_EQ(result.err, "") << label;
        EXPECT_EQ(access(path(names[KeepDir] + "/" + sourceFile.substr(0, sourceFile.size() - 2) + ".sg3.i").c_str(), F_OK), 0)
            << label << ": the intermediates are in the keep directory";

        qxetest::ChildResult linked = work_.run("gcc host.c " + shellWord(product) +
                                                " -Iroot/opt/halvoren/tavlin/include -Lroot/opt/halvoren/tavlin/lib/host"
                                                " -ltavlin_host -o sample");
        ASSERT_EQ(linked.status, 0) << label << "\n" << linked.err;
        qxetest::ChildResult ran = work_.run("TAVLIN_PROC_ATTR_FILE=" + shellWord(names[ProcAttr] + ".bin") + " ./sample");
        EXPECT_EQ(ran.status, 0) << label << "\n" << ran.err;
        EXPECT_NE(ran.out.find("tavlin: 1 application(s)\n"), std::string::npos) << label << "\n" << ran.out;
        EXPECT_NE(ran.out.find("  units: " + source + " reduce.c scale.c lib:tavlin_dev\n"), std::string::npos)
            << label << "\n" << ran.out;
    }
}

// What cannot be built stops before any command: every error is reported,
// nothing is echoed although --verbose is given, and no directory is made.
TEST_F(HostileNames, WhatCannotBeBuiltStopsBeforeAnyCommand) {
    std::vector<std::string> sources;
    std::string expected;
    for (Kind kind : {Blank, Quotes, Substitution, Backtick, Semicolon, Newline, NotUtf8}) {
        std::string stem = nameOf(kind, "v");
        qxetest::writeFile(path(stem + ".c"), "int v;\n");
        sources.push_back(stem + ".c");
        // The message module goes on after each line feed of a message
        // with a line of its own.
        expected += qxetest::replaceAll("qxecc error   : Input file '" + stem + ".c': the name '" + stem +
                                            "' is not a C identifier",
                                        "\n", "\nqxecc         . ") +
                    "\n";
    }
    const std::string member = nameOf(Newline, "m") + ".o";
    qxetest::writeFile(path(member), qxetest::readFile(path("scale.qxe.o")));
    ASSERT_EQ(work_.run("ar cr members.a " + shellWord(member)).status, 0);
    const std::string root = nameOf(Quotes, "r");
    ASSERT_EQ(symlink((std::string(QXE_BINARY_DIR) + "/orsa-root").c_str(), path(root).c_str()), 0);

    std::vector<std::string> argv = {"tools/qxecc", "--verbose", "--orsa-root=" + root, "--hostcc=gcc",
                                     "--mcpu=zv-qxe-sg3", "--keep-dir=kept", "-o", "app.a", "members.a"};
    argv.insert(argv.end(), sources.begin(), sources.end());
    qxetest::ChildResult result = driver(argv);
    EXPECT_EQ(result.status, 255);
    EXPECT_EQ(result.err, "qxecc error   : Archive 'members.a' has a member whose name holds a line feed\n" + expected +
                              "qxecc error   : Option '--orsa-root': elfpack's -L cannot take the path '" + root +
                              "/opt/halvoren/tavlin/lib/sg3'\n");
    EXPECT_NE(access(path("kept").c_str(), F_OK), 0);

    qxetest::ChildResult include = driver({"tools/qxecc", "--orsa-root=root/", "--hostcc=gcc", "--mcpu=zv-qxe-sg3",
                                           "-I" + nameOf(Quotes, "i"), "-c", "scale.c"});
    EXPECT_EQ(include.status, 1);
    EXPECT_EQ(include.err, "qxecc fatal   : Stray '\"' character\n");
}

} // namespace

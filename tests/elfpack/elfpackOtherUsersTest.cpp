// Outputs whose way leads through what another user may change: elfpack run
// as root writes where a plain open would lead it, in one place found once,
// and never through another user's link in a sticky directory open to
// everyone (/tmp), whatever the kernel's protection of such links.
#include "elfpackTestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <set>
#include <sstream>

using namespace elfpacktest;
using namespace qxetest;

namespace {

struct Owned {
    uid_t owner;
    mode_t mode;
};

Owned ownedAs(const std::string &path) {
    struct stat info;
    if (lstat(path.c_str(), &info) != 0) return {static_cast<uid_t>(-1), 0};
    return {info.st_uid, info.st_mode & 07777};
}

std::string linkText(const std::string &path) {
    char text[4096];
    ssize_t length = readlink(path.c_str(), text, sizeof text);
    return length < 0 ? "(no link)" : std::string(text, static_cast<size_t>(length));
}

// In nobody's directory, out.c leads through nobody's link d, which nobody
// re-points between a directory of theirs and one of root's while root
// runs elfpack there again and again: each run replaces the file in the
// one directory it found, keeping that file's owner and mode. Nothing of
// root's changes (its file holds elfpack's product already) and no
// temporary file is left anywhere.
TEST(ElfpackOtherUsers, ADirectoryLinkRePointedDuringTheRunsMovesNothingBetweenDirectories) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root, to run elfpack in another user's directory";
    TempDir top;
    ASSERT_TRUE(succeeds(runCommand("cd '" + top.path() + "' && chmod 755 . && mkdir -p theirs/real rootonly && "
                                    "chmod 700 rootonly && chown -R nobody theirs")));
    writeFile(top.file("c.fb"), fatBinary({{2, deviceImage(1)}}));
    const std::string stub = "-emit-as-stub -array-prefix x -embed-as-obj c.fb -o ";
    ASSERT_TRUE(succeeds(runElfpack(top.path(), stub + "plain.c")));
    const std::string product = readFile(top.file("plain.c"));
    const std::string roots = top.file("rootonly/passwd");
    const std::string theirs = top.file("theirs/real/passwd");
    writeFile(roots, product);
    ASSERT_EQ(chmod(roots.c_str(), 0644), 0);
    writeFile(theirs, "theirs\n");
    ASSERT_EQ(chown(theirs.c_str(), nobodyUser, nogroupGroup), 0);
    ASSERT_EQ(chmod(theirs.c_str(), 0666), 0);
    const std::string link = top.file("theirs/d");
    for (const auto &made : {std::make_pair(std::string("d/passwd"), top.file("theirs/out.c")),
                             std::make_pair(std::string("real"), link)}) {
        ASSERT_EQ(symlink(made.first.c_str(), made.second.c_str()), 0);
        ASSERT_EQ(lchown(made.second.c_str(), nobodyUser, nogroupGroup), 0);
    }

    const std::string next = link + ".next";
    const std::string targets[] = {"real", top.file("rootonly")};
    ProcessGuard flipper(startAsNobody([&] {
        for (unsigned turn = 0;; ++turn) {
            if (symlink(targets[turn % 2].c_str(), next.c_str()) != 0 || rename(next.c_str(), link.c_str()) != 0) return;
        }
    }));
    ChildResult runs = runCommand("cd '" + top.path() + "' && failed=0 && for i in $(seq 400); do " ELFPACK_PATH " " +
                                  stub + "theirs/out.c || failed=$((failed + 1)); done; echo $failed");
    flipper.end();

    EXPECT_EQ(runs.out, "0\n") << runs.err.substr(0, 400);
    EXPECT_EQ(readFile(roots), product);
    Owned root = ownedAs(roots);
    EXPECT_EQ(root.owner, 0u);
    EXPECT_EQ(root.mode, 0644u);
    Owned nobody = ownedAs(theirs);
    EXPECT_EQ(nobody.owner, nobodyUser);
    EXPECT_EQ(nobody.mode, 0666u);
    EXPECT_EQ(tree(top.file("rootonly")), ".\n./passwd\n");
    EXPECT_EQ(tree(top.file("theirs/real")), ".\n./passwd\n");
    EXPECT_EQ(linkText(top.file("theirs/out.c")), "d/passwd");
}

// Another user's link in a sticky directory open to everyone, at the end of
// an output's way or along it, is refused before anything is written, with
// a valid input and with one that would fail later, for a name relative to
// the sticky directory too. In a sticky directory that only its owner may
// write, such a link is followed as the kernel follows it.
TEST(ElfpackOtherUsers, AnotherUsersLinkInAStickyDirectoryIsRefused) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root, to make a link of another user";
    TempDir top;
    ASSERT_TRUE(succeeds(runCommand("cd '" + top.path() + "' && mkdir shared closed theirs && chmod 1777 shared && "
                                    "chmod 1755 closed && chown nobody theirs")));
    writeFile(top.file("prog.c"), "int main() { return 0; }\n");
    writeFile(top.file("inc.h"), "never included\n");
    writeFile(top.file("bad.fatbin"), "not a container");
    writeFile(top.file("x.o"), elfWith({{".qxe_obj", SHT_PROGBITS, "device object"}}));
    const std::string roots = top.file("root's");
    writeFile(roots, "root's own\n");
    ASSERT_EQ(chmod(roots.c_str(), 0600), 0);
    struct Link {
        const char *at;
        std::string text;
    } links[] = {{"shared/out", roots}, {"shared/outdir", top.file("theirs")}, {"closed/out", roots}};
    for (const Link &made : links) {
        ASSERT_EQ(symlink(made.text.c_str(), top.file(made.at).c_str()), 0);
        ASSERT_EQ(lchown(top.file(made.at).c_str(), nobodyUser, nogroupGroup), 0);
    }
    const std::string expand = "-expand-inc NOTHERE -inc-file '" + top.file("inc.h") + "' '" + top.file("prog.c") + "'";
    struct Case {
        const char *what;
        const char *cwd;
        std::string words;
        std::string output;
    } cases[] = {
        {"valid input", ".", expand + " -o shared/out", "shared/out"},
        {"input that is no container", ".", "-emit-as-stub -array-prefix p bad.fatbin -o shared/out", "shared/out"},
        {"name relative to the sticky directory", "shared", expand + " -o out", "out"},
        {"output directory", ".", "-extract-dev-obj -out-dir shared/outdir x.o", "shared/outdir/x.qxe.join.o"},
    };
    struct stat before;
    ASSERT_EQ(stat(roots.c_str(), &before), 0);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ChildResult result = runElfpack(top.file(c.cwd), c.words);
        EXPECT_EQ(result.err, fatal("Output file '" + c.output +
                                    "' is reached through another user's link in a sticky directory"));
        EXPECT_EQ(result.status, 1);
        struct stat after;
        ASSERT_EQ(stat(roots.c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(readFile(roots), "root's own\n");
        EXPECT_EQ(tree(top.file("theirs")), ".\n");
        EXPECT_EQ(linkText(top.file("shared/out")), roots);
    }

    ASSERT_TRUE(succeeds(runElfpack(top.path(), expand + " -o closed/out")));
    EXPECT_EQ(readFile(roots), readFile(top.file("prog.c")));
    EXPECT_EQ(ownedAs(roots).mode, 0600u);
    EXPECT_EQ(linkText(top.file("closed/out")), roots);
}

// In a sticky directory open to everyone, nobody keeps exchanging their
// file out.c with their link alt to a file of root's, and keeps making and
// removing such a link at the free name new.c, while root runs elfpack on
// an input that is no container, each of its lookups slowed so that nobody
// acts between any two of its steps. A link that takes the name's place
// after the walk judged it is judged in turn, never written through: root's
// file stays as it was, no run leaves a temporary file, and every run ends
// refused for the link or failing on its input.
TEST(ElfpackOtherUsers, ALinkMadeAtTheOutputsNameAfterItWasJudgedIsNotWrittenThrough) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root, to run elfpack beside another user";
    TempDir top;
    ASSERT_TRUE(succeeds(runCommand("cd '" + top.path() + "' && chmod 755 . && mkdir shared rootonly && "
                                    "chmod 1777 shared && chmod 700 rootonly")));
    writeFile(top.file("bad.fatbin"), "not a container");
    const std::string roots = top.file("rootonly/target");
    writeFile(roots, "root's own\n");
    ASSERT_EQ(chmod(roots.c_str(), 0600), 0);
    struct stat before;
    ASSERT_EQ(stat(roots.c_str(), &before), 0);
    const std::string shared = top.file("shared");
    writeFile(shared + "/out.c", "theirs\n");
    ASSERT_EQ(chown((shared + "/out.c").c_str(), nobodyUser, nogroupGroup), 0);
    ASSERT_EQ(symlink(roots.c_str(), (shared + "/alt").c_str()), 0);
    ASSERT_EQ(lchown((shared + "/alt").c_str(), nobodyUser, nogroupGroup), 0);

    ProcessGuard exchanger(startAsNobody([&] {
        while (renameat2(AT_FDCWD, (shared + "/out.c").c_str(), AT_FDCWD, (shared + "/alt").c_str(),
                         RENAME_EXCHANGE) == 0) {
        }
    }));
    ProcessGuard linker(startAsNobody([&] {
        const std::string free = shared + "/new.c";
        for (;;) {
            if (symlink(roots.c_str(), free.c_str()) == 0) unlink(free.c_str());
        }
    }));
    // One line a run: the output's name, the status and what it printed.
    ChildResult runs = runCommand("cd '" + top.path() + "' && for i in $(seq 150); do for out in out.c new.c; do " +
                                  "printed=$(" + slowLookups() + ELFPACK_PATH " -emit-as-stub -array-prefix x "
                                  "bad.fatbin -o shared/$out 2>&1); echo \"$out $? $printed\"; done; done");
    exchanger.end();
    linker.end();

    std::map<std::string, int> outcomes;
    std::istringstream lines(runs.out);
    for (std::string line; std::getline(lines, line);) ++outcomes[line];
    std::string counted;
    for (const auto &outcome : outcomes) counted += std::to_string(outcome.second) + " " + outcome.first + "\n";
    SCOPED_TRACE(counted);
    auto ending = [](const std::string &out, const std::string &message) {
        std::string printed = fatal(message);
        return out + " 1 " + printed.substr(0, printed.size() - 1);
    };
    std::set<std::string> expected;
    for (const std::string out : {"out.c", "new.c"}) {
        const std::string refused =
            ending(out, "Output file 'shared/" + out + "' is reached through another user's link in a sticky directory");
        expected.insert(refused);
        expected.insert(ending(out, "Not a valid FatBinary file : 'bad.fatbin'"));
        // The other user was at work.
        EXPECT_EQ(outcomes.count(refused), 1u) << out;
    }
    for (const auto &outcome : outcomes) EXPECT_EQ(expected.count(outcome.first), 1u) << outcome.first;
    struct stat after;
    ASSERT_EQ(stat(roots.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_uid, 0u);
    EXPECT_EQ(after.st_mode & 07777, 0600u);
    EXPECT_EQ(readFile(roots), "root's own\n");
    EXPECT_EQ(tree(top.file("rootonly")), ".\n./target\n");
    EXPECT_EQ(runCommand("cd '" + shared + "' && ls -A | grep -v -x -e out.c -e alt -e new.c").out, "");
}

} // namespace

// Where the processor writes, in every mode: never over one of its inputs,
// and a regular output file only whole, so that a failed run leaves what was
// at the output before (or nothing) and no temporary file.
#include "elfpackTestSupport.h"

#include <gtest/gtest.h>

#include <endian.h>
#include <linux/capability.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <stddef.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

using namespace elfpacktest;
using namespace qxetest;

namespace {

class ElfpackOutput : public ::testing::Test {
protected:
    void SetUp() override {
        writeFile(dir.file("host.c"), "a\n#include M\nb\n");
        writeFile(dir.file("inc"), "X");
        writeFile(dir.file("copy.c"), "old copy\n");
        writeFile(dir.file("app.fatbin"), fatBinary({{2, deviceImage(1)}}));
        writeFile(dir.file("attrs.bin"), "attribute-bytes!");
        writeFile(dir.file("v.o"), hostObject(5, {"_qxecc_file_v_register_all"}));
        writeFile(dir.file("r.o"), hostObject(5, {"_qxecc_file_r_register_all"}));
        writeFile(dir.file("x.o"), elfWith({{".qxe_obj", SHT_PROGBITS, "device object"}}));
        ASSERT_TRUE(succeeds(runCommand("cd '" + dir.path() + "' && mkdir d t out")));
        writeFile(dir.file("d/libx.a"), arArchive({{"x.lib.device.o", libraryMember("x", 9)}}));
    }

    // Every file under the directory with its checksum and size.
    std::string snapshot() {
        return runCommand("cd '" + dir.path() + "' && find . -type f -exec cksum {} + | LC_ALL=C sort -k3").out;
    }

    TempDir dir;
};

std::string sameFile(const std::string &output, const std::string &input) {
    return fatal("Output file '" + output + "' is the same file as input '" + input + "'");
}

TEST_F(ElfpackOutput, AnOutputThatIsAnInputIsRefusedBeforeItIsOpened) {
    ASSERT_TRUE(succeeds(runCommand("cd '" + dir.path() + "' && ln host.c link.c && ln -s host.c symlink.c && "
                                    "ln x.o t/x.qxe.join.o && ln v.o out/l.lib.device.c")));
    struct Case {
        std::string words;
        std::string err;
    };
    const std::string expand = "-expand-inc M -inc-file inc host.c ";
    const std::string stub = "-emit-as-stub -array-prefix p app.fatbin ";
    const std::string meta = "-gen-meta-stub -qxe-app-name app ";
    const Case cases[] = {
        {expand + "-o host.c", sameFile("host.c", "host.c")},
        {expand + "-o ./host.c", sameFile("./host.c", "host.c")},
        {expand + "-o link.c", sameFile("link.c", "host.c")},
        {expand + "-o symlink.c", sameFile("symlink.c", "host.c")},
        {expand + "-o inc", sameFile("inc", "inc")},
        {"-expand-inc M -inc-file - host.c -o copy.c < copy.c", sameFile("copy.c", "-")},
        {stub + "-o app.fatbin", sameFile("app.fatbin", "app.fatbin")},
        {stub + "-pa attrs.bin -o attrs.bin", sameFile("attrs.bin", "attrs.bin")},
        {meta + "v.o r.o -o r.o", sameFile("r.o", "r.o")},
        {meta + "-Ld -lx v.o -o d/libx.a", sameFile("d/libx.a", "d/libx.a")},
        {"-extract-dev-obj -out-dir t x.o", sameFile("t/x.qxe.join.o", "x.o")},
        {"-gen-lib-stubs -lib-name l -out-dir out v.o", sameFile("out/l.lib.device.c", "v.o")},
        // A descriptor's name on /proc stands for the file it is open on.
        {expand + "-o /proc/self/fd/3 3>>host.c", sameFile("/proc/self/fd/3", "host.c")},
    };
    std::string before = snapshot();
    for (const Case &c : cases) {
        ChildResult result = runElfpack(dir.path(), c.words);
        EXPECT_EQ(result.err, c.err) << c.words;
        EXPECT_EQ(result.status, 1) << c.words;
        EXPECT_EQ(snapshot(), before) << c.words;
    }
}

TEST_F(ElfpackOutput, AFailedRunLeavesTheEarlierOutputAndNoTemporaryFile) {
    writeFile(dir.file("noversion.fatbin"), fatBinary({{2, std::string(64, 'z')}}));
    writeFile(dir.file("nosyms.o"), hostObject(5, {}));
    writeFile(dir.file("big.inc"), std::string(100000, 'i'));
    writeFile(dir.file("big.o"), elfWith({{".qxe_obj", SHT_PROGBITS, std::string(100000, 'o')}}));
    // A file-size limit stands in for a full disk; the signal it would send
    // is ignored, so the write fails with EFBIG.
    auto limit = [](int blocks) { return "trap '' XFSZ; ulimit -f " + std::to_string(blocks) + "; "; };
    const std::string tooLarge = "': File too large";
    // The longest name a file can have: its temporary name is cut to fit.
    const std::string longest = "out/" + std::string(253, 'n') + ".c";
    // A device stub that cannot be written, through a link: written in place.
    // The link leads to a full device of the test's own, or where the test
    // cannot make one (it needs root), to a descriptor on the full device.
    bool ownDevice = succeeds(runCommand("mknod " + dir.file("out/full") + " c 1 7"));
    ASSERT_TRUE(succeeds(runCommand(std::string("ln -s ") + (ownDevice ? "full " : "/proc/self/fd/3 ") +
                                    dir.file("out/l.lib.device.c"))));
    struct Case {
        const char *what;
        std::string words;
        std::string setup;
        std::vector<std::string> outputs;
        std::string err;
    };
    const Case cases[] = {
        {"stub without version", "-emit-as-stub -array-prefix p noversion.fatbin -o out.c", "", {"out.c"},
         fatal("Cannot read version info from 'noversion.fatbin'")},
        {"stub on a full disk", "-emit-as-stub -array-prefix p app.fatbin -o out.c", limit(100), {"out.c"},
         fatal("Could not write output file 'out.c" + tooLarge)},
        {"stub of the longest name on a full disk", "-emit-as-stub -array-prefix p app.fatbin -o " + longest, limit(100),
         {longest}, fatal("Could not write output file '" + longest + tooLarge)},
        {"meta stub without registration", "-gen-meta-stub -qxe-app-name app v.o nosyms.o -o out.c", "",
         {"out.c"}, fatal("_register_all function not found in 'nosyms.o'")},
        {"expansion on a full disk", "-expand-inc M -inc-file big.inc host.c -o out.c", limit(10), {"out.c"},
         fatal("Could not write output file 'out.c" + tooLarge)},
        {"extraction on a full disk", "-extract-dev-obj -out-dir t big.o", limit(10), {"t/big.qxe.join.o"},
         fatal("Could not write output file 't/big.qxe.join.o" + tooLarge)},
        // The host stub is written whole, the device stub is not: the host
        // stub does not replace what was there either.
        {"library stubs on a full device", "-gen-lib-stubs -lib-name l -out-dir out v.o", "exec 3>/dev/full; ",
         {"out/l.lib.host.c"},
         fatal("Could not write output file 'out/l.lib.device.c': No space left on device")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        for (bool earlier : {false, true}) {
            for (const std::string &output : c.outputs) {
                if (earlier) writeFile(dir.file(output), "earlier " + output);
                else runCommand("rm -f '" + dir.file(output) + "'");
            }
            std::string files = tree(dir.path());
            ChildResult result = runElfpack(dir.path(), c.words, c.setup);
            EXPECT_EQ(result.err, c.err);
            EXPECT_EQ(result.status, 1);
            EXPECT_EQ(tree(dir.path()), files);
            for (const std::string &output : c.outputs) {
                if (earlier) EXPECT_EQ(readFile(dir.file(output)), "earlier " + output);
                else EXPECT_FALSE(exists(dir.file(output))) << output;
            }
        }
    }
}

std::string linkText(const std::string &path) {
    char text[4096];
    ssize_t length = readlink(path.c_str(), text, sizeof text);
    return length < 0 ? "(no link)" : std::string(text, static_cast<size_t>(length));
}

TEST(ElfpackOutputLinks, AnOutputBehindLinksIsReplacedWholeAtItsTargetAndStaysALink) {
    struct Mode {
        const char *what;
        std::string failing;    // words of a run that fails after opening its output
        std::string failure;
        std::string succeeding;
        std::string output;
    };
    const Mode modes[] = {
        {"stub", "-emit-as-stub -array-prefix p bad.fatbin -o out.c", fatal("Not a valid FatBinary file : 'bad.fatbin'"),
         "-emit-as-stub -array-prefix p app.fatbin -o out.c", "out.c"},
        {"extraction", "-extract-dev-obj -out-dir . x.o", fatal("Not a QXE object file : 'x.o'"),
         "-extract-dev-obj -out-dir . good/x.o", "./x.qxe.join.o"},
    };
    struct Link {
        std::string at;         // "@" is the output
        std::string text;       // "@dir" the test directory
    };
    struct Kind {
        const char *what;
        std::vector<Link> links;
        std::string target;
        bool targetExists;
    };
    const Kind kinds[] = {
        {"link", {{"@", "real"}}, "real", true},
        {"chain of links", {{"@", "sub/hop"}, {"sub/hop", "../real"}}, "real", true},
        {"dangling link", {{"@", "new"}}, "new", false},
        {"dangling chain into another directory", {{"@", "sub/far"}, {"sub/far", "@dir/far/new"}}, "far/new", false},
    };
    auto prepare = [](const TempDir &dir) {
        writeFile(dir.file("bad.fatbin"), "not a container");
        writeFile(dir.file("app.fatbin"), fatBinary({{2, deviceImage(1)}}));
        writeFile(dir.file("x.o"), elfWith({}));
        ASSERT_TRUE(succeeds(runCommand("cd '" + dir.path() + "' && mkdir sub far good")));
        writeFile(dir.file("good/x.o"), elfWith({{".qxe_obj", SHT_PROGBITS, "device object"}}));
    };
    for (const Mode &mode : modes) {
        TempDir plain;
        prepare(plain);
        ASSERT_TRUE(succeeds(runElfpack(plain.path(), mode.succeeding)));
        const std::string product = readFile(plain.file(mode.output));
        for (const Kind &kind : kinds) {
            SCOPED_TRACE(std::string(mode.what) + ", " + kind.what);
            TempDir dir;
            prepare(dir);
            std::vector<std::pair<std::string, std::string>> links;
            for (const Link &link : kind.links) {
                std::string at = link.at == "@" ? mode.output : link.at;
                std::string text = replaceAll(link.text, "@dir", dir.path());
                ASSERT_EQ(symlink(text.c_str(), dir.file(at).c_str()), 0) << at;
                links.push_back({at, text});
            }
            if (kind.targetExists) writeFile(dir.file(kind.target), "earlier");
            std::string files = tree(dir.path());

            ChildResult failed = runElfpack(dir.path(), mode.failing);
            EXPECT_EQ(failed.err, mode.failure);
            EXPECT_EQ(failed.status, 1);
            EXPECT_EQ(tree(dir.path()), files);
            if (kind.targetExists) {
                EXPECT_EQ(readFile(dir.file(kind.target)), "earlier");
            }

            ASSERT_TRUE(succeeds(runElfpack(dir.path(), mode.succeeding)));
            EXPECT_EQ(readFile(dir.file(kind.target)), product);
            for (const auto &link : links) EXPECT_EQ(linkText(dir.file(link.first)), link.second) << link.first;
            if (!kind.targetExists) files += "./" + kind.target + "\n";
            EXPECT_EQ(runCommand("echo '" + files + "' | LC_ALL=C sort | sed /^$/d").out, tree(dir.path()));
        }
    }
}

// A copy of the elfpack at built in directory bin, which is opened to all:
// the unprivileged user may not reach the build tree (a checkout under
// /root).
std::string reachableCopy(const std::string &built, const TempDir &bin) {
    const std::string program = bin.file("elfpack");
    EXPECT_TRUE(succeeds(runCommand("chmod 755 '" + bin.path() + "' && cp '" + built + "' '" + program + "'")));
    return program;
}

// elfpack (program) as a user whom file permissions bind: the test's own, or
// nobody (in the supplementary groups given) when the test runs as root.
ChildResult runElfpackUnprivileged(const std::string &program, const std::string &dir,
                                   const std::vector<std::string> &args, const std::vector<gid_t> &groups = {}) {
    return runInChild([&] {
        if (geteuid() == 0 && !becomeNobody(groups)) _exit(126);
        execElfpack(dir, args, program);
    });
}

// The outputs that the elfpack at built writes, run as the unprivileged user.
void writesWhatAPlainOpenWrites(const std::string &built) {
    TempDir bin;
    const std::string program = reachableCopy(built, bin);
    TempDir dir;
    // Open to the unprivileged user, who may write the file in "locked" but
    // not make one beside it.
    ASSERT_TRUE(succeeds(runCommand("cd '" + dir.path() + "' && chmod 755 . && mkdir locked out && chmod 777 out")));
    writeFile(dir.file("app.fatbin"), fatBinary({{2, deviceImage(1)}}));
    const std::string stem(240, 's');
    writeFile(dir.file(stem + ".o"), elfWith({{".qxe_obj", SHT_PROGBITS, "device object"}}));
    // Longer than the stub: what is written in place must not keep a tail of it.
    writeFile(dir.file("locked/out.c"), std::string(100000, 'e'));
    ASSERT_TRUE(succeeds(runCommand("cd '" + dir.path() + "' && chmod 666 locked/out.c && chmod 555 locked")));
    ASSERT_TRUE(succeeds(runElfpack(dir.path(), "-emit-as-stub -embed-as-obj -array-prefix p app.fatbin -o plain.c")));
    const std::string stub = readFile(dir.file("plain.c"));
    const std::string stub248 = "out/" + std::string(246, 'n') + ".c";
    const std::string stub255 = "out/" + std::string(253, 'n') + ".c";
    struct Case {
        const char *what;
        std::vector<std::string> args;
        std::string output;
        std::string product;        // empty: the run fails
        std::string err;
    };
    const Case cases[] = {
        {"name of 248 characters", {"-emit-as-stub", "-embed-as-obj", "-array-prefix", "p", "app.fatbin", "-o", stub248}, stub248, stub,
         ""},
        {"name of 255 characters", {"-emit-as-stub", "-embed-as-obj", "-array-prefix", "p", "app.fatbin", "-o", stub255}, stub255, stub,
         ""},
        {"extraction from a stem of 240 characters", {"-extract-dev-obj", "-out-dir", "out", stem + ".o"},
         "out/" + stem + ".qxe.join.o", "device object", ""},
        {"file in a directory that takes no new file", {"-emit-as-stub", "-embed-as-obj", "-array-prefix", "p", "app.fatbin", "-o",
         "locked/out.c"}, "locked/out.c", stub, ""},
        {"new file there", {"-emit-as-stub", "-embed-as-obj", "-array-prefix", "p", "app.fatbin", "-o", "locked/new.c"}, "locked/new.c",
         "", fatal("Cannot open output file : 'locked/new.c'")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::string files = tree(dir.path());
        ChildResult result = runElfpackUnprivileged(program, dir.path(), c.args);
        EXPECT_EQ(result.err, c.err);
        EXPECT_EQ(result.status, c.product.empty() ? 1 : 0);
        if (c.product.empty()) {
            EXPECT_EQ(tree(dir.path()), files);
        } else {
            const std::string written = readFile(dir.file(c.output));
            EXPECT_TRUE(written == c.product) << written.size() << " bytes, not " << c.product.size();
            EXPECT_EQ(runCommand("cd '" + dir.path() + "' && find . -name '.*.*'").out, "");
        }
    }
}

TEST(ElfpackOutputPlaces, OutputsThatAPlainOpenWritesAreWritten) {
    // The program where it was built, and a copy of it below a directory
    // that only its owner may enter (as mkdtemp makes it), as in a build
    // under /root.
    TempDir hidden;
    const std::string hiddenBuild = hidden.file("build");
    ASSERT_TRUE(succeeds(runCommand("mkdir '" + hiddenBuild + "' && cp " ELFPACK_PATH " '" + hiddenBuild + "'")));
    for (const std::string &built : {std::string(ELFPACK_PATH), hiddenBuild + "/elfpack"}) {
        SCOPED_TRACE(built);
        writesWhatAPlainOpenWrites(built);
    }
}

TEST_F(ElfpackOutput, ReplacesAnEarlierFileKeepingItsModeAndWritesOtherKindsDirectly) {
    writeFile(dir.file("out.c"), "earlier");
    ASSERT_EQ(chmod(dir.file("out.c").c_str(), 0751), 0);
    ASSERT_TRUE(succeeds(runElfpack(dir.path(), "-expand-inc M -inc-file inc host.c -o out.c")));
    EXPECT_EQ(readFile(dir.file("out.c")), "a\nXb\n");
    struct stat info;
    ASSERT_EQ(stat(dir.file("out.c").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0751u);

    // A new file gets the mode that the umask leaves of 0666, as touch makes it.
    const struct {
        const char *umask;
        mode_t mode;
    } umasks[] = {{"027", 0640}, {"002", 0664}, {"077", 0600}};
    for (const auto &u : umasks) {
        const std::string name = std::string("new") + u.umask + ".c";
        ASSERT_TRUE(succeeds(runElfpack(dir.path(), "-expand-inc M -inc-file inc host.c -o " + name,
                                        std::string("umask ") + u.umask + "; ")));
        ASSERT_EQ(stat(dir.file(name).c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, u.mode) << "umask " << u.umask << ", mode " << std::oct << (info.st_mode & 07777);
    }

    // Standard output, through a link of the test's own (a regular file here,
    // and then a pipe), a descriptor named through a link of the test's own
    // to the directory of descriptors and a named pipe are written in place,
    // and so is a device of the test's own.
    ASSERT_EQ(symlink("/proc/self/fd/1", dir.file("stdout").c_str()), 0);
    ASSERT_EQ(symlink("/proc/self/fd", dir.file("fds").c_str()), 0);
    ASSERT_EQ(symlink("fds/3", dir.file("fd3").c_str()), 0);
    ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
    const std::string readFifo = "fifo & cat '" + dir.file("fifo") + "'; wait $!";
    for (const std::string &after : {std::string("stdout"), std::string("stdout | cat"), std::string("fd3 3>&1"),
                                     readFifo}) {
        ChildResult written = runElfpack(dir.path(), "-expand-inc M -inc-file inc host.c -o " + after);
        EXPECT_TRUE(succeeds(written)) << after;
        EXPECT_EQ(written.out, "a\nXb\n") << after;
    }
    ASSERT_EQ(stat(dir.file("fifo").c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
    if (geteuid() == 0) {
        ASSERT_TRUE(succeeds(runCommand("mknod '" + dir.file("null") + "' c 1 3")));
        EXPECT_TRUE(succeeds(runElfpack(dir.path(), "-expand-inc M -inc-file inc host.c -o null")));
        ASSERT_EQ(stat(dir.file("null").c_str(), &info), 0);
        EXPECT_TRUE(S_ISCHR(info.st_mode));
    }
}

// An output that names a directory (one is there, or its name ends in "/",
// also where it is the text of a link) cannot be opened, and nothing is
// made beside it: not through a link ".fresh" whose name a temporary file
// beside "fresh/" would start with, which leads to a directory of the
// test's.
TEST_F(ElfpackOutput, AnOutputThatNamesADirectoryIsRefusedAndNothingIsMadeBesideIt) {
    ASSERT_TRUE(succeeds(runCommand("cd '" + dir.path() + "' && mkdir elsewhere && touch -d @1000000000 elsewhere && "
                                    "ln -s elsewhere .fresh && ln -s fresh/ slashed")));
    std::string before = snapshot() + tree(dir.path());
    for (const char *output : {"fresh/", "slashed", "t", "t/", "./"}) {
        ChildResult result = runElfpack(dir.path(), std::string("-expand-inc M -inc-file inc host.c -o ") + output);
        EXPECT_EQ(result.err, fatal(std::string("Could not open output file '") + output + "'")) << output;
        EXPECT_EQ(result.status, 1) << output;
        EXPECT_EQ(snapshot() + tree(dir.path()), before) << output;
        struct stat info;
        ASSERT_EQ(stat(dir.file("elsewhere").c_str(), &info), 0);
        EXPECT_EQ(info.st_mtime, 1000000000) << output;
    }
}

// elfpack as root that may not give files away, as on a file system that
// refuses root's chown, yet still writes set-ID bits as root does.
[[noreturn]] void execElfpackWithoutChown(const std::string &dir, const std::vector<std::string> &args) {
    if (prctl(PR_CAPBSET_DROP, CAP_CHOWN, 0, 0, 0) != 0) _exit(126);
    execElfpack(dir, args);
}

// Run as root over another user's file, elfpack leaves that user's file: a
// set-user-ID program of theirs must not become root's. Where the owner and
// group cannot be given, the new file has no set-ID bits for them; a user
// who may not give files away keeps the group where they belong to it.
TEST(ElfpackOutputOwners, AReplacedFileKeepsItsOwnerAndGroupOrLosesTheirSetIdBits) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root, to make files of another user";
    const uid_t nobody = nobodyUser;
    const gid_t nogroup = nogroupGroup;
    const gid_t other = 100;        // neither root's group nor nobody's: users
    TempDir bin;
    const std::string program = reachableCopy(ELFPACK_PATH, bin);
    TempDir dir;
    ASSERT_TRUE(succeeds(runCommand("chmod 777 '" + dir.path() + "'")));
    writeFile(dir.file("prog.c"), "int main() { return 0; }\n");
    writeFile(dir.file("inc.h"), "never included\n");
    writeFile(dir.file("app.fatbin"), fatBinary({{2, deviceImage(1)}}));
    const std::vector<std::string> expand = {"-expand-inc", "NOTHERE", "-inc-file", "inc.h", "prog.c", "-o", "out"};
    const std::vector<std::string> stub = {"-emit-as-stub", "-array-prefix", "p", "app.fatbin", "-o", "out"};
    enum Runner { root, rootWithoutChown, user, userInOther };
    struct Case {
        const char *what;
        Runner runner;
        std::vector<std::string> args;
        bool throughLink;           // out links to the file replaced
        uid_t owner;
        gid_t group;
        mode_t mode;
        uid_t keptOwner;
        gid_t keptGroup;
        mode_t keptMode;
    };
    const Case cases[] = {
        {"root expanding over a user's program", root, expand, false, nobody, nogroup, 04755, nobody, nogroup, 04755},
        {"root writing a stub over it", root, stub, false, nobody, other, 06755, nobody, other, 06755},
        {"root over it through a link", root, expand, true, nobody, nogroup, 06755, nobody, nogroup, 06755},
        {"root that may not give files away", rootWithoutChown, expand, true, nobody, nogroup, 06755, 0, 0, 0755},
        // (A write by a user other than root clears the bits too.)
        {"a user over root's program", user, expand, false, 0, 0, 06755, nobody, nogroup, 0755},
        {"a user over a file of root's in a group of theirs", userInOther, expand, false, 0, other, 0664, nobody,
         other, 0664},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string replaced = dir.file(c.throughLink ? "real" : "out");
        ASSERT_TRUE(succeeds(runCommand("cd '" + dir.path() + "' && rm -f out real")));
        if (c.throughLink) {
            ASSERT_EQ(symlink("real", dir.file("out").c_str()), 0);
        }
        writeFile(replaced, "earlier");
        ASSERT_EQ(chown(replaced.c_str(), c.owner, c.group), 0);
        ASSERT_EQ(chmod(replaced.c_str(), c.mode), 0);
        ChildResult result;
        switch (c.runner) {
        case root: result = runInChild([&] { execElfpack(dir.path(), c.args); }); break;
        case rootWithoutChown: result = runInChild([&] { execElfpackWithoutChown(dir.path(), c.args); }); break;
        case user: result = runElfpackUnprivileged(program, dir.path(), c.args); break;
        case userInOther: result = runElfpackUnprivileged(program, dir.path(), c.args, {other}); break;
        }
        EXPECT_TRUE(succeeds(result));
        if (c.args == expand) {
            EXPECT_EQ(readFile(replaced), readFile(dir.file("prog.c")));
        } else {
            EXPECT_NE(readFile(replaced), "earlier");
        }
        struct stat info;
        ASSERT_EQ(lstat(replaced.c_str(), &info), 0);
        EXPECT_EQ(info.st_uid, c.keptOwner);
        EXPECT_EQ(info.st_gid, c.keptGroup);
        EXPECT_EQ(info.st_mode & 07777, c.keptMode);
        if (c.throughLink) {
            EXPECT_EQ(linkText(dir.file("out")), "real");
        }
    }
}

// Makes setting an extended attribute fail in the calling process and what it
// runs, as on a file system that refuses it; false when it cannot.
bool forbidSettingAttributes() {
    struct sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_fsetxattr, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EOPNOTSUPP),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    struct sock_fprog program = {sizeof filter / sizeof filter[0], filter};
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

// The value of the extended attribute name of the file at path, "(none)"
// when it has none.
std::string attributeOf(const std::string &path, const char *name) {
    char value[64];
    ssize_t length = getxattr(path.c_str(), name, value, sizeof value);
    return length < 0 ? std::string("(none)") : std::string(value, static_cast<size_t>(length));
}

// A program replaced by root, who may give files capabilities, has none
// afterwards: new content gains none from the file it replaces. The kernel
// takes them from a file that is written or given to an owner, but not
// from one that is neither: empty content written by root that may not
// give files away, over another user's program. Other attributes stay.
TEST(ElfpackOutputAttributes, AReplacedProgramLosesItsCapabilitiesAndKeepsItsOtherAttributes) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root, to give a file capabilities";
    struct vfs_cap_data netRaw = {};
    netRaw.magic_etc = htole32(VFS_CAP_REVISION_2 | VFS_CAP_FLAGS_EFFECTIVE);
    netRaw.data[0].permitted = htole32(1u << CAP_NET_RAW);
    struct Case {
        const char *what;
        bool mayGiveAway;   // whether elfpack may give files to another owner
        uid_t owner;        // of the program replaced
        gid_t group;
        const char *content;
    } cases[] = {
        {"root over its own program", true, 0, 0, "int main() { return 0; }\n"},
        {"root that may not give files away, empty over a user's program", false, nobodyUser, nogroupGroup, ""},
    };
    const std::vector<std::string> expand = {"-expand-inc", "NOTHERE", "-inc-file", "inc.h", "prog.c", "-o", "out"};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        writeFile(dir.file("inc.h"), "never included\n");
        writeFile(dir.file("prog.c"), c.content);
        const std::string out = dir.file("out");
        writeFile(out, "earlier");
        ASSERT_EQ(chown(out.c_str(), c.owner, c.group), 0);
        ASSERT_EQ(setxattr(out.c_str(), "user.note", "kept", 4, 0), 0);
        ASSERT_EQ(setxattr(out.c_str(), "security.capability", &netRaw, sizeof netRaw, 0), 0);

        EXPECT_TRUE(succeeds(runInChild([&] {
            if (c.mayGiveAway) execElfpack(dir.path(), expand);
            execElfpackWithoutChown(dir.path(), expand);
        })));
        EXPECT_EQ(readFile(out), c.content);
        EXPECT_EQ(attributeOf(out, "security.capability"), "(none)");
        EXPECT_EQ(attributeOf(out, "user.note"), "kept");
    }
}

// A replaced file keeps its access control list, with its mask as the
// group bits of the mode, and its other extended attributes: no one gains
// or loses access by the replacement. Where the list cannot be carried
// over, the run fails and the earlier file stays as it was.
TEST(ElfpackOutputAttributes, AReplacedFileKeepsItsAccessControlListAndAttributes) {
    if (runCommand("command -v setfacl && command -v getfacl").status != 0) GTEST_SKIP() << "needs setfacl and getfacl";
    TempDir dir;
    writeFile(dir.file("prog.c"), "int main() { return 0; }\n");
    writeFile(dir.file("inc.h"), "never included\n");
    const std::string out = dir.file("out");
    auto aclOf = [&] { return runCommand("getfacl -n '" + out + "'").out; };
    auto noteOf = [&] { return attributeOf(out, "user.note"); };
    const std::vector<std::string> expand = {"-expand-inc", "NOTHERE", "-inc-file", "inc.h", "prog.c", "-o", "out"};
    for (bool forbidden : {false, true}) {
        SCOPED_TRACE(forbidden ? "setting attributes forbidden" : "plain");
        writeFile(out, "earlier");
        ASSERT_EQ(chmod(out.c_str(), 0640), 0);
        ASSERT_TRUE(succeeds(runCommand("setfacl -m u:daemon:rw '" + out + "'")));
        ASSERT_EQ(setxattr(out.c_str(), "user.note", "kept", 4, 0), 0);
        const std::string acl = aclOf();
        ASSERT_NE(acl.find("user:1:rw-"), std::string::npos) << acl;
        std::string files = tree(dir.path());

        ChildResult result = runInChild([&] {
            if (forbidden && !forbidSettingAttributes()) _exit(126);
            execElfpack(dir.path(), expand);
        });
        if (forbidden) {
            EXPECT_EQ(result.err, fatal("Could not write output file 'out': Operation not supported"));
            EXPECT_EQ(result.status, 1);
            EXPECT_EQ(readFile(out), "earlier");
        } else {
            EXPECT_TRUE(succeeds(result));
            EXPECT_EQ(readFile(out), readFile(dir.file("prog.c")));
        }
        EXPECT_EQ(aclOf(), acl);
        EXPECT_EQ(noteOf(), "kept");
        struct stat info;
        ASSERT_EQ(stat(out.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0660u);
        EXPECT_EQ(tree(dir.path()), files);
    }
}


// In a directory with a default access control list, a replaced file has
// exactly the list it had (none here, so that a later chmod g+rw opens it
// to no one else), not the one that a new file there takes from the
// directory; a new output takes what any new file there takes, as touch
// makes it.
TEST(ElfpackOutputAttributes, OnlyANewOutputTakesItsDirectorysDefaultList) {
    if (runCommand("command -v setfacl && command -v getfacl").status != 0) GTEST_SKIP() << "needs setfacl and getfacl";
    TempDir dir;
    writeFile(dir.file("prog.c"), "int main() { return 0; }\n");
    writeFile(dir.file("inc.h"), "never included\n");
    ASSERT_EQ(mkdir(dir.file("d").c_str(), 0755), 0);
    writeFile(dir.file("d/old"), "earlier");
    ASSERT_EQ(chmod(dir.file("d/old").c_str(), 0600), 0);
    ASSERT_TRUE(succeeds(runCommand("cd '" + dir.path() + "/d' && setfacl -d -m u:daemon:rwx . && touch touched")));
    auto aclOf = [&](const std::string &name) {
        return runCommand("cd '" + dir.path() + "/d' && getfacl -cn " + name).out;
    };
    const std::string own = aclOf("old");
    ASSERT_EQ(own, "user::rw-\ngroup::---\nother::---\n\n");
    for (const char *name : {"old", "new"}) {
        const std::string words = std::string("-expand-inc NOTHERE -inc-file inc.h prog.c -o d/") + name;
        ASSERT_TRUE(succeeds(runElfpack(dir.path(), words)));
    }
    EXPECT_EQ(aclOf("old"), own);
    EXPECT_EQ(aclOf("new"), aclOf("touched"));
}

} // namespace

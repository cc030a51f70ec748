// qxe-fatbin: containers are checked byte for byte against layouts worked
// out by hand, and every malformed input must fail without leaving output.
#include "platformFixture.h"

#include <unistd.h>

#include <vector>

using qxetest::ChildResult;
using qxetest::readFile;
using qxetest::runCommand;
using qxetest::TempDir;
using qxetest::writeFile;

namespace {

std::string fatbin() {
    // The container tool under the build's tool directory.
    return platformtest::toolDir() + "/qxe-fatbin";
}

std::string fromHex(const std::string &hex) {
    std::string bytes;
    std::string digits;
    for (char c : hex)
        if (c != ' ') digits += c;
    // Two digits make one byte, so `"0a ff"` gives 0x0a and 0xff; an odd final digit is ignored
    // because the loop needs a full pair.
    for (size_t i = 0; i + 1 < digits.size(); i += 2)
        bytes += static_cast<char>(std::stoi(digits.substr(i, 2), nullptr, 16));
    return bytes;
}

bool exists(const std::string &path) {
    return access(path.c_str(), F_OK) == 0;
}

// The target name is passed as given, and the bytes are written unchanged as the member file.
struct Member {
    const char *target;
    std::string bytes;
};

std::string create(const TempDir &dir, const std::vector<Member> &members) {
    std::string command = fatbin() + " --create ";
    for (size_t i = 0; i < members.size(); ++i) {
        // Member files are named by index (`m0`, `m1`, ...), so a second `create` in the same
        // directory overwrites the first call's files.
        std::string file = dir.file("m" + std::to_string(i));
        writeFile(file, members[i].bytes);
        // Members are passed on the command line in the order of the vector.
        command += std::string("--arch-member=") + members[i].target + "," + file + " ";
    }
    // `run` fails the test if qxe-fatbin fails, and the container's bytes are then read back
    // whole.
    platformtest::run(command + "-o " + dir.file("out.fatbin"));
    return readFile(dir.file("out.fatbin"));
}

// The ELF-like member is written as two literals because a hex escape is greedy: in `"\x7fELF"`,
// the `E` would become part of the escape.
TEST(QxeFatbinTest, CreateWritesHeaderEntriesAndMembersBackToBack) {
    TempDir dir;
    // One member of each kind: other, ELF, archive, bitcode.
    std::string container = create(dir, {{"zv-qxe-sg3", std::string(16, '\0')},
                                         {"zv-qxe-mv7", "\x7f"
                                                        "ELFabcd"},
                                         {"zv-qxe-sg4", "!<arch>\n"},
                                         {"zv-qxe-generic", "BC\xc0\xdexy"}});
    std::string expected = fromHex("5a56515845464246 01000000 04000000 0000000000000000"
                                   "02000000 03000000 9800000000000000 1000000000000000 0000000000000000"
                                   "01000000 00000000 a800000000000000 0800000000000000 0000000000000000"
                                   "06000000 01000000 b000000000000000 0800000000000000 0000000000000000"
                                   "00000000 02000000 b800000000000000 0600000000000000 0000000000000000"
                                   "00000000000000000000000000000000"
                                   "7f454c4661626364"
                                   "213c617263683e0a"
                                   "4243c0de7879");
    // The whole container is compared at once, so any difference in order, padding or any single
    // byte fails.
    EXPECT_EQ(container, expected);
}

TEST(QxeFatbinTest, CreateOfThreeZeroMembersMatchesTheDocumentedOffsets) {
    TempDir dir;
    std::string zeros(16, '\0');
    // Three members of 16 zero bytes each; the expected bytes append them directly after the hex
    // part.
    std::string container = create(dir, {{"zv-qxe-sg3", zeros}, {"zv-qxe-mv7", zeros}, {"zv-qxe-sg4", zeros}});
    std::string expected = fromHex("5a56515845464246 01000000 03000000 0000000000000000"
                                   "02000000 03000000 7800000000000000 1000000000000000 0000000000000000"
                                   "01000000 03000000 8800000000000000 1000000000000000 0000000000000000"
                                   "06000000 03000000 9800000000000000 1000000000000000 0000000000000000") +
                           zeros + zeros + zeros;
    EXPECT_EQ(container, expected);
}

TEST(QxeFatbinTest, CreateWithoutMembersWritesTheBareHeader) {
    TempDir dir;
    // With no members, the command holds no `--arch-member` at all, and the container is 24 bytes.
    EXPECT_EQ(create(dir, {}), fromHex("5a56515845464246 01000000 00000000 0000000000000000"));
}

TEST(QxeFatbinTest, ExtractGivesEachMemberBackUnchanged) {
    TempDir dir;
    std::vector<Member> members = {
        {"zv-qxe-sg3", "first member"}, {"zv-qxe-mv9", std::string("\0second\0", 8)}, {"zv-qxe-mv10", ""}};
    create(dir, members);
    for (const Member &m : members) {
        // Each extraction overwrites the same `member` file, and it is checked before the next
        // one.
        platformtest::run(fatbin() + " --extract --mcpu=" + m.target + " " + dir.file("out.fatbin") + " -o " +
                          dir.file("member"));
        EXPECT_EQ(readFile(dir.file("member")), m.bytes) << m.target;
    }
}

TEST(QxeFatbinTest, ExtractRejectsMalformedContainersWithoutWritingOutput) {
    // A 24-byte header that announces one entry, followed by `sg3Entry`, as reused by most cases.
    std::string header = fromHex("5a56515845464246 01000000 01000000 0000000000000000");
    std::string sg3Entry = fromHex("02000000 03000000 3800000000000000 0400000000000000 0000000000000000");
    struct Case {
        const char *name;
        std::string bytes;
        std::string message; // after "qxe-fatbin: error: '<file>'"
    } cases[] = {
        {"wrong magic", "ZVQXEFBX" + header.substr(8) + sg3Entry + "abcd", " is not a fat binary"},
        {"23 bytes", header.substr(0, 23), " is not a fat binary"},
        {"version 2", fromHex("5a56515845464246 02000000 00000000 0000000000000000"),
         " has an unsupported fat-binary version"},
        {"three entries announced, two present",
         fromHex("5a56515845464246 01000000 03000000 0000000000000000") + sg3Entry + sg3Entry,
         ": entry table runs past the end"},
        {"member past the end", header + sg3Entry + "abc", ": member for 'zv-qxe-sg3' runs past the end"},
        {"offset past the end",
         header + fromHex("02000000 03000000 ffffffffffffffff 0100000000000000 0000000000000000"),
         ": member for 'zv-qxe-sg3' runs past the end"},
        {"no member for the target",
         header + fromHex("04000000 03000000 3800000000000000 0400000000000000 0000000000000000") + "abcd",
         " has no member for target 'zv-qxe-sg3'"},
    };
    for (const Case &c : cases) {
        // A fresh directory per case keeps a `member` file left by one case from hiding a failure
        // in another.
        TempDir dir;
        std::string input = dir.file("in.fatbin");
        writeFile(input, c.bytes);
        ChildResult result =
            runCommand(fatbin() + " --extract --mcpu=zv-qxe-sg3 " + input + " -o " + dir.file("member"));
        EXPECT_EQ(result.status, 1) << c.name;
        // The message is expected directly after the quoted input path.
        EXPECT_EQ(result.err, "qxe-fatbin: error: '" + input + "'" + c.message + "\n") << c.name;
        EXPECT_FALSE(exists(dir.file("member"))) << c.name;
    }
}

TEST(QxeFatbinTest, BadCommandLinesFailWithoutWritingOutput) {
    TempDir dir;
    writeFile(dir.file("a"), "member a");
    std::string a = dir.file("a");
    struct Case {
        std::string words;
        int status;
        std::string err;
    } cases[] = {
        {"--create --arch-member=zv-qxe-sg5," + a, 1, "qxe-fatbin: error: unknown target 'zv-qxe-sg5'\n"},
        {"--create --arch-member=zv-qxe-sg3," + a + " --arch-member=zv-qxe-sg3," + a, 1,
         "qxe-fatbin: error: two members for target 'zv-qxe-sg3'\n"},
        {"--create --arch-member=zv-qxe-sg3," + dir.file("missing"), 1,
         "qxe-fatbin: error: cannot read '" + dir.file("missing") + "': No such file or directory\n"},
        {"--create --arch-member=zv-qxe-sg3", 1,
         "qxe-fatbin: error: expected --arch-member=<target>,<file> in '--arch-member=zv-qxe-sg3'\n"},
        {"--create --bogus", 1, "qxe-fatbin: error: unknown option '--bogus'\n"},
        {"--extract --mcpu=zv-qxe-foo " + a, 1, "qxe-fatbin: error: unknown target 'zv-qxe-foo'\n"},
        {"--create --extract", 2, ""},
        {"--extract " + a, 2, ""},
        {"--extract --mcpu=zv-qxe-sg3", 2, ""},
        {"--create --mcpu=zv-qxe-sg3", 2, ""},
        {"", 2, ""},
    };
    for (const Case &c : cases) {
        // ` -o out` is appended to every case, so the empty case runs with only that.
        ChildResult result = runCommand(fatbin() + " " + c.words + " -o " + dir.file("out"));
        EXPECT_EQ(result.status, c.status) << c.words;
        if (c.status == 1) {
            EXPECT_EQ(result.err, c.err) << c.words;
        } else {
            EXPECT_NE(result.err.find("usage: qxe-fatbin"), std::string::npos) << c.words;
        }
        // Each failing command must leave `out` absent, so nothing stays from an earlier case
        // either.
        EXPECT_FALSE(exists(dir.file("out"))) << c.words;
    }
}

} // namespace

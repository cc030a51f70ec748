/*
 * Tests the archive reader: walking members with arNextMember, listing them with arListMembers,
 * display names, magic checks and whole-file reads. walk feeds each returned member's data pointer
 * and size back into the next call, so the reader moves on from the member it last returned until
 * it reports no data. list places the archive bytes at an offset inside a temporary file and frees
 * every name and the entry array. Archives made by the host gcc and ar check real symbol tables,
 * padding and long names; headers built by member() cover malformed input; fatal errors run in
 * child processes that must exit with status 1 and an exact message.
 */
#include "arArchive.h"

#include "elfFixture.h"
#include "stdMemSpace.h"
#include "stdMessages.h"
#include "testSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace qxetest;

namespace {

// offset counts from the start of the archive; data is the member's bytes without padding.
struct Walked {
    arMemberKind kind;
    uint64_t offset; // of the data in the archive
    std::string data;
    std::string name; // the header's 16-character name field
};

// Walks archive with arNextMember over a heap block of exactly its size, so
// that the sanitizer catches any read past the end. *end receives the kind
// reported with the end of the walk, which must otherwise be that of a whole
// archive.
std::vector<Walked> walk(const std::string &archive, arMemberKind *end = NULL)
{
    std::vector<uint8_t> bytes(archive.begin(), archive.end());
    const uint8_t *base = bytes.data();
    std::vector<Walked> out;
    const uint8_t *data = NULL;
    int64_t size = 0;
    for (;;) {
        const uint8_t *header = NULL;
        // kind starts at -1 so the checks see only a value the call wrote.
        arMemberKind kind = -1;
        // The first call passes NULL and 0 as the previous member; later calls pass the member
        // just returned.
        arMember m = arNextMember(base, bytes.size(), data, size, &header, &kind);
        // The end of the walk is a null data pointer, and its size must then be 0.
        if (!m.data) {
            EXPECT_EQ(m.size, 0u);
            if (end) {
                *end = kind;
            } else {
                EXPECT_EQ(kind, arKindMember);
            }
            return out;
        }
        // Each member's 60-byte header lies directly before its data.
        EXPECT_EQ(header + 60, m.data);
        out.push_back({kind, (uint64_t)(m.data - base), std::string((const char *)m.data, m.size),
                       std::string((const char *)header, 16)});
        data = m.data;
        size = (int64_t)m.size;
    }
}

// position is absolute within the file, so it includes the offset the archive was placed at.
struct Listed {
    std::string name;
    uint64_t position;
    uint64_t size;
};

// arListMembers of bytes placed at offset in a file; nullopt-like empty
// result with ok false when it returns NULL.
std::vector<Listed> list(const std::string &bytes, uint64_t offset, bool *ok)
{
    // offset filler bytes precede the archive; count starts at 99 so that a failing call's reset
    // to 0 is visible.
    FILE *f = openBytes(std::string(offset, 'x') + bytes);
    uint64_t count = 99;
    arMemberEntry *entries = arListMembers(f, offset, &count);
    fclose(f);
    *ok = entries != NULL;
    std::vector<Listed> out;
    if (!entries) {
        EXPECT_EQ(count, 0u);
    }
    for (uint64_t i = 0; entries && i < count; i++) {
        out.push_back({entries[i].name, entries[i].position, entries[i].size});
        // Each entry's name and the array itself are freed by the caller.
        memspFree(entries[i].name);
    }
    memspFree(entries);
    return out;
}

// An archive made by the host ar from an object with a symbol (so it gets a
// symbol table), a 7-byte member and a member with a long name.
class RealArchive : public ::testing::Test {
protected:
    void SetUp() override
    {
        // a.o is plain text rather than an object, and its 7 bytes give an odd-sized member that
        // needs padding.
        writeFile(dir.file("s.c"), "int f(void) { return 1; }\n");
        writeFile(dir.file("a.o"), "abcdefg");
        writeFile(dir.file(longName), "long member data");
        // The s flag makes ar write a symbol table from sym.o's symbol f, the name longer than 15
        // characters goes into a long-name table, and the T flag makes a thin archive that stores
        // no member data.
        ChildResult made = runCommand("cd " + dir.path() + " && gcc -c s.c -o sym.o && ar rcs lib.a sym.o a.o " +
                                      longName + " && ar rcT thin.a a.o " + longName);
        ASSERT_EQ(made.status, 0) << made.err;
        archive = readFile(dir.file("lib.a"));
        thin = readFile(dir.file("thin.a"));
    }

    TempDir dir;
    const std::string longName = "averyveryverylongname.o";
    std::string archive;
    std::string thin;
};

TEST_F(RealArchive, WalkReportsKindsAndDataInOrder)
{
    std::vector<Walked> members = walk(archive);
    // Five entries: the symbol table, the long-name table and the three members.
    ASSERT_EQ(members.size(), 5u);
    const arMemberKind kinds[] = {arKindSymbolTable, arKindLongNames, arKindMember, arKindMember, arKindMember};
    for (size_t i = 0; i < 5; i++) {
        EXPECT_EQ(members[i].kind, kinds[i]) << i;
        EXPECT_EQ(archive.substr(members[i].offset, members[i].data.size()), members[i].data);
    }
    EXPECT_EQ(members[2].data, readFile(dir.file("sym.o")));
    EXPECT_EQ(members[3].data, "abcdefg");
    // The odd-sized member is followed by one byte of padding.
    EXPECT_EQ(members[4].offset, members[3].offset + 8 + 60);
    EXPECT_EQ(members[4].data, "long member data");
    // A long name's header field holds "/" and an offset into the long-name table, 0 for its first
    // name.
    EXPECT_EQ(members[4].name.substr(0, 3), "/0 ");
}

TEST_F(RealArchive, ListingGivesFullNamesAndAbsolutePositions)
{
    // At offset 40 every position is 40 larger, so the check subtracts it; the listing leaves out
    // both tables and gives full names.
    for (uint64_t offset : {0u, 40u}) {
        bool ok = false;
        std::vector<Listed> members = list(archive, offset, &ok);
        ASSERT_TRUE(ok);
        ASSERT_EQ(members.size(), 3u);
        EXPECT_EQ(members[0].name, "sym.o");
        EXPECT_EQ(members[1].name, "a.o");
        EXPECT_EQ(members[2].name, longName);
        for (const Listed &m : members) {
            EXPECT_EQ(archive.substr(m.position - offset, m.size), readFile(dir.file(m.name))) << m.name;
        }
    }
}

TEST_F(RealArchive, ThinArchiveWalksWithEmptyMembersAndIsNotListed)
{
    // The thin archive walks as its long-name table and two members whose data is empty, and
    // arListMembers refuses it.
    std::vector<Walked> members = walk(thin);
    ASSERT_EQ(members.size(), 3u);
    EXPECT_EQ(members[0].kind, arKindLongNames);
    EXPECT_EQ(members[1].kind, arKindMember);
    EXPECT_EQ(members[1].data, "");
    EXPECT_EQ(members[2].data, "");
    bool ok = true;
    list(thin, 0, &ok);
    EXPECT_FALSE(ok);
}

// Every prefix of a real archive: the walk stops at the first member that
// does not fit and reads nothing past the cut (the sanitizer watches), and a
// listing either fails or lists only whole members.
TEST_F(RealArchive, TruncatedArchivesNeverReadPastTheirEnd)
{
    // all includes both tables, so every member boundary is known before the archive is cut.
    std::vector<Walked> all = walk(archive);
    size_t whole = all.size();
    for (size_t cut = 0; cut < archive.size(); cut++) {
        std::string head = archive.substr(0, cut);
        // Only a cut right after a member (with or without its padding), or
        // before the first one, leaves whole members.
        bool between = cut <= 8;
        for (const Walked &m : all) {
            uint64_t end = m.offset + m.data.size();
            // An odd-sized member ends either before or after its one padding byte; for a.o that
            // is 7 or 8 bytes past its data start.
            between = between || cut == end || cut == end + (m.data.size() & 1);
        }
        arMemberKind end = -1;
        std::vector<Walked> members = walk(head, &end);
        // Every other cut falls inside a header or a member's data and must be reported as
        // arKindCutShort.
        EXPECT_EQ(end, between ? arKindMember : arKindCutShort) << "cut at " << cut;
        EXPECT_LE(members.size(), whole);
        for (const Walked &m : members) {
            EXPECT_LE(m.offset + m.data.size(), cut);
        }
        bool ok = false;
        // The listing may fail or succeed on a cut archive; only its positions are checked against
        // the cut.
        std::vector<Listed> listed = list(head, 0, &ok);
        for (const Listed &m : listed) {
            EXPECT_LE(m.position + m.size, cut);
        }
    }
}

// Builds a 60-byte header: the name padded with spaces to 48 bytes, which leaves all the fields
// between name and size blank, the size padded to 10 bytes, then the two-byte terminator. Data
// follows with no padding, so callers add it themselves.
std::string member(const std::string &name, const std::string &size, const std::string &data)
{
    std::string header = name;
    header.resize(48, ' ');
    std::string sizeField = size;
    sizeField.resize(10, ' ');
    return header + sizeField + "`\n" + data;
}

TEST(ArchiveReaders, MalformedArchives)
{
    const std::string magic = "!<arch>\n";
    using Names = std::vector<std::string>;
    struct Case {
        const char *what;
        std::string archive;
        size_t walked;      // members the walk reports
        bool cutShort;      // the walk ends inside a header or member
        Names listed;       // what arListMembers lists; none when it fails
    };
    // The long-name table "x.o/" is 4 bytes: "/9" points past it and fails the listing, "/3"
    // points at its last byte and lists an empty name, and in "abcdefgh", which has no terminator,
    // "/2" runs to the table's end as "cdefgh". A too-large size for any member fails the whole
    // listing even when earlier members are whole, while a cut header still lists the members
    // before it.
    const Case cases[] = {
        {"size field past the end", magic + member("a.o/", "9999999999", "abc"), 0, true, {}},
        {"second member's size past the end", magic + member("a.o/", "2", "ab") + member("b.o/", "5", "abcd"), 1,
         true, {}},
        {"header cut short", magic + member("a.o/", "2", "ab") + "b.o/   ", 1, true, {"a.o"}},
        {"long name past the table", magic + member("//", "4", "x.o/") + member("/9", "1", "z") + "\n", 2, false,
         {}},
        {"long name at the table's last byte", magic + member("//", "4", "x.o/") + member("/3", "1", "z") + "\n", 2,
         false, {""}},
        {"long name running to the table's end", magic + member("//", "8", "abcdefgh") + member("/2", "1", "z") + "\n",
         2, false, {"cdefgh"}},
        {"size field with no digit", magic + member("a.o/", "x", ""), 1, false, {"a.o"}},
        {"odd last member without its padding", magic + member("a.o/", "1", "a"), 1, false, {"a.o"}},
        {"magic only", magic, 0, false, {}},
        {"shorter than the magic", "!<ar", 0, false, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        arMemberKind end = -1;
        EXPECT_EQ(walk(c.archive, &end).size(), c.walked);
        EXPECT_EQ(end, c.cutShort ? arKindCutShort : arKindMember);
        bool ok = false;
        Names names;
        for (const Listed &m : list(c.archive, 0, &ok)) names.push_back(m.name);
        // A listing counts as successful only when it names members, so "magic only" is expected
        // to fail.
        EXPECT_EQ(ok, !c.listed.empty());
        EXPECT_EQ(names, c.listed);
    }
}

TEST(ArchiveReaders, ListingSkipsEitherKindOfSymbolTable)
{
    for (const char *symbols : {"/", "/SYM64/"}) {
        std::string archive = "!<arch>\n" + member(symbols, "4", std::string(4, '\0')) + member("x.o/", "2", "xy");
        bool ok = false;
        std::vector<Listed> listed = list(archive, 0, &ok);
        ASSERT_TRUE(ok) << symbols;
        ASSERT_EQ(listed.size(), 1u);
        EXPECT_EQ(listed[0].name, "x.o");
        // 8 bytes of magic, a 60-byte header, 4 bytes of table and the next 60-byte header put
        // x.o's data at 132.
        EXPECT_EQ(listed[0].position, 8u + 60 + 4 + 60);
    }
    bool ok = true;
    // Bytes that begin with the ELF magic are not an archive, so the listing fails.
    list("\x7f" "ELF\2\1\1\0", 0, &ok);
    EXPECT_FALSE(ok);
}

TEST(ArchiveReaders, FatalMessages)
{
    std::string longWithoutTable = "!<arch>\n" + member("/0", "2", "xy");
    const uint8_t *noTable = NULL;
    struct Case {
        const char *what;
        std::function<void()> body;
        std::string err;
    };
    const Case cases[] = {
        {"long name without a table",
         [&] {
             FILE *f = openBytes(longWithoutTable);
             uint64_t count;
             arListMembers(f, 0, &count);
         },
         "Malformed archive file: extended file name section should be present, but was not found.\n"},
        {"display name without a table", [&] { arMemberDisplayName("lib.a", "/0", noTable); },
         "longnames header not found\n"},
        {"missing file", [] { readFileToMemory("/nonexistent/lib.a", False); },
         "Could not open input file '/nonexistent/lib.a'\n"},
        {"directory", [] { readFileToMemory("/tmp", False); }, "Could not read file '/tmp'\n"},
    };
    // Each body ends the process on error, so it runs in a child; the tool name set there becomes
    // the prefix of the message.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ChildResult r = runInChild([&] {
            msgSetToolName("elfpack");
            c.body();
        });
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "elfpack fatal   : " + c.err);
    }
}

TEST(ArchiveReaders, DisplayNames)
{
    // The 13-byte table holds "x.o/" at offset 0 and "long.o/" at offset 5, each ended by a
    // newline.
    std::string table = member("//", "13", "x.o/\nlong.o/\n");
    struct Case {
        const char *member;
        const char *expected;
    };
    // A trailing slash and the padding after it are dropped, "/5" is looked up in the table, and a
    // name with no slash is used whole.
    const Case cases[] = {
        {"x.o/           ", "lib.a:x.o"},
        {"/5", "lib.a:long.o"},
        {"plain", "lib.a:plain"},
    };
    for (const Case &c : cases) {
        char *name = arMemberDisplayName("lib.a", c.member, (const uint8_t *)table.data());
        EXPECT_STREQ(name, c.expected);
        memspFree(name);
    }
    // A short name needs no table, so NULL is accepted here.
    char *name = arMemberDisplayName("lib.a", "x.o/", NULL);
    EXPECT_STREQ(name, "lib.a:x.o");
    memspFree(name);
}

TEST(ArchiveReaders, MagicTests)
{
    // Both the plain and the thin magic count as an archive, but only the thin one as a thin
    // archive.
    EXPECT_TRUE(arIsArchive((const uint8_t *)"!<arch>\n"));
    EXPECT_TRUE(arIsArchive((const uint8_t *)"!<thin>\n"));
    EXPECT_FALSE(arIsArchive((const uint8_t *)"!<arch>x"));
    EXPECT_TRUE(arIsThinArchive((const uint8_t *)"!<thin>\n"));
    EXPECT_FALSE(arIsThinArchive((const uint8_t *)"!<arch>\n"));
}

TEST(ArchiveReaders, ReadFileToMemory)
{
    TempDir dir;
    writeFile(dir.file("five"), "12345");
    writeFile(dir.file("empty"), "");
    struct Case {
        const char *file;
        Bool addNul;
        std::string expected;
    };
    // addNul appends one NUL that is counted in the size, even for an empty file.
    const Case cases[] = {
        {"five", True, std::string("12345\0", 6)},
        {"five", False, "12345"},
        {"empty", True, std::string("\0", 1)},
        {"empty", False, ""},
    };
    for (const Case &c : cases) {
        arFileBytes got = readFileToMemory(dir.file(c.file).c_str(), c.addNul);
        EXPECT_EQ(std::string((const char *)got.bytes, got.size), c.expected) << c.file << (int)c.addNul;
        memspFree(got.bytes);
    }
}

} // namespace

/*
 * Tests the fat-binary container code. fatbinCreateHeader builds a header and an entry table from
 * member streams and target ids, fatbinReadHeader reads one back and checks it, and
 * fatbinClassifyFileAt sorts a member by its first bytes. create() drives creation: it opens each
 * member as a stream, builds the header, and on success lays out header, entries and members back
 * to back. Its result can then be compared byte for byte with the fixture's fatBinary and with an
 * external tool's output. The code under test allocates header and entries, which are freed with
 * memspFree, and both must stay null on failure.
 */
#include "elfpackFatbin.h"

#include "elfFixture.h"
#include "stdMemSpace.h"
#include "testSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace qxetest;

namespace {

// A device object whose attributes record target id.
std::string deviceObject(uint32_t id)
{
    ElfSection attributes;
    attributes.name = ".qxe.attributes";
    // Records the target id in the object's attributes; classification reads it back, and creation
    // checks it against the id it is given.
    attributes.data = attributeSection({{"zorvek", uleb(2) + uleb(id)}});
    return buildElf({attributes}).bytes;
}

std::string headerBytes(const fatbinHeader *header, const fatbinEntry *entries)
{
    // The header is followed by entryCount entries; the layout tests fix their sizes at 24 and 32
    // bytes.
    return std::string((const char *)header, sizeof *header) +
           std::string((const char *)entries, header->entryCount * sizeof *entries);
}

struct Created {
    int32_t result;
    std::string container; // header, entries and members, as a writer lays them out
};

// ids runs parallel to members, and an id of 0xffff asks for the target to be taken from the
// member itself.
Created create(const std::vector<std::string> &members, const std::vector<uint32_t> &ids)
{
    std::vector<FILE *> streams;
    for (const std::string &m : members) {
        streams.push_back(openBytes(m));
    }
    fatbinHeader *header = NULL;
    fatbinEntry *entries = NULL;
    Created out = {fatbinCreateHeader(members.size(), streams.data(), ids.data(), &header, &entries), ""};
    if (out.result == 0) {
        out.container = headerBytes(header, entries);
        for (size_t i = 0; i < members.size(); i++) {
            // Creation must leave each stream at its end.
            EXPECT_EQ((uint64_t)ftello(streams[i]), members[i].size()) << "left at its end";
            out.container += members[i];
        }
    } else {
        // On failure, neither output may be set.
        EXPECT_EQ(header, nullptr);
        EXPECT_EQ(entries, nullptr);
    }
    for (FILE *f : streams) {
        fclose(f);
    }
    memspFree(header);
    memspFree(entries);
    return out;
}

TEST(FatbinCreate, LaysOutMembersBackToBack)
{
    const std::string zeros(16, '\0');
    Created made = create({zeros, zeros, zeros}, {2, 1, 6});
    ASSERT_EQ(made.result, 0);
    // The header holds the magic, version 1, a count of 3 and a zero 64-bit field. Each 32-byte
    // entry holds the id, the kind, the offset, the size and a zero field.
    std::string expected = "ZVQXEFBF" + le32(1) + le32(3) + le64(0);
    const uint32_t ids[] = {2, 1, 6};
    // The first member follows the 24-byte header and three 32-byte entries, at 24 + 96 = 120;
    // each later one starts 16 bytes on, at 136 and 152.
    const uint64_t offsets[] = {120, 136, 152};
    for (int i = 0; i < 3; i++) {
        // Sixteen zero bytes match no known kind, so they are classed as fatbinKindOther.
        expected += le32(ids[i]) + le32(fatbinKindOther) + le64(offsets[i]) + le64(16) + le64(0);
    }
    expected += zeros + zeros + zeros;
    EXPECT_EQ(made.container, expected);
    EXPECT_EQ(made.container, fatBinary({{2, zeros}, {1, zeros}, {6, zeros}}));

    Created none = create({}, {});
    ASSERT_EQ(none.result, 0);
    // With no members, the container is the 24-byte header alone.
    EXPECT_EQ(none.container, "ZVQXEFBF" + le32(1) + le32(0) + le64(0));
}

// The stand-in fat-binary tool writes the format on its own; a container
// built here and one built there must be the same bytes, and each reads back.
TEST(FatbinCreate, AgreesWithTheFatBinaryTool)
{
    TempDir dir;
    const std::vector<std::string> members = {deviceObject(2), deviceObject(5), deviceObject(0)};
    const char *targets[] = {"zv-qxe-sg3", "zv-qxe-mv10", "zv-qxe-generic"};
    std::string command = std::string(QXE_BINARY_DIR) + "/toolbin/qxe-fatbin --create";
    for (size_t i = 0; i < members.size(); i++) {
        std::string path = dir.file("m" + std::to_string(i) + ".o");
        writeFile(path, members[i]);
        command += std::string(" --arch-member=") + targets[i] + "," + path;
    }
    ChildResult tool = runCommand(command + " -o " + dir.file("tool.fatbin"));
    ASSERT_EQ(tool.status, 0) << tool.err;

    // 0xffff lets creation take each target from the member's attributes, matching the tool's
    // explicit targets.
    Created ours = create(members, {0xffff, 0xffff, 0xffff});
    ASSERT_EQ(ours.result, 0);
    EXPECT_EQ(readFile(dir.file("tool.fatbin")), ours.container);

    FILE *f = fopen(dir.file("tool.fatbin").c_str(), "rb");
    fatbinHeader *header = NULL;
    fatbinEntry *entries = NULL;
    ASSERT_EQ(fatbinReadHeader(f, 0, &header, &entries), 0);
    fclose(f);
    // The header and entries read back must equal the first 24 + 3 * 32 = 120 bytes.
    EXPECT_EQ(headerBytes(header, entries), ours.container.substr(0, 24 + 3 * 32));
    memspFree(header);
    memspFree(entries);
}

TEST(FatbinCreate, Failures)
{
    const std::string other(16, 'x');
    struct Case {
        const char *what;
        std::vector<std::string> members;
        std::vector<uint32_t> ids;
        int32_t result;
    };
    // Errors are a target given twice, a deferred id for a member with no attributes, an id that
    // differs from the member's own, and members of different kinds. A member under eight bytes
    // cannot be classified and gives an I/O error. Two members recording the same target clash
    // even when both ids are deferred.
    const Case cases[] = {
        {"one target twice", {other, other}, {2, 2}, fatbinErrDuplicateTarget},
        {"unknown target", {other}, {0xffff}, fatbinErrTargetId},
        {"member's own target differs", {deviceObject(3)}, {4}, fatbinErrTargetId},
        {"kinds differ", {other, deviceObject(2)}, {1, 2}, fatbinErrKindMismatch},
        {"member shorter than eight bytes", {"1234567"}, {1}, fatbinErrIo},
        {"device object records its target twice over", {deviceObject(3), deviceObject(3)}, {0xffff, 0xffff},
         fatbinErrDuplicateTarget},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(create(c.members, c.ids).result, c.result) << c.what;
    }

    std::string object = deviceObject(3);
    Created settled = create({object}, {0xffff});
    ASSERT_EQ(settled.result, 0);
    // The deferred id is settled to 3, the target recorded in the object.
    EXPECT_EQ(settled.container, fatBinary({{3, object}}));
}

TEST(FatbinCreate, TargetBeyondTheCatalogueEndsTheProcess)
{
    // Id 9 lies beyond the known targets and ends the process instead of returning an error code.
    ChildResult r = runInChild([] { create({std::string(16, 'x')}, {9}); });
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(": unexpected QXE ID\n"), std::string::npos) << r.err;
}

TEST(FatbinRead, Containers)
{
    // The first member starts at 88, after the 24-byte header and two 32-byte entries.
    const std::string sound = fatBinary({{2, std::string(16, 'a')}, {6, std::string(8, 'b')}});
    // Overwrites the bytes at position with the given bytes to make a broken copy of the sound
    // container.
    auto withField = [&](size_t position, const std::string &bytes) {
        std::string changed = sound;
        changed.replace(position, bytes.size(), bytes);
        return changed;
    };
    // Fields within an entry sit at +8 for the offset and +16 for the size.
    const size_t firstEntry = 24;
    struct Case {
        const char *what;
        std::string bytes;
        int32_t result;
    };
    // In "offset and size wrap", the offset 88 plus the size 2^64 - 41 wraps around to 47, which
    // is within the file, yet it must still be refused. "member inside the entry table" puts the
    // offset at 24, on top of the entries.
    const Case cases[] = {
        {"sound", sound, 0},
        {"no members", "ZVQXEFBF" + le32(1) + le32(0) + le64(0), 0},
        {"23 bytes", sound.substr(0, 23), fatbinErrIo},
        {"version 2", withField(8, le32(2)), fatbinErrFormat},
        {"wrong magic", withField(0, "ZVQXEFBG"), fatbinErrFormat},
        {"three entries announced, two present", withField(12, le32(3)).substr(0, 24 + 2 * 32), fatbinErrIo},
        {"count 0xffffffff in 40 bytes", withField(12, le32(0xffffffff)).substr(0, 40), fatbinErrIo},
        {"member offset past the end", withField(firstEntry + 8, le64(sound.size() + 1)), fatbinErrIo},
        {"member size past the end", withField(firstEntry + 16, le64(sound.size())), fatbinErrIo},
        {"member inside the entry table", withField(firstEntry + 8, le64(24)), fatbinErrIo},
        {"offset and size wrap", withField(firstEntry + 8, le64(88)).replace(firstEntry + 16, 8, le64(~0ull - 40)),
         fatbinErrIo},
    };
    for (const Case &c : cases) {
        // Each case is repeated after 5 bytes of padding, showing that the read is relative to the
        // offset it is given.
        for (uint64_t offset : {0u, 5u}) {
            FILE *f = openBytes(std::string(offset, 'p') + c.bytes);
            fatbinHeader *header = NULL;
            fatbinEntry *entries = NULL;
            EXPECT_EQ(fatbinReadHeader(f, offset, &header, &entries), c.result) << c.what << " at " << offset;
            fclose(f);
            if (c.result == 0) {
                ASSERT_NE(header, nullptr);
                EXPECT_EQ(headerBytes(header, entries), c.bytes.substr(0, 24 + header->entryCount * 32)) << c.what;
                // The entries pointer is null exactly when the count is zero.
                EXPECT_EQ(entries == NULL, header->entryCount == 0) << c.what;
            } else {
                EXPECT_EQ(header, nullptr);
                EXPECT_EQ(entries, nullptr);
            }
            memspFree(header);
            memspFree(entries);
        }
    }
}

TEST(FatbinClassify, MembersByTheirFirstBytes)
{
    std::string unrelated = deviceObject(2);
    struct Case {
        const char *what;
        std::string member;
        fatbinKind kind;
        uint32_t id;
    };
    // An archive's id comes from its first member whose name ends in ".lib.device.o", regardless
    // of other members or a long name. Without such a member, or with a truncated archive, the id
    // is 0xffff. Bitcode is recognised by its four-byte magic.
    const Case cases[] = {
        {"device object", deviceObject(5), fatbinKindElf, 5},
        {"ELF without attributes", buildElf({}).bytes, fatbinKindElf, 0xffff},
        {"library archive", arArchive({{"first.o", unrelated}, {"x.lib.device.o", deviceObject(4)}}),
         fatbinKindArchive, 4},
        {"long-named library member",
         arArchive({{"a-very-long-library-name.lib.device.o", deviceObject(6)}, {"y.lib.device.o", deviceObject(1)}}),
         fatbinKindArchive, 6},
        {"archive without a library member", arArchive({{"x.o", unrelated}}), fatbinKindArchive, 0xffff},
        {"truncated archive", arArchive({{"x.lib.device.o", unrelated}}).substr(0, 100), fatbinKindArchive, 0xffff},
        {"bitcode", std::string("BC\xc0\xde", 4) + "rest", fatbinKindBitcode, 0xffff},
        {"anything else", "12345678", fatbinKindOther, 0xffff},
    };
    for (const Case &c : cases) {
        for (uint64_t offset : {0u, 3u}) {
            FILE *f = openBytes(std::string(offset, 'p') + c.member);
            // Both outputs start at 99, so the test can see that they are written.
            fatbinKind kind = 99;
            uint32_t id = 99;
            EXPECT_EQ(fatbinClassifyFileAt(f, offset, &kind, &id), 0) << c.what;
            EXPECT_EQ(kind, c.kind) << c.what;
            EXPECT_EQ(id, c.id) << c.what << " at " << offset;
            fclose(f);
        }
    }

    FILE *f = openBytes("1234567");
    fatbinKind kind = 99;
    uint32_t id = 99;
    // Seven bytes are too few to classify, and nothing can be read at the largest offset. Either
    // way the outputs are left untouched.
    EXPECT_EQ(fatbinClassifyFileAt(f, 0, &kind, &id), fatbinErrIo);
    EXPECT_EQ(fatbinClassifyFileAt(f, ~0ull, &kind, &id), fatbinErrIo);
    EXPECT_EQ(kind, 99u);
    EXPECT_EQ(id, 99u);
    fclose(f);
}

} // namespace

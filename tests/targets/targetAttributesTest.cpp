/*
 * Tests that read target ids from ELF attribute sections. The sections are built by hand as a
 * format byte, subsection lengths, a vendor name and ULEB128 tags. They are fed to the zorvek and
 * riscv readers and then wrapped in whole ELF images for elfGetTargetId, where .qxe.attributes
 * decides before .riscv.attributes and an offset selects an image nested inside a host object. A
 * last test builds objects with the installed gcc, clang and objcopy tools. 0xffff is the id every
 * absent or unreadable input expects.
 */
#include "targetAttributes.h"

#include "elfFixture.h"
#include "elfUtils.h"
#include "testSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace qxetest;

namespace {

// Tag 2 followed by the id as a ULEB128 value; this is the tag the zorvek reader looks for.
std::string qxeId(uint64_t id)
{
    return uleb(2) + uleb(id);
}

// One subsection under the vendor name "zorvek" holding only tag 2 and the id.
std::string zorvek(uint64_t id)
{
    return attributeSection({{"zorvek", qxeId(id)}});
}

// Tag 5 followed by the NUL-terminated architecture string, under the vendor name "riscv".
std::string riscvArch(const std::string &arch)
{
    return attributeSection({{"riscv", uleb(5) + arch + '\0'}});
}

// littleEndian tells the reader the byte order of the four-byte length fields and defaults to
// True, the order attributeSection is expected to write.
TargetId fromZorvek(const std::string &section, Bool littleEndian = True)
{
    return getTargetIdFromZorvekAttributes((const unsigned char *)section.data(), section.size(), littleEndian);
}

TargetId fromRiscv(const std::string &section)
{
    return getTargetIdFromRiscvAttributes((const unsigned char *)section.data(), section.size(), True);
}

// One input with the id it must give; what labels the failing expectation.
struct SectionCase {
    const char *what;
    std::string section;
    TargetId id;
};

// Every case must end: a reader that skipped a value it could not read
// would loop here for ever.
TEST(ZorvekAttributes, HandBuiltSections)
{
    std::string pastTheEnd = zorvek(6);
    // Offset 1 is the low byte of the little-endian subsection length after the format byte "A",
    // so adding one makes the subsection claim a byte past the data.
    pastTheEnd[1]++;
    std::string groupPastTheEnd = zorvek(6);
    // 13 = 1 format byte + 4 length bytes + 7 bytes of "zorvek\0" + 1 tag byte, which lands on the
    // low byte of the group size.
    groupPastTheEnd[1 + 4 + 7 + 1]++;
    std::string cut = zorvek(300);
    // 300 needs two ULEB bytes, so dropping the last one leaves a byte with its continuation bit
    // set and nothing after it.
    cut.pop_back();
    // Vendor names match without regard to case, and ids above 65535 are refused. An unknown tag
    // below 32 stops the reader, while tag 32 is skipped as an integer and tag 33 as a
    // NUL-terminated string.
    const SectionCase cases[] = {
        {"id 6", zorvek(6), 6},
        {"id 0", zorvek(0), 0},
        {"id 7 has no row but is recorded", zorvek(7), 7},
        {"id 65535", zorvek(65535), 0xffff},
        {"id 65536 is not an allowed value", zorvek(65536), 0xffff},
        {"id 2^40", zorvek(uint64_t(1) << 40), 0xffff},
        {"vendor in capitals", attributeSection({{"ZORVEK", qxeId(3)}}), 3},
        {"vendor capitalised", attributeSection({{"Zorvek", qxeId(1)}}), 1},
        {"another vendor only", attributeSection({{"riscv", qxeId(3)}}), 0xffff},
        {"another vendor first", attributeSection({{"other", uleb(4) + uleb(1)}, {"zorvek", qxeId(5)}}), 5},
        {"no tag 2", attributeSection({{"zorvek", ""}}), 0xffff},
        {"format byte only", "A", 0xffff},
        {"empty section", "", 0xffff},
        {"wrong version byte", "B" + zorvek(6).substr(1), 0xffff},
        {"subsection length past the end", pastTheEnd, 0xffff},
        {"group size past the end", groupPastTheEnd, 0xffff},
        {"truncated id", cut, 0xffff},
        {"tag without a value", attributeSection({{"zorvek", uleb(2)}}), 0xffff},
        {"unterminated tag", attributeSection({{"zorvek", "\x82"}}), 0xffff},
        {"low tag before tag 2", attributeSection({{"zorvek", uleb(4) + uleb(9) + qxeId(5)}}), 0xffff},
        {"integer tag 32 before tag 2", attributeSection({{"zorvek", uleb(32) + uleb(9) + qxeId(5)}}), 5},
        {"string tag 33 before tag 2", attributeSection({{"zorvek", uleb(33) + "text" + '\0' + qxeId(4)}}), 4},
        {"unterminated string tag", attributeSection({{"zorvek", uleb(33) + "text"}}), 0xffff},
    };
    for (const SectionCase &c : cases) {
        EXPECT_EQ(fromZorvek(c.section), c.id) << c.what;
    }
}

TEST(ZorvekAttributes, ByteOrderAndNullData)
{
    // The same layout written big-endian. The subsection length 0x12 = 18 counts 4 length bytes, 7
    // for "zorvek\0", the tag 1 byte, 4 group-size bytes and the 2 bytes of qxeId(6); the group
    // size 7 = 1 + 4 + 2.
    std::string big = "A" + std::string("\0\0\0\x12", 4) + "zorvek" + '\0' + "\x01" + std::string("\0\0\0\x07", 4) + qxeId(6);
    EXPECT_EQ(fromZorvek(big, False), 6);
    // Read little-endian, both lengths become far larger than the data, so nothing is found.
    EXPECT_EQ(fromZorvek(big, True), 0xffff);
    // Null data gives 0xffff even with a nonzero size.
    EXPECT_EQ(getTargetIdFromZorvekAttributes(NULL, 10, True), 0xffff);
}

TEST(RiscvAttributes, ArchitectureStringGivesTheTarget)
{
    // Only whole architecture strings known to the catalogue map to a target, and this reader
    // ignores a zorvek subsection.
    const SectionCase cases[] = {
        {"generic", riscvArch("rv64i2p0_m2p0_a2p0_c2p0"), 0},
        {"sg3", riscvArch("rv64i2p1_m2p0_a2p1_c2p0_zbb1p0_zbp0p93_zbr0p93_zbs1p0_xfenceheap1p0_xzvcc1p0_xrpfxp1p0"), 2},
        {"unknown arch", riscvArch("rv64i2p1_m2p0_a2p1_c2p0_zmmul1p0"), 0xffff},
        {"empty arch", riscvArch(""), 0xffff},
        {"no Tag_arch", attributeSection({{"riscv", uleb(4) + uleb(16)}}), 0xffff},
        {"unterminated arch", attributeSection({{"riscv", uleb(5) + "rv64i2p0"}}), 0xffff},
        {"zorvek subsection", zorvek(2), 0xffff},
    };
    for (const SectionCase &c : cases) {
        EXPECT_EQ(fromRiscv(c.section), c.id) << c.what;
    }
    EXPECT_EQ(getTargetIdFromRiscvAttributes(NULL, 0, True), 0xffff);
}

ElfSection section(const char *name, const std::string &data)
{
    ElfSection s;
    s.name = name;
    s.data = data;
    return s;
}

// Opens the bytes as a stream, reads the id of the ELF image that starts at offset, and closes the
// stream.
TargetId targetOf(const std::string &bytes, uint64_t offset = 0)
{
    FILE *f = openBytes(bytes);
    TargetId id = elfGetTargetId(f, offset);
    fclose(f);
    return id;
}

TEST(ElfTargetId, QxeAttributesWinOverRiscvAttributes)
{
    const std::string generic = riscvArch("rv64i2p0_m2p0_a2p0_c2p0");
    ElfImage emptyQxe = buildElf({section(".qxe.attributes", "x"), section(".riscv.attributes", generic)});
    // Header 1 belongs to the first section listed; zeroing its eight-byte sh_size leaves
    // .qxe.attributes present but empty.
    emptyQxe.pokeSection(1, offsetof(Elf64_Shdr, sh_size), 8, 0);
    // Once .qxe.attributes exists its result stands, even 0xffff, with no fallback to
    // .riscv.attributes, whatever the order of the sections.
    const SectionCase cases[] = {
        {"both", buildElf({section(".riscv.attributes", generic), section(".qxe.attributes", zorvek(6))}).bytes, 6},
        {"both, zorvek unreadable",
         buildElf({section(".qxe.attributes", zorvek(65536)), section(".riscv.attributes", generic)}).bytes, 0xffff},
        {"both, zorvek empty", emptyQxe.bytes, 0xffff},
        {"riscv only", buildElf({section(".riscv.attributes", generic)}).bytes, 0},
        {"neither", buildElf({section(".text", "code")}).bytes, 0xffff},
        {"not ELF", "plain text, long enough to be taken for a header if it were one........", 0xffff},
    };
    for (const SectionCase &c : cases) {
        EXPECT_EQ(targetOf(c.section), c.id) << c.what;
    }
}

TEST(ElfTargetId, ImageInsideAHostObject)
{
    std::string device = buildElf({section(".qxe.attributes", zorvek(4))}).bytes;
    ElfImage host = buildElf({section(".text", "host"), section(".qxe_obj", device)});
    // dataOffsets[2] is where the contents of .qxe_obj, the nested device image, begin; at offset
    // 0 the host image has neither attributes section.
    EXPECT_EQ(targetOf(host.bytes, host.dataOffsets[2]), 4);
    EXPECT_EQ(targetOf(host.bytes, 0), 0xffff);
}

// Objects from the real toolchain, with sections added the way the device
// compiler's wrapper adds them.
TEST(ElfTargetId, ObjectsOfRealToolchains)
{
    TempDir dir;
    writeFile(dir.file("k.c"), "int kernel(void) { return 3; }\n");
    writeFile(dir.file("qxe.bin"), zorvek(5));
    writeFile(dir.file("riscv.bin"), riscvArch("rv64i2p1_m2p0_a2p1_c2p0"));
    const std::string d = dir.path() + "/";
    // Each step runs inside the temporary directory, and any failing step stops the test and shows
    // its stderr.
    const char *steps[] = {
        "gcc -c k.c -o host.o",
        "clang-22 --target=riscv64 -c k.c -o dev.o",
        "cp dev.o dev-arch.o && llvm-objcopy-22 --update-section .riscv.attributes=riscv.bin dev-arch.o",
        "cp dev.o dev-qxe.o && llvm-objcopy-22 --add-section .qxe.attributes=qxe.bin dev-qxe.o",
        "cp host.o fat.o && objcopy --add-section .qxe_obj=dev-qxe.o fat.o",
    };
    for (const char *step : steps) {
        ChildResult r = runCommand("cd " + d + " && " + step);
        ASSERT_EQ(r.status, 0) << step << "\n" << r.err;
    }
    // clang writes its implied extensions, which name no catalogue target.
    EXPECT_EQ(targetOf(readFile(d + "dev.o")), 0xffff);
    // --update-section replaces clang's architecture string with the generic one, which gives id
    // 0.
    EXPECT_EQ(targetOf(readFile(d + "dev-arch.o")), 0);
    EXPECT_EQ(targetOf(readFile(d + "dev-qxe.o")), 5);
    EXPECT_EQ(targetOf(readFile(d + "host.o")), 0xffff);

    FILE *f = fopen((d + "fat.o").c_str(), "rb");
    ASSERT_TRUE(f);
    Elf64_Shdr qxeObj;
    Bool found = False;
    // Finds the embedded device object so that its offset inside fat.o can be passed to
    // elfGetTargetId.
    elfFindSection(&qxeObj, f, 0, ".qxe_obj", &found);
    ASSERT_TRUE(found);
    // A .qxe_obj section alone is not what this check counts as a fat binary section.
    EXPECT_FALSE(elfHasFatBinarySection(f));
    EXPECT_EQ(elfGetTargetId(f, qxeObj.sh_offset), 5);
    fclose(f);
}

} // namespace

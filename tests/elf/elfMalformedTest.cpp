// Malformed ELF images, each one field away from a sound one: every reader
// must answer "absent" for what the field breaks, and read nothing outside
// the file.
#include "elfFixture.h"
#include "elfUtils.h"

#include "stdMemSpace.h"

#include <gtest/gtest.h>

#include <stddef.h>
#include <functional>
#include <string>
#include <vector>

using namespace qxetest;

namespace {

// Section indices of the sound image.
enum { QXE_OBJ = 1, SYMTAB = 2, STRTAB = 3, SHSTRTAB = 4 };

// The 16 bytes of the .qxe_obj section; readAll expects the fat-binary check to pass exactly when
// at least its first 8 bytes are read.
const std::string device = std::string("ZVQXEFBF") + "01234567";

// The enum's indices hold when buildElf puts a null section first, then .qxe_obj, then the symbol
// table, string table and name table from symbolSections.
ElfImage soundImage()
{
    std::vector<ElfSection> sections(1);
    sections[0].name = ".qxe_obj";
    sections[0].data = device;
    for (const ElfSection &s : symbolSections({"alpha", "beta", "gamma"}, STRTAB)) {
        sections.push_back(s);
    }
    return buildElf(sections);
}

struct Outcome {
    bool found;                      // elfFindSection of ".qxe_obj"
    uint64_t size;                   // elfReadSection of ".qxe_obj"
    std::vector<std::string> names;  // elfReadSymbolNames
};

// Runs every reader over the same file and records what each one saw, checking on the way that
// results agree with each other.
Outcome readAll(const std::string &bytes)
{
    Outcome outcome;
    FILE *f = openBytes(bytes);
    Elf64_Shdr header;
    Bool found;
    elfFindSection(&header, f, 0, ".qxe_obj", &found);
    outcome.found = found;

    ElfSectionData data = elfReadSection(f, 0, ".qxe_obj");
    outcome.size = data.size;
    // A section read yields an image exactly when it yields a non-zero size.
    EXPECT_EQ(data.image == NULL, data.size == 0);
    if (data.image) {
        // A shortened read must still be a prefix of the section's true contents.
        EXPECT_EQ(std::string((char *)data.image, data.size), device.substr(0, data.size));
    }
    memspFree(data.image);
    EXPECT_EQ(elfHasFatBinarySection(f), data.size >= 8);

    // count starts at 99 so a failed read must reset it to 0.
    uint64_t count = 99;
    char **names = elfReadSymbolNames(f, &count);
    EXPECT_EQ(names == NULL, count == 0);
    for (uint64_t i = 0; i < count; i++) {
        outcome.names.push_back(names[i]);
        memspFree(names[i]);
    }
    memspFree(names);
    fclose(f);
    return outcome;
}

// The first name is empty because it belongs to the null symbol at index 0.
const std::vector<std::string> allNames = {"", "alpha", "beta", "gamma"};
const std::vector<std::string> noNames;

struct MalformedCase {
    const char *what;
    std::function<void(ElfImage &)> change;
    Outcome expected;
};

// 2^62 lies far past any test file yet does not wrap when small sizes are added to it.
const uint64_t huge = uint64_t(1) << 62;

// Each macro expands to the offset and byte size of a header field, the pair that the poke methods
// take before the value.
#define EHDR(field) offsetof(Elf64_Ehdr, field), sizeof(Elf64_Ehdr::field)
#define SHDR(field) offsetof(Elf64_Shdr, field), sizeof(Elf64_Shdr::field)

// The outcomes follow which structure a field breaks: a bad file header or section table hides
// everything, a bad name table hides .qxe_obj but leaves the symbols, a bad .qxe_obj range finds
// the section but reads 0 bytes, a bad symbol table yields no names, and a bad string table
// empties only the names it can no longer hold.
const MalformedCase cases[] = {
    {"sound", [](ElfImage &) {}, {true, 16, allNames}},
    {"not ELF", [](ElfImage &e) { e.bytes[1] = 'X'; }, {false, 0, noNames}},
    {"empty file", [](ElfImage &e) { e.bytes.clear(); }, {false, 0, noNames}},
    {"shorter than a header", [](ElfImage &e) { e.bytes.resize(40); }, {false, 0, noNames}},
    {"cut before the section table", [](ElfImage &e) { e.bytes.resize(e.shoff); }, {false, 0, noNames}},
    {"cut inside the section table", [](ElfImage &e) { e.bytes.resize(e.bytes.size() - 1); }, {false, 0, noNames}},
    {"no section table", [](ElfImage &e) { e.pokeHeader(EHDR(e_shoff), 0); }, {false, 0, noNames}},
    {"e_shoff past the end", [](ElfImage &e) { e.pokeHeader(EHDR(e_shoff), e.bytes.size()); }, {false, 0, noNames}},
    {"e_shoff wraps", [](ElfImage &e) { e.pokeHeader(EHDR(e_shoff), ~uint64_t(0) - 8); }, {false, 0, noNames}},
    {"e_shentsize 0", [](ElfImage &e) { e.pokeHeader(EHDR(e_shentsize), 0); }, {false, 0, noNames}},
    {"e_shentsize 40", [](ElfImage &e) { e.pokeHeader(EHDR(e_shentsize), 40); }, {false, 0, noNames}},
    {"e_shnum past the end", [](ElfImage &e) { e.pokeHeader(EHDR(e_shnum), 0xfffe); }, {false, 0, noNames}},
    {"extended count",
     [](ElfImage &e) {
         // With e_shnum 0 the section count comes from section 0's sh_size, the ELF extended
         // numbering; 5 is the true count, so the image reads as sound.
         e.pokeHeader(EHDR(e_shnum), 0);
         e.pokeSection(0, SHDR(sh_size), 5);
     },
     {true, 16, allNames}},
    {"extended count 2^40",
     [](ElfImage &e) {
         e.pokeHeader(EHDR(e_shnum), 0);
         // 2^40 entries of 64 bytes each run far past the file.
         e.pokeSection(0, SHDR(sh_size), uint64_t(1) << 40);
     },
     {false, 0, noNames}},
    {"extended count 2^58 wraps times 64",
     [](ElfImage &e) {
         e.pokeHeader(EHDR(e_shnum), 0);
         // 2^58 entries times 64 bytes is 2^64, which wraps to 0 in 64-bit arithmetic; the count
         // must be rejected rather than read as an empty table.
         e.pokeSection(0, SHDR(sh_size), uint64_t(1) << 58);
     },
     {false, 0, noNames}},
    // The symbol reader then takes the name table for the string table.
    {"e_shstrndx out of range",
     [](ElfImage &e) { e.pokeHeader(EHDR(e_shstrndx), 99); },
     {false, 0, {"", ".qxe_obj", "bj", "ymtab"}}},
    {"extended name-table index",
     [](ElfImage &e) {
         // SHN_XINDEX moves the name table's index into section 0's sh_link, here the true index.
         e.pokeHeader(EHDR(e_shstrndx), SHN_XINDEX);
         e.pokeSection(0, SHDR(sh_link), SHSTRTAB);
     },
     {true, 16, allNames}},
    {"extended name-table index out of range",
     [](ElfImage &e) {
         e.pokeHeader(EHDR(e_shstrndx), SHN_XINDEX);
         // An out-of-range extended index yields the same outcome as an out-of-range e_shstrndx.
         e.pokeSection(0, SHDR(sh_link), 99);
     },
     {false, 0, {"", ".qxe_obj", "bj", "ymtab"}}},
    {"sh_name outside the name table", [](ElfImage &e) { e.pokeSection(QXE_OBJ, SHDR(sh_name), 0x10000); }, {false, 0, allNames}},
    {"name without a NUL in its table",
     [](ElfImage &e) { e.pokeSection(SHSTRTAB, SHDR(sh_size), 5); },
     {false, 0, allNames}},
    {"name table past the end", [](ElfImage &e) { e.pokeSection(SHSTRTAB, SHDR(sh_offset), huge); }, {false, 0, allNames}},
    {"section past the end", [](ElfImage &e) { e.pokeSection(QXE_OBJ, SHDR(sh_offset), e.bytes.size() - 8); }, {true, 0, allNames}},
    {"section size past the end", [](ElfImage &e) { e.pokeSection(QXE_OBJ, SHDR(sh_size), huge); }, {true, 0, allNames}},
    {"section range wraps", [](ElfImage &e) { e.pokeSection(QXE_OBJ, SHDR(sh_size), ~uint64_t(0)); }, {true, 0, allNames}},
    {"empty section", [](ElfImage &e) { e.pokeSection(QXE_OBJ, SHDR(sh_size), 0); }, {true, 0, allNames}},
    {"section shorter than the magic", [](ElfImage &e) { e.pokeSection(QXE_OBJ, SHDR(sh_size), 4); }, {true, 4, allNames}},
    {"sh_entsize 0", [](ElfImage &e) { e.pokeSection(SYMTAB, SHDR(sh_entsize), 0); }, {true, 16, noNames}},
    {"sh_entsize 23", [](ElfImage &e) { e.pokeSection(SYMTAB, SHDR(sh_entsize), 23); }, {true, 16, noNames}},
    // Shorter than a symbol yet dividing the table's length.
    {"sh_entsize 8", [](ElfImage &e) { e.pokeSection(SYMTAB, SHDR(sh_entsize), 8); }, {true, 16, noNames}},
    {"symbol table not a whole number of entries",
     [](ElfImage &e) { e.pokeSection(SYMTAB, SHDR(sh_size), 4 * sizeof(Elf64_Sym) - 1); },
     {true, 16, noNames}},
    {"symbol table past the end", [](ElfImage &e) { e.pokeSection(SYMTAB, SHDR(sh_offset), huge); }, {true, 16, noNames}},
    {"symbol name outside the string table",
     [](ElfImage &e) { e.poke(e.dataOffsets[SYMTAB] + 2 * sizeof(Elf64_Sym), 4, 0x7fffffff); },
     {true, 16, {"", "alpha", "", "gamma"}}},
    {"string table without a final NUL",
     [](ElfImage &e) { e.pokeSection(STRTAB, SHDR(sh_size), 17); },
     {true, 16, {"", "alpha", "beta", ""}}},
    {"string table past the end",
     [](ElfImage &e) { e.pokeSection(STRTAB, SHDR(sh_offset), huge); },
     {true, 16, {"", "", "", ""}}},
};

// Each case starts from a fresh sound image, changes one field and compares all three readings.
TEST(ElfMalformed, EveryReaderAnswersAbsentForWhatTheFieldBreaks)
{
    for (const MalformedCase &c : cases) {
        SCOPED_TRACE(c.what);
        ElfImage image = soundImage();
        c.change(image);
        Outcome got = readAll(image.bytes);
        EXPECT_EQ(got.found, c.expected.found);
        EXPECT_EQ(got.size, c.expected.size);
        EXPECT_EQ(got.names, c.expected.names);
    }
}

// 40 is not the 64-byte size of an Elf64_Shdr, so the header reader returns null with a count of
// 0, and the name reader returns null too.
TEST(ElfMalformed, SectionHeaderTableThatDoesNotFitReadsAsEmpty)
{
    ElfImage image = soundImage();
    image.pokeHeader(EHDR(e_shentsize), 40);
    FILE *f = openBytes(image.bytes);
    uint64_t count = 99;
    EXPECT_EQ(elfReadSectionHeaders(f, 0, &count), nullptr);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(elfReadSectionNames(f, NULL), nullptr);
    fclose(f);
}

} // namespace

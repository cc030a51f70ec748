// Byte-by-byte writers of small test inputs: ELF64 little-endian objects
// with chosen sections, symbol tables, ELF attribute sections, ar archives
// and fat-binary containers. Every field of a built image can be overwritten
// afterwards, so a malformed file differs from a sound one in exactly one
// field.
#pragma once

#include <elf.h>

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <string>
#include <vector>

namespace qxetest {

// Little-endian encodings.
std::string le16(uint16_t v);
std::string le32(uint32_t v);
std::string le64(uint64_t v);
std::string uleb(uint64_t v);

struct ElfSection {
    std::string name;
    uint32_t type = SHT_PROGBITS;
    std::string data;
    uint64_t entsize = 0;
    uint32_t link = 0;
};

// An ELF64 image: header, section contents, section-name table (the last
// section, ".shstrtab") and the section header table at the end. Section 0
// is the null section; the sections given are 1 to n.
struct ElfImage {
    std::string bytes;
    uint64_t shoff = 0;                  // position of the section header table
    std::vector<uint64_t> dataOffsets;   // contents' position, per section index

    // Overwrites the little-endian field of width bytes at position.
    void poke(size_t position, size_t width, uint64_t value);
    void pokeHeader(size_t field, size_t width, uint64_t value) { poke(field, width, value); }
    void pokeSection(size_t index, size_t field, size_t width, uint64_t value)
    {
        poke(shoff + index * sizeof(Elf64_Shdr) + field, width, value);
    }
};

ElfImage buildElf(const std::vector<ElfSection> &sections);

// A ".symtab" (null symbol first, then one global symbol per name) and the
// ".strtab" it names; the string table is section strtabIndex.
std::vector<ElfSection> symbolSections(const std::vector<std::string> &names, uint32_t strtabIndex);

// An attribute section: format byte 'A' and one subsection per vendor,
// each holding one file-scope group with the given attribute bytes.
struct AttributeSubsection {
    std::string vendor;
    std::string attributes;
};
std::string attributeSection(const std::vector<AttributeSubsection> &subsections);

// An ar archive in the common format: a "//" table holds the names longer
// than 15 characters; member data is padded to an even size with "\n".
struct ArMember {
    std::string name;
    std::string data;
};
std::string arArchive(const std::vector<ArMember> &members);

// A fat-binary container: 24-byte header ("ZVQXEFBF", version 1, count, 0),
// one 32-byte entry per member (target id, kind from the member's first
// bytes, offset, size, 0), then the members back to back.
struct FatMember {
    uint32_t targetId;
    std::string data;
};
std::string fatBinary(const std::vector<FatMember> &members);

// A temporary file holding bytes, positioned at its start; the caller
// closes it, which removes it.
FILE *openBytes(const std::string &bytes);

} // namespace qxetest

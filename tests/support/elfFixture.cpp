/*
 * Builds test inputs as raw byte strings, with every multi-byte number going through littleEndian
 * so fields land least-significant byte first, as the ELF64 header declares. buildElf lays out the
 * null section, the caller's sections and a generated .shstrtab, records where each section's data
 * and the header table fall, and writes the file header last, once those positions are known.
 * ElfImage::poke then rewrites single fields at those recorded positions. symbolSections and
 * attributeSection produce contents for buildElf, arArchive and fatBinary wrap finished images in
 * container formats, and openBytes hands any result to code that reads a FILE.
 */
#include "elfFixture.h"

#include <stdlib.h>
#include <string.h>

namespace qxetest {

// Emits the low width bytes of v, lowest first: v 0x1234 with width 2 gives bytes 34 12, and any
// higher bytes of v are dropped.
static std::string littleEndian(uint64_t v, size_t width)
{
    std::string out;
    for (size_t i = 0; i < width; i++) {
        out += (char)(v >> (8 * i));
    }
    return out;
}

std::string le16(uint16_t v) { return littleEndian(v, 2); }
std::string le32(uint32_t v) { return littleEndian(v, 4); }
std::string le64(uint64_t v) { return littleEndian(v, 8); }

// Unsigned LEB128: seven bits per byte, lowest group first, with the top bit set on every byte but
// the last. 300 gives AC 02, and 0 still gives one byte, 00, because the loop body runs before the
// test.
std::string uleb(uint64_t v)
{
    std::string out;
    do {
        unsigned char byte = v & 0x7f;
        v >>= 7;
        out += (char)(v ? byte | 0x80 : byte);
    } while (v);
    return out;
}

void ElfImage::poke(size_t position, size_t width, uint64_t value)
{
    bytes.replace(position, width, littleEndian(value, width));
}

// Pads with zero bytes up to the next multiple of 8: a size of 65 becomes 72, and one of 64 stays
// 64.
static void align8(std::string &bytes)
{
    bytes.resize((bytes.size() + 7) & ~size_t(7), '\0');
}

ElfImage buildElf(const std::vector<ElfSection> &given)
{
    // Index 0 must be the null section and the name table comes last, so the caller's section i
    // ends up at index i and e_shstrndx is sections.size() - 1.
    std::vector<ElfSection> sections(1); // the null section
    sections.insert(sections.end(), given.begin(), given.end());
    ElfSection names;
    names.name = ".shstrtab";
    names.type = SHT_STRTAB;
    sections.push_back(names);

    // The table starts with a NUL so that offset 0 is the empty name, which unnamed sections (the
    // null one included) point at. For one section .text the table is \0.text\0.shstrtab\0, giving
    // offsets 1 and 7.
    std::string nameTable(1, '\0');
    std::vector<uint32_t> nameOffsets;
    for (const ElfSection &s : sections) {
        if (s.name.empty()) {
            nameOffsets.push_back(0);
        } else {
            nameOffsets.push_back((uint32_t)nameTable.size());
            nameTable += s.name + '\0';
        }
    }
    sections.back().data = nameTable;

    ElfImage image;
    image.bytes.assign(sizeof(Elf64_Ehdr), '\0');
    for (const ElfSection &s : sections) {
        align8(image.bytes);
        // An empty section gets offset 0 rather than the current end. With a 4-byte .text, .text
        // sits at 64, just after the header, and the 17-byte name table sits at 72.
        image.dataOffsets.push_back(s.data.empty() ? 0 : image.bytes.size());
        image.bytes += s.data;
    }
    align8(image.bytes);
    // The header table starts on an 8-byte boundary after the data: in the example, 72 + 17 = 89
    // rounds up to 96.
    image.shoff = image.bytes.size();
    for (size_t i = 0; i < sections.size(); i++) {
        Elf64_Shdr sh;
        memset(&sh, 0, sizeof sh);
        sh.sh_name = nameOffsets[i];
        sh.sh_type = i == 0 ? SHT_NULL : sections[i].type;
        sh.sh_offset = image.dataOffsets[i];
        sh.sh_size = sections[i].data.size();
        sh.sh_link = sections[i].link;
        sh.sh_entsize = sections[i].entsize;
        sh.sh_addralign = 1;
        image.bytes.append((const char *)&sh, sizeof sh);
    }

    Elf64_Ehdr eh;
    memset(&eh, 0, sizeof eh);
    memcpy(eh.e_ident, ELFMAG, SELFMAG);
    eh.e_ident[EI_CLASS] = ELFCLASS64;
    eh.e_ident[EI_DATA] = ELFDATA2LSB;
    eh.e_ident[EI_VERSION] = EV_CURRENT;
    eh.e_type = ET_REL;
    eh.e_machine = EM_RISCV;
    eh.e_version = EV_CURRENT;
    eh.e_shoff = image.shoff;
    eh.e_ehsize = sizeof(Elf64_Ehdr);
    eh.e_shentsize = sizeof(Elf64_Shdr);
    eh.e_shnum = (uint16_t)sections.size();
    eh.e_shstrndx = (uint16_t)(sections.size() - 1);
    // The header is written over the zeroed space reserved at the start only now, because e_shoff
    // depends on everything laid out after it.
    image.bytes.replace(0, sizeof eh, (const char *)&eh, sizeof eh);
    return image;
}

std::vector<ElfSection> symbolSections(const std::vector<std::string> &names, uint32_t strtabIndex)
{
    ElfSection symtab;
    symtab.name = ".symtab";
    symtab.type = SHT_SYMTAB;
    symtab.entsize = sizeof(Elf64_Sym);
    // strtabIndex is the .strtab's index in the final image, which buildElf shifts by one for the
    // null section: if the pair is given first, it sits at 1 and 2, so 2 is passed.
    symtab.link = strtabIndex;
    ElfSection strtab;
    strtab.name = ".strtab";
    strtab.type = SHT_STRTAB;
    // The leading NUL makes offset 0, used by the null symbol, the empty name; each later name's
    // offset is the table size before that name is appended.
    strtab.data.assign(1, '\0');

    Elf64_Sym sym;
    memset(&sym, 0, sizeof sym);
    symtab.data.append((const char *)&sym, sizeof sym);
    for (const std::string &name : names) {
        sym.st_name = (uint32_t)strtab.data.size();
        sym.st_info = ELF64_ST_INFO(STB_GLOBAL, STT_FUNC);
        strtab.data += name + '\0';
        symtab.data.append((const char *)&sym, sizeof sym);
    }
    return {symtab, strtab};
}

std::string attributeSection(const std::vector<AttributeSubsection> &subsections)
{
    std::string out = "A";
    for (const AttributeSubsection &sub : subsections) {
        // Each length counts itself. The group holds the tag byte 1, its 4-byte length and the
        // attributes, so 3 attribute bytes give a group length of 8. With vendor "abc" the body is
        // 4 + 8 = 12 bytes and the subsection length is 16.
        std::string group = "\x01" + le32((uint32_t)(1 + 4 + sub.attributes.size())) + sub.attributes;
        std::string body = sub.vendor + '\0' + group;
        out += le32((uint32_t)(4 + body.size())) + body;
    }
    return out;
}

// Truncates or space-pads text to exactly width bytes, matching the fixed-width columns of an ar
// member header.
static std::string field(const std::string &text, size_t width)
{
    std::string out = text.substr(0, width);
    out.resize(width, ' ');
    return out;
}

std::string arArchive(const std::vector<ArMember> &members)
{
    std::string longNames;
    std::vector<std::string> names;
    for (const ArMember &m : members) {
        // A name over 15 characters goes into the long-name table, each entry ended by "/\n", and
        // the member is named "/" plus its offset there. The first such member is /0, and after a
        // 20-character name the next is /22.
        if (m.name.size() > 15) {
            names.push_back("/" + std::to_string(longNames.size()));
            longNames += m.name + "/\n";
        } else {
            names.push_back(m.name + "/");
        }
    }
    std::string out = "!<arch>\n";
    // The name, date, owner, group, mode and size columns are 16, 12, 6, 6, 8 and 10 bytes,
    // followed by the 2-byte terminator: 60 bytes in all before the data.
    auto append = [&out](const std::string &name, const std::string &data) {
        out += field(name, 16) + field("0", 12) + field("0", 6) + field("0", 6) + field("644", 8) +
               field(std::to_string(data.size()), 10) + "`\n" + data;
        if (data.size() % 2) {
            out += '\n';
        }
    };
    // The long-name table must come before the members that refer to it, and it is written only
    // when some name needs it.
    if (!longNames.empty()) {
        append("//", longNames);
    }
    for (size_t i = 0; i < members.size(); i++) {
        append(names[i], members[i].data);
    }
    return out;
}

static uint32_t memberKind(const std::string &data)
{
    // Classifies data by its leading bytes, returning 0 to 3 for the entry's kind. Data shorter
    // than a magic fails that compare and falls through to the next.
    if (data.compare(0, 4, "\x7f" "ELF") == 0) {
        return 0;
    }
    if (data.compare(0, 8, "!<arch>\n") == 0) {
        return 1;
    }
    return data.compare(0, 4, "BC\xc0\xde") == 0 ? 2 : 3;
}

std::string fatBinary(const std::vector<FatMember> &members)
{
    std::string out = "ZVQXEFBF" + le32(1) + le32((uint32_t)members.size()) + le64(0);
    // Members start after the 24-byte header and the 32-byte entries: members of 100 and 50 bytes
    // start at 88 and 188.
    uint64_t offset = 24 + 32 * members.size();
    for (const FatMember &m : members) {
        out += le32(m.targetId) + le32(memberKind(m.data)) + le64(offset) + le64(m.data.size()) + le64(0);
        offset += m.data.size();
    }
    for (const FatMember &m : members) {
        out += m.data;
    }
    return out;
}

FILE *openBytes(const std::string &bytes)
{
    // The write is checked because a short write would leave the reader with a truncated input;
    // rewind then puts the reader at byte 0.
    FILE *f = tmpfile();
    if (!f || fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) {
        abort();
    }
    rewind(f);
    return f;
}

} // namespace qxetest

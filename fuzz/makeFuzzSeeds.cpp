// Writes seed inputs for the fuzz targets: makeFuzzSeeds ELF-DIR ATTR-DIR.
#include "elfFixture.h"

#include <stdio.h>
#include <string>
#include <vector>

using namespace qxetest;

// A failure to open, write or close is reported with the path, and the program goes on, so one bad
// seed does not stop the others.
static void writeSeed(const std::string &dir, const std::string &name, const std::string &bytes)
{
    std::string path = dir + "/" + name;
    FILE *f = fopen(path.c_str(), "wb");
    if (!f || fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || fclose(f) != 0) {
        perror(path.c_str());
    }
}

static ElfSection section(const char *name, const std::string &data)
{
    ElfSection s;
    s.name = name;
    s.data = data;
    return s;
}

int main(int argc, char **argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: makeFuzzSeeds ELF-DIR ATTRIBUTE-DIR\n");
        return 2;
    }
    const std::string zorvek = attributeSection({{"zorvek", uleb(2) + uleb(6)}});
    // Two subsections in one section, the second named like the first seed's subsection but
    // capitalised.
    const std::string mixed = attributeSection({{"other", uleb(32) + uleb(1)}, {"Zorvek", uleb(33) + "s" + '\0' + uleb(2) + uleb(3)}});
    const std::string riscv = attributeSection({{"riscv", uleb(5) + "rv64i2p1_m2p0_a2p1_c2p0" + '\0' + uleb(4) + uleb(16)}});
    writeSeed(argv[2], "zorvek", zorvek);
    writeSeed(argv[2], "mixed", mixed);
    writeSeed(argv[2], "riscv", riscv);

    std::vector<ElfSection> sections = {section(".qxe.attributes", zorvek), section(".riscv.attributes", riscv),
                                        section(".qxe_obj", "ZVQXEFBF0123456789")};
    for (const ElfSection &s : symbolSections({"one", "two_register_all"}, 5)) {
        sections.push_back(s);
    }
    // The device image holds the attribute sections, a .qxe_obj section and the symbol sections;
    // the host image then embeds the whole device image as its own .qxe_obj.
    ElfImage device = buildElf(sections);
    writeSeed(argv[1], "device", device.bytes);
    ElfImage host = buildElf({section(".text", "code"), section(".qxe_obj", device.bytes)});
    writeSeed(argv[1], "host", host.bytes);
    ElfImage extended = device;
    // Rewrites the header to ELF extended numbering. An e_shnum of 0 sends readers to section 0's
    // sh_size for the count, and an e_shstrndx of SHN_XINDEX sends them to section 0's sh_link for
    // the name table's index.
    extended.pokeHeader(offsetof(Elf64_Ehdr, e_shnum), 2, 0);
    extended.pokeSection(0, offsetof(Elf64_Shdr, sh_size), 8, sections.size() + 2);
    extended.pokeHeader(offsetof(Elf64_Ehdr, e_shstrndx), 2, SHN_XINDEX);
    extended.pokeSection(0, offsetof(Elf64_Shdr, sh_link), 4, sections.size() + 1);
    writeSeed(argv[1], "extended", extended.bytes);
    return 0;
}

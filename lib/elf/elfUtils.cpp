#include "elfUtils.h"

#include "elfSource.h"
#include "stdAssert.h"
#include "stdCore.h"
#include "stdMemSpace.h"
#include "stdText.h"

#include <string.h>
#include <sys/types.h>

static const char fatBinaryMagic[8] = {'Z', 'V', 'Q', 'X', 'E', 'F', 'B', 'F'};

static void checkHandle(FILE *handle) { stdASSERT(handle, ("invalid file pointer")); }

namespace {

// One ELF image of a source, with its section header table read once.
// sectionCount is 0 when the table is absent or does not fit the source.
struct ElfImage {
    elfSource src;
    uint64_t base;
    Elf64_Ehdr header;
    Elf64_Shdr *sections;
    uint64_t sectionCount;
};

} // namespace

static bool hasElfMagic(const Elf64_Ehdr *header) { return memcmp(header->e_ident, ELFMAG, SELFMAG) == 0; }

// Reads the header at base and, when it is ELF with a sound table, the
// section headers. False when the bytes at base are not ELF.
static bool openImage(ElfImage *img, const elfSource &src, uint64_t base) {
    img->src = src;
    img->base = base;
    img->sections = NULL;
    img->sectionCount = 0;
    elfSourceReadPrefix(&img->src, base, &img->header, sizeof img->header);
    if (!hasElfMagic(&img->header)) {
        return false;
    }
    const Elf64_Ehdr *eh = &img->header;
    uint64_t size = img->src.size;
    if (eh->e_shoff == 0 || eh->e_shentsize != sizeof(Elf64_Shdr) || !elfRangeFits(size, base, eh->e_shoff)) {
        return true;
    }
    uint64_t tableStart = base + eh->e_shoff;
    uint64_t count = eh->e_shnum;
    if (count == 0) {
        // Extended numbering: section 0's sh_size holds the count.
        Elf64_Shdr first;
        if (!elfSourceRead(&img->src, tableStart, &first, sizeof first)) {
            return true;
        }
        count = first.sh_size;
    }
    if (count == 0 || count > (size - tableStart) / sizeof(Elf64_Shdr)) {
        return true;
    }
    img->sections = (Elf64_Shdr *)elfSourceReadBlock(&img->src, tableStart, count * sizeof(Elf64_Shdr));
    if (img->sections) {
        img->sectionCount = count;
    }
    return true;
}

static void closeImage(ElfImage *img) { memspFree(img->sections); }

// The section-name table's index: e_shstrndx, or section 0's sh_link when
// the index does not fit the header field (SHN_XINDEX).
static uint64_t nameTableIndex(const ElfImage *img) {
    if (img->header.e_shstrndx == SHN_XINDEX) {
        return img->sectionCount ? img->sections[0].sh_link : SHN_XINDEX;
    }
    return img->header.e_shstrndx;
}

// The absolute position of a section's contents, when they fit the source.
static bool sectionStart(const ElfImage *img, const Elf64_Shdr *sh, uint64_t *start) {
    if (!elfRangeFits(img->src.size, img->base, sh->sh_offset)) {
        return false;
    }
    *start = img->base + sh->sh_offset;
    return elfRangeFits(img->src.size, *start, sh->sh_size);
}

// A new block with the section's contents, or NULL when it is empty or does
// not fit the source.
static void *readSectionBlock(const ElfImage *img, const Elf64_Shdr *sh) {
    uint64_t start;
    return sectionStart(img, sh, &start) ? elfSourceReadBlock(&img->src, start, sh->sh_size) : NULL;
}

static const Elf64_Shdr *sectionAt(const ElfImage *img, uint64_t index) {
    return index < img->sectionCount ? &img->sections[index] : NULL;
}

// The NUL-terminated string at offset in a table of size bytes; NULL when
// it starts or ends outside the table.
static const char *tableString(const char *table, uint64_t size, uint64_t offset) {
    if (!table || offset >= size || !memchr(table + offset, 0, size - offset)) {
        return NULL;
    }
    return table + offset;
}

static bool findSection(const ElfImage *img, const char *name, Elf64_Shdr *out) {
    const Elf64_Shdr *nameTable = sectionAt(img, nameTableIndex(img));
    if (!nameTable) {
        return false;
    }
    char *names = (char *)readSectionBlock(img, nameTable);
    bool found = false;
    for (uint64_t i = 0; i < img->sectionCount && !found; i++) {
        const char *sectionName = tableString(names, nameTable->sh_size, img->sections[i].sh_name);
        if (sectionName && strcmp(sectionName, name) == 0) {
            *out = img->sections[i];
            found = true;
        }
    }
    memspFree(names);
    return found;
}

ElfSectionData elfReadFileRange(FILE *f, uint64_t start, uint64_t end) {
    checkHandle(f);
    stdASSERT((end >= start), ("invalid file offset for reading"));
    elfSource src = elfSourceFromFile(f);
    uint64_t size = end - start + 1;
    ElfSectionData result = {NULL, 0};
    // Only the whole 64-bit range wraps size to 0, and no file holds it.
    result.image = (unsigned char *)elfSourceReadBlock(&src, start, size);
    if (result.image) {
        result.size = size;
    }
    return result;
}

static bool startsWith(const elfSource &src, const void *magic, size_t size) {
    unsigned char start[sizeof fatBinaryMagic];
    return elfSourceRead(&src, 0, start, size) && memcmp(start, magic, size) == 0;
}

// Compares the first bytes of the file with magic, keeping the position.
static Bool fileStartsWith(FILE *f, const void *magic, size_t size) {
    checkHandle(f);
    off_t position = ftello(f);
    bool match = startsWith(elfSourceFromFile(f), magic, size);
    fseeko(f, position, SEEK_SET);
    return match ? True : False;
}

Bool elfIsElfFile(FILE *f) { return fileStartsWith(f, ELFMAG, SELFMAG); }

Bool elfIsFatBinary(FILE *f) { return fileStartsWith(f, fatBinaryMagic, sizeof fatBinaryMagic); }

Bool elfIsFatBinaryInMemory(const void *bytes, uint64_t size) {
    return startsWith(elfSourceFromMemory(bytes, size), fatBinaryMagic, sizeof fatBinaryMagic) ? True : False;
}

void elfReadHeader(Elf64_Ehdr *out, FILE *f, uint64_t offset) {
    checkHandle(f);
    elfSource src = elfSourceFromFile(f);
    elfSourceReadPrefix(&src, offset, out, sizeof *out);
}

// Opens the image at offset, which the caller has tested to be ELF.
static void openElfImage(ElfImage *img, FILE *f, uint64_t offset) {
    checkHandle(f);
    openImage(img, elfSourceFromFile(f), offset);
    const Elf64_Ehdr &eHdr = img->header;
    stdASSERT(!memcmp(eHdr.e_ident, ELFMAG, SELFMAG), ("not an ELF file"));
}

Elf64_Shdr *elfReadSectionHeaders(FILE *f, uint64_t offset, uint64_t *count) {
    ElfImage img;
    openElfImage(&img, f, offset);
    *count = img.sectionCount;
    return img.sections;
}

char *elfReadSectionNames(FILE *f, const Elf64_Shdr *headers) {
    ElfImage img;
    openElfImage(&img, f, 0);
    // The caller's headers are those of this file; the index is checked
    // against the file's own count before they are used.
    uint64_t index = nameTableIndex(&img);
    char *names = NULL;
    uint64_t start;
    if (index < img.sectionCount && sectionStart(&img, &headers[index], &start)) {
        uint64_t size = headers[index].sh_size;
        if (size > 0) {
            names = (char *)stdMalloc(size + 1);
            if (elfSourceRead(&img.src, start, names, size)) {
                names[size] = 0;
            } else {
                memspFree(names);
                names = NULL;
            }
        }
    }
    closeImage(&img);
    return names;
}

static void findNamedSection(Elf64_Shdr *out, const elfSource &src, uint64_t offset, const char *name, Bool *found) {
    ElfImage img;
    bool isElf = openImage(&img, src, offset);
    *found = isElf && findSection(&img, name, out) ? True : False;
    if (!*found) {
        if (img.sectionCount) {
            *out = img.sections[0];
        } else {
            memset(out, 0, sizeof *out);
        }
    }
    closeImage(&img);
}

void elfFindSection(Elf64_Shdr *out, FILE *f, uint64_t offset, const char *name, Bool *found) {
    checkHandle(f);
    findNamedSection(out, elfSourceFromFile(f), offset, name, found);
}

Bool elfHasSectionInMemory(const void *image, uint64_t size, const char *name) {
    Elf64_Shdr section;
    Bool found = False;
    findNamedSection(&section, elfSourceFromMemory(image, size), 0, name, &found);
    return found;
}

Bool elfHasFatBinarySection(FILE *f) {
    checkHandle(f);
    off_t position = ftello(f);
    Bool result = False;
    if (elfIsElfFile(f)) {
        ElfImage img;
        Elf64_Shdr section;
        uint64_t start;
        unsigned char magic[sizeof fatBinaryMagic];
        if (openImage(&img, elfSourceFromFile(f), 0) && findSection(&img, ".qxe_obj", &section) && sectionStart(&img, &section, &start) &&
            section.sh_size >= sizeof magic && elfSourceRead(&img.src, start, magic, sizeof magic) &&
            memcmp(magic, fatBinaryMagic, sizeof magic) == 0) {
            result = True;
        }
        closeImage(&img);
    }
    fseeko(f, position, SEEK_SET);
    return result;
}

char **elfReadSymbolNames(FILE *f, uint64_t *count) {
    checkHandle(f);
    *count = 0;
    ElfImage img;
    if (!openImage(&img, elfSourceFromFile(f), 0)) {
        return NULL;
    }
    uint64_t nameIndex = nameTableIndex(&img);
    const Elf64_Shdr *symbols = NULL;
    const Elf64_Shdr *strings = NULL;
    for (uint64_t i = 0; i < img.sectionCount; i++) {
        if (img.sections[i].sh_type == SHT_SYMTAB) {
            symbols = &img.sections[i];
        } else if (img.sections[i].sh_type == SHT_STRTAB && i != nameIndex) {
            strings = &img.sections[i];
        }
    }
    if (!strings) {
        strings = sectionAt(&img, nameIndex);
    }
    char **names = NULL;
    // An entry size below that of a symbol, or a table that is not a whole
    // number of entries, makes the table unusable.
    if (symbols && symbols->sh_entsize >= sizeof(Elf64_Sym) && symbols->sh_size % symbols->sh_entsize == 0) {
        unsigned char *table = (unsigned char *)readSectionBlock(&img, symbols);
        char *text = strings ? (char *)readSectionBlock(&img, strings) : NULL;
        uint64_t textSize = text ? strings->sh_size : 0;
        if (table) {
            uint64_t n = symbols->sh_size / symbols->sh_entsize;
            names = (char **)stdMalloc(n * sizeof *names);
            for (uint64_t i = 0; i < n; i++) {
                Elf64_Sym sym;
                memcpy(&sym, table + i * symbols->sh_entsize, sizeof sym);
                const char *name = tableString(text, textSize, sym.st_name);
                names[i] = stdCopyString(name ? name : "");
            }
            *count = n;
        }
        memspFree(text);
        memspFree(table);
    }
    closeImage(&img);
    return names;
}

ElfSectionData elfReadFile(FILE *f) {
    checkHandle(f);
    ElfSectionData result = {NULL, 0};
    result.image = (unsigned char *)elfSourceReadWholeFile(f, 0, &result.size);
    return result;
}

static ElfSectionData readNamedSection(const elfSource &src, uint64_t offset, const char *name) {
    ElfSectionData result = {NULL, 0};
    ElfImage img;
    Elf64_Shdr section;
    if (openImage(&img, src, offset) && findSection(&img, name, &section)) {
        result.image = (unsigned char *)readSectionBlock(&img, &section);
        if (result.image) {
            result.size = section.sh_size;
        }
    }
    closeImage(&img);
    return result;
}

ElfSectionData elfReadSection(FILE *f, uint64_t offset, const char *name) {
    checkHandle(f);
    return readNamedSection(elfSourceFromFile(f), offset, name);
}

ElfSectionData elfReadSectionInMemory(const void *image, uint64_t size, const char *name) {
    return readNamedSection(elfSourceFromMemory(image, size), 0, name);
}

Bool elfImageOverruns(const void *image, uint64_t size) {
    elfSource src = elfSourceFromMemory(image, size);
    Elf64_Ehdr header;
    elfSourceReadPrefix(&src, 0, &header, sizeof header);
    if (!hasElfMagic(&header)) {
        return False;
    }
    if (size < sizeof header) {
        return True;
    }
    if (header.e_shoff == 0 || header.e_shentsize != sizeof(Elf64_Shdr)) {
        return False; // no table that a reader would use
    }
    // The table: e_shnum entries, or with extended numbering as many as
    // section 0 records, which must itself be there to say so.
    Elf64_Shdr first;
    if (!elfSourceRead(&src, header.e_shoff, &first, sizeof first)) {
        return True;
    }
    uint64_t count = header.e_shnum ? header.e_shnum : first.sh_size;
    if (count > (size - header.e_shoff) / sizeof(Elf64_Shdr)) {
        return True;
    }
    for (uint64_t i = 0; i < count; i++) {
        Elf64_Shdr section;
        elfSourceRead(&src, header.e_shoff + i * sizeof section, &section, sizeof section);
        if (section.sh_type != SHT_NOBITS && !elfRangeFits(size, section.sh_offset, section.sh_size)) {
            return True;
        }
    }
    return False;
}

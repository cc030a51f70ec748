// Runs every ELF reader over one input, as a whole file and as an image
// embedded at an offset the input chooses.
#include "elfUtils.h"
#include "targetAttributes.h"

#include "stdMemSpace.h"

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

static void freeData(ElfSectionData data)
{
    memspFree(data.image);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0) {
        return 0; // a memory stream cannot be empty
    }
    FILE *f = fmemopen((void *)data, size, "rb");
    if (!f) {
        return 0;
    }
    elfIsFatBinary(f);
    elfHasFatBinarySection(f);
    freeData(elfReadFile(f));
    freeData(elfReadFileRange(f, size / 2, size - 1));

    uint64_t count = 0;
    char **names = elfReadSymbolNames(f, &count);
    for (uint64_t i = 0; i < count; i++) {
        memspFree(names[i]);
    }
    memspFree(names);

    // The last byte names where an embedded image starts.
    uint64_t offsets[] = {0, data[size - 1]};
    for (uint64_t offset : offsets) {
        Elf64_Ehdr header;
        elfReadHeader(&header, f, offset);
        Elf64_Shdr section;
        Bool found;
        elfFindSection(&section, f, offset, ".qxe_obj", &found);
        freeData(elfReadSection(f, offset, ".qxe.attributes"));
        elfGetTargetId(f, offset);
    }

    if (elfIsElfFile(f)) {
        Elf64_Shdr *headers = elfReadSectionHeaders(f, 0, &count);
        if (headers) {
            memspFree(elfReadSectionNames(f, headers));
        }
        memspFree(headers);
    }
    fclose(f);
    return 0;
}

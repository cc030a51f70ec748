/*
 * Implements the bounds-checked reads declared for elfSource. Each reader first tests its range
 * against the size fixed when the source was made, then hands only a fitting range to readFitting,
 * which either copies from memory or seeks and reads the file. elfSourceReadWholeFile compares
 * fstat results taken before and after the read, so a regular file that changed in between is
 * rejected.
 */
#include "elfSource.h"

#include "stdCore.h"
#include "stdMemSpace.h"

#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>

elfSource elfSourceFromFile(FILE *f) {
    elfSource src = {f, NULL, 0};
    // A failed seek, an ftello error (-1) or an empty file all leave size 0.
    if (fseeko(f, 0, SEEK_END) == 0) {
        off_t end = ftello(f);
        if (end > 0) {
            src.size = (uint64_t)end;
        }
    }
    return src;
}

elfSource elfSourceFromMemory(const void *bytes, uint64_t size) {
    // A NULL bytes pointer gets size 0, so every non-empty read fails rather than touching memory.
    elfSource src = {NULL, (const unsigned char *)bytes, bytes ? size : 0};
    return src;
}

// Testing size against limit - offset avoids any sum: with limit 100, offset 90 and size
// UINT64_MAX - 5, the sum would wrap to 84 and pass, but 10 < size correctly fails.
bool elfRangeFits(uint64_t limit, uint64_t offset, uint64_t size) { return offset <= limit && size <= limit - offset; }

// Reads a range already known to fit the source.
static bool readFitting(const elfSource *src, uint64_t offset, void *out, uint64_t size) {
    // A zero-size read succeeds without touching the file or memory, even at offset equal to size.
    if (size == 0) {
        return true;
    }
    if (!src->file) {
        memcpy(out, src->bytes + offset, size);
        return true;
    }
    // off_t is signed: a fitting offset is below the size ftello gave.
    if (fseeko(src->file, (off_t)offset, SEEK_SET) != 0) {
        return false;
    }
    return fread(out, 1, size, src->file) == size;
}

bool elfSourceRead(const elfSource *src, uint64_t offset, void *out, uint64_t size) {
    return elfRangeFits(src->size, offset, size) && readFitting(src, offset, out, size);
}

uint64_t elfSourceReadPrefix(const elfSource *src, uint64_t offset, void *out, uint64_t size) {
    // Example: with source size 100, offset 90 and size 16, 10 bytes are read and 6 are zeroed. If
    // the file read fails, count drops to 0 and the whole buffer is zeroed.
    uint64_t available = offset <= src->size ? src->size - offset : 0;
    uint64_t count = size < available ? size : available;
    if (!readFitting(src, offset, out, count)) {
        count = 0;
    }
    memset((unsigned char *)out + count, 0, size - count);
    return count;
}

void *elfSourceReadBlock(const elfSource *src, uint64_t offset, uint64_t size) {
    // A NULL result therefore covers both an empty range and one that does not fit.
    if (size == 0 || !elfRangeFits(src->size, offset, size)) {
        return NULL;
    }
    void *block = stdMalloc(size);
    if (!readFitting(src, offset, block, size)) {
        memspFree(block);
        return NULL;
    }
    return block;
}

// The state of f when it is a regular file; other streams (in memory, pipes)
// have no size or time to compare.
static bool fileState(FILE *f, struct stat *state) {
    int fd = fileno(f);
    return fd >= 0 && fstat(fd, state) == 0 && S_ISREG(state->st_mode);
}

static bool sameState(const struct stat &a, const struct stat &b) {
    // Size and modification time are compared to the nanosecond.
    return a.st_size == b.st_size && a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

void *elfSourceReadWholeFile(FILE *f, uint64_t spare, uint64_t *size) {
    struct stat before;
    struct stat after;
    bool regular = fileState(f, &before);
    elfSource src = elfSourceFromFile(f);
    uint64_t total = src.size + spare;
    // At least one byte is allocated, so an empty file with no spare still yields a non-NULL
    // block.
    void *block = stdMalloc(total ? total : 1);
    // After the last byte the stream must be at its end.
    bool whole = elfSourceRead(&src, 0, block, src.size) && getc(f) == EOF && !ferror(f);
    if (whole && regular) {
        // The final fstat size must also equal the size found by seeking.
        whole = fileState(f, &after) && sameState(before, after) && (uint64_t)after.st_size == src.size;
    }
    if (!whole) {
        memspFree(block);
        return NULL;
    }
    *size = src.size;
    return block;
}

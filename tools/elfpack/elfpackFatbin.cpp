/*
 * Reads, checks and builds the header and entry table of fat-binary containers. readHeader serves
 * both the file reader and the in-memory reader through an elfSource. It checks magic and version
 * first, then checks that the entry table and every entry fit before it hands both blocks to the
 * caller. fatbinCreateHeader classifies each member stream with fatbinClassifyFile and settles its
 * target id against the caller's. It refuses duplicate targets and mixed kinds, and lays the
 * members out back to back after the table. An archive member takes its target from its first
 * inner member whose name contains ".lib.device.o".
 */
#include "elfpackFatbin.h"

#include "arArchive.h"

#include "elfSource.h"
#include "stdAssert.h"
#include "stdCore.h"
#include "stdMemSpace.h"
#include "targetAttributes.h"

#include <error.h>
#include <string.h>
#include <sys/types.h>

// These eight bytes are compared and written without a terminating NUL, so the array holds exactly
// the magic.
static const char fatbinMagic[8] = {'Z', 'V', 'Q', 'X', 'E', 'F', 'B', 'F'};
constexpr uint32_t unknownTarget = TARGET_ID_INVALID;
// Settled ids run up to highestTarget, which keeps each one a bit of the uint32_t seen mask in
// describeMembers.
constexpr uint32_t highestTarget = TARGET_ID_SG4;

// Every entry must lie after the entry table and inside the container, which
// runs from its start to the end of the file.
static bool entriesFit(const fatbinEntry *entries, uint32_t count, uint64_t containerSize) {
    // With 2 entries, members can start no earlier than 24 + 2 * 32 = 88.
    uint64_t membersStart = sizeof(fatbinHeader) + (uint64_t)count * sizeof(fatbinEntry);
    for (uint32_t i = 0; i < count; i++) {
        if (entries[i].offset < membersStart || !elfRangeFits(containerSize, entries[i].offset, entries[i].size)) {
            return false;
        }
    }
    return true;
}

// On success, both blocks pass to the caller. On every failure path, whatever was allocated is
// freed first, so the caller receives nothing.
static int32_t readHeader(const elfSource &src, uint64_t offset, fatbinHeader **header, fatbinEntry **entries) {
    fatbinHeader *head = (fatbinHeader *)stdMalloc(sizeof *head);
    if (!elfSourceRead(&src, offset, head, sizeof *head)) {
        memspFree(head);
        return fatbinErrIo;
    }
    if (memcmp(head->magic, fatbinMagic, sizeof fatbinMagic) != 0 || head->version != fatbinVersion) {
        memspFree(head);
        return fatbinErrFormat;
    }
    // The header was read, so the container start lies inside the file; the
    // table size cannot wrap with a 32-bit count.
    uint64_t containerSize = src.size - offset;
    uint64_t tableSize = (uint64_t)head->entryCount * sizeof(fatbinEntry);
    fatbinEntry *table = NULL;
    // With no entries, no table is allocated and *entries becomes NULL.
    if (head->entryCount) {
        // The table is checked against the source before stdMalloc, so an entryCount of up to 2^32
        // taken from the file is refused without a matching allocation.
        if (!elfRangeFits(src.size, offset + sizeof *head, tableSize)) {
            memspFree(head);
            return fatbinErrIo;
        }
        table = (fatbinEntry *)stdMalloc(tableSize);
        if (!elfSourceRead(&src, offset + sizeof *head, table, tableSize) ||
            !entriesFit(table, head->entryCount, containerSize)) {
            memspFree(table);
            memspFree(head);
            return fatbinErrIo;
        }
    }
    *header = head;
    *entries = table;
    return 0;
}

int32_t fatbinReadHeader(FILE *file, uint64_t offset, fatbinHeader **header, fatbinEntry **entries) {
    return readHeader(elfSourceFromFile(file), offset, header, entries);
}

int32_t fatbinReadHeaderInMemory(const void *bytes, uint64_t size, fatbinHeader **header, fatbinEntry **entries) {
    // An in-memory container starts at byte 0 of the given bytes.
    return readHeader(elfSourceFromMemory(bytes, size), 0, header, entries);
}

// The caller's id c and the member's own id m agree when one of them is
// unknown or both are the same.
static int32_t settleTargetId(uint32_t own, uint32_t given, uint32_t *settled) {
    // When both ids are unknown there is no target to record.
    if (own == unknownTarget && given == unknownTarget) {
        return fatbinErrTargetId;
    }
    if (own != unknownTarget && given != unknownTarget && own != given) {
        return fatbinErrTargetId;
    }
    *settled = own == unknownTarget ? given : own;
    return 0;
}

static int32_t describeMembers(uint64_t count, FILE **members, const uint32_t *targetIds, fatbinEntry *entries) {
    // running starts at the first member's offset: with 3 members that is 24 + 3 * 32 = 120.
    uint64_t running = sizeof(fatbinHeader) + count * sizeof(fatbinEntry);
    uint32_t seen = 0;
    fatbinKind firstKind = fatbinKindOther;
    for (uint64_t i = 0; i < count; i++) {
        // Each member is rewound because fatbinClassifyFile reads the magic at the stream's
        // current position.
        if (fseeko(members[i], 0, SEEK_SET) != 0) {
            return fatbinErrIo;
        }
        fatbinKind kind;
        uint32_t own;
        int32_t result = fatbinClassifyFile(members[i], 0, &kind, &own);
        uint32_t id = 0;
        if (result == 0) {
            result = settleTargetId(own, targetIds[i], &id);
        }
        if (result != 0) {
            return result;
        }
        if (id > highestTarget) {
            error(1, 0, "unexpected QXE ID\n");
        }
        // A second member that settles to id 2 finds bit 4 already set and is refused.
        if (seen & (1u << id)) {
            return fatbinErrDuplicateTarget;
        }
        seen |= 1u << id;
        // Member 0's kind becomes the reference that every later member must match.
        if (i == 0) {
            firstKind = kind;
        } else if (kind != firstKind) {
            return fatbinErrKindMismatch;
        }
        // Taking the size leaves the stream at its end.
        elfSource src = elfSourceFromFile(members[i]);
        // With 2 members of 100 and 50 bytes, the offsets are 88 and 188, and the container ends
        // at 238.
        entries[i] = {id, kind, running, src.size, 0};
        running += src.size;
    }
    return 0;
}

int32_t fatbinCreateHeader(
    uint64_t count, FILE **members, const uint32_t *targetIds, fatbinHeader **header, fatbinEntry **entries) {
    // The header holds a 32-bit count.
    stdASSERT(count <= UINT32_MAX, ("too many fat-binary members"));
    fatbinHeader *head = (fatbinHeader *)stdMalloc(sizeof *head);
    // The table is filled in member order, so entry i describes members[i].
    fatbinEntry *table = (fatbinEntry *)stdMalloc(count * sizeof *table);
    int32_t result = describeMembers(count, members, targetIds, table);
    if (result != 0) {
        memspFree(table);
        memspFree(head);
        return result;
    }
    // The magic is copied without a NUL, and the reserved field is zeroed, just as in the entries.
    memcpy(head->magic, fatbinMagic, sizeof fatbinMagic);
    head->version = fatbinVersion;
    head->entryCount = (uint32_t)count;
    head->reserved = 0;
    *header = head;
    *entries = table;
    return 0;
}

// The target of an archive member: that of the first member, in archive
// order, whose name contains ".lib.device.o".
static uint32_t archiveTargetId(FILE *file, uint64_t offset) {
    uint64_t count;
    // Each returned name is owned here, so every name is freed, including the names after the
    // match.
    arMemberEntry *members = arListMembers(file, offset, &count);
    uint32_t id = unknownTarget;
    bool found = false;
    for (uint64_t i = 0; i < count; i++) {
        if (!found && strstr(members[i].name, ".lib.device.o")) {
            // The target is read at the inner member's position in the file, not at the archive's
            // start.
            id = (uint32_t)elfGetTargetId(file, members[i].position);
            found = true;
        }
        memspFree(members[i].name);
    }
    memspFree(members);
    return id;
}

int32_t fatbinClassifyFile(FILE *file, uint64_t offset, fatbinKind *kind, uint32_t *targetId) {
    // Classification reads at the current position, while offset is what elfGetTargetId and
    // archiveTargetId use to find the member.
    off_t position = ftello(file);
    elfSource src = elfSourceFromFile(file);
    uint8_t start[8];
    // A failed ftello (-1) or fewer than eight readable bytes returns before kind or id is
    // touched.
    if (position < 0 || !elfSourceRead(&src, (uint64_t)position, start, sizeof start)) {
        return fatbinErrIo;
    }
    // The literal is split because "\x7fELF" would parse \x7fE as a single hex escape.
    if (memcmp(start,
            "\x7f"
            "ELF",
            4) == 0) {
        *kind = fatbinKindElf;
        *targetId = (uint32_t)elfGetTargetId(file, offset);
    } else if (memcmp(start, "!<arch>\n", 8) == 0) {
        *kind = fatbinKindArchive;
        *targetId = archiveTargetId(file, offset);
    } else if (memcmp(start, "BC\xc0\xde", 4) == 0) {
        *kind = fatbinKindBitcode;
        *targetId = unknownTarget;
    } else {
        *kind = fatbinKindOther;
        *targetId = unknownTarget;
    }
    return 0;
}

int32_t fatbinClassifyFileAt(FILE *file, uint64_t offset, fatbinKind *kind, uint32_t *targetId) {
    // off_t is signed: an offset beyond it cannot be sought.
    if (offset > (uint64_t)INT64_MAX || fseeko(file, (off_t)offset, SEEK_SET) != 0) {
        return fatbinErrIo;
    }
    return fatbinClassifyFile(file, offset, kind, targetId);
}

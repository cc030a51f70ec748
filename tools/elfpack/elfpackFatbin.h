// Fat-binary containers: one file that carries one member per target
// generation (device objects, device executables, per-target archives or
// any other blob), with a table saying which target each member is for.
//
// Layout, all fields little-endian with no padding: the 24-byte header, then
// entryCount 32-byte entries, then the members back to back in entry order.
// Entry offsets count from the start of the container.
//
// Reading trusts the file only as far as it fits: a count, offset or size
// that does not lie inside the file makes the container invalid before
// anything is allocated for it. The header and entry blocks handed out belong
// to the caller, who frees them with memspFree; after a failure the caller
// receives no block. Member streams belong to the caller.
#pragma once

#include <stdint.h>
#include <stdio.h>

struct fatbinHeader {
    char magic[8];          // "ZVQXEFBF"
    uint32_t version;       // fatbinVersion
    uint32_t entryCount;
    uint64_t reserved;      // written 0, not checked
};

struct fatbinEntry {
    uint32_t targetId;      // TargetId of the member
    uint32_t kind;          // fatbinKind of the member
    uint64_t offset;        // from the start of the container
    uint64_t size;
    uint64_t reserved;      // written 0
};

static_assert(sizeof(fatbinHeader) == 24, "the header is stored as it is");
static_assert(sizeof(fatbinEntry) == 32, "entries are stored as they are");

constexpr uint32_t fatbinVersion = 1;

// What a member is, from its first bytes.
typedef uint32_t fatbinKind;
enum : fatbinKind {
    fatbinKindElf = 0,      // 0x7F 'E' 'L' 'F'
    fatbinKindArchive = 1,  // "!<arch>\n"
    fatbinKindBitcode = 2,  // 'B' 'C' 0xC0 0xDE
    fatbinKindOther = 3,
};

// Results of the operations below; 0 is success.
enum : int32_t {
    fatbinErrIo = 1,              // a seek failed, a read came up short, or a
                                  // table or member lies outside the file
    fatbinErrFormat = 2,          // wrong magic or version
    fatbinErrDuplicateTarget = 3, // two members for one target
    fatbinErrTargetId = 4,        // a member's target cannot be settled
    fatbinErrKindMismatch = 6,    // a member's kind differs from the first's
};

// Reads the header and entry table of the container starting at offset in
// file. Every entry is checked to lie after the entry table and inside the
// file. With entryCount 0, *entries is NULL.
int32_t fatbinReadHeader(FILE *file, uint64_t offset, fatbinHeader **header, fatbinEntry **entries);
// The same for the container held in the size bytes at bytes, checked
// against those bytes alone: the ones the caller then embeds or walks.
int32_t fatbinReadHeaderInMemory(const void *bytes, uint64_t size, fatbinHeader **header, fatbinEntry **entries);

// Builds, without writing anything, the header and entry table of a
// container whose members are the count open, seekable streams, in order.
// targetIds[i] is the caller's target for member i, 0xffff when unknown; a
// member's own id (from its attributes) must agree with it. A settled id
// above 6 ends the process with "unexpected QXE ID" and status 1. Every
// member stream is left at its end.
int32_t fatbinCreateHeader(uint64_t count, FILE **members, const uint32_t *targetIds, fatbinHeader **header,
                           fatbinEntry **entries);

// Kind and target id of the member whose first bytes are at the stream's
// current position; offset is where that member starts in the file. A member
// shorter than eight bytes gives fatbinErrIo and leaves kind and id alone.
int32_t fatbinClassifyFile(FILE *file, uint64_t offset, fatbinKind *kind, uint32_t *targetId);
// The same after seeking the file to offset.
int32_t fatbinClassifyFileAt(FILE *file, uint64_t offset, fatbinKind *kind, uint32_t *targetId);

// Checked reading of byte ranges from a file or from bytes in memory.
//
// Every read of a device object, an archive or a fat-binary container goes
// through here: a range (offset, size) is accepted only when it lies wholly
// inside the source, tested so that no sum can wrap, and before anything is
// allocated or read. Offsets are absolute positions in the source.
//
// A source does not own its file or its bytes; they must outlive it. A file
// source moves the file position. Blocks returned by elfSourceReadBlock belong
// to the caller, who frees them with memspFree.
#pragma once

#include <stdint.h>
#include <stdio.h>

struct elfSource {
    FILE *file;                 // NULL for a memory source
    const unsigned char *bytes; // the memory source's bytes
    uint64_t size;              // bytes available from position 0
};

// A source over f, whose size is found by seeking to its end; a stream that
// cannot seek has size 0, so every read of it fails.
elfSource elfSourceFromFile(FILE *f);
elfSource elfSourceFromMemory(const void *bytes, uint64_t size);

// True when [offset, offset + size) lies inside [0, limit).
bool elfRangeFits(uint64_t limit, uint64_t offset, uint64_t size);

// Reads exactly size bytes at offset into out; false, with nothing read,
// when the range does not fit the source or the file read comes up short.
bool elfSourceRead(const elfSource *src, uint64_t offset, void *out, uint64_t size);

// Reads up to size bytes at offset into out and zero-fills the rest;
// returns the number of bytes read (0 when offset is past the end).
uint64_t elfSourceReadPrefix(const elfSource *src, uint64_t offset, void *out, uint64_t size);

// A new block with the size bytes at offset, or NULL when size is 0 or the
// range cannot be read.
void *elfSourceReadBlock(const elfSource *src, uint64_t offset, uint64_t size);

// A new block with the whole of f, *size bytes followed by spare more, left
// unset; NULL when it cannot be read. The size is taken once and the bytes
// are read with ordinary reads, never mapped, so a file cut short meanwhile
// fails the read rather than faulting. A file that changes while it is read
// (bytes past that size, another size or modification time afterwards)
// fails too: what the caller checks is what the file held at one time.
void *elfSourceReadWholeFile(FILE *f, uint64_t spare, uint64_t *size);

// Reader streams: the read-side counterpart of the writer streams. A reader
// is a record of callbacks over a file, standard input, a string or another
// reader; rdrRead fills a buffer and returns how many bytes it placed, 0 at
// the end of the stream.
//
// Every reader is allocated from the calling thread's current memory space
// and freed by rdrDelete, which also runs its delete callback. String
// readers do not copy their string: it must outlive the reader. A decoding
// reader does not own its inner reader: delete the outer reader first, then
// the inner one. A FILE reader leaves its FILE to the caller. Readers take no
// lock.
//
// A file that cannot be read is a fatal message, never a short stream, so a
// read error is not mistaken for the end of the file.
#pragma once

#include "stdMessages.h"
#include "stdScrambler.h"
#include "stdTypes.h"

#include <cstdint>
#include <cstdio>

typedef uint32_t (*rdrReadFunc)(Pointer state, uint8_t *buffer, uint32_t length);
typedef void (*rdrResetFunc)(Pointer state);
typedef void (*rdrDeleteFunc)(Pointer state);

struct rdrReader {
    rdrReadFunc read;
    rdrResetFunc reset;     // NULL when the stream cannot start over
    rdrDeleteFunc destroy;  // NULL when there is nothing to release
    Pointer state;
};

struct rdrStringState {
    int32_t real_size;      // byte count of a sized string, -1 for a C string
    int32_t reserved;       // 0
    const char *start;
    const char *cursor;
};

struct rdrDecodingState {
    int32_t seed;
    int32_t reserved;       // 0
    rdrReader *inner;
    scrState *scrambler;
};

// Fatal: a read from a file or standard input failed (the error text).
extern msgMessage rdrMsgCannotReadInput;

rdrReader *rdrCreateReader(rdrReadFunc read, rdrResetFunc reset, rdrDeleteFunc destroy, Pointer state);
rdrReader *rdrCreateFILEReader(FILE *file);
// "-" reads standard input; a file that cannot be opened is the fatal
// "Could not open input file '%s'".
rdrReader *rdrCreateFileReader(const char *path);
rdrReader *rdrCreateCStringReader(const char *string);
// size must not be negative (assertion).
rdrReader *rdrCreateStringReader(const char *string, int32_t size);
rdrReader *rdrCreateDecodingReader(rdrReader *inner, int32_t seed);

uint32_t rdrRead(rdrReader *reader, uint8_t *buffer, uint32_t length);
void rdrReset(rdrReader *reader);
void rdrDelete(rdrReader *reader);

// The read callbacks, for readers made with rdrCreateReader.
uint32_t rdrReadFile(Pointer file, uint8_t *buffer, uint32_t length);   // Nil: standard input
uint32_t rdrReadCString(Pointer state, uint8_t *buffer, uint32_t length);
uint32_t rdrReadSizedString(Pointer state, uint8_t *buffer, uint32_t length);
void rdrResetString(Pointer state);
uint32_t rdrReadDecoding(Pointer state, uint8_t *buffer, uint32_t length);
void rdrResetDecoding(Pointer state);
void rdrDeleteDecoding(Pointer state);

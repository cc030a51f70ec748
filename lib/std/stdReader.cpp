/*
 * Each creator fills a state record and wraps it in an rdrReader holding read, reset and delete
 * callbacks, both made with stdMalloc; rdrRead, rdrReset and rdrDelete dispatch through those
 * callbacks. The two string readers share rdrStringState and rdrResetString, differing only in
 * where their read stops. A decoding reader reads from its inner reader and descrambles the bytes
 * in place, so its scrambler must stay in step with the inner stream's position.
 */
#include "stdReader.h"

#include "stdAssert.h"
#include "stdCore.h"
#include "stdLibMessages.h"
#include "stdMemSpace.h"

#include <cerrno>
#include <cstring>

msgMessage rdrMsgCannotReadInput = {msgKindFatal, False, False, "Could not read input: %s"};

namespace {

void rewindFile(Pointer file) {
    rewind(static_cast<FILE *>(file));
}

void closeFile(Pointer file) {
    fclose(static_cast<FILE *>(file));
}

// real_size is -1 for a C string; stdFreeCallback frees only this state on delete, never the
// string itself.
rdrReader *newStringReader(rdrReadFunc read, const char *string, int32_t size) {
    auto *state = static_cast<rdrStringState *>(stdMalloc(sizeof(rdrStringState)));
    state->real_size = size;
    state->reserved = 0;
    state->start = string;
    state->cursor = string;
    return rdrCreateReader(read, rdrResetString, stdFreeCallback, state);
}

} // namespace

rdrReader *rdrCreateReader(rdrReadFunc read, rdrResetFunc reset, rdrDeleteFunc destroy, Pointer state) {
    auto *reader = static_cast<rdrReader *>(stdMalloc(sizeof(rdrReader)));
    *reader = {read, reset, destroy, state};
    return reader;
}

rdrReader *rdrCreateFILEReader(FILE *file) {
    return rdrCreateReader(rdrReadFile, rewindFile, Nil, file);
}

rdrReader *rdrCreateFileReader(const char *path) {
    // Nil state makes rdrReadFile use standard input; with no reset or delete callback, rdrReset
    // does nothing and standard input is never closed.
    if (strcmp(path, "-") == 0) return rdrCreateReader(rdrReadFile, Nil, Nil, Nil);
    FILE *file = fopen(path, "r");
    if (!file) msgReport(&stdMsgCannotOpenInputFile, path);
    return rdrCreateReader(rdrReadFile, rewindFile, closeFile, file);
}

rdrReader *rdrCreateCStringReader(const char *string) {
    return newStringReader(rdrReadCString, string, -1);
}

rdrReader *rdrCreateStringReader(const char *string, int32_t size) {
    rdrReader *reader = newStringReader(rdrReadSizedString, string, size);
    const auto *stringState = static_cast<const rdrStringState *>(reader->state);
    // The size is stored unchecked, so a negative size is caught here, after the reader is made.
    stdASSERT(stringState->real_size >= 0, "Optional rdrCreateStringReader size argument must not exceed 2^31-1");
    return reader;
}

rdrReader *rdrCreateDecodingReader(rdrReader *inner, int32_t seed) {
    auto *state = static_cast<rdrDecodingState *>(stdMalloc(sizeof(rdrDecodingState)));
    *state = {seed, 0, inner, scrCreate(seed)};
    return rdrCreateReader(rdrReadDecoding, rdrResetDecoding, rdrDeleteDecoding, state);
}

uint32_t rdrRead(rdrReader *reader, uint8_t *buffer, uint32_t length) {
    return reader->read(reader->state, buffer, length);
}

void rdrReset(rdrReader *reader) {
    if (reader->reset) reader->reset(reader->state);
}

void rdrDelete(rdrReader *reader) {
    if (reader->destroy) reader->destroy(reader->state);
    memspFree(reader);
}

uint32_t rdrReadFile(Pointer file, uint8_t *buffer, uint32_t length) {
    // Standard input is read byte by byte with getchar; a FILE is read with one fread.
    FILE *stream = file ? static_cast<FILE *>(file) : stdin;
    uint32_t count = 0;
    if (file) {
        count = static_cast<uint32_t>(fread(buffer, 1, length, stream));
    } else {
        for (int c; count < length && (c = getchar()) != EOF;) buffer[count++] = static_cast<uint8_t>(c);
    }
    // A short count alone is the end of the stream; only a short count with the stream's error
    // flag set is reported as a read error.
    if (count < length && ferror(stream)) msgReport(&rdrMsgCannotReadInput, strerror(errno));
    return count;
}

uint32_t rdrReadCString(Pointer state, uint8_t *buffer, uint32_t length) {
    auto *string = static_cast<rdrStringState *>(state);
    uint32_t count = 0;
    while (count < length && *string->cursor) buffer[count++] = static_cast<uint8_t>(*string->cursor++);
    return count;
}

uint32_t rdrReadSizedString(Pointer state, uint8_t *buffer, uint32_t length) {
    auto *string = static_cast<rdrStringState *>(state);
    // For example, size 10 with the cursor at offset 7 and length 8 gives left 3, so 3 bytes are
    // copied.
    uint64_t left = static_cast<uint64_t>(string->start + string->real_size - string->cursor);
    uint32_t count = left < length ? static_cast<uint32_t>(left) : length;
    memcpy(buffer, string->cursor, count);
    string->cursor += count;
    return count;
}

void rdrResetString(Pointer state) {
    auto *string = static_cast<rdrStringState *>(state);
    string->cursor = string->start;
}

uint32_t rdrReadDecoding(Pointer state, uint8_t *buffer, uint32_t length) {
    auto *decoding = static_cast<rdrDecodingState *>(state);
    uint32_t count = rdrRead(decoding->inner, buffer, length);
    // Only the count bytes actually read are decoded, keeping the scrambler aligned with the
    // stream.
    scrDecode(decoding->scrambler, buffer, count);
    return count;
}

void rdrResetDecoding(Pointer state) {
    auto *decoding = static_cast<rdrDecodingState *>(state);
    // A fresh scrambler from the same seed restarts decoding, matching the inner reader's reset to
    // its start.
    scrDelete(decoding->scrambler);
    decoding->scrambler = scrCreate(decoding->seed);
    rdrReset(decoding->inner);
}

void rdrDeleteDecoding(Pointer state) {
    auto *decoding = static_cast<rdrDecodingState *>(state);
    // The inner reader is left to the caller to delete.
    scrDelete(decoding->scrambler);
    memspFree(decoding);
}

// Growable text buffer: a chain of blocks that never moves the bytes it
// holds. Appends fill the last block and then add at most one new block.
// Results of strbufToString and strbufFinish are fresh blocks of the current
// memory space that the caller frees with memspFree; strbufFinish consumes
// the buffer. A buffer must be freed under the memory space it was made in.
#pragma once

#include "stdList.h"

#include <cstdarg>

struct stdStringBlock {
    uint64_t capacity;
    uint64_t available;   // free bytes at the end of data
    char *data;           // not NUL-terminated
};

struct stdStringBuffer {
    uint64_t blockSize;   // smallest capacity of a new block
    uint64_t length;
    stdList blocks;       // of stdStringBlock, oldest first
    stdListNode **tail;   // where the next node is linked
    stdStringBlock *current;
};

stdStringBuffer *strbufCreate(uint64_t blockSize);
void strbufDelete(stdStringBuffer *buffer);
void strbufReset(stdStringBuffer *buffer);
void strbufAppendBytes(stdStringBuffer *buffer, const char *bytes, uint64_t n);
void strbufAppend(stdStringBuffer *buffer, const char *text);
void strbufAppendChar(stdStringBuffer *buffer, int c);
// Returns the number of bytes appended; -1 and nothing appended when the
// format cannot be expanded.
int64_t strbufVPrintf(stdStringBuffer *buffer, const char *format, va_list args);
int64_t strbufPrintf(stdStringBuffer *buffer, const char *format, ...) __attribute__((format(printf, 2, 3)));
String strbufToString(const stdStringBuffer *buffer);
String strbufFinish(stdStringBuffer *buffer);
// Appends what other holds at the call; other may be buffer itself.
void strbufAppendBuffer(stdStringBuffer *buffer, const stdStringBuffer *other);
stdStringBuffer *strbufCopy(const stdStringBuffer *other);
uint64_t strbufLength(const stdStringBuffer *buffer);

// The formatted text as a new string of the current memory space; its byte
// count goes to *length unless length is Nil.
String strbufVFormat(uint64_t *length, const char *format, va_list args);

// List callbacks over the blocks.
void strbufFreeBlock(Pointer block);
void strbufCopyBlock(Pointer block, Pointer cursor);

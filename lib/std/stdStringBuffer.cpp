/*
 * Builds a string in a chain of blocks that only grows. Appended bytes fill the current, last
 * block, and whatever does not fit goes into one new block linked at the tail, so held bytes never
 * move. The buffer keeps the total length and a pointer to the last link's next field, which makes
 * linking a block constant time. Converting to a string copies the blocks in order into one
 * allocation of length plus one byte.
 */
#include "stdStringBuffer.h"

#include "stdCore.h"
#include "stdMemSpace.h"

#include <cstdio>
#include <cstring>

namespace {

// Capacity minus free space is the number of bytes written, which is also the index where the next
// byte goes.
uint64_t usedBytes(const stdStringBlock *block) { return block->capacity - block->available; }

// Links a new last block holding bytes and makes it current.
void addBlock(stdStringBuffer *buffer, uint64_t capacity, const char *bytes, uint64_t n) {
    auto *block = static_cast<stdStringBlock *>(stdMalloc(sizeof(stdStringBlock)));
    block->capacity = capacity;
    // Callers pass a capacity of at least n.
    block->available = capacity - n;
    block->data = static_cast<char *>(stdMalloc(capacity));
    std::memcpy(block->data, bytes, n);
    stdListNode *node = listCons(block, nullptr);
    *buffer->tail = node;
    // tail now points at the new node's next field, where the next block will be linked.
    buffer->tail = &node->next;
    buffer->length += n;
    buffer->current = block;
}

} // namespace

stdStringBuffer *strbufCreate(uint64_t blockSize) {
    auto *buffer = static_cast<stdStringBuffer *>(stdMalloc(sizeof(stdStringBuffer)));
    buffer->blockSize = blockSize;
    buffer->length = 0;
    buffer->blocks = nullptr;
    buffer->tail = &buffer->blocks;
    buffer->current = nullptr;
    return buffer;
}

void strbufDelete(stdStringBuffer *buffer) {
    strbufReset(buffer);
    memspFree(buffer);
}

void strbufReset(stdStringBuffer *buffer) {
    listDeleteWithItems(buffer->blocks, strbufFreeBlock);
    buffer->length = 0;
    buffer->blocks = nullptr;
    buffer->tail = &buffer->blocks;
    buffer->current = nullptr;
}

void strbufAppendBytes(stdStringBuffer *buffer, const char *bytes, uint64_t n) {
    if (n == 0) return;
    if (stdStringBlock *block = buffer->current) {
        // Example: with block size 128 and 10 bytes free, appending 300 bytes copies 10 here and
        // puts the other 290 into a new block of exactly 290. Appending 50 to a full block opens a
        // block of 128.
        uint64_t k = n < block->available ? n : block->available;
        if (k) {
            std::memcpy(block->data + usedBytes(block), bytes, k);
            block->available -= k;
            buffer->length += k;
            bytes += k;
            n -= k;
        }
    }
    if (n) addBlock(buffer, buffer->blockSize > n ? buffer->blockSize : n, bytes, n);
}

void strbufAppend(stdStringBuffer *buffer, const char *text) { strbufAppendBytes(buffer, text, std::strlen(text)); }

void strbufAppendChar(stdStringBuffer *buffer, int c) {
    char byte = static_cast<char>(c);
    stdStringBlock *block = buffer->current;
    if (block && block->available) {
        block->data[usedBytes(block)] = byte;
        block->available--;
        buffer->length++;
    } else {
        // A block size of 0 still yields a one-byte block.
        addBlock(buffer, buffer->blockSize ? buffer->blockSize : 1, &byte, 1);
    }
}

int64_t strbufVPrintf(stdStringBuffer *buffer, const char *format, va_list args) {
    char local[1024];
    va_list copy;
    // The first pass works on a copy, so that args is still unused for the second pass when the
    // text is longer than the local buffer.
    va_copy(copy, args);
    int count = std::vsnprintf(local, sizeof local, format, copy);
    va_end(copy);
    if (count < 0) return -1;   // a format that cannot be expanded appends nothing
    if (static_cast<size_t>(count) < sizeof local) {
        strbufAppendBytes(buffer, local, static_cast<uint64_t>(count));
        return count;
    }
    // vsnprintf counts without the terminator, so one more byte is needed for it; only count bytes
    // are appended.
    auto size = static_cast<uint64_t>(count) + 1;
    auto *text = static_cast<char *>(stdMalloc(size));
    std::vsnprintf(text, size, format, args);
    strbufAppendBytes(buffer, text, static_cast<uint64_t>(count));
    memspFree(text);
    return count;
}

int64_t strbufPrintf(stdStringBuffer *buffer, const char *format, ...) {
    va_list args;
    va_start(args, format);
    int64_t count = strbufVPrintf(buffer, format, args);
    va_end(args);
    return count;
}

String strbufToString(const stdStringBuffer *buffer) {
    // The blocks may hold zero bytes written by strbufAppendBytes; the terminator is added after
    // all length bytes.
    auto *text = static_cast<char *>(stdMalloc(buffer->length + 1));
    char *cursor = text;
    listTraverse(buffer->blocks, strbufCopyBlock, &cursor);
    *cursor = 0;
    return text;
}

String strbufFinish(stdStringBuffer *buffer) {
    String text = strbufToString(buffer);
    strbufDelete(buffer);
    return text;
}

void strbufAppendBuffer(stdStringBuffer *buffer, const stdStringBuffer *other) {
    // Only the bytes held at the call: appended to itself, a buffer grows
    // under the walk. Held bytes never move, so its first length bytes stay
    // what they were.
    uint64_t rest = other->length;
    for (stdList node = other->blocks; rest != 0; node = node->next) {
        auto *block = static_cast<const stdStringBlock *>(node->item);
        uint64_t n = usedBytes(block) < rest ? usedBytes(block) : rest;
        strbufAppendBytes(buffer, block->data, n);
        rest -= n;
    }
}

stdStringBuffer *strbufCopy(const stdStringBuffer *other) {
    // The copy uses block size 128, whatever the other buffer's block size is.
    stdStringBuffer *copy = strbufCreate(128);
    strbufAppendBuffer(copy, other);
    return copy;
}

uint64_t strbufLength(const stdStringBuffer *buffer) { return buffer->length; }

String strbufVFormat(uint64_t *length, const char *format, va_list args) {
    stdStringBuffer *buffer = strbufCreate(128);
    strbufVPrintf(buffer, format, args);
    // length is optional; when given, it gets the byte count before the buffer is freed.
    if (length) *length = buffer->length;
    return strbufFinish(buffer);
}

void strbufFreeBlock(Pointer block) {
    memspFree(static_cast<stdStringBlock *>(block)->data);
    memspFree(block);
}

void strbufCopyBlock(Pointer block, Pointer cursor) {
    auto *b = static_cast<const stdStringBlock *>(block);
    auto *at = static_cast<char **>(cursor);
    uint64_t n = usedBytes(b);
    // Moves the shared cursor forward, so the blocks land back to back in list order.
    if (n) std::memcpy(*at, b->data, n);
    *at += n;
}

// Stream scrambler: turns a byte stream into an unreadable one and back,
// driven by a 32-bit seed. Each byte is mixed with a keystream byte from a
// linear congruential generator, passed through a fixed substitution and
// chained to the previous scrambled byte. The state carries over between
// calls, so a stream may be processed in pieces of any size with the same
// result as in one piece.
//
// A state comes from the calling thread's current memory space and belongs
// to the caller, who releases it with scrDelete. One state serves one
// direction of one stream: never interleave encoding and decoding on it.
// The state must not be null.
#pragma once

#include <cstdint>

struct scrState {
    int32_t lcgState;      // generator state, the seed at creation
    uint32_t keyWord;      // current keystream word, shifted down per byte
    int32_t keyBytesLeft;  // bytes to take before the next generator step
    uint8_t chainByte;     // previous scrambled byte
};

// The substitution of the stream format and its inverse:
// scrDecodeTable[scrEncodeTable[x]] == x for every byte x.
extern const uint8_t scrEncodeTable[256];
extern const uint8_t scrDecodeTable[256];

scrState *scrCreate(int32_t seed);
scrState *scrCopy(const scrState *state);
void scrDelete(scrState *state);

uint8_t scrEncodeByte(scrState *state, uint8_t byte);
void scrEncode(scrState *state, uint8_t *buffer, uint32_t length);

uint8_t scrDecodeByte(scrState *state, uint8_t byte);
void scrDecode(scrState *state, uint8_t *buffer, uint32_t length);

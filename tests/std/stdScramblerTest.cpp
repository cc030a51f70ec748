/*
 * Tests the scrambler's byte stream through its public calls and state fields. Each scrState comes
 * from scrCreate with a 32-bit seed, is advanced by scrEncode, scrDecode or scrEncodeByte, and is
 * freed by scrDelete. Each output depends on the stream position and, through chainByte, on the
 * previous scrambled byte. The tests therefore check that any split of the input, byte-by-byte
 * encoding and a copied state all continue the same stream, and that decoding inverts encoding.
 * One test recomputes the key bytes from the generator to pin the keystream's layout.
 */
#include "stdScrambler.h"

#include <gtest/gtest.h>

#include <climits>
#include <random>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

Bytes randomBytes(std::mt19937 &random, size_t n) {
    Bytes bytes(n);
    for (uint8_t &b : bytes)
        b = static_cast<uint8_t>(random());
    return bytes;
}

// Two states stand at the same stream position only when all four fields match, so piecewise calls
// must leave nothing behind that one call would not.
bool sameState(const scrState *a, const scrState *b) {
    return a->lcgState == b->lcgState && a->keyWord == b->keyWord &&
           a->keyBytesLeft == b->keyBytesLeft && a->chainByte == b->chainByte;
}

// Processes bytes in pieces cut at random points, zero-length and one-byte
// pieces included.
void inPieces(std::mt19937 &random, scrState *state, Bytes &bytes,
              void (*process)(scrState *, uint8_t *, uint32_t)) {
    size_t done = 0;
    while (done < bytes.size()) {
        size_t left = bytes.size() - done;
        size_t piece;
        // Half the pieces are empty or one byte long, to hit the edges of a four-byte key word;
        // the rest take any length up to what is left.
        switch (random() % 4) {
        case 0: piece = 0; break;
        case 1: piece = 1; break;
        default: piece = random() % (left + 1); break;
        }
        process(state, bytes.data() + done, static_cast<uint32_t>(piece));
        done += piece;
    }
}

const int32_t seeds[] = {0, 1, -1, INT32_MIN, INT32_MAX, 0x12345678, -559038737};

TEST(Scrambler, RoundTripsAndPiecesMatchOneCall) {
    std::mt19937 random(20261212);
    for (int32_t seed : seeds) {
        // Sizes 3, 4 and 5 straddle one four-byte generator word, and 0 checks an empty call.
        for (size_t size : {0u, 1u, 3u, 4u, 5u, 257u, 5000u}) {
            SCOPED_TRACE(testing::Message() << "seed " << seed << ", size " << size);
            const Bytes plain = randomBytes(random, size);

            Bytes whole = plain;
            scrState *oneCall = scrCreate(seed);
            scrEncode(oneCall, whole.data(), static_cast<uint32_t>(whole.size()));

            Bytes pieces = plain;
            scrState *cut = scrCreate(seed);
            inPieces(random, cut, pieces, scrEncode);
            EXPECT_EQ(pieces, whole);
            EXPECT_TRUE(sameState(cut, oneCall));

            Bytes byByte = plain;
            scrState *single = scrCreate(seed);
            for (uint8_t &b : byByte)
                b = scrEncodeByte(single, b);
            EXPECT_EQ(byByte, whole);

            scrState *decoder = scrCreate(seed);
            // Decodes the encoded bytes in place, in pieces cut differently from the encoder's,
            // back to the plaintext.
            inPieces(random, decoder, whole, scrDecode);
            EXPECT_EQ(whole, plain);

            scrDelete(oneCall);
            scrDelete(cut);
            scrDelete(single);
            scrDelete(decoder);
        }
    }
}

TEST(Scrambler, ScramblesRepeatedBytes) {
    Bytes bytes(64, 'a');
    scrState *state = scrCreate(7);
    scrEncode(state, bytes.data(), static_cast<uint32_t>(bytes.size()));
    scrDelete(state);
    // The chain makes equal input bytes come out differently along the stream.
    size_t distinct = 0;
    for (size_t i = 1; i < bytes.size(); ++i)
        distinct += bytes[i] != bytes[i - 1];
    // Of the 63 adjacent pairs, more than 50 must differ.
    EXPECT_GT(distinct, 50u);
}

// The keystream, recovered from the scrambled bytes of zeros, is the
// generator's values low byte first, and the chain starts at ~seed.
TEST(Scrambler, KeystreamFollowsTheGenerator) {
    for (int32_t seed : seeds) {
        SCOPED_TRACE(seed);
        scrState *state = scrCreate(seed);
        EXPECT_EQ(state->chainByte, static_cast<uint8_t>(~seed));
        EXPECT_EQ(state->keyBytesLeft, 1);
        EXPECT_EQ(state->keyWord, 0u);

        // Each generator step yields four key bytes, low byte first, so three steps cover twelve
        // encoded zeros.
        uint32_t lcg = static_cast<uint32_t>(seed);
        uint8_t chain = static_cast<uint8_t>(~seed);
        for (int step = 0; step < 3; ++step) {
            lcg = lcg * 1103515245u + 12345u;
            for (int byte = 0; byte < 4; ++byte) {
                uint8_t scrambled = scrEncodeByte(state, 0);
                // Undoing the chain with the previous scrambled byte and mapping through
                // scrDecodeTable gives the key byte, because the input byte is zero; the scrambled
                // byte then becomes the next chain value.
                uint8_t key = scrDecodeTable[scrambled ^ chain];
                EXPECT_EQ(key, static_cast<uint8_t>(lcg >> (8 * byte))) << "step " << step << " byte " << byte;
                chain = scrambled;
            }
        }
        scrDelete(state);
    }
}

TEST(Scrambler, CopyContinuesTheStream) {
    std::mt19937 random(5);
    Bytes head = randomBytes(random, 6);
    Bytes tail = randomBytes(random, 100);
    scrState *state = scrCreate(-3);
    scrEncode(state, head.data(), static_cast<uint32_t>(head.size()));
    // Six bytes leave the state two bytes into a key word, so the copy must carry the partly used
    // keyWord and keyBytesLeft as well as the chain byte.
    scrState *copy = scrCopy(state);
    EXPECT_TRUE(sameState(copy, state));

    Bytes fromOriginal = tail;
    Bytes fromCopy = tail;
    scrEncode(state, fromOriginal.data(), static_cast<uint32_t>(fromOriginal.size()));
    scrEncode(copy, fromCopy.data(), static_cast<uint32_t>(fromCopy.size()));
    EXPECT_EQ(fromCopy, fromOriginal);
    scrDelete(state);
    scrDelete(copy);
}

} // namespace

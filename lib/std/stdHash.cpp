/*
 * Supplies hash, equality and order functions, without state, for keys held in a pointer-sized
 * word or behind a pointer, and two prefix tests. Integer and pointer keys are hashed from the key
 * word itself, strings by MurmurHash3 x86_32 or by a polynomial hash that folds case the way its
 * equality does. The reference variants read the value the key points at and reuse the mixing of
 * the direct ones.
 */
#include "stdHash.h"

#include <cstring>

namespace {

// Keeps only the low 32 bits of the key word, so keys that differ only in the upper half hash
// alike and compare equal.
int32_t asInt(Pointer key) { return static_cast<int32_t>(reinterpret_cast<uintptr_t>(key)); }
int64_t asInt64(Pointer key) { return static_cast<int64_t>(reinterpret_cast<uintptr_t>(key)); }
uint64_t asAddress(Pointer key) { return reinterpret_cast<uintptr_t>(key); }

// XORs the upper and lower 32-bit halves, so all 64 bits reach the hash; e.g. 2^32 + 2 gives 3.
uint32_t foldHalves(uint64_t value) { return static_cast<uint32_t>(value >> 32) ^ static_cast<uint32_t>(value); }

// Drops low bits that alignment keeps constant and overlaps three shifts of the address;
// hashInline applies the same expression to tables of the pointer kind.
uint32_t addressHash(uint64_t p) { return static_cast<uint32_t>((p >> 5) ^ (p >> 8) ^ (p >> 11)); }

uint32_t floatBits(Float value) {
    uint32_t bits;
    // Copies the bit pattern through memcpy rather than a pointer cast, which keeps the read
    // defined.
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// The callers use 13 and 15; r must stay within 1 to 31, as x >> 32 is undefined.
uint32_t rotl32(uint32_t x, int r) { return (x << r) | (x >> (32 - r)); }

uint32_t littleEndianWord(const unsigned char *p) {
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// MurmurHash3's scrambling of one 4-byte block (0 stays 0).
uint32_t murmurBlock(uint32_t k) {
    k *= 0xcc9e2d51;
    k = rotl32(k, 15);
    return k * 0x1b873593;
}

// ASCII lower case to upper case; every other byte unchanged.
unsigned char fold(unsigned char c) { return c >= 'a' && c <= 'z' ? c - 0x20 : c; }

// Walks both strings together: an empty prefix matches at text itself, and a text that ends before
// the prefix gives nullptr. E.g. prefix "ab" in text "abc" returns text + 2.
const char *prefixEnd(const char *prefix, const char *text, bool ignoreCase) {
    for (;; prefix++, text++) {
        if (!*prefix) return text;
        unsigned char p = *prefix, t = *text;
        if (!t) return nullptr;
        if (ignoreCase ? fold(p) != fold(t) : p != t) return nullptr;
    }
}

} // namespace

// The low 32 bits are the hash, unmixed: the value hashInline computes for the int kind.
uint32_t stdIntHash(Pointer key) { return static_cast<uint32_t>(asInt(key)); }
Bool stdIntEqual(Pointer a, Pointer b) { return asInt(a) == asInt(b); }
Bool stdIntLessEqual(Pointer a, Pointer b) { return asInt(a) <= asInt(b); }

uint32_t stdInt64Hash(Pointer key) { return foldHalves(asAddress(key)); }
// Compares whole key words, so all 64 bits take part, unlike stdIntEqual.
Bool stdInt64Equal(Pointer a, Pointer b) { return a == b; }
Bool stdInt64LessEqual(Pointer a, Pointer b) { return asInt64(a) <= asInt64(b); }

uint32_t stdPointerHash(Pointer key) { return addressHash(asAddress(key)); }
Bool stdPointerEqual(Pointer a, Pointer b) { return a == b; }
Bool stdPointerLessEqual(Pointer a, Pointer b) { return asAddress(a) <= asAddress(b); }

// Drops the four lowest mantissa bits.
uint32_t stdFloatHash(Float key) { return floatBits(key) >> 4; }
Bool stdFloatEqual(Float a, Float b) { return a == b; }
Bool stdFloatLessEqual(Float a, Float b) { return a <= b; }

uint32_t stdStringHash(Pointer key) {
    // MurmurHash3 x86_32, seed 0. Measuring the string first lets the block
    // loop run without a test for the end in every byte.
    const auto *p = static_cast<const unsigned char *>(key);
    size_t length = std::strlen(static_cast<const char *>(key));
    uint32_t h = 0;
    for (const unsigned char *blocksEnd = p + (length & ~size_t(3)); p != blocksEnd; p += 4) {
        h ^= murmurBlock(littleEndianWord(p));
        h = rotl32(h, 13);
        h = h * 5 + 0xe6546b64;
    }
    // The tail of 0 to 3 bytes, little-endian. From four bytes on it is the
    // top of the string's last four bytes, taken without a branch on its
    // length, so that strings of mixed lengths cost no mispredicted jump; an
    // empty tail mixes to 0 and leaves h unchanged.
    uint32_t tail = length & 3;
    uint32_t k = 0;
    if (length >= 4) {
        // Example: length 6 leaves p at byte 4 and tail 2; the word read covers bytes 2 to 5, and
        // the shift by 16 keeps bytes 4 and 5, as the loop below would. With tail 0 the shift is
        // 32, which the 64-bit operand keeps defined and which yields 0.
        k = static_cast<uint32_t>(uint64_t(littleEndianWord(p + tail - 4)) >> (32 - 8 * tail));
    } else {
        // Strings under four bytes, read from the last byte down so the first byte lands lowest.
        for (uint32_t i = tail; i-- > 0;) k = k << 8 | p[i];
    }
    h ^= murmurBlock(k);
    // Then the MurmurHash3 finaliser spreads every input bit over the result.
    h ^= static_cast<uint32_t>(length);
    h ^= h >> 16;
    h *= 0x85ebca6b;
    h ^= h >> 13;
    h *= 0xc2b2ae35;
    h ^= h >> 16;
    return h;
}

Bool stdStringEqual(Pointer a, Pointer b) {
    return std::strcmp(static_cast<const char *>(a), static_cast<const char *>(b)) == 0;
}

Bool stdStringLessEqual(Pointer a, Pointer b) {
    return std::strcmp(static_cast<const char *>(a), static_cast<const char *>(b)) <= 0;
}

// A null key hashes to 0xFFFFFFFF; a string may hash to it too, which only costs a collision.
uint32_t stdNullableStringHash(Pointer key) { return key ? stdStringHash(key) : 0xFFFFFFFF; }

// Null equals only null; two strings are compared by content.
Bool stdNullableStringEqual(Pointer a, Pointer b) { return a && b ? stdStringEqual(a, b) : a == b; }

uint32_t stdCaseStringHash(Pointer key) {
    uint32_t h = 0;
    // Only a to z are folded, as fold does, so strings that stdCaseStringEqual accepts hash alike.
    for (const auto *p = static_cast<const unsigned char *>(key); *p; p++) {
        // Bytes from 0x80 count as their sign extension to 16 bits.
        uint32_t v = *p >= 'a' && *p <= 'z' ? fold(*p) : static_cast<uint16_t>(static_cast<signed char>(*p));
        // h stays below 65535, so h * 31 + v (at most 65534 * 31 + 65535) never overflows 32 bits.
        h = (h * 31 + v) % 65535;
    }
    return h;
}

Bool stdCaseStringEqual(Pointer a, Pointer b) {
    const auto *p = static_cast<const unsigned char *>(a);
    const auto *q = static_cast<const unsigned char *>(b);
    // Runs until both strings end; when one ends first its 0 differs from the other's folded byte,
    // so strings of different length are unequal.
    for (; *p || *q; p++, q++) {
        if (fold(*p) != fold(*q)) return False;
    }
    return True;
}

Bool stdCaseStringLessEqual(Pointer a, Pointer b) {
    const auto *p = static_cast<const unsigned char *>(a);
    const auto *q = static_cast<const unsigned char *>(b);
    for (;; p++, q++) {
        // A string that ends first, or at the same time, stands before the other: "AB" <= "abc".
        if (!*p) return True;
        if (!*q) return False;
        // Folded bytes compare as signed char, so bytes from 0x80 sort before ASCII, unlike
        // stdStringLessEqual, whose strcmp compares bytes as unsigned char.
        auto x = static_cast<signed char>(fold(*p));
        auto y = static_cast<signed char>(fold(*q));
        if (x != y) return x < y;
    }
}

uint32_t stdIntRefHash(Pointer key) { return static_cast<uint32_t>(*static_cast<const int32_t *>(key)); }
Bool stdIntRefEqual(Pointer a, Pointer b) { return *static_cast<const int32_t *>(a) == *static_cast<const int32_t *>(b); }
Bool stdIntRefLessEqual(Pointer a, Pointer b) {
    return *static_cast<const int32_t *>(a) <= *static_cast<const int32_t *>(b);
}

// Hashes the 64 bits behind the pointer as stdInt64Hash hashes a key word.
uint32_t stdInt64RefHash(Pointer key) { return foldHalves(*static_cast<const uint64_t *>(key)); }
Bool stdInt64RefEqual(Pointer a, Pointer b) {
    return *static_cast<const int64_t *>(a) == *static_cast<const int64_t *>(b);
}
Bool stdInt64RefLessEqual(Pointer a, Pointer b) {
    return *static_cast<const int64_t *>(a) <= *static_cast<const int64_t *>(b);
}

// Signed and unsigned values share bit patterns, so hash and equality are shared; only the order
// differs.
uint32_t stdUInt64RefHash(Pointer key) { return stdInt64RefHash(key); }
Bool stdUInt64RefEqual(Pointer a, Pointer b) { return stdInt64RefEqual(a, b); }
Bool stdUInt64RefLessEqual(Pointer a, Pointer b) {
    return *static_cast<const uint64_t *>(a) <= *static_cast<const uint64_t *>(b);
}

// Reads the 64-bit word behind the key, so a stored address hashes as stdPointerHash hashes the
// address itself.
uint32_t stdPointerRefHash(Pointer key) { return addressHash(*static_cast<const uint64_t *>(key)); }
Bool stdPointerRefEqual(Pointer a, Pointer b) { return stdInt64RefEqual(a, b); }

const char *stdIsPrefix(const char *prefix, const char *text) { return prefixEnd(prefix, text, false); }
const char *stdIsCasePrefix(const char *prefix, const char *text) { return prefixEnd(prefix, text, true); }

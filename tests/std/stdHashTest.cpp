/*
 * Checks the string, case-insensitive, prefix and word hash and comparison functions against fixed
 * answers. stdStringHash is also checked against referenceMurmur3, a separate byte-array form of
 * MurmurHash3_x86_32, on inputs that cover every tail length, bytes above 127, empty strings and
 * null pointers. The last test checks with dlsym that the int and pointer pairs can be found under
 * their own names.
 */
#include "stdHash.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cmath>
#include <cstring>
#include <string>

namespace {

// Rotates left by r; every call passes 13 or 15, which keeps both shifts below 32.
uint32_t rotl(uint32_t x, int r) { return (x << r) | (x >> (32 - r)); }

// The published MurmurHash3_x86_32, written out from its definition over a
// byte array and a length, independent of the library's one-pass walk.
uint32_t referenceMurmur3(const void *key, int len, uint32_t seed) {
    const uint8_t *data = static_cast<const uint8_t *>(key);
    // Whole four-byte blocks come first; the 0 to 3 bytes left over form the tail, so 'abcde' has
    // one block and the tail 'e'.
    const int nblocks = len / 4;
    uint32_t h1 = seed;
    const uint32_t c1 = 0xcc9e2d51;
    const uint32_t c2 = 0x1b873593;
    for (int i = 0; i < nblocks; i++) {
        uint32_t k1;
        std::memcpy(&k1, data + i * 4, 4);   // x86 reads blocks little-endian
        k1 *= c1;
        k1 = rotl(k1, 15);
        k1 *= c2;
        h1 ^= k1;
        h1 = rotl(h1, 13);
        h1 = h1 * 5 + 0xe6546b64;
    }
    const uint8_t *tail = data + nblocks * 4;
    uint32_t k1 = 0;
    // len & 3 is the tail length, and the cases fall through, so a 3-byte tail mixes in bytes 2, 1
    // and 0 before the single multiply and rotate.
    switch (len & 3) {
    case 3: k1 ^= tail[2] << 16; [[fallthrough]];
    case 2: k1 ^= tail[1] << 8; [[fallthrough]];
    case 1:
        k1 ^= tail[0];
        k1 *= c1;
        k1 = rotl(k1, 15);
        k1 *= c2;
        h1 ^= k1;
    }
    // The length is folded in last, then alternating shifts and multiplies spread every input bit
    // over the whole word.
    h1 ^= static_cast<uint32_t>(len);
    h1 ^= h1 >> 16;
    h1 *= 0x85ebca6b;
    h1 ^= h1 >> 13;
    h1 *= 0xc2b2ae35;
    h1 ^= h1 >> 16;
    return h1;
}

uint32_t stringHash(const char *text) { return stdStringHash(const_cast<char *>(text)); }

// Widens through intptr_t, so negative numbers sign-extend and word(-1) has every bit set.
Pointer word(int64_t value) { return reinterpret_cast<Pointer>(static_cast<intptr_t>(value)); }

} // namespace

TEST(StringHash, KnownAnswers) {
    // Published values of the reference function with seed 0.
    EXPECT_EQ(stringHash(""), 0u);
    EXPECT_EQ(stringHash("hello"), 0x248bfa47u);
    EXPECT_EQ(stringHash("The quick brown fox jumps over the lazy dog"), 0x2e4ff723u);
    EXPECT_EQ(referenceMurmur3("hello", 5, 0), 0x248bfa47u);
}

TEST(StringHash, MatchesTheReferenceOnEveryTailLength) {
    // Lengths 1 to 8 give every tail length over zero, one and two blocks. The strings with bytes
    // above 127 check that the library reads tail bytes unsigned, as the reference's uint8_t does.
    const char *texts[] = {
        "a", "ab", "abc", "abcd", "abcde", "abcdef", "abcdefg", "abcdefgh",
        "\x80", "\xff\xfe", "\xe9t\xe9", "\xff\xff\xff\xff", "caf\xc3\xa9", "\x81\x82\x83\x84\x85",
        "option-name", "--gpu-architecture=zv-qxe-sg3",
    };
    for (const char *text : texts) {
        EXPECT_EQ(stringHash(text), referenceMurmur3(text, static_cast<int>(std::strlen(text)), 0)) << text;
    }
}

TEST(CaseString, HashEqualityAndOrder) {
    EXPECT_EQ(stdCaseStringHash(const_cast<char *>("abc")), 64578u);
    EXPECT_EQ(stdCaseStringHash(const_cast<char *>("ABC")), 64578u);
    EXPECT_EQ(stdCaseStringHash(const_cast<char *>("")), 0u);
    EXPECT_EQ(stdCaseStringHash(const_cast<char *>("a")), 65u);
    EXPECT_EQ(stdCaseStringHash(const_cast<char *>("\xe9")), 65513u);

    struct Case {
        const char *a, *b;
        Bool equal, lessEqual;
    };
    // '[' and '{', and '@' and '`', differ only in bit 0x20 yet stay unequal, so only letters are
    // folded. 'AZ' before 'b' shows that comparison happens after folding.
    const Case cases[] = {
        {"Abc", "aBC", True, True},   {"abc", "abcd", False, True}, {"abcd", "abc", False, False},
        {"[", "{", False, True},      {"@", "`", False, True},      {"abc", "ABD", False, True},
        {"ABD", "abc", False, False}, {"AZ", "b", False, True},     {"b", "AZ", False, False},
        {"\xe9", "a", False, True},   {"", "", True, True},
    };
    for (const Case &c : cases) {
        auto a = const_cast<char *>(c.a), b = const_cast<char *>(c.b);
        EXPECT_EQ(stdCaseStringEqual(a, b), c.equal) << c.a << " " << c.b;
        EXPECT_EQ(stdCaseStringLessEqual(a, b), c.lessEqual) << c.a << " " << c.b;
    }
}

// stdIsPrefix returns the text just past the prefix, the text itself for an empty prefix, and null
// when the prefix is longer or differs.
TEST(Prefix, ReturnsTheRest) {
    const char *text = "abc";
    EXPECT_EQ(stdIsPrefix("", text), text);
    EXPECT_EQ(stdIsPrefix("ab", text), text + 2);
    EXPECT_EQ(stdIsPrefix("abc", text), text + 3);
    EXPECT_EQ(stdIsPrefix("abcd", "ab"), nullptr);
    EXPECT_EQ(stdIsPrefix("b", text), nullptr);
    EXPECT_EQ(stdIsPrefix("AB", text), nullptr);
    EXPECT_EQ(stdIsCasePrefix("AB", text), text + 2);
    EXPECT_EQ(stdIsCasePrefix("a[", "A{"), nullptr);
}

TEST(WordHashes, IntegersPointersAndFloats) {
    EXPECT_EQ(stdPointerHash(word(0x1000)), 0x92u);
    EXPECT_EQ(stdIntHash(word(-1)), 0xFFFFFFFFu);
    // The two halves 1 and 2 give 3, and for -1 below the halves cancel to 0; both fit an XOR of
    // the high and low 32 bits.
    EXPECT_EQ(stdInt64Hash(word((int64_t{1} << 32) + 2)), 3u);
    EXPECT_TRUE(stdIntEqual(word(0x100000005), word(5)));   // only the low 32 bits count
    EXPECT_FALSE(stdInt64Equal(word(0x100000005), word(5)));
    EXPECT_TRUE(stdIntLessEqual(word(-1), word(0)));
    // Pointers compare unsigned, so -1 is the largest pointer, while the int kinds compare signed.
    EXPECT_FALSE(stdPointerLessEqual(word(-1), word(0)));
    EXPECT_TRUE(stdInt64LessEqual(word(-1), word(0)));

    int32_t i = -7, j = -7;
    int64_t big = -1, small = 1;
    uint64_t address = 0x1000;
    EXPECT_EQ(stdIntRefHash(&i), 0xFFFFFFF9u);
    EXPECT_TRUE(stdIntRefEqual(&i, &j));
    EXPECT_TRUE(stdInt64RefLessEqual(&big, &small));
    EXPECT_FALSE(stdUInt64RefLessEqual(&big, &small));
    EXPECT_EQ(stdInt64RefHash(&big), 0u);
    EXPECT_EQ(stdPointerRefHash(&address), 0x92u);

    // NaN is unequal to itself and unordered, while 0.0 and -0.0 are equal, as IEEE comparison
    // gives; the hash is the bit pattern of 1.0f shifted right by four.
    float nan = std::nanf("");
    EXPECT_FALSE(stdFloatEqual(nan, nan));
    EXPECT_TRUE(stdFloatEqual(0.0f, -0.0f));
    EXPECT_FALSE(stdFloatLessEqual(nan, 1.0f));
    EXPECT_TRUE(stdFloatLessEqual(1.0f, 1.0f));
    EXPECT_EQ(stdFloatHash(1.0f), 0x3F800000u >> 4);
}

TEST(NullableString, NullsAndCopies) {
    char one[] = "x", other[] = "x";
    // A null string hashes to all ones, unlike the empty string's 0, and it equals only another
    // null; non-null strings compare by content.
    EXPECT_EQ(stdNullableStringHash(nullptr), 0xFFFFFFFFu);
    EXPECT_EQ(stdNullableStringHash(const_cast<char *>("")), 0u);
    EXPECT_TRUE(stdNullableStringEqual(nullptr, nullptr));
    EXPECT_FALSE(stdNullableStringEqual(nullptr, const_cast<char *>("")));
    EXPECT_TRUE(stdNullableStringEqual(one, other));
}

TEST(WordHashes, PairsAreExportedUnderTheirPlainNames) {
    // RTLD_DEFAULT searches the running image, so each name must resolve to the very function the
    // header declares.
    EXPECT_EQ(dlsym(RTLD_DEFAULT, "stdIntHash"), reinterpret_cast<void *>(stdIntHash));
    EXPECT_EQ(dlsym(RTLD_DEFAULT, "stdIntEqual"), reinterpret_cast<void *>(stdIntEqual));
    EXPECT_EQ(dlsym(RTLD_DEFAULT, "stdPointerHash"), reinterpret_cast<void *>(stdPointerHash));
    EXPECT_EQ(dlsym(RTLD_DEFAULT, "stdPointerEqual"), reinterpret_cast<void *>(stdPointerEqual));
}

/*
 * Covers the bit helpers (logarithms, gcd and lcm, mask relations, range checks, fields that span
 * words), the text helpers, exit handlers and the timer. Most tests are tables checked in a loop,
 * and the 64-bit variants run on the same cases, with full 32-bit widths widened to 64. The order
 * of exit handlers is observed in a child process through its standard output.
 */
#include "stdBits.h"
#include "stdCore.h"
#include "stdMessages.h"
#include "stdText.h"

#include "testSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

TEST(Bits, Logarithms) {
    struct Case {
        uint64_t n;
        int32_t ceil, floor;
    };
    // Zero has no logarithm, so both give -1; a power of two gives equal ceil and floor, and
    // otherwise ceil is one more, as in 5 giving 3 and 2.
    const Case cases[] = {{0, -1, -1}, {1, 0, 0}, {2, 1, 1}, {3, 2, 1}, {4, 2, 2},
                          {5, 3, 2}, {8, 3, 3}, {0x80000000u, 31, 31}, {0xFFFFFFFFu, 32, 31}};
    for (const Case &c : cases) {
        EXPECT_EQ(stdCeilLog2(static_cast<uint32_t>(c.n)), c.ceil) << c.n;
        EXPECT_EQ(stdFloorLog2(static_cast<uint32_t>(c.n)), c.floor) << c.n;
        EXPECT_EQ(stdFloorLog2Long(c.n), c.floor) << c.n;
    }
    EXPECT_EQ(stdFloorLog2Long(uint64_t{1} << 63), 63);
}

TEST(Bits, GcdLcmAndMasks) {
    EXPECT_EQ(stdGcd(12, 18), 6u);
    EXPECT_EQ(stdGcd(7, 0), 7u);
    EXPECT_EQ(stdGcd(0, 9), 9u);
    EXPECT_EQ(stdLcm(4, 6), 12u);
    EXPECT_EQ(stdLcm(4, 0), 0u);
    EXPECT_EQ(stdLcm(0, 4), 0u);
    EXPECT_EQ(stdLcm(0, 0), 0u);
    EXPECT_EQ(stdLcm(0x10000, 0x10001), 0x10000u);   // wraps in 32 bits

    struct Case {
        uint32_t a, b;
        int32_t relation;
    };
    // Read from the table: disjoint masks give 0, equal masks 3, the first inside the second 2,
    // the second inside the first 1, and a partial overlap 4; two zero masks count as disjoint.
    const Case cases[] = {{0x3, 0xC, 0}, {0x3, 0x3, 3}, {0x1, 0x3, 2}, {0x3, 0x1, 1}, {0x3, 0x6, 4}, {0, 0, 0}};
    for (const Case &c : cases) {
        EXPECT_EQ(stdMaskRelation(c.a, c.b), c.relation) << c.a << " " << c.b;
        // Shifting both masks by 32 makes sure the long variant looks at the upper half.
        EXPECT_EQ(stdMaskRelationLong(uint64_t{c.a} << 32, uint64_t{c.b} << 32), c.relation);
    }
}

TEST(Bits, FitsInBits) {
    struct Case {
        int64_t value;
        uint32_t width, typeWidth;
        Bool isSigned, magnitudeOnly, fits;
    };
    // Signed 3 bits cover -4..3 and unsigned 3 bits cover 0..7, so 4 and 8 fail. With
    // magnitudeOnly, -8 passes in 3 bits where a signed -5 fails without it.
    const Case cases[] = {
        {-4, 3, 32, True, False, True},   {4, 3, 32, True, False, False},  {3, 3, 32, True, False, True},
        {-5, 3, 32, True, False, False},  {7, 3, 32, False, False, True},  {8, 3, 32, False, False, False},
        {-1, 3, 32, False, False, False}, {-8, 3, 3, False, False, True},  {-9, 3, 3, False, False, False},
        {-8, 3, 32, True, True, True},    {-1, 32, 32, False, False, True}, {-1, 1, 32, True, False, True},
        {1, 1, 32, True, False, False},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(stdFitsInBits(static_cast<int32_t>(c.value), c.width, c.typeWidth, c.isSigned, c.magnitudeOnly),
                  c.fits)
            << c.value << " in " << c.width;
        // A case at the full 32-bit width becomes a full 64-bit case, so -1 in 32 of 32 becomes -1
        // in 64 of 64.
        uint32_t typeWidth = c.typeWidth == 32 ? 64 : c.typeWidth;
        uint32_t width = c.width == 32 ? 64 : c.width;
        EXPECT_EQ(stdFitsInBitsLong(c.value, width, typeWidth, c.isSigned, c.magnitudeOnly), c.fits)
            << c.value << " in " << width;
    }
    // At full width with magnitudeOnly, the most negative value fails, since its magnitude is one
    // past the largest positive value.
    EXPECT_FALSE(stdFitsInBits(INT32_MIN, 32, 32, True, True));
    EXPECT_FALSE(stdFitsInBitsLong(INT64_MIN, 64, 64, True, True));
}

TEST(Bits, FieldsAcrossWords) {
    uint64_t words[2] = {~uint64_t{0}, ~uint64_t{0}};
    // Traced: 0xA5 at bit 60 with width 8 puts its low nibble 5 in bits 60-63 of word 0 (0x5F...)
    // and its high nibble A in bits 0-3 of word 1 (...FA).
    stdSetBitField(0xA5, 60, 8, words);
    EXPECT_EQ(words[0], 0x5FFFFFFFFFFFFFFFu);
    EXPECT_EQ(words[1], 0xFFFFFFFFFFFFFFFAu);
    EXPECT_EQ(stdGetBitField(60, 8, words), 0xA5u);
    // A field that starts at bit 64 with width 64 is exactly the second word.
    stdSetBitField(0x123456789ABCDEF0u, 64, 64, words);
    EXPECT_EQ(words[1], 0x123456789ABCDEF0u);
    EXPECT_EQ(stdGetBitField(64, 64, words), 0x123456789ABCDEF0u);
    stdSetBitField(0x1FF, 4, 4, words);   // only the low width bits are stored
    // Bits 4-7 get 0xF from 0x1FF's low four bits, and bits 0-3 and 8-11 were already ones, so 12
    // bits read 0xFFF.
    EXPECT_EQ(stdGetBitField(0, 12, words), 0xFFFu);
}

TEST(Text, StripWhitespace) {
    char text[] = "  a b \t\n";
    // The result points past the leading blanks, and the trailing blanks are cut off in place.
    char *kept = stdStripWhitespace(text);
    EXPECT_EQ(kept, text + 2);
    EXPECT_STREQ(kept, "a b");
    char blank[] = " \r\n\t";
    // All-blank text gives a pointer to its end and leaves the bytes unchanged, as the next check
    // shows.
    EXPECT_EQ(stdStripWhitespace(blank), blank + 4);
    EXPECT_EQ(std::string(blank, 4), " \r\n\t");
    char verticalTab[] = "\va\f";
    // Vertical tab and form feed are not stripped.
    EXPECT_STREQ(stdStripWhitespace(verticalTab), "\va\f");
}

TEST(Text, SkipComment) {
    struct Case {
        const char *text;
        Bool skipped;
        size_t stop;
    };
    const Case cases[] = {{"// x\ny", True, 5},  {"// x", True, 4},     {"/* x */z", True, 7},
                          {"/* x", True, 4},      {"/*/z", True, 3},     {"/ *x", False, 0},
                          {"x//", False, 0}};
    // Text that does not start a comment returns False and leaves the cursor where it was.
    for (const Case &c : cases) {
        const char *cursor = c.text;
        EXPECT_EQ(stdSkipComment(&cursor), c.skipped) << c.text;
        EXPECT_EQ(cursor, c.text + c.stop) << c.text;
    }
}

TEST(Text, ToIdentifierAndFormat) {
    char identifier[16];
    // The result is the length, 11; "-", "." and " " become "_", and "#", "*" and "@" become "$".
    EXPECT_EQ(stdToIdentifier("a-b.c d#e*@", identifier), 11u);
    EXPECT_STREQ(identifier, "a_b_c_d$e$$");
    EXPECT_STREQ(stdFormat("%d-%s", 7, "x"), "7-x");
    std::string longText(20000, 'z');
    // The formatted result is cut to 9999 characters.
    EXPECT_EQ(std::strlen(stdFormat("%s", longText.c_str())), 9999u);
    EXPECT_STREQ(stdBuildString(), "unofficial build by  on Wed_Jun_17_19:43:40_UTC_2026");
}

namespace {

void printHandler(Pointer data) { fprintf(stdout, "%s;", static_cast<const char *>(data)); }

// Registers a new handler while the handlers are running; it still runs, right after this one.
void registeringHandler(Pointer) {
    fprintf(stdout, "outer;");
    stdAtExit(printHandler, const_cast<char *>("inner"));
}

void toolNameHandler(Pointer) { fprintf(stdout, "tool %s;", msgGetToolName()); }

} // namespace

TEST(ExitHandlers, RunNewestFirstOnce) {
    qxetest::ChildResult child = qxetest::runInChild([] {
        msgSetToolName("qxecc");
        stdAtExit(toolNameHandler, nullptr);
        stdAtExit(printHandler, const_cast<char *>("A"));
        stdAtExit(printHandler, const_cast<char *>("B"));
        stdAtExit(registeringHandler, nullptr);
        // Traced: the newest handler prints outer and adds inner, which runs next; then come B and
        // A, and the oldest, the tool-name handler, runs last; each runs once.
        exit(0);
    });
    // Handlers run before the contexts go, so they still see the tool name.
    EXPECT_EQ(child.out, "outer;inner;B;A;tool qxecc;");
    EXPECT_EQ(child.status, 0);
}

TEST(Timer, MeasuresElapsedTime) {
    stdTimer timer;
    stdTimerStart(&timer);
    // Moving the start back 2 s makes the elapsed time at least 2000 ms without sleeping, and 60 s
    // leaves room for a slow machine.
    timer.tv_sec -= 2;
    Float elapsed = stdTimerElapsedMs(&timer);
    EXPECT_GE(elapsed, 2000.0f);
    EXPECT_LT(elapsed, 60000.0f);
}

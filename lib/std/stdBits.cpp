/*
 * Integer logarithms, gcd and lcm, comparison of two masks as sets, checks that a value fits a bit
 * width, and bit fields in 64-bit word arrays that may straddle two words; the 32- and 64-bit
 * forms share templates.
 */
#include "stdBits.h"

#include <limits>

int32_t stdFloorLog2(uint32_t n) { return n ? 31 - __builtin_clz(n) : -1; }

int32_t stdFloorLog2Long(uint64_t n) { return n ? 63 - __builtin_clzll(n) : -1; }

int32_t stdCeilLog2(uint32_t n) {
    // For n = 5 this gives floor(log2 4) + 1 = 3; for n = 4 it gives floor(log2 3) + 1 = 2.
    if (n <= 1) return n ? 0 : -1;
    return stdFloorLog2(n - 1) + 1;
}

uint32_t stdGcd(uint32_t a, uint32_t b) {
    while (b) {
        uint32_t r = a % b;
        a = b;
        b = r;
    }
    return a;
}

uint32_t stdLcm(uint32_t a, uint32_t b) {
    // Testing a too keeps lcm(0, 0) from dividing by gcd(0, 0) = 0.
    if (a == 0 || b == 0) return 0;
    return a / stdGcd(a, b) * b;
}

namespace {

template <typename Mask> int32_t maskRelation(Mask a, Mask b) {
    // Disjointness is tested first, so two empty masks give 0, not 3.
    if ((a & b) == 0) return 0;
    if (a == b) return 3;
    if ((a & ~b) == 0) return 2;
    if ((b & ~a) == 0) return 1;
    return 4;
}

// Bits is the type's width; Signed and Unsigned its two integer types.
template <typename Signed, typename Unsigned, uint32_t Bits>
Bool fitsInBits(Signed value, uint32_t width, uint32_t typeWidth, Bool isSigned, Bool magnitudeOnly) {
    // A signed width below the type's width takes the two's-complement range: width 4 gives -8 to
    // 7.
    if (width != typeWidth && isSigned && !magnitudeOnly && width >= 1 && width <= Bits) {
        Signed high = static_cast<Signed>((Unsigned{1} << (width - 1)) - 1);
        return value >= -high - 1 && value <= high;
    }
    if (magnitudeOnly && value == std::numeric_limits<Signed>::min()) return False;
    Unsigned m = width >= Bits ? ~Unsigned{0} : (Unsigned{1} << width) - 1;
    // A negative value is complemented, so -n is measured as n - 1. For an unsigned width below
    // the type's width, a negative value keeps its raw bits and so fails any narrower mask.
    Unsigned v = value < 0 && (isSigned || width == typeWidth) ? ~static_cast<Unsigned>(value)
                                                                : static_cast<Unsigned>(value);
    return v <= m;
}

} // namespace

int32_t stdMaskRelation(uint32_t a, uint32_t b) { return maskRelation(a, b); }
int32_t stdMaskRelationLong(uint64_t a, uint64_t b) { return maskRelation(a, b); }

Bool stdFitsInBits(int32_t value, uint32_t width, uint32_t typeWidth, Bool isSigned, Bool magnitudeOnly) {
    return fitsInBits<int32_t, uint32_t, 32>(value, width, typeWidth, isSigned, magnitudeOnly);
}

Bool stdFitsInBitsLong(int64_t value, uint32_t width, uint32_t typeWidth, Bool isSigned, Bool magnitudeOnly) {
    return fitsInBits<int64_t, uint64_t, 64>(value, width, typeWidth, isSigned, magnitudeOnly);
}

namespace {

// Widths of 64 or more take the whole word, since shifting by 64 is undefined.
uint64_t fieldMask(uint32_t width) { return width >= 64 ? ~uint64_t{0} : (uint64_t{1} << width) - 1; }

} // namespace

void stdSetBitField(uint64_t value, uint32_t offset, uint32_t width, uint64_t *words) {
    uint64_t mask = fieldMask(width);
    value &= mask;
    uint32_t i = offset / 64, s = offset % 64;
    words[i] = (words[i] & ~(mask << s)) | (value << s);
    // Offset 60, width 8: bits 60 to 63 of word 0 take the low four bits, and bits 0 to 3 of word
    // 1 take value >> 4, so that next word must exist.
    if (s + width > 64) {
        uint32_t c = 64 - s;
        words[i + 1] = (words[i + 1] & ~(mask >> c)) | (value >> c);
    }
}

uint64_t stdGetBitField(uint32_t offset, uint32_t width, const uint64_t *words) {
    uint64_t mask = fieldMask(width);
    uint32_t i = offset / 64, s = offset % 64;
    uint64_t result = (words[i] & (mask << s)) >> s;
    if (s + width > 64) {
        uint32_t c = 64 - s;
        result |= (words[i + 1] & (mask >> c)) << c;
    }
    return result;
}

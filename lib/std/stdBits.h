// Bit arithmetic on words and masks, and bit fields in arrays of 64-bit
// words (bit offset o is bit o % 64 of word o / 64).
#pragma once

#include "stdTypes.h"

// -1 for 0.
int32_t stdCeilLog2(uint32_t n);
int32_t stdFloorLog2(uint32_t n);
int32_t stdFloorLog2Long(uint64_t n);

uint32_t stdGcd(uint32_t a, uint32_t b);
// Wrapping; 0 when either operand is 0.
uint32_t stdLcm(uint32_t a, uint32_t b);

// 0 disjoint, 3 equal, 2 a within b, 1 b within a, 4 overlapping.
int32_t stdMaskRelation(uint32_t a, uint32_t b);
int32_t stdMaskRelationLong(uint64_t a, uint64_t b);

Bool stdFitsInBits(int32_t value, uint32_t width, uint32_t typeWidth, Bool isSigned, Bool magnitudeOnly);
Bool stdFitsInBitsLong(int64_t value, uint32_t width, uint32_t typeWidth, Bool isSigned, Bool magnitudeOnly);

void stdSetBitField(uint64_t value, uint32_t offset, uint32_t width, uint64_t *words);
uint64_t stdGetBitField(uint32_t offset, uint32_t width, const uint64_t *words);

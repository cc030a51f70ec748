// Hash, equality and order functions for the key kinds the library knows.
// They keep no state, allocate nothing and never fail. The pairs
// (stdIntHash, stdIntEqual) and (stdPointerHash, stdPointerEqual) are
// recognised by the containers by function identity and hashed inline, and
// are exported from both programs. String arguments must not be null except
// for the nullable pair.
#pragma once

#include "stdTypes.h"

typedef uint32_t (*stdHashFunc)(Pointer key);
typedef Bool (*stdEqualFunc)(Pointer stored, Pointer probe);
typedef uint32_t (*stdHashDataFunc)(Pointer key, Pointer data);
typedef Bool (*stdEqualDataFunc)(Pointer stored, Pointer probe, Pointer data);
// Whether a may stand before b.
typedef Bool (*stdLessEqualFunc)(Pointer a, Pointer b);

// The four exported names are C symbols so that they keep their plain names
// in the programs' dynamic symbol tables.
#define stdEXPORT extern "C" __attribute__((visibility("default")))

// 32-bit int in the low half of the key word.
stdEXPORT uint32_t stdIntHash(Pointer key);
stdEXPORT Bool stdIntEqual(Pointer a, Pointer b);
Bool stdIntLessEqual(Pointer a, Pointer b);

// 64-bit integer in the key word.
uint32_t stdInt64Hash(Pointer key);
Bool stdInt64Equal(Pointer a, Pointer b);
Bool stdInt64LessEqual(Pointer a, Pointer b);

// Address.
stdEXPORT uint32_t stdPointerHash(Pointer key);
stdEXPORT Bool stdPointerEqual(Pointer a, Pointer b);
Bool stdPointerLessEqual(Pointer a, Pointer b);

// IEEE single precision.
uint32_t stdFloatHash(Float key);
Bool stdFloatEqual(Float a, Float b);
Bool stdFloatLessEqual(Float a, Float b);

// NUL-terminated strings; the hash is MurmurHash3 x86_32 with seed 0.
uint32_t stdStringHash(Pointer key);
Bool stdStringEqual(Pointer a, Pointer b);
Bool stdStringLessEqual(Pointer a, Pointer b);

uint32_t stdNullableStringHash(Pointer key);
Bool stdNullableStringEqual(Pointer a, Pointer b);

// Strings compared with ASCII lower case folded to upper case.
uint32_t stdCaseStringHash(Pointer key);
Bool stdCaseStringEqual(Pointer a, Pointer b);
Bool stdCaseStringLessEqual(Pointer a, Pointer b);

// Values behind a pointer.
uint32_t stdIntRefHash(Pointer key);
Bool stdIntRefEqual(Pointer a, Pointer b);
Bool stdIntRefLessEqual(Pointer a, Pointer b);
uint32_t stdInt64RefHash(Pointer key);
Bool stdInt64RefEqual(Pointer a, Pointer b);
Bool stdInt64RefLessEqual(Pointer a, Pointer b);
uint32_t stdUInt64RefHash(Pointer key);
Bool stdUInt64RefEqual(Pointer a, Pointer b);
Bool stdUInt64RefLessEqual(Pointer a, Pointer b);
uint32_t stdPointerRefHash(Pointer key);
Bool stdPointerRefEqual(Pointer a, Pointer b);

// When text begins with prefix: the address in text just after it; else Nil.
const char *stdIsPrefix(const char *prefix, const char *text);
const char *stdIsCasePrefix(const char *prefix, const char *text);

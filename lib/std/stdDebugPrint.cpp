/*
 * Each print writes one value and a newline to standard output with stdio. The At forms print the
 * value their pointer addresses, and pointers appear as 16 zero-padded hex digits.
 */
#include "stdDebugPrint.h"

#include <cstdio>

void stdPrintString(const char *text) { std::puts(text ? text : "<Nil>"); }
void stdPrintInt(int32_t value) { std::printf("%d\n", value); }
// The cast to long long makes the %lld format match on every platform.
void stdPrintInt64(int64_t value) { std::printf("%lld\n", static_cast<long long>(value)); }
void stdPrintUnsigned(uint32_t value) { std::printf("%u\n", value); }
void stdPrintUnsigned64(uint64_t value) { std::printf("%llu\n", static_cast<unsigned long long>(value)); }
void stdPrintHex32(uint32_t value) { std::printf("0x%08x\n", value); }
void stdPrintPointer(Pointer value) {
    std::printf("0x%016llx\n", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(value)));
}
void stdPrintInt64At(const int64_t *value) { stdPrintInt64(*value); }
void stdPrintUnsigned64At(const uint64_t *value) { stdPrintUnsigned64(*value); }
void stdPrintPointerAt(const Pointer *value) { stdPrintPointer(*value); }

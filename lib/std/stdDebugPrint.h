// One-line debug prints to standard output.
#pragma once

#include "stdTypes.h"

void stdPrintString(const char *text);   // "<Nil>" for Nil
void stdPrintInt(int32_t value);
void stdPrintInt64(int64_t value);
void stdPrintUnsigned(uint32_t value);
void stdPrintUnsigned64(uint64_t value);
void stdPrintHex32(uint32_t value);
void stdPrintPointer(Pointer value);
void stdPrintInt64At(const int64_t *value);
void stdPrintUnsigned64At(const uint64_t *value);
void stdPrintPointerAt(const Pointer *value);

// Output of the library's text: stdPrintf writes through the calling
// thread's line callback when one is installed (whole lines, without their
// newline), else to the log file, standard error by default. The log
// functions always write to the log file and allocate nothing.
#pragma once

#include "stdTypes.h"

#include <cstdarg>
#include <cstdio>

typedef void (*stdLineCallback)(char *line);

void stdPrintf(const char *format, ...) __attribute__((format(printf, 1, 2)));
void stdVPrintf(const char *format, va_list arguments);
void stdLogPrintf(const char *format, ...) __attribute__((format(printf, 1, 2)));
void stdLogVPrintf(const char *format, va_list arguments);

// Nil restores standard error.
void stdSetLogFile(FILE *file);

// Both discard an unfinished partial line first.
stdLineCallback stdSetLineCallback(stdLineCallback callback);
void stdRestoreLineCallback();
stdLineCallback stdGetLineCallback();

// A per-thread pointer slot the library never reads.
Pointer stdSetAuxHook(Pointer hook);
void stdRestoreAuxHook();
Pointer stdGetAuxHook();

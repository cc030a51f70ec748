// Internal consistency checks. A failed check calls the location hook with
// the expression text, file and line, then the report hook with the message,
// then stdAbort. The default hooks print "Assertion failure at FILE, line N: "
// and the text, without a tool name, and end with status 1.
#pragma once

#include "stdHash.h"
#include "stdTypes.h"

#include <cstdarg>
#include <cstring>

typedef void (*stdAssertLocationHook)(const char *expression, const char *path, int line);
typedef void (*stdAssertReportHook)(const char *format, va_list arguments);

void stdAssertLocation(const char *expression, const char *path, int line);
[[noreturn]] void stdAssertFail(const char *format, ...) __attribute__((format(printf, 1, 2)));

void stdSetAssertHooks(stdAssertLocationHook location, stdAssertReportHook report);
void stdDefaultAssertLocation(const char *expression, const char *path, int line);
void stdDefaultAssertReport(const char *format, va_list arguments);

// Reports "Assertion failure at PATH, line LINE: TEXT" as a fatal message.
[[noreturn]] void stdReportAssertionFailure(const char *path, int line, const char *text);

#define stdASSERT(expression, ...)                                         \
    do {                                                                   \
        if (!(expression)) {                                               \
            stdAssertLocation(#expression, __FILE__, __LINE__);            \
            stdAssertFail(__VA_ARGS__);                                    \
        }                                                                  \
    } while (0)

// An unconditional failure, e.g. stdFAIL("Case label out of bounds").
#define stdFAIL(...)                                                       \
    do {                                                                   \
        stdAssertLocation("False", __FILE__, __LINE__);                    \
        stdAssertFail(__VA_ARGS__);                                        \
    } while (0)

#define stdIMPLIES(a, b) (!(a) || (b))
// Equal texts, where a missing text (Nil) equals only a missing one.
#define stdEQSTRING(a, b) stdNullableStringEqual((Pointer)(a), (Pointer)(b))
#define stdISEMPTYSTRING(s) ((s)[0] == 0)

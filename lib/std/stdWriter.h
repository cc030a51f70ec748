// Output streams: a writer sends bytes to a callback, nowhere, a string
// buffer, a stdio stream or a memory cursor. A Nil writer is standard output.
// The data a writer points to belongs to the caller.
#pragma once

#include "stdTypes.h"

#include <cstdarg>

enum wtrKind : int32_t {
    wtrCallbackKind = 0,      // data: the callback's state
    wtrNullKind = 1,          // writes nothing
    wtrStringBufferKind = 2,  // data: a stdStringBuffer
    wtrFileKind = 3,          // data: a FILE, Nil for standard output
    wtrMemoryKind = 4,        // data: the cursor, advanced by each write
};

typedef int64_t (*wtrWriteFunc)(Pointer data, const char *bytes, uint64_t n);
typedef int (*wtrResetFunc)(Pointer data);
typedef void (*wtrCloseFunc)(Pointer data);

struct wtrWriter {
    int32_t kind;
    wtrWriteFunc write;
    wtrResetFunc reset;
    wtrCloseFunc close;
    Pointer data;
};

// The number of bytes written, or -1 for an invalid kind.
int64_t wtrWrite(wtrWriter *writer, const void *bytes, uint64_t n);
int64_t wtrPrintf(wtrWriter *writer, const char *format, ...) __attribute__((format(printf, 2, 3)));
int64_t wtrVPrintf(wtrWriter *writer, const char *format, va_list arguments);

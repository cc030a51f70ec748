// Writer streams: the library's output stream. One record sends bytes to a
// callback, nowhere, a string buffer, a standard I/O stream or a memory
// area. A NULL writer means standard output. Two stacked writers add
// behaviour in front of another writer: the encoding writer scrambles every
// write, the tab expander turns tabs into blanks.
//
// Every writer is allocated from the calling thread's current memory space
// and freed by wtrDelete. What a writer points to belongs to the caller,
// except the private state of the stacked writers and the stream that
// wtrCreateFileWriter opened on a path. A stacked writer does not own its
// inner writer: delete the outer writer first, then the inner one. A memory
// writer never checks the end of its area. Writers take no lock.
//
// A writer on a path or on "-" remembers failed writes; wtrDelete flushes
// and closes its stream (standard output is flushed, never closed) and
// reports any failure as a fatal message naming the file, after removing
// the incomplete regular file, so a full disk never passes for a complete
// output file. Such a writer has no close
// function: wtrDelete closes the stream itself to see the result.
#pragma once

#include "stdMessages.h"
#include "stdStringBuffer.h"
#include "stdTypes.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>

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
    int32_t kind;          // a wtrKind
    wtrWriteFunc write;    // kind 0 only
    wtrResetFunc reset;    // NULL when the writer has none
    wtrCloseFunc close;    // NULL when the writer has none; called by wtrDelete
    Pointer data;          // as the kind says
    // Only path writers use these; the defaults let a plain record be
    // written as {kind, write, reset, close, data}.
    char *path = nullptr;  // the file name a path writer reports (a copy)
    int writeError = 0;    // errno of the first failed write to the stream
};

// Fatal: a path writer's output could not be written completely.
extern msgMessage wtrMsgCannotWriteOutputFile;

// Creation; each returns a new writer.
wtrWriter *wtrCreateWriter(wtrWriteFunc write, wtrResetFunc reset, wtrCloseFunc close, Pointer data);
wtrWriter *wtrCreateNullWriter();
wtrWriter *wtrCreateStringBufferWriter(stdStringBuffer *buffer);
// Nil is standard output, with no reset.
wtrWriter *wtrCreateFILEWriter(FILE *stream);
// "-" is standard output, never closed; any other path is opened for
// writing, and failing that is fatal ("Could not open output file '%s'").
wtrWriter *wtrCreateFileWriter(const char *path);
wtrWriter *wtrCreateMemoryWriter(char *cursor);
wtrWriter *wtrCreateEncodingWriter(wtrWriter *inner, int32_t seed);
// The tab width must be at least 1.
wtrWriter *wtrCreateTabExpander(wtrWriter *inner, uint32_t tabWidth);

// The number of bytes written, or -1 for an invalid kind.
int64_t wtrWrite(wtrWriter *writer, const void *bytes, uint64_t n);
// The number of characters written, or -1 for an invalid kind.
int64_t wtrPrintf(wtrWriter *writer, const char *format, ...) __attribute__((format(printf, 2, 3)));
int64_t wtrVPrintf(wtrWriter *writer, const char *format, va_list arguments);
// The reset function's result, 0 when the writer has none. writer must not be NULL.
int wtrReset(wtrWriter *writer);
// NULL does nothing.
void wtrDelete(wtrWriter *writer);

// The callbacks of the stacked writers.
int64_t wtrEncodeWrite(Pointer state, const char *bytes, uint64_t n);
int wtrEncodeReset(Pointer state);
void wtrEncodeClose(Pointer state);
int64_t wtrTabWrite(Pointer state, const char *bytes, uint64_t n);
int wtrTabReset(Pointer state);
void wtrTabClose(Pointer state);

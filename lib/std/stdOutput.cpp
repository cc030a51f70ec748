/*
 * Sends the library's text either straight to the log stream or, when the calling thread has a
 * line callback, splits it into whole lines for that callback. An unfinished piece is carried over
 * to the next call in the thread's partial line. The callback and the aux hook are per thread,
 * each with one saved previous value; the log file is process-wide.
 */
#include "stdOutput.h"

#include "stdMemSpace.h"
#include "stdStringBuffer.h"
#include "stdThreads.h"

#include <cstring>

namespace {

FILE *logFile;

FILE *logStream() { return logFile ? logFile : stderr; }

void discardPartialLine(stdThread *self) {
    if (!self->partialLine) return;
    strbufDelete(self->partialLine);
    self->partialLine = nullptr;
}

// Hands every finished line to the callback; an unfinished last piece waits
// in the thread's partial line.
void feedLines(stdThread *self, const char *text, uint64_t length) {
    // For "ab\ncd" the callback gets "ab" and "cd" waits; a later "e\n" completes "cde". Each line
    // is freed once the callback returns, so a callback that keeps it must copy it.
    const char *end = text + length;
    while (text < end) {
        auto *newline = static_cast<const char *>(std::memchr(text, '\n', static_cast<size_t>(end - text)));
        const char *pieceEnd = newline ? newline : end;
        if (!self->partialLine) self->partialLine = strbufCreate(128);
        strbufAppendBytes(self->partialLine, text, static_cast<uint64_t>(pieceEnd - text));
        if (!newline) return;
        String line = strbufFinish(self->partialLine);
        self->partialLine = nullptr;
        if (self->lineCallback) self->lineCallback(line);
        memspFree(line);
        text = newline + 1;
    }
}

} // namespace

void stdPrintf(const char *format, ...) {
    va_list arguments;
    va_start(arguments, format);
    stdVPrintf(format, arguments);
    va_end(arguments);
}

void stdVPrintf(const char *format, va_list arguments) {
    stdThread *self = stdThreadSelf();
    // Without a callback nothing is allocated.
    if (!self->lineCallback) {
        stdLogVPrintf(format, arguments);
        return;
    }
    // Printing must not allocate from the caller's memory space.
    memspMemSpace *callerSpace = stdSwapMemspace(memspNativeMemSpace);
    uint64_t length;
    String text = strbufVFormat(&length, format, arguments);
    feedLines(self, text, length);
    memspFree(text);
    stdSwapMemspace(callerSpace);
}

void stdLogPrintf(const char *format, ...) {
    va_list arguments;
    va_start(arguments, format);
    stdLogVPrintf(format, arguments);
    va_end(arguments);
}

void stdLogVPrintf(const char *format, va_list arguments) { std::vfprintf(logStream(), format, arguments); }

void stdSetLogFile(FILE *file) { logFile = file; }

// Only one previous callback is remembered: setting twice loses the first, and restore brings back
// only the last one replaced.
stdLineCallback stdSetLineCallback(stdLineCallback callback) {
    stdThread *self = stdThreadSelf();
    // Unfinished text of the old callback is dropped, never handed to the new one.
    discardPartialLine(self);
    self->previousLineCallback = self->lineCallback;
    self->lineCallback = callback;
    return self->previousLineCallback;
}

void stdRestoreLineCallback() {
    stdThread *self = stdThreadSelf();
    discardPartialLine(self);
    self->lineCallback = self->previousLineCallback;
}

stdLineCallback stdGetLineCallback() { return stdThreadSelf()->lineCallback; }

// The same one-level save as the line callback.
Pointer stdSetAuxHook(Pointer hook) {
    stdThread *self = stdThreadSelf();
    self->previousAuxHook = self->auxHook;
    self->auxHook = hook;
    return self->previousAuxHook;
}

void stdRestoreAuxHook() {
    stdThread *self = stdThreadSelf();
    self->auxHook = self->previousAuxHook;
}

Pointer stdGetAuxHook() { return stdThreadSelf()->auxHook; }

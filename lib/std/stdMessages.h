// Diagnostics: static message records reported through msgReport, the exact
// layout of message lines, the calling thread's message settings (tool name,
// suffix, warning handling, tagged output) and its warning-seen and
// error-seen flags. A fatal report never returns. Reports print without a
// position unless one is given; texts have no length limit. Strings handed to
// the setters are kept, not copied: the caller keeps them alive.
#pragma once

#include "stdTypes.h"

#include <cstdarg>

struct msgPosition;
struct wtrWriter;

enum msgKind : uint32_t {
    msgKindNone = 0,
    msgKindPlain = 1,
    msgKindInfo = 2,
    msgKindWarning = 3,
    msgKindSoftError = 4,
    msgKindError = 5,
    msgKindFatal = 6,
};

// One per message, an initialised global of the module that reports it.
struct msgMessage {
    msgKind kind;
    Bool suppressed;
    Bool copied;        // must be False unless the report is kept
    const char *format; // printf format filled by the report's arguments
};

void msgReport(msgMessage *message, ...);
void msgReportAt(msgMessage *message, msgPosition *position, ...);
// Returns for kinds 0 to 5; never for a fatal kind.
void msgVReport(msgMessage *message, msgPosition *position, va_list arguments);
// The fatal "Memory allocation failure", printed without allocating.
[[noreturn]] void msgOutOfMemory();

// Prints the line of a fatal record that takes no arguments without a
// thread context and without allocating, then aborts: for failures that
// happen before a context exists.
[[noreturn]] void msgReportWithoutContext(msgMessage *message);

// For code resuming at a recovery point.
Bool msgLastFatalWasOutOfMemory();
String msgLastFatalFormat();   // new string of the current memory space

void msgSetToolName(const char *name);
// The tool name becomes path's file name without directory and extension.
// The text belongs to the calling thread's context: it lives until the
// thread sets another name this way or its context goes.
void msgSetToolNameFromPath(const char *path);
const char *msgGetToolName();
void msgSetSuffix(const char *suffix);
const char *msgGetSuffix();
void msgSetSuppressWarnings(Bool on);
Bool msgGetSuppressWarnings();
void msgSetWarningsAsErrors(Bool on);
Bool msgGetWarningsAsErrors();
void msgSetTaggedOutput(Bool on);
Bool msgGetTaggedOutput();
void msgSetNoContinuation(Bool on);
Bool msgGetNoContinuation();
Bool msgSaveTaggedOutput();
void msgRestoreTaggedOutput();
Bool msgSaveNoContinuation();
void msgRestoreNoContinuation();

// Exchanges each non-Nil caller's writer with the output slot of the same
// number (0: plain and info, 1: warnings and soft errors, 2: errors).
void msgSwapLogStreams(wtrWriter **first, wtrWriter **second, wtrWriter **third);

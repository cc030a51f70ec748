// Ending the process: stdExit and stdAbort call replaceable process-wide
// handlers and never return. The default abort handler exits with status 1
// unless core dumps on abort were asked for.
//
// Once stdCheckStandardStreamsAtExit has run, a process that ends through
// exit (stdExit, or a return from main) first writes what standard output
// still holds; when that fails, or an earlier write to standard output or
// standard error failed, the error "Could not write to %s: %s" is reported
// (where standard error still takes it) and the process ends with its
// status, or 255 instead of 0: output that was lost is no success.
#pragma once

#include "stdTypes.h"

typedef void (*stdAbortHandler)();
typedef void (*stdExitHandler)(int status);

[[noreturn]] void stdExit(int status);   // ends with status & 0xff
[[noreturn]] void stdAbort();
[[noreturn]] void stdDefaultAbortHandler();
void stdEnableCoreOnAbort();
// Registers the check of the standard streams at exit; once is enough.
void stdCheckStandardStreamsAtExit();

// Each non-Nil argument replaces, or receives, its hook.
void stdSetExitHooks(stdAbortHandler abortHandler, stdExitHandler exitHandler);
void stdGetExitHooks(stdAbortHandler *abortHandler, stdExitHandler *exitHandler);

// Ending the process: stdExit and stdAbort call replaceable process-wide
// handlers and never return. The default abort handler exits with status 1
// unless core dumps on abort were asked for.
#pragma once

#include "stdTypes.h"

typedef void (*stdAbortHandler)();
typedef void (*stdExitHandler)(int status);

[[noreturn]] void stdExit(int status);   // ends with status & 0xff
[[noreturn]] void stdAbort();
[[noreturn]] void stdDefaultAbortHandler();
void stdEnableCoreOnAbort();

// Each non-Nil argument replaces, or receives, its hook.
void stdSetExitHooks(stdAbortHandler abortHandler, stdExitHandler exitHandler);
void stdGetExitHooks(stdAbortHandler *abortHandler, stdExitHandler *exitHandler);

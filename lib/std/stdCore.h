// Allocation shorthands on the current memory space, the raw system
// allocator, element-destruction callbacks, the process-wide exit-handler
// list (run once at process exit by the threads module, newest first), a
// millisecond timer and the library's build text.
#pragma once

#include "stdTypes.h"

#include <sys/time.h>

// Marks a block that the program keeps for the rest of its run, on purpose
// never freed, so that the leak checker does not report it.
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#define stdKeepForever(block) __lsan_ignore_object(block)
#else
#define stdKeepForever(block) ((void)(block))
#endif

// Never Nil: a failure is the fatal "Memory allocation failure".
Pointer stdMalloc(uint64_t n);
Pointer stdRealloc(Pointer block, uint64_t n);

// The system allocator, untested.
Pointer stdRawMalloc(uint64_t n);
Pointer stdRawRealloc(Pointer block, uint64_t n);
void stdRawFree(Pointer block);

// memspFree as an element destructor.
void stdFreeCallback(Pointer element);
// An element destructor that leaves the element alone.
void stdNoOp(Pointer element);

typedef void (*stdExitHandlerFunc)(Pointer data);
void stdAtExit(stdExitHandlerFunc handler, Pointer data);
void stdRunExitHandlers();

typedef struct timeval stdTimer;
void stdTimerStart(stdTimer *timer);
Float stdTimerElapsedMs(const stdTimer *timer);

const char *stdBuildString();

#include "stdExit.h"

#include "stdLibMessages.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace {

stdAbortHandler abortHandler = stdDefaultAbortHandler;
stdExitHandler exitHandler = std::exit;
Bool coreOnAbort;
Bool streamsChecked;

// The on_exit handler, which alone sees the status exit was given.
void checkStandardStreams(int status, void *) {
    errno = 0;
    const char *stream = Nil;
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        stream = "standard output";
    } else if (std::ferror(stderr)) {
        stream = "standard error";
    }
    if (!stream) return;
    // A write that failed earlier has left no reason behind: the generic one.
    int error = errno ? errno : EIO;
    msgReport(&stdMsgCannotWriteStream, stream, std::strerror(error));
    // Within exit the status can only be changed by ending here.
    _exit((status & 0xff) ? status & 0xff : 255);
}

} // namespace

void stdExit(int status) {
    exitHandler(status & 0xff);
    std::exit(status & 0xff);
}

void stdAbort() {
    abortHandler();
    std::abort();
}

void stdDefaultAbortHandler() {
    if (coreOnAbort) std::abort();
    exitHandler(1);
    std::exit(1);
}

void stdEnableCoreOnAbort() { coreOnAbort = True; }

void stdCheckStandardStreamsAtExit() {
    if (streamsChecked) return;
    streamsChecked = True;
    on_exit(checkStandardStreams, Nil);
}

void stdSetExitHooks(stdAbortHandler newAbortHandler, stdExitHandler newExitHandler) {
    if (newAbortHandler) abortHandler = newAbortHandler;
    if (newExitHandler) exitHandler = newExitHandler;
}

void stdGetExitHooks(stdAbortHandler *currentAbortHandler, stdExitHandler *currentExitHandler) {
    if (currentAbortHandler) *currentAbortHandler = abortHandler;
    if (currentExitHandler) *currentExitHandler = exitHandler;
}

#include "stdExit.h"

#include <cstdlib>

namespace {

stdAbortHandler abortHandler = stdDefaultAbortHandler;
stdExitHandler exitHandler = std::exit;
Bool coreOnAbort;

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

void stdSetExitHooks(stdAbortHandler newAbortHandler, stdExitHandler newExitHandler) {
    if (newAbortHandler) abortHandler = newAbortHandler;
    if (newExitHandler) exitHandler = newExitHandler;
}

void stdGetExitHooks(stdAbortHandler *currentAbortHandler, stdExitHandler *currentExitHandler) {
    if (currentAbortHandler) *currentAbortHandler = abortHandler;
    if (currentExitHandler) *currentExitHandler = exitHandler;
}

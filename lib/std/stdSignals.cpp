#include "stdSignals.h"

#include <unistd.h>

namespace {

// The standard signals whose default action ends the process, but SIGKILL,
// which cannot be caught.
const int endingStandardSignals[] = {
    SIGHUP,  SIGINT,  SIGQUIT,   SIGILL,    SIGTRAP, SIGABRT, SIGBUS,  SIGFPE,    SIGUSR1, SIGSEGV, SIGUSR2,
    SIGPIPE, SIGALRM, SIGTERM,   SIGSTKFLT, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,  SIGSYS,
};

} // namespace

sigset_t stdEndingSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (int signal : endingStandardSignals) sigaddset(&set, signal);
    for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) sigaddset(&set, signal);
    return set;
}

void stdHandleUnlessIgnored(int signal, const struct sigaction &action) {
    struct sigaction previous;
    if (sigaction(signal, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) return;
    sigaction(signal, &action, nullptr);
}

void stdEndBySignal(int signal) {
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
    // Pending while the handler blocks it; delivered once unblocked.
    raise(signal);
    sigset_t own;
    sigemptyset(&own);
    sigaddset(&own, signal);
    sigprocmask(SIG_UNBLOCK, &own, nullptr);
    _exit(128 + signal);
}

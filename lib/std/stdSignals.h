// The signals that end a program, for the programs that clean up before
// they go: which signals those are, installing a handler for them that
// respects a caller's choice to ignore one, and ending by the signal once
// the clean-up is done, so that the caller (a shell, make) sees how the
// program ended.
#pragma once

#include <csignal>

// Every signal that can be caught and whose default action ends the
// process, the real-time signals included.
sigset_t stdEndingSignals();

// Installs action for signal, unless the signal was ignored when the
// program started (nohup, a background job): then it stays ignored.
void stdHandleUnlessIgnored(int signal, const struct sigaction &action);

// For a handler of an ending signal, once it has cleaned up: restores the
// signal's default action and ends the process by it. Async-signal-safe.
[[noreturn]] void stdEndBySignal(int signal);

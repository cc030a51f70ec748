// The processes a program has started and that still belong to it: its
// descendants in its session. The commands of the runner run in the
// program's own process group, so a signal sent to that group reaches them
// directly; but a tool may move into a process group of its own (timeout
// does, and so does a script with job control), and a signal may be sent to
// the program alone. These operations let a signal handler reach them all,
// and let the program wait until none of them is left before it ends.
//
// A descendant is found through its parent: a process whose parent is the
// program, or another such descendant. A process that made a session of its
// own (a server a tool started) is no longer one, and neither is anything
// below it; nor are the processes the program inherited (see
// stdAdoptOrphans).
//
// The signal operations use only async-signal-safe calls and fixed storage
// (they read /proc), so a signal handler may call them; they are not meant
// to run twice at the same time.
#pragma once

// Makes this process the parent of every orphan among its descendants, so
// that the children of a tool that has ended stay descendants. From then on
// the runner also reaps those orphans when they end.
//
// Meant for the start of the program, before it runs any command: the
// processes below it by then are not its own (the background jobs of a
// shell that then ran it with exec, and what those started). They are
// recorded by process id and start time, and neither they nor anything
// below them ever count as descendants: the operations below leave them
// alone. One limit: a process that such a job starts later, and whose
// parent then ends, is adopted like any orphan and cannot be told from the
// orphan of a tool; it counts as a descendant.
void stdAdoptOrphans();

// Reaps every child that has ended, without waiting, once stdAdoptOrphans
// was called; nothing otherwise.
void stdReapAdoptedOrphans();

// Sends signal to every descendant.
void stdSignalDescendants(int signal);

// For a handler about to end the process: sends signal, then SIGCONT, to
// every descendant, and waits until none is left, reaping the children that
// end. Processes started after the signal, such as those a tool runs to
// clean up, are waited for but not signalled: those started once this call
// has begun, even within the same clock tick (their process ids tell). One
// limit: what a tool that the signal reached as well starts before then (a
// loaded machine may be that slow to run the handler) is signalled too. A
// descendant without a handler for signal (it ignores it, as a shell's
// background commands ignore SIGINT, or blocks it) gets SIGTERM after a
// fifth of a second; one with a handler is left to act on it, also while it
// holds the signal blocked. What is still there after five seconds is
// killed. Gives up after five more seconds (a process that cannot be
// killed).
void stdStopDescendants(int signal);

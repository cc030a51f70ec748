// Small queries about the running process and its environment, and the
// start-up hook.
//
// Every returned string is a fresh block of the caller's current memory
// space, freed with memspFree.
#pragma once

// The current working directory, or NULL when it cannot be read (a removed
// working directory).
char *stdGetCwd();
// The target of "/proc/<pid>/exe", or NULL when it cannot be read.
char *stdExecutablePath();
// NULL when gethostname fails.
char *stdHostName();
// A copy of the variable's value, or NULL when it is not set.
char *stdGetEnv(const char *name);
// setenv(name, value, replace existing).
int stdSetEnv(const char *name, const char *value);
// Called first by every program's main with argv[0]. From then on a failed
// operator new is the fatal "Memory allocation failure", as a failed
// stdMalloc is, and a failed write to standard output or standard error
// makes the exit status non-zero (stdExit.h).
void stdProcessInit(const char *argv0);

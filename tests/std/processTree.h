// Real process trees for the tests of stopping a program's descendants: a
// shell script run as a child of the calling process, which that process
// then stops as a program stops its tools.
#pragma once

#include <sys/types.h>

#include <string>

namespace qxetest {

// Starts script with /bin/sh in dir and waits until it has made the file
// "ready" there; the shell's process id, or 0 when it never got ready.
pid_t startProcessTree(const std::string &dir, const char *script);

// Whether a process of that id runs; a zombie does not.
bool processRuns(pid_t pid);

} // namespace qxetest

// Real process trees for the tests of stopping a program's descendants: a
// shell script run as a child of the calling process, which that process
// then stops as a program stops its tools.
#pragma once

#include "testSupport.h"

#include <sys/types.h>

#include <functional>
#include <string>

namespace qxetest {

// Runs body in a child that adopts orphans as the driver does, once the
// tree that script starts with /bin/sh in dir has made the file "ready"
// there; body gets the shell's process id. The child's result.
ChildResult runWithProcessTree(const std::string &dir, const char *script, const std::function<void(pid_t shell)> &body);

// Whether a process of that id runs; a zombie does not.
bool processRuns(pid_t pid);

} // namespace qxetest

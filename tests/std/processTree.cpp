#include "processTree.h"

#include "stdDescendants.h"

#include <unistd.h>

namespace qxetest {

namespace {

// Starts script in dir, with the signals of a fresh process, and waits
// until it is ready; the shell's process id,
// or 0 when it never got ready.
pid_t startProcessTree(const std::string &dir, const char *script) {
    pid_t shell = fork();
    if (shell == 0) {
        restoreDefaultSignals();
        if (chdir(dir.c_str()) == 0) execl("/bin/sh", "sh", "-c", script, static_cast<char *>(nullptr));
        _exit(127);
    }
    std::string ready = dir + "/ready";
    for (int tries = 0; tries < 600; ++tries) {
        if (access(ready.c_str(), F_OK) == 0) return shell;
        usleep(100 * 1000);
    }
    return 0;
}

} // namespace

ChildResult runWithProcessTree(const std::string &dir, const char *script, const std::function<void(pid_t shell)> &body) {
    return runInChild([&] {
        stdAdoptOrphans();
        // The tree, with the orphans the child adopts, ends with the child.
        ProcessGuard tree(getpid());
        pid_t shell = startProcessTree(dir, script);
        ASSERT_NE(shell, 0);
        body(shell);
    });
}

bool processRuns(pid_t pid) {
    std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
    size_t name = stat.rfind(") ");
    return name != std::string::npos && name + 2 < stat.size() && stat[name + 2] != 'Z';
}

} // namespace qxetest

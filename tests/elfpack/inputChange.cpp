#include "inputChange.h"

#include "elfpackTestSupport.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

#include <signal.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace qxetest;

namespace elfpacktest {

namespace {

bool isWatched(pid_t pid, int64_t fd, const struct stat &watched) {
    std::string link = "/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd);
    struct stat info;
    return stat(link.c_str(), &info) == 0 && info.st_dev == watched.st_dev && info.st_ino == watched.st_ino;
}

// The descriptor whose bytes a system call hands over, or -1.
int64_t dataDescriptor(const __ptrace_syscall_info &entry) {
    switch (entry.entry.nr) {
    case SYS_read:
    case SYS_pread64:
    case SYS_readv:
    case SYS_preadv:
    case SYS_preadv2: return static_cast<int64_t>(entry.entry.args[0]);
    case SYS_mmap: return static_cast<int64_t>(entry.entry.args[4]);
    }
    return -1;
}

// Bounds the waits of a tracer: the traced child is killed when it has not
// ended within processWaitSeconds, which ends any wait for it, and the test
// fails.
class TraceBound {
public:
    explicit TraceBound(pid_t pid)
        : watcher_([this, pid] {
              std::unique_lock<std::mutex> lock(mutex_);
              if (ended_.wait_for(lock, std::chrono::seconds(processWaitSeconds), [this] { return over_; })) return;
              timedOut_ = true;
              kill(pid, SIGKILL);
          }) {}
    ~TraceBound() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            over_ = true;
        }
        ended_.notify_all();
        watcher_.join();
        if (timedOut_) ADD_FAILURE() << "elfpack under trace did not end within " << processWaitSeconds << " seconds";
    }
    TraceBound(const TraceBound &) = delete;
    TraceBound &operator=(const TraceBound &) = delete;

private:
    std::mutex mutex_;
    std::condition_variable ended_;
    bool over_ = false;
    bool timedOut_ = false;
    std::thread watcher_;   // last: it starts once the rest is there
};

// Follows the child from its first stop to its end, running change once
// after the first call that handed it bytes of the watched file.
int traceUntilRead(pid_t pid, const struct stat &watched, const std::function<void()> &change, bool *changed) {
    TraceBound bound(pid);
    int status = 0;
    waitpid(pid, &status, 0);   // the child's own SIGSTOP before exec
    ptrace(PTRACE_SETOPTIONS, pid, 0, PTRACE_O_TRACESYSGOOD | PTRACE_O_TRACEEXEC | PTRACE_O_EXITKILL);
    std::set<int64_t> descriptors;
    __ptrace_syscall_info entry = {};
    int pass = 0;
    for (;;) {
        ptrace(PTRACE_SYSCALL, pid, 0, pass);
        pass = 0;
        if (waitpid(pid, &status, 0) < 0 || !WIFSTOPPED(status)) return status;
        if (WSTOPSIG(status) != (SIGTRAP | 0x80)) {
            // A signal for the program goes on to it; the exec event does not.
            if (status >> 16 == 0) pass = WSTOPSIG(status);
            continue;
        }
        __ptrace_syscall_info info = {};
        ptrace(PTRACE_GET_SYSCALL_INFO, pid, sizeof info, &info);
        if (info.op == PTRACE_SYSCALL_INFO_ENTRY) entry = info;
        if (info.op != PTRACE_SYSCALL_INFO_EXIT || info.exit.is_error) continue;
        uint64_t call = entry.entry.nr;
        if ((call == SYS_openat || call == SYS_open) && isWatched(pid, info.exit.rval, watched)) {
            descriptors.insert(info.exit.rval);
        } else if (call == SYS_close) {
            descriptors.erase(static_cast<int64_t>(entry.entry.args[0]));
        } else if (info.exit.rval != 0 && descriptors.count(dataDescriptor(entry))) {
            change();
            *changed = true;
            ptrace(PTRACE_DETACH, pid, 0, 0);
            waitpid(pid, &status, 0);
            return status;
        }
    }
}

} // namespace

ChangedRun runElfpackChangingFile(const std::string &dir, const std::vector<std::string> &args,
                                  const std::string &watched, const std::function<void()> &change) {
    ChangedRun run;
    struct stat watchedInfo;
    if (stat(watched.c_str(), &watchedInfo) != 0) {
        ADD_FAILURE() << "no file " << watched;
        return run;
    }
    run.result = runInChild(
        [&] {
            if (ptrace(PTRACE_TRACEME, 0, 0, 0) != 0) _exit(126);
            raise(SIGSTOP);
            execElfpack(dir, args);
        },
        [&](pid_t pid) { return traceUntilRead(pid, watchedInfo, change, &run.changed); });
    if (run.result.status == 126) ADD_FAILURE() << "elfpack cannot be traced here (ptrace refused)";
    return run;
}

} // namespace elfpacktest

/*
 * Runs test code in forked children and cleans up whatever processes tests leave behind.
 * runInChild forks and sends the child's stdout and stderr to temporary files; the child exits
 * with childCheckFailed when googletest counted new failures in it. The parent hands the pid to a
 * supervisor, by default waitForChild, which polls with waitid without reaping and falls back to
 * stopProcessTree on timeout. Process trees are read from /proc afresh each time, and a process is
 * identified by its id together with its start time, so an id reused since is not mistaken for the
 * old process.
 */
#include "testSupport.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <set>
#include <sstream>

namespace qxetest {

namespace {

// Reads until end of file or an error, then closes fd; the caller must already have moved the
// offset back to the start.
std::string drain(int fd) {
    std::string text;
    char chunk[4096];
    ssize_t n;
    while ((n = read(fd, chunk, sizeof chunk)) > 0) text.append(chunk, static_cast<size_t>(n));
    close(fd);
    return text;
}

int decodeStatus(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    // A child killed by SIGKILL (9) gives 137; anything that is neither an exit nor a signal death
    // gives -1.
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

// The failed checks recorded so far for the running test.
int failuresOfThisTest() {
    const ::testing::TestInfo *test = ::testing::UnitTest::GetInstance()->current_test_info();
    int failures = 0;
    // With no test running, test is null and the count is 0.
    for (int i = 0; test && i < test->result()->total_part_count(); i++) {
        failures += test->result()->GetTestPartResult(i).failed();
    }
    return failures;
}

struct ProcessEntry {
    pid_t pid;
    pid_t parent;
    pid_t group;
    unsigned long long started;   // clock ticks after boot: with pid, it names one process
};

// Every process, from /proc.
std::vector<ProcessEntry> allProcesses() {
    std::vector<ProcessEntry> all;
    if (DIR *proc = opendir("/proc")) {
        while (struct dirent *entry = readdir(proc)) {
            ProcessEntry process = {std::atoi(entry->d_name), 0, 0, 0};
            // Names such as "self" or "." parse as 0 and are skipped. A process that vanished
            // before its stat was read yields empty text and is skipped too.
            if (process.pid <= 0) continue;
            std::string stat = readFile(std::string("/proc/") + entry->d_name + "/stat");
            // The command name in parentheses may itself contain ") ", so the last occurrence
            // marks its end.
            size_t name = stat.rfind(") ");
            char state;
            // State, parent, group, then the start time, the 22nd field.
            if (name != std::string::npos &&
                std::sscanf(stat.c_str() + name + 2, "%c %d %d %*d %*d %*d %*u %*u %*u %*u %*u %*u %*u %*d %*d %*d %*d %*d %*d %llu",
                            &state, &process.parent, &process.group, &process.started) == 4)
                all.push_back(process);
        }
        closedir(proc);
    }
    return all;
}

// The processes at roots and every process below them.
std::vector<ProcessEntry> processesFrom(const std::set<pid_t> &roots) {
    std::vector<ProcessEntry> all = allProcesses();
    std::set<pid_t> members = roots;
    // Passes repeat until one adds nothing, because a child may be listed before its parent. With
    // root 10, child 12 and grandchild 11 listed first, the first pass adds 12 and the second adds
    // 11.
    for (size_t count = 0; count != members.size();) {
        count = members.size();
        for (const ProcessEntry &process : all)
            if (members.count(process.parent)) members.insert(process.pid);
    }
    std::vector<ProcessEntry> tree;
    for (const ProcessEntry &process : all)
        if (members.count(process.pid)) tree.push_back(process);
    return tree;
}

// Those of processes that are still there: the same id with the same start
// time.
std::set<pid_t> stillThere(const std::vector<ProcessEntry> &processes) {
    std::set<pid_t> there;
    for (const ProcessEntry &now : allProcesses()) {
        for (const ProcessEntry &then : processes)
            if (now.pid == then.pid && now.started == then.started) there.insert(now.pid);
    }
    return there;
}

// Kills the processes at roots, every process below them and every process
// group one of them is in (but the caller's), then reaps those that are the
// caller's children. They are stopped first, so that none starts one that
// escapes.
void endProcesses(const std::set<pid_t> &roots) {
    // The set stopped prevents stopping anyone twice, and the outer loop rescans until a pass
    // stops no one new, catching processes forked before their parent's SIGSTOP arrived. The
    // caller itself and its own group are left out, so endProcessTree(getpid()) never kills the
    // test.
    const pid_t self = getpid();
    std::set<pid_t> stopped;
    std::set<pid_t> groups;
    for (bool more = true; more;) {
        more = false;
        for (const ProcessEntry &process : processesFrom(roots)) {
            if (process.pid == self || !stopped.insert(process.pid).second) continue;
            kill(process.pid, SIGSTOP);
            more = true;
            if (process.group > 1 && process.group != getpgrp()) groups.insert(process.group);
        }
    }
    for (pid_t group : groups) kill(-group, SIGKILL);
    // SIGKILL ends a stopped process too, so no SIGCONT is needed.
    for (pid_t pid : stopped) kill(pid, SIGKILL);
    for (pid_t pid : stopped) {
        // Only EINTR retries; waitpid on a process that is not the caller's child fails with
        // ECHILD, which ends the loop.
        while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
}

// Whether pid is a child of the caller that is still to be waited for.
bool isChildToWaitFor(pid_t pid) {
    siginfo_t info = {};
    // WNOWAIT leaves the child unreaped, and WNOHANG makes the call return 0 even while it still
    // runs. The call fails for a pid that is not a child or was already reaped.
    return pid > 0 && waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0;
}

// Whether pid, a child of the caller, has ended within seconds (it is left
// to be reaped); true too when it is no child to wait for.
bool endsWithin(pid_t pid, int seconds) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    for (;;) {
        siginfo_t info = {};
        // Under WNOHANG, si_pid stays 0 while the child still runs. An error, meaning no such
        // child, counts as ended.
        if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid == pid)
            return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        usleep(10 * 1000);
    }
}

// The command line of a process, its words separated by blanks.
std::string commandLine(pid_t pid) {
    std::string words = readFile("/proc/" + std::to_string(pid) + "/cmdline");
    while (!words.empty() && words.back() == '\0') words.pop_back();
    return replaceAll(words, std::string(1, '\0'), " ");
}

} // namespace

std::vector<pid_t> childrenOf(pid_t pid) {
    std::vector<pid_t> children;
    for (const ProcessEntry &process : allProcesses())
        if (process.parent == pid) children.push_back(process.pid);
    return children;
}

void endProcessTree(pid_t root) {
    if (root == getpid() || isChildToWaitFor(root)) endProcesses({root});
}

int stopProcessTree(pid_t root) {
    // The tree is read before any signal, while root is still every member's ancestor. stillThere
    // later finds the survivors even after they are reparented, and skips any id given to a new
    // process since.
    if (!isChildToWaitFor(root)) return -1;
    std::vector<ProcessEntry> tree = processesFrom({root});
    for (const ProcessEntry &process : tree) {
        kill(process.pid, SIGTERM);
        // SIGCONT follows SIGTERM so that a stopped process can act on the termination request.
        kill(process.pid, SIGCONT);
    }
    int status = -1;
    // If root does not end in time, status stays -1 and root is among those endProcesses kills.
    if (endsWithin(root, stopSeconds)) waitpid(root, &status, 0);
    endProcesses(stillThere(tree));
    return status;
}

int waitForChild(pid_t pid) {
    if (!endsWithin(pid, processWaitSeconds)) {
        ADD_FAILURE() << "process " << pid << " (" << commandLine(pid) << ") did not end within "
                      << processWaitSeconds << " seconds";
        return stopProcessTree(pid);
    }
    int status = -1;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

std::string readUntilClosed(int fd, const std::string &what) {
    std::string text;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(processWaitSeconds);
    for (;;) {
        // One deadline covers all reads, and poll waits only for the time left. Once none is left,
        // ready is 0 and the pipe counts as still open.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        struct pollfd readable = {fd, POLLIN, 0};
        int ready = left.count() > 0 ? poll(&readable, 1, static_cast<int>(left.count())) : 0;
        if (ready < 0 && errno == EINTR) continue;
        if (ready == 0) {
            ADD_FAILURE() << what << " was still open after " << processWaitSeconds << " seconds";
            return text;
        }
        char chunk[4096];
        ssize_t got = read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) continue;
        // A read of 0 means every writer has closed the pipe.
        if (got <= 0) return text;
        text.append(chunk, static_cast<size_t>(got));
    }
}

ChildResult runInChild(const std::function<void()> &body) {
    return runInChild(body, waitForChild);
}

ChildResult runInChild(const std::function<void()> &body, const std::function<int(pid_t)> &supervise) {
    // Output goes to files rather than pipes so a chatty child never blocks.
    char outName[] = "/tmp/qxetest_outXXXXXX";
    char errName[] = "/tmp/qxetest_errXXXXXX";
    // Parent and child share the open files made here, so after the child ends the parent rewinds
    // them before draining.
    int outFd = mkstemp(outName);
    int errFd = mkstemp(errName);
    // The child's failures are recorded in its copy of the test only, after
    // those the test had before.
    const int failuresBefore = failuresOfThisTest();
    // Flushing before fork keeps output buffered in the parent from being written a second time by
    // the child.
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(outFd, 1);
        dup2(errFd, 2);
        // An exception ends the child here too, not in the test runner
        // that the child would then be, running the tests after this one.
        try {
            body();
        } catch (const std::exception &e) {
            ADD_FAILURE() << "exception in the child process: " << e.what();
        } catch (...) {
            ADD_FAILURE() << "exception in the child process";
        }
        fflush(nullptr);
        // _exit skips exit handlers and googletest's teardown in this copy of the test runner.
        _exit(failuresOfThisTest() > failuresBefore ? childCheckFailed : 0);
    }
    ChildResult result;
    result.status = decodeStatus(supervise(pid));
    lseek(outFd, 0, SEEK_SET);
    lseek(errFd, 0, SEEK_SET);
    result.out = drain(outFd);
    result.err = drain(errFd);
    unlink(outName);
    unlink(errName);
    // A body that itself exits with 250 is reported the same way.
    if (result.status == childCheckFailed)
        ADD_FAILURE() << "a check failed in the child process:\n" << result.out << result.err;
    return result;
}

void restoreDefaultSignals() {
    // The loop variable hides the signal function, hence ::signal. The calls for SIGKILL and
    // SIGSTOP fail and change nothing.
    for (int signal = 1; signal < NSIG; ++signal) ::signal(signal, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
}

ChildResult runCommand(const std::string &command) {
    return runInChild([&] {
        execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char *>(nullptr));
        // Reached only when exec fails; 127 is the shell's status for a command it could not run.
        _exit(127);
    });
}

// The C library's declarations of the pidfd calls are not C++'s: the
// system calls themselves.
HeldProcess::HeldProcess(pid_t pid)
    : pid_(pid), fd_(pid > 0 ? static_cast<int>(syscall(SYS_pidfd_open, pid, 0)) : -1) {}

HeldProcess::~HeldProcess() {
    if (fd_ < 0) return;
    // The pidfd names the very process opened, so a reused id is never signalled. fd_ is -1 after
    // a move, for a pid of 0 or less, or when pidfd_open failed.
    syscall(SYS_pidfd_send_signal, fd_, SIGKILL, nullptr, 0);
    close(fd_);
}

std::vector<HeldProcess> holdProcessesIn(const std::string &path) {
    std::vector<HeldProcess> held;
    std::istringstream words(readFile(path));
    // Reading stops at the first word that is not a number, and a missing file holds nothing.
    for (pid_t pid; words >> pid;) held.emplace_back(pid);
    return held;
}

bool becomeNobody(const std::vector<gid_t> &groups) {
    // setgroups and setgid need privilege, so they must precede setuid, which gives it up; &&
    // stops at the first failure.
    return setgroups(groups.size(), groups.data()) == 0 && setgid(nogroupGroup) == 0 && setuid(nobodyUser) == 0;
}

pid_t startAsNobody(const std::function<void()> &body) {
    pid_t child = fork();
    if (child == 0) {
        if (becomeNobody()) body();
        // Status 126 when becoming nobody failed or body returned.
        _exit(126);
    }
    return child;
}

std::string underStrace(const std::string &options) {
    // ${ASAN_OPTIONS:+...:} adds the existing options and a colon only when they are set, for
    // example abort_on_error=1:detect_leaks=0.
    return "ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0 strace -qq " + options + " ";
}

std::string slowLookups() {
    // No call or signal is printed, and each listed call is delayed 1000 microseconds on entry.
    return underStrace("-e trace=none -e signal=none -e inject=openat,newfstatat,readlinkat,mkdirat,mkdir:delay_enter=1000");
}

TempDir::TempDir() {
    char name[] = "/tmp/qxetest_XXXXXX";
    // mkdtemp fills the X's with letters and digits, so the name needs no escaping inside the
    // single quotes used for removal.
    if (!mkdtemp(name)) std::abort();
    path_ = name;
}

TempDir::~TempDir() {
    std::string command = "rm -rf '" + path_ + "'";
    if (std::system(command.c_str()) != 0) std::fprintf(stderr, "could not remove %s\n", path_.c_str());
}

std::string readFile(const std::string &path) {
    // A missing or unreadable file gives an empty string.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeFile(const std::string &path, const std::string &contents) {
    std::ofstream out(path, std::ios::binary);
    out << contents;
}

std::string replaceAll(std::string text, const std::string &from, const std::string &to) {
    if (from.empty()) return text;
    // Each search resumes after the inserted text, so a to that contains from cannot loop:
    // replaceAll("aa", "a", "ba") gives "baba". An empty from would match everywhere, so text is
    // returned unchanged.
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

::testing::AssertionResult matchesGolden(const std::string &name, const std::string &actual) {
    std::string path = std::string(QXE_GOLDEN_DIR) + "/" + name;
    const char *update = std::getenv("QXE_UPDATE_GOLDEN");
    // Only exactly "1" rewrites the file; any other value compares.
    if (update && std::string(update) == "1") {
        writeFile(path, actual);
        return ::testing::AssertionSuccess();
    }
    std::string expected = readFile(path);
    if (expected == actual) return ::testing::AssertionSuccess();
    TempDir scratch;
    writeFile(scratch.file("actual"), actual);
    // diff runs in a child, and its unified output becomes the failure message; scratch and the
    // copy are removed when the function returns.
    ChildResult diff = runCommand("diff -u '" + path + "' '" + scratch.file("actual") + "'");
    return ::testing::AssertionFailure() << "differs from golden file " << name << ":\n" << diff.out;
}

bool matchesAssertion(const std::string &err, const char *file, const char *text) {
    std::string head = "Assertion failure at ";
    std::string tail = std::string(": ") + text + "\n";
    // For example, "Assertion failure at src/a.c:12: x > 0\n" matches file "a.c" and text "x > 0".
    return err.compare(0, head.size(), head) == 0 && err.find(file) != std::string::npos &&
           err.size() >= tail.size() && err.compare(err.size() - tail.size(), tail.size(), tail) == 0;
}

std::string withoutSanitizerNotes(const std::string &err) {
    std::string kept;
    size_t start = 0;
    while (start < err.size()) {
        size_t end = err.find('\n', start);
        // Each line keeps its newline, and a last line without one is taken to the end of the
        // text.
        end = end == std::string::npos ? err.size() : end + 1;
        std::string line = err.substr(start, end - start);
        if (line.find("WARNING: AddressSanitizer failed to allocate") == std::string::npos) kept += line;
        start = end;
    }
    return kept;
}

} // namespace qxetest

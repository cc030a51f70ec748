// Helpers shared by the test programs: running a command or a piece of test
// code in a child process and capturing what it prints, temporary
// directories, and comparing text against golden files.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace qxetest {

struct ChildResult {
    int status = -1;        // exit status, or 128 + signal number
    std::string out;        // standard output
    std::string err;        // standard error
};

// The status of a child whose body returned after a check of the test
// failed in it.
constexpr int childCheckFailed = 250;

// Runs body in a forked child with stdout and stderr captured; the child
// exits with status 0 when body returns. A check (EXPECT_..., ASSERT_...)
// that failed in the child, or an exception out of body, makes it exit with
// childCheckFailed instead, and the test fails in the parent with what the
// child printed. The parent waits for the child as waitForChild does.
ChildResult runInChild(const std::function<void()> &body);
// The same, with the parent handing the child's pid to supervise, which
// waits for the child to end (acting on it meanwhile: signalling or tracing
// it) and returns its wait status.
ChildResult runInChild(const std::function<void()> &body, const std::function<int(pid_t)> &supervise);

// The longest a test waits for a process it started to end.
constexpr int processWaitSeconds = 120;

// Waits for pid, a child of the caller, to end and reaps it: its wait
// status. One still there after processWaitSeconds fails the test, naming
// its command line, and is then ended with everything it started, as
// stopProcessTree does.
int waitForChild(pid_t pid);

// Reads fd, the reading end of a pipe, until every writer has closed it,
// and returns what it read. A pipe still open after processWaitSeconds
// fails the test, naming what it is, and what was read by then is
// returned.
std::string readUntilClosed(int fd, const std::string &what);

// Gives the calling process (a child of the test, before its exec) the
// signal dispositions and the empty signal mask of a fresh process: a test
// program run in the background by a shell ignores SIGINT and SIGQUIT, and
// what it starts would inherit that.
void restoreDefaultSignals();

// Runs a shell command with stdout and stderr captured.
ChildResult runCommand(const std::string &command);

// Kills root, every process below it and every process group one of them
// is in (but the caller's), then reaps root. The processes below are found
// through their parents: an orphan counts while a subreaper above it (the
// driver) lives, and a process group catches a member that left the tree.
// The tree is stopped first, so that no process in it starts one that
// escapes. Does nothing when root is no child of the caller that is still
// to be waited for: after a test waited for its process, nothing is left.
// With the caller's own id, ends everything below the caller.
void endProcessTree(pid_t root);

// The processes whose parent is pid, from /proc.
std::vector<pid_t> childrenOf(pid_t pid);

// How long stopProcessTree gives a process to end: a driver kills its tools
// five seconds after a signal and gives up on them five seconds later.
constexpr int stopSeconds = 15;

// Ends root, a child of the caller still to be waited for, and what it
// started, gently: every process of its tree is asked to stop (SIGTERM, and
// SIGCONT for a stopped one), so that a driver among them stops its tools
// and removes its temporary directory, and root gets stopSeconds to end.
// Then what is left is ended as endProcessTree does: root, had it to be
// killed, and the processes of the tree that outlived it, whose parent it
// no longer is. root's wait status; -1 when root had to be killed or was no
// child to wait for.
int stopProcessTree(pid_t root);

// Ends a process that the test started, with endProcessTree, when it goes:
// whatever way the test ends, nothing it started runs on.
class ProcessGuard {
public:
    explicit ProcessGuard(pid_t pid) : pid_(pid) {}
    ~ProcessGuard() { endProcessTree(pid_); }
    ProcessGuard(const ProcessGuard &) = delete;
    ProcessGuard &operator=(const ProcessGuard &) = delete;
    // Ends it now.
    void end() { endProcessTree(pid_); }

private:
    pid_t pid_;
};

// A process that the test found by its id instead of starting it (a tool
// that a driver runs, a server that a tool starts), held through a
// descriptor from the moment it is found: killed when the hold goes,
// however the test ends, if it is still there, and never another process
// that its id has been given to since. A pid of 0 holds nothing.
class HeldProcess {
public:
    explicit HeldProcess(pid_t pid);
    ~HeldProcess();
    HeldProcess(HeldProcess &&other) noexcept : pid_(other.pid_), fd_(other.fd_) { other.fd_ = -1; }
    HeldProcess(const HeldProcess &) = delete;
    HeldProcess &operator=(const HeldProcess &) = delete;
    pid_t pid() const { return pid_; }

private:
    pid_t pid_;
    int fd_;   // its pidfd; -1 when none
};

// The processes whose ids the file at path lists, separated by blanks,
// held from now on.
std::vector<HeldProcess> holdProcessesIn(const std::string &path);

// The user and group that a test running as root runs programs as, to see
// them bound by file permissions.
constexpr uid_t nobodyUser = 65534;
constexpr gid_t nogroupGroup = 65534;
// Makes the calling process (a child of the test) nobody:nogroup, a member
// of the supplementary groups given; false when it cannot.
bool becomeNobody(const std::vector<gid_t> &groups = {});
// Starts body in a child running as nobody, as another user working beside
// the test would; it runs until it is ended (a ProcessGuard of it).
pid_t startAsNobody(const std::function<void()> &body);

// Shell text put before a program (not a shell) so that it runs under
// strace with the options given (shell syntax). A program built with the
// sanitizers skips its leak check there, which cannot work under a tracer.
std::string underStrace(const std::string &options);

// underStrace such that each of the program's lookups of a name (openat,
// fstatat, readlinkat, mkdirat) waits a millisecond first: another process
// that changes names meanwhile acts between any two of its steps, however
// fast the machine.
std::string slowLookups();

// A fresh directory under /tmp, removed with everything in it when the
// object goes away.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    const std::string &path() const { return path_; }
    std::string file(const std::string &name) const { return path_ + "/" + name; }
private:
    std::string path_;
};

std::string readFile(const std::string &path);
void writeFile(const std::string &path, const std::string &contents);

// Replaces every occurrence of from in text with to.
std::string replaceAll(std::string text, const std::string &from, const std::string &to);

// Whether err is one assertion-failure report from a file whose path
// contains file, ending with text.
bool matchesAssertion(const std::string &err, const char *file, const char *text);

// err without the notes the sanitizer prints for each refused allocation.
std::string withoutSanitizerNotes(const std::string &err);

// Compares actual with tests/golden/<name>. With QXE_UPDATE_GOLDEN=1 in the
// environment the golden file is rewritten instead.
::testing::AssertionResult matchesGolden(const std::string &name, const std::string &actual);

} // namespace qxetest

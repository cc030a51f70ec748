#include "testSupport.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <set>
#include <sstream>

namespace qxetest {

namespace {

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
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

// The failed checks recorded so far for the running test.
int failuresOfThisTest() {
    const ::testing::TestInfo *test = ::testing::UnitTest::GetInstance()->current_test_info();
    int failures = 0;
    for (int i = 0; test && i < test->result()->total_part_count(); i++) {
        failures += test->result()->GetTestPartResult(i).failed();
    }
    return failures;
}

struct ProcessEntry {
    pid_t pid;
    pid_t parent;
    pid_t group;
};

// root and every process below it, from /proc.
std::vector<ProcessEntry> processesFrom(pid_t root) {
    std::vector<ProcessEntry> all;
    if (DIR *proc = opendir("/proc")) {
        while (struct dirent *entry = readdir(proc)) {
            ProcessEntry process = {std::atoi(entry->d_name), 0, 0};
            if (process.pid <= 0) continue;
            std::string stat = readFile(std::string("/proc/") + entry->d_name + "/stat");
            size_t name = stat.rfind(") ");
            char state;
            if (name != std::string::npos &&
                std::sscanf(stat.c_str() + name + 2, "%c %d %d", &state, &process.parent, &process.group) == 3)
                all.push_back(process);
        }
        closedir(proc);
    }
    std::set<pid_t> members = {root};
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

} // namespace

void endProcessTree(pid_t root) {
    const pid_t self = getpid();
    siginfo_t info = {};
    if (root != self && (root <= 0 || waitid(P_PID, static_cast<id_t>(root), &info, WEXITED | WNOHANG | WNOWAIT) != 0))
        return;
    std::set<pid_t> stopped;
    std::set<pid_t> groups;
    for (bool more = true; more;) {
        more = false;
        for (const ProcessEntry &process : processesFrom(root)) {
            if (process.pid == self || !stopped.insert(process.pid).second) continue;
            kill(process.pid, SIGSTOP);
            more = true;
            if (process.group > 1 && process.group != getpgrp()) groups.insert(process.group);
        }
    }
    for (pid_t group : groups) kill(-group, SIGKILL);
    for (pid_t pid : stopped) kill(pid, SIGKILL);
    // Reaps those that are the caller's children: root, or with the
    // caller's own id the processes right below it.
    for (pid_t pid : stopped) {
        while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
}

ChildResult runInChild(const std::function<void()> &body) {
    return runInChild(body, [](pid_t pid) {
        int status = 0;
        waitpid(pid, &status, 0);
        return status;
    });
}

ChildResult runInChild(const std::function<void()> &body, const std::function<int(pid_t)> &supervise) {
    // Output goes to files rather than pipes so a chatty child never blocks.
    char outName[] = "/tmp/qxetest_outXXXXXX";
    char errName[] = "/tmp/qxetest_errXXXXXX";
    int outFd = mkstemp(outName);
    int errFd = mkstemp(errName);
    // The child's failures are recorded in its copy of the test only, after
    // those the test had before.
    const int failuresBefore = failuresOfThisTest();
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
    if (result.status == childCheckFailed)
        ADD_FAILURE() << "a check failed in the child process:\n" << result.out << result.err;
    return result;
}

void restoreDefaultSignals() {
    for (int signal = 1; signal < NSIG; ++signal) ::signal(signal, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
}

ChildResult runCommand(const std::string &command) {
    return runInChild([&] {
        execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char *>(nullptr));
        _exit(127);
    });
}

bool becomeNobody(const std::vector<gid_t> &groups) {
    return setgroups(groups.size(), groups.data()) == 0 && setgid(nogroupGroup) == 0 && setuid(nobodyUser) == 0;
}

pid_t startAsNobody(const std::function<void()> &body) {
    pid_t child = fork();
    if (child == 0) {
        if (becomeNobody()) body();
        _exit(126);
    }
    return child;
}

std::string slowLookups() {
    return "strace -qq -e trace=none -e signal=none "
           "-e inject=openat,newfstatat,readlinkat,mkdirat,mkdir:delay_enter=1000 ";
}

TempDir::TempDir() {
    char name[] = "/tmp/qxetest_XXXXXX";
    if (!mkdtemp(name)) std::abort();
    path_ = name;
}

TempDir::~TempDir() {
    std::string command = "rm -rf '" + path_ + "'";
    if (std::system(command.c_str()) != 0) std::fprintf(stderr, "could not remove %s\n", path_.c_str());
}

std::string readFile(const std::string &path) {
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
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

::testing::AssertionResult matchesGolden(const std::string &name, const std::string &actual) {
    std::string path = std::string(QXE_GOLDEN_DIR) + "/" + name;
    const char *update = std::getenv("QXE_UPDATE_GOLDEN");
    if (update && std::string(update) == "1") {
        writeFile(path, actual);
        return ::testing::AssertionSuccess();
    }
    std::string expected = readFile(path);
    if (expected == actual) return ::testing::AssertionSuccess();
    TempDir scratch;
    writeFile(scratch.file("actual"), actual);
    ChildResult diff = runCommand("diff -u '" + path + "' '" + scratch.file("actual") + "'");
    return ::testing::AssertionFailure() << "differs from golden file " << name << ":\n" << diff.out;
}

bool matchesAssertion(const std::string &err, const char *file, const char *text) {
    std::string head = "Assertion failure at ";
    std::string tail = std::string(": ") + text + "\n";
    return err.compare(0, head.size(), head) == 0 && err.find(file) != std::string::npos &&
           err.size() >= tail.size() && err.compare(err.size() - tail.size(), tail.size(), tail) == 0;
}

std::string withoutSanitizerNotes(const std::string &err) {
    std::string kept;
    size_t start = 0;
    while (start < err.size()) {
        size_t end = err.find('\n', start);
        end = end == std::string::npos ? err.size() : end + 1;
        std::string line = err.substr(start, end - start);
        if (line.find("WARNING: AddressSanitizer failed to allocate") == std::string::npos) kept += line;
        start = end;
    }
    return kept;
}

} // namespace qxetest

#include "stdDescendants.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <ctime>

namespace {

volatile sig_atomic_t adopting = 0;

// The descendants found by the last collectDescendants. Fixed storage: a
// signal handler fills it. A tree larger than this is stopped part by part,
// as its first members end.
const int maxDescendants = 4096;
pid_t descendants[maxDescendants];
int descendantCount = 0;

// The decimal number at *text, which is moved past it; -1 when there is
// none.
long readNumber(const char *&text, const char *end) {
    if (text == end || *text < '0' || *text > '9') return -1;
    long value = 0;
    for (; text != end && *text >= '0' && *text <= '9'; ++text) value = value * 10 + (*text - '0');
    return value;
}

// From /proc/<name>/stat, with proc open on /proc: the process's state
// letter, parent and process group. False when the process is gone.
bool readStat(int proc, const char *name, char *state, pid_t *parent, pid_t *group) {
    char path[32];
    size_t length = 0;
    for (; name[length] != 0 && length < sizeof path - 6; ++length) path[length] = name[length];
    const char suffix[] = "/stat";
    for (size_t i = 0; i < sizeof suffix; ++i) path[length + i] = suffix[i];
    int file = openat(proc, path, O_RDONLY | O_CLOEXEC);
    if (file < 0) return false;
    // "pid (comm) state ppid pgrp ...": comm may hold anything, blanks and
    // parentheses too, and is at most 16 bytes long.
    char text[256];
    ssize_t size;
    while ((size = read(file, text, sizeof text)) < 0 && errno == EINTR) {
    }
    close(file);
    if (size <= 0) return false;
    const char *end = text + size;
    const char *paren = end;
    while (paren != text && paren[-1] != ')') --paren;
    if (paren == text || end - paren < 4) return false;
    const char *at = paren + 1;
    *state = at[0];
    at += 2;
    long parentId = readNumber(at, end);
    if (at == end) return false;
    ++at;
    long groupId = readNumber(at, end);
    if (parentId < 0 || groupId < 0) return false;
    *parent = static_cast<pid_t>(parentId);
    *group = static_cast<pid_t>(groupId);
    return true;
}

bool isDescendant(pid_t pid) {
    for (int i = 0; i < descendantCount; ++i) {
        if (descendants[i] == pid) return true;
    }
    return false;
}

// Fills descendants with the live processes of this process's group whose
// parent is this process or one of them, and returns their number. Zombies
// count as gone. /proc is read again after each pass that found some, since
// a child may be listed before its parent.
int collectDescendants() {
    pid_t self = getpid();
    pid_t group = getpgrp();
    descendantCount = 0;
    int proc = open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (proc < 0) return 0;
    alignas(struct dirent64) char entries[4096];
    for (bool found = true; found && descendantCount < maxDescendants;) {
        found = false;
        lseek(proc, 0, SEEK_SET);
        ssize_t size;
        while ((size = getdents64(proc, entries, sizeof entries)) > 0) {
            for (ssize_t at = 0; at < size && descendantCount < maxDescendants;) {
                const struct dirent64 *entry = reinterpret_cast<const struct dirent64 *>(entries + at);
                at += entry->d_reclen;
                const char *name = entry->d_name;
                const char *digits = name;
                const char *end = name;
                while (*end != 0) ++end;
                long id = readNumber(digits, end);
                if (id <= 0 || digits != end) continue;
                pid_t pid = static_cast<pid_t>(id);
                char state;
                pid_t parent, processGroup;
                if (pid == self || isDescendant(pid) || !readStat(proc, name, &state, &parent, &processGroup)) continue;
                if (processGroup != group || state == 'Z' || state == 'X') continue;
                if (parent != self && !isDescendant(parent)) continue;
                descendants[descendantCount++] = pid;
                found = true;
            }
        }
    }
    close(proc);
    return descendantCount;
}

void signalCollected(int signal) {
    for (int i = 0; i < descendantCount; ++i) kill(descendants[i], signal);
}

void reapEnded() {
    int status;
    while (waitpid(-1, &status, WNOHANG) > 0) {
    }
}

// Whether no descendant is left, once the children that ended are reaped;
// then the last of them are reaped too, so that the process leaves no
// zombie to its own parent.
bool noneLeft() {
    reapEnded();
    if (collectDescendants() > 0) return false;
    reapEnded();
    return true;
}

// Waits in steps of a tenth of a second, at most tenths of them, until no
// descendant is left; with forced set, each step first kills what is left.
bool waitForNone(int tenths, bool forced) {
    for (int step = 0; step < tenths; ++step) {
        if (noneLeft()) return true;
        if (forced) signalCollected(SIGKILL);
        struct timespec pause = {0, 100 * 1000 * 1000};
        nanosleep(&pause, nullptr);
    }
    return noneLeft();
}

} // namespace

void stdAdoptOrphans() {
    if (prctl(PR_SET_CHILD_SUBREAPER, 1) == 0) adopting = 1;
}

void stdReapAdoptedOrphans() {
    if (adopting) reapEnded();
}

void stdSignalDescendants(int signal) {
    int savedErrno = errno;
    collectDescendants();
    signalCollected(signal);
    errno = savedErrno;
}

void stdStopDescendants(int signal) {
    int savedErrno = errno;
    if (!noneLeft()) {
        // A stopped process would not act on the signal before it is
        // continued. Processes started after this, such as those a tool
        // runs to clean up, are let finish.
        signalCollected(signal);
        signalCollected(SIGCONT);
        if (!waitForNone(50, false)) waitForNone(50, true);
    }
    errno = savedErrno;
}

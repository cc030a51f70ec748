#include "stdDescendants.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <ctime>

namespace {

volatile sig_atomic_t adopting = 0;

// Clock ticks per second, the unit of a process's start time in /proc.
long ticksPerSecond = 100;

// The descendants found by the last collectDescendants, with their start
// times. Fixed storage: a signal handler fills it. A tree larger than this
// is stopped part by part, as its first members end.
#ifndef QXE_DESCENDANT_TABLE_SIZE
#define QXE_DESCENDANT_TABLE_SIZE 4096
#endif
const int maxDescendants = QXE_DESCENDANT_TABLE_SIZE;

struct Descendant {
    pid_t pid;
    uint64_t started;   // clock ticks since boot
};
Descendant descendants[maxDescendants];
int descendantCount = 0;

// The processes that were already descendants when this process began to
// adopt orphans, with their start times, so that a process that later gets
// the id of one that ended is not taken for it. Like the table above, it
// holds at most maxDescendants.
Descendant inherited[maxDescendants];
int inheritedCount = 0;

// The descendants that the stop under way has signalled, and whether they
// got SIGTERM.
struct Signalled {
    pid_t pid;
    bool terminated;
};
Signalled signalled[maxDescendants];
int signalledCount = 0;

// How long a stop waits, in tenths of a second: for the signal it passed
// on to be acted on before SIGTERM follows it, and for every descendant to
// end before what is left is killed.
const int shortWaitTenths = 2;
const int graceTenths = 50;

// The decimal number at *text, which is moved past it; -1 when there is
// none.
long long readNumber(const char *&text, const char *end) {
    if (text == end || *text < '0' || *text > '9') return -1;
    long long value = 0;
    for (; text != end && *text >= '0' && *text <= '9'; ++text) value = value * 10 + (*text - '0');
    return value;
}

// Reads the file at path below /proc, with proc open on /proc, into text
// (at most size - 1 bytes, then a NUL); the number of bytes read, 0 when
// there is no such file.
ssize_t readProcPath(int proc, const char *path, char *text, size_t size) {
    int descriptor = openat(proc, path, O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) return 0;
    ssize_t total = 0;
    while (static_cast<size_t>(total) < size - 1) {
        ssize_t got = read(descriptor, text + total, size - 1 - static_cast<size_t>(total));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        total += got;
    }
    close(descriptor);
    text[total] = 0;
    return total;
}

// Reads /proc/<pid>/<file> as readProcPath does; 0 when the process is gone.
ssize_t readProcFile(int proc, pid_t pid, const char *file, char *text, size_t size) {
    char digits[16];
    int count = 0;
    for (pid_t rest = pid; rest > 0 && count < 16; rest /= 10) digits[count++] = static_cast<char>('0' + rest % 10);
    char path[48];
    size_t length = 0;
    while (count > 0) path[length++] = digits[--count];
    path[length++] = '/';
    for (size_t i = 0; file[i] != 0 && length < sizeof path - 1; ++i) path[length++] = file[i];
    path[length] = 0;
    return readProcPath(proc, path, text, size);
}

struct ProcessStat {
    char state;
    pid_t parent;
    pid_t session;
    uint64_t started;
};

// From /proc/<pid>/stat: the process's state letter, parent, session and
// start time. False when the process is gone.
bool readStat(int proc, pid_t pid, ProcessStat *stat) {
    // "pid (comm) state ppid pgrp session ... starttime ...", starttime the
    // 22nd field; comm may hold anything, blanks and parentheses too, and is
    // at most 16 bytes long.
    char text[512];
    ssize_t size = readProcFile(proc, pid, "stat", text, sizeof text);
    const char *end = text + size;
    const char *paren = end;
    while (paren != text && paren[-1] != ')') --paren;
    if (paren == text || end - paren < 4) return false;
    const char *at = paren + 1;
    stat->state = at[0];
    at += 2;
    // Fields 4 (ppid) to 22 (starttime); the sign of a negative one in
    // between (priority, nice) is passed over.
    long long fields[23] = {};
    for (int field = 4; field <= 22; ++field) {
        if (*at == '-') ++at;
        fields[field] = readNumber(at, end);
        if (fields[field] < 0 || at == end) return false;
        ++at;
    }
    stat->parent = static_cast<pid_t>(fields[4]);
    stat->session = static_cast<pid_t>(fields[6]);
    stat->started = static_cast<uint64_t>(fields[22]);
    return true;
}

// The mask of a "Name:\t<hex>" line of /proc/<pid>/status, 0 when missing.
uint64_t statusMask(const char *status, const char *name) {
    for (const char *line = status; *line != 0;) {
        const char *a = line;
        const char *b = name;
        while (*b != 0 && *a == *b) ++a, ++b;
        if (*b == 0 && *a == ':') {
            uint64_t mask = 0;
            for (++a; *a == '\t' || *a == ' '; ++a) {
            }
            for (;; ++a) {
                int digit = *a >= '0' && *a <= '9' ? *a - '0' : *a >= 'a' && *a <= 'f' ? *a - 'a' + 10 : -1;
                if (digit < 0) return mask;
                mask = mask << 4 | static_cast<uint64_t>(digit);
            }
        }
        while (*line != 0 && *line != '\n') ++line;
        if (*line == '\n') ++line;
    }
    return 0;
}

// Whether the process has a handler for signal: then it acts on it, a
// clean-up of its own perhaps. One that ignores it, as a shell's background
// command ignores SIGINT, does not. Whether the process blocks the signal
// does not count: a shell blocks every signal for a moment each time it
// starts a command (longer on a loaded machine), and acts on the signal
// once it unblocks it.
bool handles(int proc, pid_t pid, int signal) {
    char status[4096];
    if (readProcFile(proc, pid, "status", status, sizeof status) == 0) return false;
    return (statusMask(status, "SigCgt") & (uint64_t{1} << (signal - 1))) != 0;
}

bool isDescendant(pid_t pid) {
    for (int i = 0; i < descendantCount; ++i) {
        if (descendants[i].pid == pid) return true;
    }
    return false;
}

bool isInherited(pid_t pid, uint64_t started) {
    for (int i = 0; i < inheritedCount; ++i) {
        if (inherited[i].pid == pid && inherited[i].started == started) return true;
    }
    return false;
}

// Fills descendants with the live processes of this process's session whose
// parent is this process or one of them, and returns their number. Zombies
// count as gone, and so do the inherited processes, and with them what they
// start. /proc is read again after each pass that found some, since
// a child may be listed before its parent.
int collectDescendants() {
    pid_t self = getpid();
    pid_t session = getsid(0);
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
                const char *digits = entry->d_name;
                const char *end = digits;
                while (*end != 0) ++end;
                long long id = readNumber(digits, end);
                if (id <= 0 || digits != end) continue;
                pid_t pid = static_cast<pid_t>(id);
                ProcessStat stat;
                if (pid == self || isDescendant(pid) || !readStat(proc, pid, &stat)) continue;
                if (stat.session != session || stat.state == 'Z' || stat.state == 'X') continue;
                if (stat.parent != self && !isDescendant(stat.parent)) continue;
                if (isInherited(pid, stat.started)) continue;
                descendants[descendantCount++] = {pid, stat.started};
                found = true;
            }
        }
    }
    close(proc);
    return descendantCount;
}

void signalCollected(int signal) {
    for (int i = 0; i < descendantCount; ++i) kill(descendants[i].pid, signal);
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

uint64_t ticksSinceBoot() {
    struct timespec now;
    clock_gettime(CLOCK_BOOTTIME, &now);
    return static_cast<uint64_t>(now.tv_sec) * static_cast<uint64_t>(ticksPerSecond) +
           static_cast<uint64_t>(now.tv_nsec) / (1000000000u / static_cast<uint64_t>(ticksPerSecond));
}

// When a stop began: the clock tick, and the last process id the system
// had given out (-1 when /proc does not tell).
struct Moment {
    uint64_t tick;
    pid_t lastPid;
};

// The moment now, with proc open on /proc.
Moment currentMoment(int proc) {
    char text[24];
    const char *digits = text;
    long long lastPid = readNumber(digits, text + readProcPath(proc, "sys/kernel/ns_last_pid", text, sizeof text));
    return {ticksSinceBoot(), static_cast<pid_t>(lastPid)};
}

// Whether the process started after the moment. Start times count whole
// ticks; within the moment's tick the process id tells, as the system gives
// them out in rising order (but for the wrap to the lowest, which such a
// short time hardly sees). Without the last id, a process of that tick
// counts as started before.
bool startedAfter(const Descendant &descendant, const Moment &moment) {
    if (descendant.started != moment.tick) return descendant.started > moment.tick;
    return moment.lastPid >= 0 && descendant.pid > moment.lastPid;
}

// Sends signal to pid and continues it: a stopped process would not act on
// the signal before it is continued.
void deliver(pid_t pid, int signal) {
    kill(pid, signal);
    kill(pid, SIGCONT);
}

// One look at the descendants during a stop that passes on signal:
// - those not yet signalled that started before the stop began get the
//   signal now: at the first look every one, later those that were beyond
//   the table of the earlier looks; those started since, such as the
//   processes a tool runs to clean up (at once, when the signal reached it
//   too), are let finish;
// - with escalate, those signalled that do not act on the signal get
//   SIGTERM.
// The record of signalled processes keeps only those still there.
void followUp(int signal, const Moment &began, bool escalate, int proc) {
    int kept = 0;
    for (int i = 0; i < signalledCount; ++i) {
        if (isDescendant(signalled[i].pid)) signalled[kept++] = signalled[i];
    }
    signalledCount = kept;
    for (int i = 0; i < descendantCount; ++i) {
        const Descendant &descendant = descendants[i];
        Signalled *record = nullptr;
        for (int j = 0; j < signalledCount && !record; ++j) {
            if (signalled[j].pid == descendant.pid) record = &signalled[j];
        }
        if (!record) {
            if (startedAfter(descendant, began) || signalledCount == maxDescendants) continue;
            deliver(descendant.pid, signal);
            signalled[signalledCount++] = {descendant.pid, signal == SIGTERM};
        } else if (escalate && !record->terminated && !handles(proc, descendant.pid, signal)) {
            deliver(descendant.pid, SIGTERM);
            record->terminated = true;
        }
    }
}

void pauseATenth() {
    struct timespec pause = {0, 100 * 1000 * 1000};
    nanosleep(&pause, nullptr);
}

} // namespace

void stdAdoptOrphans() {
    long ticks = sysconf(_SC_CLK_TCK);
    if (ticks > 0) ticksPerSecond = ticks;
    if (prctl(PR_SET_CHILD_SUBREAPER, 1) == 0) adopting = 1;
    // Recorded once orphans come here: a process that an inherited job
    // leaves from now on is found below the job now.
    inheritedCount = 0;
    int count = collectDescendants();
    for (int i = 0; i < count; ++i) inherited[i] = descendants[i];
    inheritedCount = count;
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
    int proc = open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    Moment began = currentMoment(proc);
    reapEnded();
    signalledCount = 0;
    for (int tenth = 0; !noneLeft(); ++tenth) {
        if (tenth == graceTenths) {
            // What is left is killed; a process that cannot be killed is
            // given up after as long again.
            for (int forced = 0; forced < graceTenths && !noneLeft(); ++forced) {
                signalCollected(SIGKILL);
                pauseATenth();
            }
            break;
        }
        followUp(signal, began, tenth >= shortWaitTenths && signal != SIGTERM, proc);
        pauseATenth();
    }
    if (proc >= 0) close(proc);
    errno = savedErrno;
}

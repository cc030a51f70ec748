#include "stdRunner.h"

#include "stdCore.h"
#include "stdDescendants.h"
#include "stdExit.h"
#include "stdLibMessages.h"
#include "stdMemSpace.h"
#include "stdOutput.h"
#include "stdText.h"

#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

// What the shell returns for a command it cannot run, and what system()
// returns when the shell itself cannot be run.
const int cannotRunStatus = 126 << 8;
const int noShellStatus = 127 << 8;

const char *signalText(int signal) {
    switch (signal) {
    case SIGILL:
        return "(Illegal Instruction)";
    case SIGBUS:
        return "(Bus error)";
    case SIGFPE:
        return "(Floating point exception)";
    case SIGKILL:
        return "(Kill signal)";
    case SIGSEGV:
        return "(Invalid memory reference)";
    default:
        return "";
    }
}

void reportSignal(const char *name, int signal, bool coreDumped) {
    msgReport(&stdMsgDiedDueToSignal, name, signal, signalText(signal));
    if (coreDumped)
        msgReport(&stdMsgCoreDumped, name);
}

// The command's name: its text up to the first blank. A new string.
char *commandName(const char *command) {
    const char *blank = strchr(command, ' ');
    return stdCopyStringN(command, blank != nullptr ? static_cast<size_t>(blank - command) : strlen(command));
}

// The kernel's limit on one argument of a program, its terminating NUL
// included: 32 pages.
uint64_t argumentLimit() {
    return 32 * static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
}

// The length of the longest word of a shell command line after quote
// removal: what one argument of the command's programs will hold.
// Expansions count as written.
uint64_t longestShellWord(const char *command) {
    uint64_t longest = 0;
    uint64_t length = 0;
    char quote = 0;
    for (const char *p = command; *p != 0; ++p) {
        char c = *p;
        if (quote == '\'') {
            if (c == '\'')
                quote = 0;
            else
                ++length;
        } else if (quote == '"') {
            if (c == '"') {
                quote = 0;
                continue;
            }
            if (c == '\\' && p[1] != 0 && strchr("$`\"\\\n", p[1]) != nullptr)
                ++p;
            ++length;
        } else if (c == '\'' || c == '"') {
            quote = c;
        } else if (c == '\\' && p[1] != 0) {
            ++p;
            ++length;
        } else if (strchr(" \t\n;&|<>()", c) != nullptr) {
            longest = length > longest ? length : longest;
            length = 0;
        } else {
            ++length;
        }
    }
    return length > longest ? length : longest;
}

// A file in memory that holds the command, for a command too long to be one
// argument of the shell; -1 when it cannot be made. The shell inherits the
// descriptor and reads the file as /dev/fd/<descriptor>: nothing is left on
// any disk, whatever ends the process.
int commandScript(const char *command) {
    int script = memfd_create("command", 0);
    if (script < 0)
        return -1;
    const char *lines[] = {command, "\n"};
    for (const char *text : lines) {
        size_t length = strlen(text);
        while (length > 0) {
            ssize_t written = write(script, text, length);
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0) {
                int error = errno;
                close(script);
                errno = error;
                return -1;
            }
            text += written;
            length -= static_cast<size_t>(written);
        }
    }
    return script;
}

// Waits for a child to end: its wait status, or -errno.
int waitStatus(pid_t child) {
    int status = 0;
    for (;;) {
        if (waitpid(child, &status, 0) < 0) {
            if (errno == EINTR)
                continue;
            return -errno;
        }
        if (WIFEXITED(status) || WIFSIGNALED(status))
            return status;
    }
}

// Waits for the command's shell, then reaps the orphans of the command that
// this process adopted and that have ended meanwhile.
int waitForCommand(pid_t command) {
    int status = waitStatus(command);
    stdReapAdoptedOrphans();
    if (status < 0) {
        msgReport(&stdMsgWaitFailed, strerror(-status));
        return noShellStatus;
    }
    return status;
}

// Runs command with /bin/sh and returns the wait status. A command too long
// to be one argument of the shell is handed to it as a script. A command
// with a word that no program can take as one argument is not run: an error
// message, and the shell's status for a command it cannot run.
int runShell(const char *command) {
    uint64_t limit = argumentLimit();
    uint64_t longest = longestShellWord(command);
    if (longest >= limit) {
        char *name = commandName(command);
        msgReport(&stdMsgArgumentTooLong, name, static_cast<unsigned long long>(longest),
                  static_cast<unsigned long long>(limit - 1));
        memspFree(name);
        return cannotRunStatus;
    }
    char shell[] = "sh", dashC[] = "-c";
    char scriptPath[32];
    char *argv[] = {shell, dashC, const_cast<char *>(command), nullptr};
    int script = -1;
    if (strlen(command) >= limit) {
        script = commandScript(command);
        if (script < 0) {
            msgReport(&stdMsgForkFailed, strerror(errno));
            return noShellStatus;
        }
        snprintf(scriptPath, sizeof scriptPath, "/dev/fd/%d", script);
        argv[1] = scriptPath;
        argv[2] = nullptr;
    }

    pid_t child = 0;
    int error = posix_spawn(&child, "/bin/sh", nullptr, nullptr, argv, environ);
    if (script >= 0)
        close(script);
    if (error != 0) {
        msgReport(&stdMsgForkFailed, strerror(error));
        return noShellStatus;
    }
    return waitForCommand(child);
}

// The exit and abort hooks of a forked child: whatever ends it must not run
// the parent's exit handlers (which would remove the parent's temporary
// files) nor flush stdio buffers that the parent flushes as well.
void childExit(int status) {
    _exit(status);
}

void childAbort() {
    _exit(1);
}

// Opens path on descriptor fd with the open flags of an fopen mode, or ends
// the child with the fatal message. Descriptors rather than freopen: freopen
// would first flush the stdio buffer inherited from the parent, writing the
// parent's pending output a second time.
void redirect(int fd, const char *path, int flags, msgMessage *failure) {
    int opened = open(path, flags, 0666);
    if (opened < 0)
        msgReport(failure, path);
    // The parent may have run with fd closed, so open can return fd itself.
    if (opened != fd) {
        if (dup2(opened, fd) < 0)
            msgReport(failure, path);
        close(opened);
    }
}

[[noreturn]] void runChild(char *const argv[], const char *in, const char *out, const char *err,
                           Bool append) {
    stdSetExitHooks(childAbort, childExit);
    const int truncating = O_WRONLY | O_CREAT | O_TRUNC;
    if (in != nullptr)
        redirect(0, in, O_RDONLY, &stdMsgCannotOpenInputFile);
    if (out != nullptr)
        redirect(1, out, append ? O_WRONLY | O_CREAT | O_APPEND : truncating, &stdMsgCannotOpenOutputFile);
    if (err != nullptr && out != nullptr && strcmp(err, out) == 0)
        dup2(1, 2);
    else if (err != nullptr)
        redirect(2, err, truncating, &stdMsgCannotOpenOutputFile);
    execvp(argv[0], argv);
    perror(argv[0]);
    _exit(1);
}

} // namespace

int32_t stdSystem(Bool verbose, Bool dryRun, Bool exitOnError, const char *command) {
    int status = runShell(command);
    if (status == 0)
        return 0;

    int low = status & 0x7f;
    if (low == 0 || low == 0x7f) {
        int code = (status >> 8) & 0xff;
        if (verbose || dryRun)
            stdPrintf("# --error 0x%x --\n", code);
        if (exitOnError)
            stdExit(code);
        return code;
    }

    char *name = commandName(command);
    reportSignal(name, low, (status & 0x80) != 0);
    memspFree(name);

    if (verbose || dryRun)
        stdPrintf("# --error 0x%x --\n", status);
    if (exitOnError)
        stdExit(status);
    return status;
}

int32_t stdRunCommand(FILE *echo, Bool verbose, Bool dryRun, Bool force, Bool exitOnError,
                      const char *command) {
    if (echo != nullptr && (verbose || dryRun)) {
        fprintf(echo, "#$ %s\n", command);
        fflush(echo);
    }
    if (dryRun && !force)
        return 0;
    return stdSystem(verbose, dryRun, exitOnError, command);
}

int32_t stdRunCommandF(FILE *echo, Bool verbose, Bool dryRun, Bool force, Bool exitOnError,
                       const char *format, ...) {
    stdStringBuffer *buffer = strbufCreate(128);
    va_list args;
    va_start(args, format);
    strbufVPrintf(buffer, format, args);
    va_end(args);
    return stdRunCommandBuffer(echo, verbose, dryRun, force, exitOnError, buffer);
}

int32_t stdRunCommandBuffer(FILE *echo, Bool verbose, Bool dryRun, Bool force, Bool exitOnError,
                            stdStringBuffer *buffer) {
    char *command = strbufFinish(buffer);
    int32_t result = stdRunCommand(echo, verbose, dryRun, force, exitOnError, command);
    memspFree(command);
    return result;
}

int32_t stdSpawn(char *const argv[], const char *in, const char *out, const char *err, Bool append,
                 Bool reportSignals) {
    pid_t child = fork();
    if (child < 0) {
        int error = errno;
        msgReport(&stdMsgForkFailed, strerror(error));
        return -error;
    }
    if (child == 0)
        runChild(argv, in, out, err, append);

    int status = waitStatus(child);
    if (status < 0)
        return status;
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (reportSignals)
        reportSignal(argv[0], WTERMSIG(status), WCOREDUMP(status));
    return 128 + WTERMSIG(status);
}

#include "stdRunner.h"

#include "stdCore.h"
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
#include <sys/wait.h>
#include <unistd.h>

namespace {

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
    int status = system(command);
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

    // The command's name is its text up to the first blank.
    const char *blank = strchr(command, ' ');
    size_t nameLength = blank != nullptr ? static_cast<size_t>(blank - command) : strlen(command);
    char *name = stdCopyStringN(command, nameLength);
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

    int status = 0;
    for (;;) {
        if (waitpid(child, &status, 0) < 0) {
            if (errno == EINTR)
                continue;
            return -errno;
        }
        if (WIFEXITED(status) || WIFSIGNALED(status))
            break;
    }
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (reportSignals)
        reportSignal(argv[0], WTERMSIG(status), WCOREDUMP(status));
    return 128 + WTERMSIG(status);
}

// Preloaded into the driver runs of the tests: appends the name of every
// temporary directory that the driver makes to the file named by
// QXE_TEMPDIR_LOG, one name a line, so that a test checks the directories of
// its own runs and no others.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static void record(const char *name) {
    const char *log = getenv("QXE_TEMPDIR_LOG");
    if (!log || strncmp(name, "/tmp/qxecc_", 11) != 0) return;
    int fd = open(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return;
    // One write for the whole line: runs that record at once keep their lines apart.
    char line[4096];
    size_t length = strlen(name);
    if (length < sizeof line) {
        memcpy(line, name, length);
        line[length] = '\n';
        ssize_t written = write(fd, line, length + 1);
        (void)written;
    }
    close(fd);
}

char *mkdtemp(char *pattern) {
    char *(*made)(char *) = (char *(*)(char *))dlsym(RTLD_NEXT, "mkdtemp");
    char *name = made(pattern);
    int error = errno;
    if (name) record(name);
    errno = error;
    return name;
}

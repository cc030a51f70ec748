#include "stdProcess.h"

#include "stdPath.h"

#include "stdCore.h"
#include "stdExit.h"
#include "stdMemSpace.h"
#include "stdMessages.h"
#include "stdText.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <unistd.h>

char *stdGetCwd() {
    // Only a too small area is worth a larger one; any other failure (a
    // removed directory) would fail at every size.
    for (size_t size = 200;; size *= 2) {
        char *area = static_cast<char *>(stdMalloc(size));
        if (getcwd(area, size) != nullptr) {
            char *result = stdCopyString(area);
            memspFree(area);
            return result;
        }
        int error = errno;
        memspFree(area);
        if (error != ERANGE)
            return nullptr;
    }
}

char *stdExecutablePath() {
    char link[32];
    snprintf(link, sizeof link, "/proc/%d/exe", static_cast<int>(getpid()));
    return pathReadLink(link);
}

char *stdHostName() {
    char name[64];
    if (gethostname(name, sizeof name) != 0)
        return nullptr;
    name[sizeof name - 1] = '\0';
    return stdCopyString(name);
}

char *stdGetEnv(const char *name) {
    const char *value = getenv(name);
    return value != nullptr ? stdCopyString(value) : nullptr;
}

int stdSetEnv(const char *name, const char *value) {
    return setenv(name, value, 1);
}

void stdProcessInit(const char *) {
    // Containers of the language's library and LLVM allocate through
    // operator new; their failures end like the library's own.
    std::set_new_handler(msgOutOfMemory);
    stdCheckStandardStreamsAtExit();
}

#include "elfpackReplace.h"

#include "stdCore.h"
#include "stdMemSpace.h"
#include "stdStringBuffer.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

const char accessListName[] = "system.posix_acl_access";
// A program's capabilities: the kernel takes them from a file whenever it is
// written, and new content gets none.
const char capabilitiesName[] = "security.capability";

// Six letters and digits that no other run is likely to choose.
void randomLetters(char *letters) {
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    static uint64_t counter = 0;
    uint64_t bits;
    if (getrandom(&bits, sizeof bits, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bits)) {
        struct timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        bits = static_cast<uint64_t>(now.tv_nsec) ^ (static_cast<uint64_t>(getpid()) << 32) ^ ++counter * 0x9E3779B97F4A7C15u;
    }
    for (int i = 0; i < 6; ++i, bits /= 62) letters[i] = alphabet[bits % 62];
    letters[6] = '\0';
}

// Where the attributes of the replaced file are read: through the entry of
// its path-only descriptor on /proc, which needs no right to read the file,
// or where /proc is not mounted through a descriptor of it open for reading.
class AttributeSource {
public:
    explicit AttributeSource(int old) { snprintf(entry_, sizeof entry_, "/proc/self/fd/%d", old); }
    ~AttributeSource() {
        if (readable_ >= 0) close(readable_);
    }
    AttributeSource(const AttributeSource &) = delete;
    AttributeSource &operator=(const AttributeSource &) = delete;

    // Goes on through a descriptor open for reading of the regular file
    // name in dir, which must be the replaced one; false when there is none.
    bool openForReading(int dir, const char *name, const struct stat &replaced) {
        readable_ = openat(dir, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        struct stat opened;
        if (readable_ >= 0 && fstat(readable_, &opened) == 0 && opened.st_dev == replaced.st_dev &&
            opened.st_ino == replaced.st_ino) {
            return true;
        }
        errno = ENOENT;
        return false;
    }
    bool throughProc() const { return readable_ < 0; }
    ssize_t list(char *names, size_t size) const {
        return readable_ >= 0 ? flistxattr(readable_, names, size) : listxattr(entry_, names, size);
    }
    ssize_t read(const char *name, char *value, size_t size) const {
        return readable_ >= 0 ? fgetxattr(readable_, name, value, size) : getxattr(entry_, name, value, size);
    }

private:
    char entry_[32];
    int readable_ = -1;
};

// The answer of ask(buffer, size), a list or value of attributes, in a new
// block of the size it asks for (ask(Nil, 0)), asked again while the answer
// outgrows it; its length in *length. Nil with errno when it fails.
template <typename Ask> char *askWithRoom(const Ask &ask, ssize_t *length) {
    for (;;) {
        ssize_t size = ask(Nil, 0);
        if (size < 0) return Nil;
        char *buffer = static_cast<char *>(stdMalloc(static_cast<size_t>(size) + 1));
        *length = ask(buffer, static_cast<size_t>(size));
        if (*length >= 0) return buffer;
        int error = errno;
        memspFree(buffer);
        errno = error;
        if (error != ERANGE) return Nil;
    }
}

// Carries the extended attributes of the replaced file onto the new file to:
// the access control list must come along (false with errno when it cannot,
// and the replacement fails); the others do where this process may read and
// set them. A file system without extended attributes has none to carry.
bool carryAttributes(AttributeSource &source, int dir, const char *name, const struct stat &replaced, int to) {
    ssize_t namesLength = 0;
    auto list = [&](char *names, size_t size) { return source.list(names, size); };
    char *names = askWithRoom(list, &namesLength);
    if (!names && errno == ENOENT && source.throughProc() && source.openForReading(dir, name, replaced)) {
        names = askWithRoom(list, &namesLength);
    }
    if (!names) return errno == ENOTSUP;
    bool carried = true;
    for (const char *attribute = names; carried && attribute < names + namesLength; attribute += strlen(attribute) + 1) {
        if (strcmp(attribute, capabilitiesName) == 0) continue;
        bool accessList = strcmp(attribute, accessListName) == 0;
        ssize_t valueLength = 0;
        char *value = askWithRoom([&](char *buffer, size_t size) { return source.read(attribute, buffer, size); },
                                  &valueLength);
        // An attribute removed since the list was read is not carried.
        if (!value) {
            carried = !accessList || errno == ENODATA;
            continue;
        }
        if (fsetxattr(to, attribute, value, static_cast<size_t>(valueLength), 0) != 0 && accessList) carried = false;
        int error = errno;
        memspFree(value);
        errno = error;
    }
    int error = errno;
    memspFree(names);
    errno = error;
    return carried;
}

// Gives fd the owner and group of the replaced file, where the system lets
// it; a user who may not give files away keeps the group where they belong
// to it. The mode the file is to have: the replaced file's, without the
// set-user-ID and set-group-ID bits of an owner or group not kept. The owner
// goes first, as a chown clears those bits.
mode_t keepOwner(int fd, const struct stat &replaced) {
    mode_t mode = replaced.st_mode & 07777;
    if (fchown(fd, replaced.st_uid, replaced.st_gid) == 0) return mode;
    if (fchown(fd, static_cast<uid_t>(-1), replaced.st_gid) != 0) {
        // The file stays in this process's own group.
    }
    struct stat made;
    if (fstat(fd, &made) != 0) return mode & ~(S_ISUID | S_ISGID);
    if (made.st_uid != replaced.st_uid) mode &= ~S_ISUID;
    if (made.st_gid != replaced.st_gid) mode &= ~S_ISGID;
    return mode;
}

} // namespace

int replacementCreate(int dir, const char *name, bool replacing, char **temporary) {
    // The temporary name, with its two dots and six letters, is cut to fit
    // the system's limit for a name.
    int kept = static_cast<int>(std::min(strlen(name), static_cast<size_t>(NAME_MAX) - strlen("..XXXXXX")));
    for (int attempt = 0; attempt < 100; ++attempt) {
        char letters[7];
        randomLetters(letters);
        stdStringBuffer *buffer = strbufCreate(128);
        strbufPrintf(buffer, ".%.*s.%s", kept, name, letters);
        char *candidate = strbufFinish(buffer);
        int fd = openat(dir, candidate, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, replacing ? 0600 : 0666);
        int error = errno;
        if (fd >= 0) {
            *temporary = candidate;
            return fd;
        }
        memspFree(candidate);
        errno = error;
        if (error != EEXIST) return -1;
    }
    return -1;
}

bool replacementKeep(int fd, int dir, const char *name, int old, const struct stat &replaced) {
    // The list made from the directory's default list goes first: a file
    // that had none gets none.
    if (fremovexattr(fd, accessListName) != 0 && errno != ENODATA && errno != ENOTSUP) return false;
    // The attributes first, while the new file is this process's own.
    AttributeSource source(old);
    if (!carryAttributes(source, dir, name, replaced, fd)) return false;
    fchmod(fd, keepOwner(fd, replaced));
    return true;
}


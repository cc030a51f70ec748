#include "stdPlace.h"

#include "stdCore.h"
#include "stdMemSpace.h"
#include "stdPath.h"
#include "stdStringBuffer.h"
#include "stdText.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace {

// At most as many links as the system itself follows.
constexpr int maxLinks = 40;

const int directoryFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;

// Whether the link (its lstat) in the directory open as dir is one that a
// kernel protecting links would not follow for this process.
bool isProtectedLink(int dir, const struct stat &link) {
    if (link.st_uid == geteuid()) return false;
    struct stat directory;
    return fstat(dir, &directory) == 0 && (directory.st_mode & S_ISVTX) && (directory.st_mode & S_IWOTH) &&
           directory.st_uid != link.st_uid;
}

bool isOnProc(int dir) {
    struct statfs system;
    return fstatfs(dir, &system) == 0 && system.f_type == PROC_SUPER_MAGIC;
}

// What is at a name of a directory, as placeLookAt sees it, held for one
// step of a walk.
class Entry {
public:
    Entry(int dir, const char *name) : fd_(placeLookAt(dir, name, &info_)) {}
    ~Entry() {
        if (fd_ >= 0) close(fd_);
    }
    Entry(const Entry &) = delete;
    Entry &operator=(const Entry &) = delete;

    // False with errno set when nothing could be opened there.
    bool found() const { return fd_ >= 0; }
    const struct stat &info() const { return info_; }
    int fd() const { return fd_; }
    // The handle, which is the caller's from now on.
    int release() {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    struct stat info_ = {};   // before fd_, which fills it in
    int fd_;
};

// One walk: the directory reached so far and what is left of the path.
class Walk {
public:
    Walk(int dir, const char *path) : dir_(dir), rest_(stdCopyString(path)), at_(rest_) {}
    ~Walk() {
        if (dir_ >= 0) close(dir_);
        memspFree(rest_);
    }
    Walk(const Walk &) = delete;
    Walk &operator=(const Walk &) = delete;

    stdPlace run(Bool followLast);

private:
    stdPlace reached(char *name, Bool refused = False, Bool procLink = False) {
        stdPlace place = {dir_, name, 0, refused, procLink};
        dir_ = -1;
        return place;
    }
    stdPlace unreached(char *name, int error) {
        memspFree(name);
        return {-1, Nil, error, False, False};
    }
    // The last name with the slashes after it, in place of name.
    stdPlace reachedWithSlashes(char *name) {
        memspFree(name);
        return reached(stdCopyString(at_));
    }
    // Goes on in next, a directory handle (or -1 with errno set); false when
    // there is none.
    bool enter(int next) {
        if (next < 0) return false;
        close(dir_);
        dir_ = next;
        return true;
    }
    // The link's text takes the link's place in what is left to walk (after,
    // empty or from its "/"); an absolute text starts again at "/".
    bool follow(const char *text, const char *after) {
        if (text[0] == '/' && !enter(open("/", directoryFlags))) return false;
        stdStringBuffer *joined = strbufCreate(128);
        strbufAppend(joined, text);
        strbufAppend(joined, after);
        memspFree(rest_);
        rest_ = strbufFinish(joined);
        at_ = rest_;
        return true;
    }

    int dir_;
    char *rest_;
    const char *at_;
};

stdPlace Walk::run(Bool followLast) {
    int links = 0;
    for (;;) {
        while (*at_ == '/') ++at_;
        // Nothing left: the path was "/" or ended in "/".
        if (!*at_) return reached(stdCopyString("."));
        const char *end = strchr(at_, '/');
        if (!end) end = at_ + strlen(at_);
        char *name = stdCopyStringN(at_, static_cast<uint64_t>(end - at_));
        bool last = !end[strspn(end, "/")];
        Entry entry(dir_, name);
        if (!entry.found()) {
            // A last name that is not there keeps the slashes after it, so
            // that the steps on it take it as the kernel takes that path:
            // mkdirat makes the directory, openat makes no file of it.
            if (last) return reachedWithSlashes(name);
            return unreached(name, errno);
        }
        if (S_ISLNK(entry.info().st_mode)) {
            if (isProtectedLink(dir_, entry.info())) return reached(name, True);
            if (isOnProc(dir_)) {
                if (!*end) return reached(name, False, True);
                if (!enter(openat(dir_, name, directoryFlags))) return unreached(name, errno);
                memspFree(name);
                at_ = end;
                continue;
            }
            if (last && !followLast) return reachedWithSlashes(name);
            if (++links > maxLinks) return unreached(name, ELOOP);
            char *text = pathReadLinkAt(entry.fd(), "");
            if (!text) return unreached(name, errno);
            bool followed = follow(text, end);
            int error = errno;
            memspFree(text);
            if (!followed) return unreached(name, error);
            memspFree(name);
            continue;
        }
        if (!*end) return reached(name);
        if (!S_ISDIR(entry.info().st_mode)) return unreached(name, ENOTDIR);
        enter(entry.release());
        memspFree(name);
        at_ = end;
    }
}

stdPlace walkFrom(int start, const char *path, Bool followLast) {
    if (start < 0) return {-1, Nil, errno, False, False};
    Walk walk(start, path);
    return walk.run(followLast);
}

} // namespace

stdPlace placeFind(const char *path, Bool followLast) {
    return walkFrom(open(path[0] == '/' ? "/" : ".", directoryFlags), path, followLast);
}

stdPlace placeFindAt(int dir, const char *name, Bool followLast) {
    return walkFrom(fcntl(dir, F_DUPFD_CLOEXEC, 0), name, followLast);
}

int placeLookAt(int dir, const char *name, struct stat *info) {
    // A path-only open of a name mounts nothing there unless it asks for a
    // directory: asking first mounts an automounted directory (/net/host)
    // as any path through it would. A link, or any other file, is no
    // directory, and is opened as itself.
    int fd = openat(dir, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 && errno == ENOTDIR) fd = openat(dir, name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0 && fstat(fd, info) != 0) {
        int error = errno;
        close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

void placeRelease(stdPlace *place) {
    if (place->dir >= 0) close(place->dir);
    memspFree(place->name);
    *place = {-1, Nil, 0, False, False};
}

// The driver tests' main. Each test program (CTest starts one per test)
// runs in a mount namespace of its own whose /tmp is a fresh file system,
// so the driver's temporary directories that a test finds under /tmp are
// those of its own runs, whatever else runs on the machine. The source and
// build trees stay where they are, also when they lie under /tmp. Where the
// namespace cannot be made (not root), /tmp is the machine's: a test may
// then also see the directories of other drivers running at the time.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

namespace {

// Makes dir and its parents in the new /tmp.
bool makeDirectories(const std::string &dir) {
    for (size_t slash = dir.find('/', 1); slash != std::string::npos; slash = dir.find('/', slash + 1)) {
        mkdir(dir.substr(0, slash).c_str(), 0755);
    }
    return mkdir(dir.c_str(), 0755) == 0 || errno == EEXIST;
}

// A tree of the machine's /tmp, open as oldTmp, shown at its own path in
// the new /tmp.
bool keepVisible(int oldTmp, const std::string &tree) {
    const std::string tmp = "/tmp/";
    if (tree.compare(0, tmp.size(), tmp) != 0) return true;
    std::string from = "/proc/self/fd/" + std::to_string(oldTmp) + "/" + tree.substr(tmp.size());
    return makeDirectories(tree) && mount(from.c_str(), tree.c_str(), nullptr, MS_BIND | MS_REC, nullptr) == 0;
}

void giveTmpOfItsOwn() {
    if (unshare(CLONE_NEWNS) != 0) return;
    // Mounts made here must not reach the machine's namespace.
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return;
    int oldTmp = open("/tmp", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (oldTmp < 0) return;
    if (mount("qxecc-tests", "/tmp", "tmpfs", MS_NOSUID, "mode=1777") == 0 &&
        !(keepVisible(oldTmp, QXE_SOURCE_DIR) && keepVisible(oldTmp, QXE_BINARY_DIR))) {
        perror("qxecc tests: the source and build trees under a /tmp of their own");
        umount2("/tmp", MNT_DETACH);
    }
    close(oldTmp);
}

} // namespace

int main(int argc, char **argv) {
    // Before any thread starts: a process with threads cannot leave its
    // mount namespace.
    giveTmpOfItsOwn();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

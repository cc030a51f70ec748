// The driver tests' main. Each test program (CTest starts one per test)
// runs in a mount namespace of its own whose /tmp is a fresh file system,
// so the driver's temporary directories that a test finds under /tmp are
// those of its own runs, whatever else runs on the machine. Where the
// namespace cannot be made (not root), /tmp is the machine's: a test may
// then also see the directories of other drivers running at the time.
#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>

#include <cstdio>

namespace {

void giveTmpOfItsOwn() {
    if (unshare(CLONE_NEWNS) != 0) return;
    // Mounts made here must not reach the machine's namespace.
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("qxecc-tests", "/tmp", "tmpfs", MS_NOSUID, "mode=1777") != 0) {
        perror("qxecc tests: a /tmp of their own");
    }
}

} // namespace

int main(int argc, char **argv) {
    // Before any thread starts: a process with threads cannot leave its
    // mount namespace.
    giveTmpOfItsOwn();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

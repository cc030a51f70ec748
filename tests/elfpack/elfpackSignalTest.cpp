// A signal that ends elfpack midway leaves no temporary file, and elfpack
// still ends by that signal, as its caller (a shell, make) expects; the
// file-size limit's signal is ignored, so an output over the limit is a
// failed write with its message.
#include "elfpackTestSupport.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <thread>

using namespace elfpacktest;
using namespace qxetest;

namespace {

// Whether dir holds a temporary output file (".<name>.XXXXXX").
bool holdsTemporary(const std::string &dir) {
    bool found = false;
    if (DIR *entries = opendir(dir.c_str())) {
        while (struct dirent *entry = readdir(entries))
            found = found || (entry->d_name[0] == '.' && strcmp(entry->d_name, "..") != 0 &&
                              strchr(entry->d_name + 1, '.'));
        closedir(entries);
    }
    return found;
}

// elfpack with its signals as a fresh process has them, and no core files.
void execWithDefaultSignals(const std::string &dir, const std::vector<std::string> &args) {
    restoreDefaultSignals();
    struct rlimit noCore = {0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    execElfpack(dir, args);
}

struct SignalCase {
    int signal;
    bool ends;      // else elfpack ignores it and finishes
};

std::vector<SignalCase> signalCases() {
    std::vector<SignalCase> cases;
    for (int signal : {SIGHUP, SIGINT, SIGQUIT, SIGILL, SIGTRAP, SIGABRT, SIGBUS, SIGFPE, SIGUSR1, SIGSEGV, SIGUSR2,
                       SIGPIPE, SIGALRM, SIGTERM, SIGSTKFLT, SIGXCPU, SIGVTALRM, SIGPROF, SIGIO, SIGPWR, SIGSYS})
        cases.push_back({signal, true});
    for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) cases.push_back({signal, true});
    cases.push_back({SIGXFSZ, false});
    return cases;
}

TEST(ElfpackSignals, EveryEndingSignalRemovesTheTemporaryFileAndEndsTheRun) {
    for (const SignalCase &c : signalCases()) {
        SCOPED_TRACE(strsignal(c.signal));
        TempDir dir;
        writeFile(dir.file("host.c"), "a\n#include M\nb\n");
        // elfpack stops in opening the include file, a pipe, with its
        // output open.
        ASSERT_EQ(mkfifo(dir.file("inc").c_str(), 0600), 0);
        bool signalled = false;
        ChildResult result = runInChild(
            [&] { execWithDefaultSignals(dir.path(), {"-expand-inc", "M", "-inc-file", "inc", "host.c", "-o", "out.c"}); },
            [&](pid_t pid) {
                int status = 0;
                bool ended = false;
                auto reaped = [&] { return ended = ended || waitpid(pid, &status, WNOHANG) == pid; };
                auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(processWaitSeconds);
                auto waiting = [&] { return !reaped() && std::chrono::steady_clock::now() < deadline; };
                while (!holdsTemporary(dir.path()) && waiting()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
                signalled = !ended && holdsTemporary(dir.path()) && kill(pid, c.signal) == 0;
                // While elfpack lives, it waits for the include file; once
                // fed, it goes on to its end.
                while (waiting()) {
                    int fd = open(dir.file("inc").c_str(), O_WRONLY | O_NONBLOCK);
                    if (fd < 0) {
                        std::this_thread::sleep_for(std::chrono::milliseconds(1));
                        continue;
                    }
                    // elfpack may end between the open and the write: the
                    // write then fails with EPIPE instead of ending the test
                    // by SIGPIPE.
                    sighandler_t previous = signal(SIGPIPE, SIG_IGN);
                    bool fed = write(fd, "X", 1) == 1 || errno == EPIPE;
                    signal(SIGPIPE, previous);
                    if (!fed) ADD_FAILURE() << "cannot feed the include file";
                    close(fd);
                    break;
                }
                return ended ? status : waitForChild(pid);
            });
        EXPECT_TRUE(signalled);
        EXPECT_FALSE(holdsTemporary(dir.path()));
        if (c.ends) {
            EXPECT_EQ(result.status, 128 + c.signal);
            EXPECT_FALSE(exists(dir.file("out.c")));
        } else {
            EXPECT_TRUE(succeeds(result));
            EXPECT_EQ(readFile(dir.file("out.c")), "a\nXb\n");
        }
    }
}

TEST(ElfpackSignals, AnOutputOverTheFileSizeLimitIsAFailedWrite) {
    TempDir dir;
    writeFile(dir.file("in.fatbin"), fatBinary({{2, std::string(100000, 'm')}}));
    std::string files = tree(dir.path());
    ChildResult result = runElfpack(dir.path(), "-emit-as-stub -embed-as-obj -array-prefix p in.fatbin -o out.c",
                                    "ulimit -f 100; ");
    EXPECT_EQ(result.err, fatal("Could not write output file 'out.c': File too large"));
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(tree(dir.path()), files);
}

} // namespace

/*
 * Test support for running the driver. DriverFixture fills a scratch directory with inputs, a fake
 * installation root and a bin/ of stub scripts; command, run and start launch bin/qxecc there with
 * bin/ first in PATH. start goes through startProcess and records each pid in started_, so the
 * destructor can stop any still running. eventually, processState, processStopped and processGone
 * poll /proc so tests can wait for a child's state, and normaliseTempDir hides the random part of
 * temporary directory names.
 */
#include "driverFixture.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

namespace qxecctest {

std::string driverPath() {
    return QXECC_PATH;
}

std::string shellWord(const std::string &word) {
    // Ends the quote, adds an escaped quote and reopens: it's becomes 'it'\''s'.
    return "'" + qxetest::replaceAll(word, "'", "'\\''") + "'";
}

DriverFixture::DriverFixture(size_t blobSize) {
    qxetest::writeFile(file("a.c"), "int a;\n");
    qxetest::writeFile(file("b.c"), "int b;\n");
    qxetest::writeFile(file("x.o"), "object\n");
    qxetest::writeFile(file("y.o"), "object\n");
    qxetest::writeFile(file("x.S"), "nop\n");
    qxetest::writeFile(file("m1.o"), "member one\n");
    qxetest::writeFile(file("m2.o"), "member two\n");
    qxetest::writeFile(file("bad.a"), "not an archive\n");
    std::string d = shellWord(dir());
    std::string root = dir() + "/root/opt/halvoren";
    // m1.o and m2.o are removed once archived, so their contents are only reachable through lib.a.
    int status = std::system(("cd " + d + " && ar cr lib.a m1.o m2.o && rm m1.o m2.o && ar cr empty.a && mkdir sub"
                              " && mkdir -p root/opt/halvoren/orsa/tools root/opt/halvoren/tavlin/lib").c_str());
    EXPECT_EQ(status, 0);
    qxetest::writeFile(root + "/tavlin/lib/qxe-default-process-attributes.bin", std::string(blobSize, 'A'));
    setDeviceCompiler("[ \"$1\" = -print-resource-dir ] && echo /res/dir; exit 0");
    writeScript(dir() + "/root/opt/halvoren/orsa/tools/qxe-ar", "exit 0");

    // The driver's own tools and the archiver succeed without doing anything,
    // and the host compiler writes only the ".tmp" objects that the driver
    // then moves (an empty file); only the archive listings are real.
    EXPECT_EQ(mkdir(file("bin").c_str(), 0755), 0);
    EXPECT_EQ(symlink(driverPath().c_str(), file("bin/qxecc").c_str()), 0);
    for (const char *tool : {"weaver", "qxe-fatbin", "elfpack"}) {
        writeScript(file("bin/") + tool, "exit 0");
    }
    // Walks the arguments in pairs and creates an empty file for each "-o" followed by a name
    // ending in .tmp; the loop stops when one argument is left.
    writeScript(file("bin/gcc"), "while [ $# -gt 1 ]; do case $1,$2 in -o,*.tmp) : > \"$2\";; esac; shift; done; exit 0");
    // bin/ leads PATH; without it "ar" is the real one.
    writeScript(file("bin/ar"), "[ \"$1\" = t ] && PATH=${PATH#*:} exec ar \"$@\"; exit 0");
}

DriverFixture::~DriverFixture() {
    for (pid_t pid : started_) qxetest::stopProcessTree(pid);
}

void DriverFixture::writeScript(const std::string &path, const std::string &body) {
    qxetest::writeFile(path, "#!/bin/sh\n" + body + "\n");
    chmod(path.c_str(), 0755);
}

void DriverFixture::setDeviceCompiler(const std::string &body) {
    writeScript(dir() + "/root/opt/halvoren/orsa/tools/qxe-clang", body);
}

std::string DriverFixture::command(const std::string &words, const std::string &launcher) const {
    // The record's exports come first, so every run the fixture starts carries them.
    return tempDirs_.shellExports() + "cd " + shellWord(dir()) + " && PATH=\"$PWD/bin:$PATH\" " + launcher +
           "bin/qxecc " + words;
}

qxetest::ChildResult DriverFixture::run(const std::string &words) const {
    return qxetest::runCommand(command(words));
}

pid_t DriverFixture::start(const std::vector<std::string> &words, const std::string &errPath,
                           const std::function<void()> &setup) const {
    std::vector<std::string> argv = {"bin/qxecc"};
    argv.insert(argv.end(), words.begin(), words.end());
    // Built in the parent, because the setup lambda runs in the child after the fork.
    std::string path = dir() + "/bin:" + std::getenv("PATH");
    pid_t pid = startProcess(dir(), argv, errPath, [&] {
        setenv("PATH", path.c_str(), 1);
        tempDirs_.exportHere();
        if (setup) setup();
    });
    // Recorded so that the destructor stops this process tree if the test leaves it running.
    started_.push_back(pid);
    return pid;
}

pid_t startProcess(const std::string &dir, const std::vector<std::string> &argv, const std::string &errPath,
                   const std::function<void()> &setup) {
    std::vector<char *> args;
    // The pointers point into argv's strings, which stay alive through the exec.
    for (const std::string &word : argv) args.push_back(const_cast<char *>(word.c_str()));
    args.push_back(nullptr);
    // Flushing before the fork keeps the child from writing the parent's buffered output a second
    // time.
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        setpgid(0, 0);
        int null = open("/dev/null", O_RDWR);
        int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // Status 120 means the child's own setup failed and 121 that execv failed, so neither is
        // taken for a status of the driver.
        if (null < 0 || err < 0 || chdir(dir.c_str()) != 0) _exit(120);
        dup2(null, 0);
        dup2(null, 1);
        dup2(err, 2);
        qxetest::restoreDefaultSignals();
        if (setup) setup();
        execv(args[0], args.data());
        _exit(121);
    }
    // Also here, so that the group exists before the caller signals it.
    setpgid(pid, pid);
    return pid;
}

bool eventually(const std::function<bool()> &ready) {
    // 600 tries 100 ms apart poll for about one minute.
    for (int tries = 0; tries < 600; tries++) {
        if (ready()) return true;
        usleep(100 * 1000);
    }
    return false;
}

char processState(pid_t pid) {
    std::string stat = qxetest::readFile("/proc/" + std::to_string(pid) + "/stat");
    // The last ") " ends the command name, which may itself contain ") "; the state letter follows
    // it, and text without such a match, or with nothing after it, gives 0.
    size_t name = stat.rfind(") ");
    return name == std::string::npos || name + 2 >= stat.size() ? 0 : stat[name + 2];
}

bool processStopped(pid_t pid) {
    char state = processState(pid);
    // Any state but 'D' answers on its own; a 'D' process counts as stopped only if one of its
    // children is in state 'T'.
    if (state != 'D') return state == 'T';
    for (pid_t child : qxetest::childrenOf(pid))
        if (processState(child) == 'T') return true;
    return false;
}

bool processGone(pid_t pid) {
    char state = processState(pid);
    return state == 0 || state == 'Z';
}

StandInDir::StandInDir() {
    std::string bin = QXE_BINARY_DIR;
    // tools and root are relative links, so command lines run from dir() can hold relative paths.
    EXPECT_EQ(run("ln -s " + shellWord(bin + "/toolbin") + " tools && ln -s " + shellWord(bin + "/orsa-root") + " root").status, 0);
}

qxetest::ChildResult StandInDir::run(const std::string &command) const {
    return qxetest::runCommand(tempDirs_.shellExports() + "cd " + shellWord(dir()) + " && " + command);
}

std::string StandInDir::resourceDir() const {
    qxetest::ChildResult result = run("root/opt/halvoren/orsa/tools/qxe-clang -print-resource-dir");
    EXPECT_EQ(result.status, 0);
    return result.out.substr(0, result.out.find('\n'));
}

std::string normaliseTempDir(const std::string &text) {
    const std::string prefix = "/tmp/qxecc_";
    std::string result;
    size_t from = 0;
    // Each match plus the six characters after it becomes "T": "/tmp/qxecc_ab12CD/x" gives "T/x";
    // std::min keeps substr in range when fewer than six characters follow the last match.
    for (size_t at; (at = text.find(prefix, from)) != std::string::npos; from = at + prefix.size() + 6) {
        result += text.substr(from, at - from) + "T";
    }
    return result + text.substr(std::min(from, text.size()));
}

} // namespace qxecctest

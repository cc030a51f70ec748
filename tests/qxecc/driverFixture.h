// A working directory for runs of the built driver: input files, archives,
// a small installation root whose device compiler only answers the
// resource-directory query and whose device archiver does nothing, and bin/,
// which holds the driver with tools that succeed without doing anything (its
// own tools and ar, whose "ar t" is the real one) but for gcc, which writes
// only the ".tmp" objects that the driver moves.
#pragma once

#include "tempDirRecord.h"
#include "testSupport.h"

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace qxecctest {

// The driver built with the tests.
std::string driverPath();

// Wraps a word in single quotes for sh.
std::string shellWord(const std::string &word);

class DriverFixture {
public:
    // Makes a.c, b.c, x.o, y.o, x.S, lib.a (members m1.o, m2.o), empty.a, bad.a
    // (not an archive), a directory sub/, and the installation root root/
    // with a process-attributes blob of blobSize bytes.
    explicit DriverFixture(size_t blobSize = 16);
    // Stops what start() started and the test has not waited for, as
    // qxetest::stopProcessTree does: a driver is asked to stop first, so
    // that it removes its temporary directory.
    ~DriverFixture();

    const std::string &dir() const { return scratch_.path(); }
    std::string file(const std::string &name) const { return scratch_.file(name); }
    // Replaces the device compiler of root/ with a script of this body.
    void setDeviceCompiler(const std::string &body);

    // The shell command that runs bin/qxecc in dir() with the words (already
    // shell syntax), bin/ first in PATH; launcher is shell text put right
    // before the driver (a tracer that starts it).
    std::string command(const std::string &words, const std::string &launcher = "") const;
    qxetest::ChildResult run(const std::string &words) const;
    // Starts bin/qxecc with the words (one argument each) as startProcess
    // does, bin/ first in PATH; ended with the fixture if it still runs.
    pid_t start(const std::vector<std::string> &words, const std::string &errPath,
                const std::function<void()> &setup = {}) const;

    static void writeScript(const std::string &path, const std::string &body);

    // The temporary directories of the driver runs above.
    const TempDirRecord &tempDirs() const { return tempDirs_; }

private:
    qxetest::TempDir scratch_;
    TempDirRecord tempDirs_;
    mutable std::vector<pid_t> started_;
};

// A working directory beside the build's stand-in installation: tools/ links
// to the tool directory (the driver, elfpack, weaver, qxe-fatbin) and root/
// to the installation root, so that the driver runs as tools/qxecc with
// --orsa-root=root/ and its command lines hold relative paths.
class StandInDir {
public:
    StandInDir();

    const std::string &dir() const { return scratch_.path(); }
    std::string file(const std::string &name) const { return scratch_.file(name); }
    // Runs a shell command in dir().
    qxetest::ChildResult run(const std::string &command) const;
    // What the stand-in device compiler answers for -print-resource-dir.
    std::string resourceDir() const;
    // The temporary directories of the driver runs of run().
    const TempDirRecord &tempDirs() const { return tempDirs_; }

private:
    qxetest::TempDir scratch_;
    TempDirRecord tempDirs_;
};

// Starts argv (argv[0] relative to dir) in dir, without a shell, as the
// leader of a new process group, with the signals of a fresh process:
// standard input and output on /dev/null, standard error into errPath.
// setup runs in the child just before the exec.
pid_t startProcess(const std::string &dir, const std::vector<std::string> &argv, const std::string &errPath,
                   const std::function<void()> &setup = {});
// Polls until ready() holds; false when it still does not after a minute.
bool eventually(const std::function<bool()> &ready);
// The state letter of a process from /proc ('R', 'S', 'T' stopped, 'Z'
// zombie ...); 0 when no process has that id.
char processState(pid_t pid);
// Whether a process is stopped: in state 'T', or held in a vfork ('D') by
// a child that is stopped before its exec, as a shell is when the stop
// comes while it starts a command: it goes on only with that child.
bool processStopped(pid_t pid);
// No process of that id runs any more; a zombie that nobody reaps counts as
// gone.
bool processGone(pid_t pid);

// text with every name of a driver's temporary directory (/tmp/qxecc_ and
// six characters) written as T.
std::string normaliseTempDir(const std::string &text);

} // namespace qxecctest

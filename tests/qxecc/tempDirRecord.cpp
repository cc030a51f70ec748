/*
 * Keeps the record of the temporary directories that driver runs make: shellExports or exportHere
 * put the preloaded recorder and the fixture's log path into the environment, made reads that log
 * one name a line, and left keeps the names that still exist, which the destructor removes with rm
 * -rf.
 */
#include "tempDirRecord.h"

#include "driverFixture.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace qxecctest {

std::string TempDirRecord::sanitizerOptions() {
    const char *given = std::getenv("ASAN_OPTIONS");
    // Keeps any options the caller already set and appends the link-order switch after a colon:
    // "a=1" becomes "a=1:verify_asan_link_order=0", and an unset or empty variable yields the
    // switch alone.
    return (given && *given ? std::string(given) + ":" : std::string()) + "verify_asan_link_order=0";
}

TempDirRecord::~TempDirRecord() {
    for (const std::string &dir : left()) {
        if (std::system(("rm -rf " + shellWord(dir)).c_str()) != 0) std::fprintf(stderr, "could not remove %s\n", dir.c_str());
    }
}

std::string TempDirRecord::shellExports() const {
    return "export LD_PRELOAD=" + shellWord(QXE_TEMPDIR_RECORDER) + " QXE_TEMPDIR_LOG=" + shellWord(log()) +
           " ASAN_OPTIONS=" + shellWord(sanitizerOptions()) + " && ";
}

void TempDirRecord::exportHere() const {
    setenv("LD_PRELOAD", QXE_TEMPDIR_RECORDER, 1);
    setenv("QXE_TEMPDIR_LOG", log().c_str(), 1);
    setenv("ASAN_OPTIONS", sanitizerOptions().c_str(), 1);
}

std::vector<std::string> TempDirRecord::made() const {
    std::vector<std::string> names;
    std::istringstream lines(qxetest::readFile(log()));
    for (std::string name; std::getline(lines, name);) names.push_back(name);
    return names;
}

std::vector<std::string> TempDirRecord::left() const {
    std::vector<std::string> names;
    for (const std::string &name : made()) {
        if (access(name.c_str(), F_OK) == 0) names.push_back(name);
    }
    return names;
}

} // namespace qxecctest

// The temporary directories that the driver runs of one fixture made. The
// runs get tempDirRecorder.c preloaded, which notes each name in a log of
// the fixture's own; a test then checks its own runs' directories, whatever
// other drivers on the machine make and remove meanwhile.
#pragma once

#include "testSupport.h"

#include <string>
#include <vector>

namespace qxecctest {

class TempDirRecord {
public:
    // Removes the directories that the runs left: a run that was killed
    // could not remove its own.
    ~TempDirRecord();

    // Shell text that puts the recording into the environment of the
    // commands after it: "export ... && ".
    std::string shellExports() const;
    // Puts it into this process's environment: for a child before its exec.
    void exportHere() const;

    // Every directory the recorded runs made, in the order they made them.
    std::vector<std::string> made() const;
    // Those of them that still exist.
    std::vector<std::string> left() const;

private:
    std::string log() const { return dir_.file("tempdirs"); }
    // An AddressSanitizer runtime insists on coming first among the
    // libraries; the preloaded recorder comes before it.
    static std::string sanitizerOptions();

    qxetest::TempDir dir_;
};

} // namespace qxecctest

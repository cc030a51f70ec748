// Running elfpack while one of its files changes, as when a parallel build
// step rewrites an input, at a moment chosen without sleeping: elfpack runs
// under ptrace and is held right after its first system call that handed it
// bytes of the watched file (a read or a mapping); the change is made then,
// and elfpack runs on untraced.
#pragma once

#include "testSupport.h"

#include <functional>
#include <string>
#include <vector>

namespace elfpacktest {

struct ChangedRun {
    qxetest::ChildResult result;
    bool changed = false;       // elfpack read the watched file and change ran
};

// elfpack with args (one word each) in directory dir. watched is told from
// the other files elfpack opens by its device and inode.
ChangedRun runElfpackChangingFile(const std::string &dir, const std::vector<std::string> &args,
                                  const std::string &watched, const std::function<void()> &change);

} // namespace elfpacktest

// Helpers of the option library's tests: tables and argument vectors that
// live until the process ends (as the library expects of its callers), a
// readable summary of what a parse left in a table, and child processes
// that report the library's messages.
#pragma once

#include "stdCmdOpt.h"
#include "testSupport.h"

#include <functional>
#include <string>
#include <vector>

namespace cmdopttest {

// Keeps the table reachable for the rest of the process.
cmdoptTable keep(cmdoptTable table);

// Parses words as argv[1..]; the vector and its strings are kept alive.
// Returns the argument vector so a test can check that it was restored.
char **parseWords(cmdoptTable table, const std::vector<std::string> &words);

// The items of a list option, read with cmdoptGetOptionValue.
std::vector<std::string> listOf(cmdoptTable table, const char *name);

// "pos=[a|b] unk=[c]" followed by every given option of the help groups in
// definition order (hidden ones left out): name, "=" and its value (lists
// as [x|y], keyword maps as {k=v,...}), then "@" and its order index.
std::string describe(cmdoptTable table);

// Runs body in a child process with the tool name "tool" and a stale ERANGE
// in errno; the child ends without running exit-time handlers, so only the
// library's own output is seen. Assertion locations in standard error are
// written as "FILE, line N".
qxetest::ChildResult runChild(const std::function<void()> &body);

} // namespace cmdopttest

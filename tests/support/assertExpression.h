// The expression text that a failed assertion hands to the location hook,
// which the default hooks never print. Header-only, for test programs that
// link the support library; the shared test helpers do not.
#pragma once

#include "stdAssert.h"
#include "testSupport.h"

#include <cstdio>

namespace qxetest {

inline void printExpressionThenLocate(const char *expression, const char *path, int line) {
    fprintf(stderr, "expression: %s\n", expression);
    stdDefaultAssertLocation(expression, path, line);
}

// Runs body in a child process and returns the expression text of the
// assertion that ended it, or "" when none failed.
inline std::string failedAssertionExpression(const std::function<void()> &body) {
    ChildResult result = runInChild([&body] {
        stdSetAssertHooks(printExpressionThenLocate, stdDefaultAssertReport);
        body();
    });
    const std::string label = "expression: ";
    size_t start = result.err.find(label);
    if (start == std::string::npos) return "";
    start += label.size();
    return result.err.substr(start, result.err.find('\n', start) - start);
}

} // namespace qxetest

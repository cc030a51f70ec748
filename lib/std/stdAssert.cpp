/*
 * Routes failed checks through two replaceable hooks and then aborts. The default location hook
 * only records the path and line in file statics, and the default report hook prints them before
 * the message, so the location call must come before the report. stdReportAssertionFailure skips
 * both hooks and reports through the message system as a fatal message.
 */
#include "stdAssert.h"

#include "stdExit.h"
#include "stdMessages.h"
#include "stdOutput.h"
#include "stdThreads.h"

#include <cstdio>

namespace {

stdAssertLocationHook locationHook = stdDefaultAssertLocation;
stdAssertReportHook reportHook = stdDefaultAssertReport;
const char *failedPath;
int failedLine;
char assertionText[10000];

} // namespace

void stdAssertLocation(const char *expression, const char *path, int line) { locationHook(expression, path, line); }

void stdAssertFail(const char *format, ...) {
    va_list arguments;
    va_start(arguments, format);
    reportHook(format, arguments);
    va_end(arguments);
    stdAbort();
}

void stdSetAssertHooks(stdAssertLocationHook location, stdAssertReportHook report) {
    locationHook = location;
    reportHook = report;
}

void stdDefaultAssertLocation(const char *, const char *path, int line) {
    failedPath = path;
    failedLine = line;
}

void stdDefaultAssertReport(const char *format, va_list arguments) {
    // The "@E@" prefix is written only when the calling thread has tagged output turned on.
    if (stdThreadSelf()->taggedOutput) stdPrintf("@E@");
    stdPrintf("Assertion failure at %s, line %d: ", failedPath, failedLine);
    stdVPrintf(format, arguments);
    stdPrintf("\n");
}

void stdReportAssertionFailure(const char *path, int line, const char *text) {
    // A longer text is cut at the buffer's end.
    std::snprintf(assertionText, sizeof assertionText, "Assertion failure at %s, line %d: %s", path, line, text);
    // The text is passed as the argument of "%s", so any percent signs in a path or expression are
    // not read as format directives.
    msgMessage failure = {msgKindFatal, False, False, "%s"};
    msgReport(&failure, assertionText);
    stdAbort();
}

/*
 * Defines the support library's message records, each pairing a kind, error or fatal, with a
 * printf-style format whose conversions the reporting call must supply in order. Both flag fields
 * are False in every record here.
 */
#include "stdLibMessages.h"

msgMessage stdMsgDiedDueToSignal = {msgKindError, False, False, "'%s' died due to signal %d %s"};
msgMessage stdMsgStrayQuote = {msgKindFatal, False, False, "Stray '\"' character"};
msgMessage stdMsgStrayBracket = {msgKindFatal, False, False, "Stray '[' character"};
msgMessage stdMsgStrayBackslash = {msgKindFatal, False, False, "Stray '\\' character"};
msgMessage stdMsgCoreDumped = {msgKindError, False, False, "'%s' core dumped"};
msgMessage stdMsgCannotOpenOutputFile = {msgKindFatal, False, False, "Could not open output file '%s'"};
msgMessage stdMsgCannotOpenInputFile = {msgKindFatal, False, False, "Could not open input file '%s'"};
msgMessage stdMsgExecFailed = {msgKindFatal, False, False, "exec() failed with '%s'"};
msgMessage stdMsgWaitFailed = {msgKindError, False, False, "wait() failed with '%s'"};
msgMessage stdMsgForkFailed = {msgKindError, False, False, "fork() failed with '%s'"};
// Takes three arguments in order: the program name, then the argument's length and the system
// limit, both of which must be unsigned long long to match %llu.
msgMessage stdMsgArgumentTooLong = {msgKindError, False, False,
    "'%s' cannot be run: one of its arguments is %llu bytes long; the system allows at most %llu bytes"};
msgMessage stdMsgMemoryAllocationFailure = {msgKindFatal, False, False, "Memory allocation failure"};
msgMessage stdMsgBailingOut = {msgKindFatal, False, False, "Bailing out due to earlier errors"};
msgMessage stdMsgCannotWriteStream = {msgKindError, False, False, "Could not write to %s: %s"};

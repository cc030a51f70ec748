/*
 * Ties each library message to its kind and its exact format text, and checks that none starts out
 * suppressed or copied.
 */
#include "stdLibMessages.h"

#include <gtest/gtest.h>

#include <string>

// Other modules and the programs' tests match these texts byte for byte.
TEST(LibMessages, KindsAndTexts) {
    // A reference, so the checks read the library's own message objects and not copies of them.
    struct Case {
        const msgMessage &message;
        msgKind kind;
        const char *text;
    };
    const Case cases[] = {
        {stdMsgDiedDueToSignal, msgKindError, "'%s' died due to signal %d %s"},
        {stdMsgStrayQuote, msgKindFatal, "Stray '\"' character"},
        {stdMsgStrayBracket, msgKindFatal, "Stray '[' character"},
        {stdMsgStrayBackslash, msgKindFatal, "Stray '\\' character"},
        {stdMsgCoreDumped, msgKindError, "'%s' core dumped"},
        {stdMsgCannotOpenOutputFile, msgKindFatal, "Could not open output file '%s'"},
        {stdMsgCannotOpenInputFile, msgKindFatal, "Could not open input file '%s'"},
        {stdMsgExecFailed, msgKindFatal, "exec() failed with '%s'"},
        {stdMsgWaitFailed, msgKindError, "wait() failed with '%s'"},
        {stdMsgForkFailed, msgKindError, "fork() failed with '%s'"},
        {stdMsgArgumentTooLong, msgKindError,
         "'%s' cannot be run: one of its arguments is %llu bytes long; the system allows at most %llu bytes"},
        {stdMsgMemoryAllocationFailure, msgKindFatal, "Memory allocation failure"},
        {stdMsgBailingOut, msgKindFatal, "Bailing out due to earlier errors"},
    };
    // Formats are compared whole as strings, so any change to a placeholder, quote or space fails
    // here.
    for (const Case &c : cases) {
        EXPECT_EQ(c.message.kind, c.kind) << c.text;
        EXPECT_EQ(std::string(c.message.format), c.text);
        EXPECT_FALSE(c.message.suppressed);
        EXPECT_FALSE(c.message.copied);
    }
}

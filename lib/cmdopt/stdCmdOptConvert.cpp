// Conversion of value texts by type: numbers with base prefixes, range and
// trailing-character checks, Bool words, allowed values.
#include "stdCmdOptConvert.h"

#include "stdAssert.h"
#include "stdCore.h"
#include "stdHash.h"
#include "stdTokenizer.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>

static Pointer cmdoptWord(uint64_t number) { return (Pointer)(uintptr_t)number; }

Bool cmdoptIsBoxedType(cmdoptType type) { return type == cmdoptInt64 || type == cmdoptHex64; }

// A converted number as the type keeps it: in the word, or boxed.
static Pointer cmdoptNumberValue(cmdoptType type, uint64_t number) {
    if (!cmdoptIsBoxedType(type)) {
        return cmdoptWord(number);
    }
    uint64_t *box = (uint64_t *)stdMalloc(sizeof *box);
    *box = number;
    return box;
}

// How "out of range" names the type's range; allowed values given at
// definition name the unsigned types differently from command-line values.
static const char *cmdoptRangeWord(cmdoptType type, Bool allowedValue) {
    switch (type) {
    case cmdoptInt: return "32-bit integer";
    case cmdoptInt64: return "64-bit integer";
    case cmdoptHex:
    case cmdoptHex32: return allowedValue ? "32-bit unsigned integer" : "32-bit hex";
    case cmdoptHex64: return allowedValue ? "64-bit unsigned integer" : "64-bit hex";
    default: stdFAIL("Case label out of range");
    }
}

// Converts the text of a number of an integer type with the range and
// trailing-character checks. The result is the number as the type holds it
// (signed types sign-extended).
static uint64_t cmdoptConvertNumber(cmdoptType type, const char *text, Bool allowedValue) {
    char *end;
    uint64_t number;
    Bool outOfRange;
    // errno may be stale from any earlier call; only this conversion counts.
    errno = 0;
    switch (type) {
    case cmdoptInt: {
        long v = strtol(text, &end, 0);
        outOfRange = errno != 0 || v < INT32_MIN || v > INT32_MAX;
        number = (uint64_t)(int64_t)v;
        break;
    }
    case cmdoptInt64: {
        long long v = strtoll(text, &end, 0);
        outOfRange = errno != 0;
        number = (uint64_t)v;
        break;
    }
    case cmdoptHex:
    case cmdoptHex32: {
        unsigned long v = strtoul(text, &end, 0);
        outOfRange = errno != 0 || v > 0xFFFFFFFFul;
        number = v;
        break;
    }
    case cmdoptHex64: {
        unsigned long long v = strtoull(text, &end, 0);
        outOfRange = errno != 0;
        number = v;
        break;
    }
    default: stdFAIL("Case label out of range");
    }
    if (outOfRange) {
        msgReport(&cmdoptMsgValueOutOfRange, cmdoptRangeWord(type, allowedValue), text);
    }
    if (*end != '\0') {
        msgReport(&cmdoptMsgExpectedNumber, text);
    }
    return number;
}

Pointer cmdoptParseValue(cmdoptOption option, const char *text) {
    switch (option->type) {
    case cmdoptOptionsFile: return (Pointer)text;
    case cmdoptBool:
        if (strcmp(text, "true") == 0) {
            return cmdoptWord(1);
        }
        if (strcmp(text, "false") != 0) {
            msgReport(&cmdoptMsgExpectedBool, text);
        }
        return cmdoptWord(0);
    case cmdoptString:
    case cmdoptCaseString: {
        if (option->allowedValues == NULL) {
            return (Pointer)text;
        }
        // The set's own element is the value, so spellings that the type
        // takes as equal become the same text.
        Pointer element = setLookup(option->allowedValues, (Pointer)text);
        if (element == NULL) {
            msgReport(&cmdoptMsgValueNotDefined, text, option->name);
        }
        return element;
    }
    case cmdoptFloat: {
        char *end;
        Float f = (Float)strtod(text, &end);
        if (*end != '\0') {
            msgReport(&cmdoptMsgExpectedNumber, text);
        }
        uint32_t bits;
        memcpy(&bits, &f, sizeof bits);
        return cmdoptWord(bits);
    }
    case cmdoptInt:
    case cmdoptInt64:
    case cmdoptHex:
    case cmdoptHex32:
    case cmdoptHex64: {
        uint64_t number = cmdoptConvertNumber(option->type, text, False);
        // Boxed allowed values compare by the number behind the pointer.
        Pointer probe = cmdoptIsBoxedType(option->type) ? (Pointer)&number : cmdoptWord(number);
        if (option->allowedValues != NULL && !setContains(option->allowedValues, probe)) {
            msgReport(&cmdoptMsgValueNotDefined, text, option->name);
        }
        return cmdoptNumberValue(option->type, number);
    }
    default: stdFAIL("Case label out of range");
    }
}

Bool cmdoptValuesDiffer(cmdoptType type, Pointer oldValue, Pointer newValue) {
    switch (type) {
    case cmdoptInt64:
    case cmdoptHex64: return *(uint64_t *)oldValue != *(uint64_t *)newValue;
    case cmdoptString:
    case cmdoptCaseString: return oldValue != newValue && strcmp((const char *)oldValue, (const char *)newValue) != 0;
    default: return oldValue != newValue;
    }
}

static void cmdoptInsertAllowedItem(char *item, Pointer data) {
    cmdoptOption option = (cmdoptOption)data;
    Pointer element = item;
    if (option->type != cmdoptString && option->type != cmdoptCaseString) {
        element = cmdoptNumberValue(option->type, cmdoptConvertNumber(option->type, item, True));
    }
    setInsert(option->allowedValues, element);
}

void cmdoptDefineAllowedValues(cmdoptOption option, const char *allowedValues) {
    switch (option->type) {
    case cmdoptOptionsFile:
    case cmdoptBool:
    case cmdoptFloat: return;
    case cmdoptString: option->allowedValues = setCreate(stdStringHash, stdStringEqual, 10); break;
    case cmdoptCaseString: option->allowedValues = setCreate(stdCaseStringHash, stdCaseStringEqual, 10); break;
    case cmdoptInt:
    case cmdoptHex:
    case cmdoptHex32: option->allowedValues = setCreate(stdIntHash, stdIntEqual, 10); break;
    case cmdoptInt64:
    case cmdoptHex64: option->allowedValues = setCreate(stdInt64RefHash, stdInt64RefEqual, 10); break;
    default: stdFAIL("Case label out of range");
    }
    stdTokenize(allowedValues, ",", False, False, cmdoptInsertAllowedItem, option, False, False);
}

// Effective values, and the size-checked copy of them into callers'
// variables.
#include "stdCmdOptValue.h"

#include "stdAssert.h"
#include "stdQueue.h"

#include <string.h>

// Every accessor goes through this lookup by long name, so an undefined name stops at the
// assertion before any field of a null option is read.
static cmdoptOption cmdoptFindOption(cmdoptTable table, const char *name) {
    cmdoptOption option = (cmdoptOption)mapLookup(table->options, (Pointer)name);
    stdASSERT(option, "Unknown option requested: %s", name);
    return option;
}

// The option's effective value; *result tells whether it was given or
// defaulted. A keyword-list default only fills in the maps that are given.
static Pointer cmdoptReadValue(cmdoptOption option, Bool *result) {
    // The check runs before the given and default branches, so a required option with neither is
    // reported even when the caller passes a Nil out and only asks whether a value exists.
    if ((option->flags & cmdoptRequired) != 0 && !option->given && !option->hasDefault) {
        msgReport(&cmdoptMsgNoValue, option->name);
    }
    if (option->given) {
        *result = True;
        return option->value;
    }
    // Example: a keyword-list option that was not given but has a default skips this branch, so
    // result is False and the option's own value (its queue) is returned.
    if (option->hasDefault && option->mode != cmdoptKeywordListValue) {
        *result = True;
        return option->defaultValue;
    }
    *result = False;
    return option->value;
}

// The number of an integer option as an unsigned 64-bit value: 64-bit types
// from their box, 32-bit types zero-extended.
static uint64_t cmdoptIntegerOf(cmdoptType type, Pointer value) {
    // A 64-bit number is held in a box behind the pointer, and a NULL box reads as 0. A 32-bit
    // number is carried in the pointer bits themselves, so an Int holding 5 is the pointer value
    // 5.
    if (type == cmdoptInt64 || type == cmdoptHex64) {
        return value != NULL ? *(uint64_t *)value : 0;
    }
    return (uint32_t)(uintptr_t)value;
}

// The number is truncated to valueSize bytes. For example, 0x1234 with valueSize 1 stores 0x34.
static void cmdoptStoreInteger(const char *name, uint64_t number, Pointer out, uint32_t valueSize) {
    switch (valueSize) {
    case 1: *(uint8_t *)out = (uint8_t)number; break;
    case 2: *(uint16_t *)out = (uint16_t)number; break;
    case 4: *(uint32_t *)out = (uint32_t)number; break;
    case 8: *(uint64_t *)out = number; break;
    default: stdFAIL("cmdoptGetOptionValue for %s: unexpected size for integer result", name);
    }
}

Bool cmdoptGetOptionValue(cmdoptTable table, const char *name, Pointer out, uint32_t valueSize) {
    cmdoptOption option = cmdoptFindOption(table, name);
    Bool result;
    // The value is still read here so that a missing required option is reported even when only
    // the answer is wanted.
    if (out == NULL) {
        cmdoptReadValue(option, &result);
        return result;
    }
    switch (option->mode) {
    case cmdoptListValue:
    case cmdoptKeywordValue:
    case cmdoptKeywordListValue: {
        stdASSERT(
            valueSize == sizeof(Pointer), "cmdoptGetOptionValue for %s: unexpected size for Pointer result", name);
        Pointer value = cmdoptReadValue(option, &result);
        // List and keyword-list values are queues, and the caller receives the queue's first
        // element. A keyword value is handed over unchanged.
        if (option->mode != cmdoptKeywordValue) {
            value = ((stdQueue)value)->first;
        }
        *(Pointer *)out = value;
        return result;
    }
    case cmdoptNoValue:
    case cmdoptSingleValue: break;
    default: stdFAIL("Case label out of range");
    }

    // A flag reads as whether it was given (or defaulted), in its type's form.
    Bool flag = option->mode == cmdoptNoValue;
    switch (option->type) {
    case cmdoptOptionsFile: stdFAIL("cmdoptOptionsFile type not allowed for cmdoptGetOptionValue");
    case cmdoptBool: {
        stdASSERT(valueSize == sizeof(Bool), "cmdoptGetOptionValue for %s: unexpected size for Bool result", name);
        Pointer value = cmdoptReadValue(option, &result);
        *(Bool *)out = flag ? result : value != NULL;
        return result;
    }
    case cmdoptString:
    case cmdoptCaseString: {
        stdASSERT(valueSize == sizeof(String), "cmdoptGetOptionValue for %s: unexpected size for String result", name);
        Pointer value = cmdoptReadValue(option, &result);
        *(Pointer *)out = flag ? (Pointer)(uintptr_t)result : value;
        return result;
    }
    case cmdoptFloat: {
        stdASSERT(valueSize == sizeof(Float), "cmdoptGetOptionValue for %s: unexpected size for Float result", name);
        Pointer value = cmdoptReadValue(option, &result);
        // For a flag, f becomes 0.0 or 1.0. Otherwise the 32 bits kept in the pointer are
        // reinterpreted as a Float through memcpy rather than through a pointer cast.
        Float f = result;
        if (!flag) {
            uint32_t bits = (uint32_t)(uintptr_t)value;
            memcpy(&f, &bits, sizeof f);
        }
        *(Float *)out = f;
        return result;
    }
    case cmdoptInt:
    case cmdoptInt64:
    case cmdoptHex:
    case cmdoptHex32:
    case cmdoptHex64: {
        // The value comes first here, so a missing required option is
        // reported before a wrong size.
        Pointer value = cmdoptReadValue(option, &result);
        cmdoptStoreInteger(name, flag ? result : cmdoptIntegerOf(option->type, value), out, valueSize);
        return result;
    }
    default: stdFAIL("Case label out of range");
    }
}

// A field read only, with no check on the option's mode.
uint32_t cmdoptGetOptionIndex(cmdoptTable table, const char *name) { return cmdoptFindOption(table, name)->lastIndex; }

Bool cmdoptIsOptionSet(cmdoptTable table, const char *name) { return cmdoptFindOption(table, name)->given; }

stdList cmdoptGetOptionIndices(cmdoptTable table, const char *name) {
    cmdoptOption option = cmdoptFindOption(table, name);
    stdASSERT(option->mode == cmdoptListValue, "must be ListValue");
    return option->indices;
}

uint32_t cmdoptAddOptionFlags(cmdoptTable table, const char *name, uint32_t flags) {
    cmdoptOption option = cmdoptFindOption(table, name);
    uint32_t old = option->flags;
    // Flags can only be added here; none are ever cleared.
    option->flags |= flags;
    return old;
}

// Definition of options and groups, parsing of command-line words, and the
// storing of values by mode.
#include "stdCmdOpt.h"

#include "stdAssert.h"
#include "stdCmdOptConvert.h"
#include "stdCmdOptFile.h"
#include "stdCore.h"
#include "stdHash.h"
#include "stdMemSpace.h"
#include "stdQueue.h"
#include "stdStringBuffer.h"
#include "stdText.h"
#include "stdTokenizer.h"

#include <string.h>

msgMessage cmdoptMsgValueOutOfRange = {msgKindFatal, False, False, "%s value (%s) out of range"};
msgMessage cmdoptMsgTooManyOptionsFiles = {msgKindFatal, False, False, "Too many options file opened '%s'"};
msgMessage cmdoptMsgDeprecated = {msgKindWarning, False, False, "option '%s' has been deprecated"};
msgMessage cmdoptMsgCannotReadOptionsFile = {msgKindFatal, False, False, "Failed to read contents of options file"};
msgMessage cmdoptMsgCannotOpenOptionsFile = {msgKindFatal, False, False, "Could not open options file '%s'"};
msgMessage cmdoptMsgNoValue = {msgKindFatal, False, False, "No value specified for option '%s'"};
msgMessage cmdoptMsgValueNotDefined = {msgKindFatal, False, False, "Value '%s' is not defined for option '%s'"};
msgMessage cmdoptMsgKeywordNotDefined = {msgKindFatal, False, False, "Keyword '%s' is not defined for option '%s'"};
msgMessage cmdoptMsgUnknownOption = {msgKindFatal, False, False, "Unknown option '%s'"};
msgMessage cmdoptMsgExpectedNumber = {msgKindFatal, False, False, "'%s': expected a number"};
msgMessage cmdoptMsgExpectedBool = {msgKindFatal, False, False, "'%s': expected true or false"};
msgMessage cmdoptMsgKeywordRedefined = {msgKindFatal, False, False, "redefinition of keyword '%s' "};
msgMessage cmdoptMsgNotKeywordValue = {msgKindFatal, False, False, "'%s' is not in 'keyword=value' format"};
msgMessage cmdoptMsgIncompatibleRedefinition = {
    msgKindWarning, False, False, "incompatible redefinition for option '%s', the last value of this option was used"};
msgMessage cmdoptMsgArgumentRedefined = {msgKindFatal, False, False, "redefinition of argument '%s'"};
msgMessage cmdoptMsgNoArgumentExpected = {msgKindFatal, False, False, "no argument expected after '%s'"};
msgMessage cmdoptMsgArgumentExpected = {msgKindFatal, False, False, "argument expected after '%s'"};

// List modes get a queue that each occurrence appends to. The other modes start with no value and
// get one when an occurrence is stored. An unknown mode stops with a failure.
static Pointer cmdoptNewValueContainer(cmdoptMode mode) {
    switch (mode) {
    case cmdoptNoValue:
    case cmdoptSingleValue:
    case cmdoptKeywordValue: return NULL;
    case cmdoptListValue:
    case cmdoptKeywordListValue: return queueCreate();
    default: stdFAIL("Case label out of range");
    }
}

// Carries the table and option through the tokenizer's data pointer, since the callback receives
// only the item and that pointer.
typedef struct {
    cmdoptTable table;
    cmdoptOption option;
} cmdoptListItemData;

typedef struct {
    cmdoptOption option;
    stdMap map;
} cmdoptKeywordItemData;

// Each appended value is paired with the order index of the occurrence that produced it, so items
// split from one word share that word's index.
static void cmdoptAppendValue(cmdoptOption option, Pointer value) {
    queueAppend((stdQueue)option->value, value);
    listPush((Pointer)(uintptr_t)option->lastIndex, &option->indices);
}

static void cmdoptAddListItem(char *item, Pointer data) {
    cmdoptListItemData *d = (cmdoptListItemData *)data;
    // An options-file item is read into the table as more options instead of becoming a value of
    // this option.
    if (d->option->type == cmdoptOptionsFile) {
        cmdoptReadOptionsFile(item, d->table);
    } else {
        cmdoptAppendValue(d->option, cmdoptParseValue(d->option, item));
    }
}

static void cmdoptAddKeywordItem(char *item, Pointer data) {
    cmdoptKeywordItemData *d = (cmdoptKeywordItemData *)data;
    cmdoptOption option = d->option;
    char *key;
    Pointer value;
    // Only the first '=' splits: "a=b=c" gives key "a" and the value parsed from "b=c". The key is
    // copied out of the item text.
    char *eq = strchr(item, '=');
    if (eq != NULL) {
        key = stdCopyStringN(item, (size_t)(eq - item));
        value = cmdoptParseValue(option, eq + 1);
    } else {
        // A bare keyword takes its value from the default map's entry for that keyword, else from
        // the option's implicit value. With neither, it is reported and left out of the map.
        if (option->hasDefault && mapContains((stdMap)option->defaultValue, item)) {
            value = mapLookup((stdMap)option->defaultValue, item);
        } else if (option->implicitValue != NULL) {
            value = cmdoptParseValue(option, option->implicitValue);
        } else {
            msgReport(&cmdoptMsgNotKeywordValue, item);
            return;
        }
        key = stdCopyStringN(item, strlen(item));
    }
    // A key repeated within the same text is reported before it is defined. So is a key missing
    // from the option's declared keywords, when the option has any.
    if (mapContains(d->map, key)) {
        msgReport(&cmdoptMsgKeywordRedefined, key);
    }
    if (option->keywords != NULL && !setContains(option->keywords, key)) {
        msgReport(&cmdoptMsgKeywordNotDefined, key, option->name);
    }
    mapDefine(d->map, key, value);
}

// Defaults fill only the keys the text left out, so a given key overrides its default one key at a
// time: default "a=1,b=2" with text "b=5" yields a=1, b=5.
static void cmdoptFillFromDefault(Pointer key, Pointer value, Pointer data) {
    stdMap map = (stdMap)data;
    if (!mapContains(map, key)) {
        mapDefine(map, key, value);
    }
}

static stdMap cmdoptParseKeywords(cmdoptOption option, const char *text) {
    cmdoptKeywordItemData data = {option, mapCreate(stdStringHash, stdStringEqual, 8)};
    stdTokenize(text, ",", False, False, cmdoptAddKeywordItem, &data, False, (option->flags & cmdoptKeepBrackets) != 0);
    if (option->hasDefault) {
        mapTraverse((stdMap)option->defaultValue, cmdoptFillFromDefault, data.map);
    }
    return data.map;
}

// Stores one occurrence of the option by its mode. whole: a list value is
// one item, not split at commas.
static void cmdoptStoreValue(cmdoptTable table, cmdoptOption option, const char *text, Bool whole) {
    switch (option->mode) {
    case cmdoptNoValue: break;
    case cmdoptSingleValue: {
        Pointer value;
        if (option->type == cmdoptOptionsFile) {
            // An options file given as a single value is read into the table at once. The text
            // pointer itself is kept as the value, without copying, so it must stay valid.
            cmdoptReadOptionsFile(text, table);
            value = (Pointer)text;
        } else {
            value = cmdoptParseValue(option, text);
            // Only a value that was stored can be redefined: an option given
            // bare before holds none to compare with.
            if (option->valueStored && cmdoptValuesDiffer(option->type, option->value, value)) {
                msgReport(&cmdoptMsgIncompatibleRedefinition, option->name);
            }
            if (cmdoptIsBoxedType(option->type)) {
                // Only the option refers to the box of the value it replaces.
                memspFree(option->value);
            }
        }
        option->value = value;
        option->valueStored = True;
        break;
    }
    case cmdoptListValue:
        // Whole storing makes the text one item, as for built-in positional and unknown words and
        // for cmdoptNoSplit options. Otherwise each comma-separated item is parsed and appended.
        if (whole) {
            cmdoptAppendValue(option, cmdoptParseValue(option, text));
        } else {
            cmdoptListItemData data = {table, option};
            Bool escapes = (option->flags & cmdoptEscapes) != 0 && option->type != cmdoptOptionsFile;
            stdTokenize(text, ",", False, escapes, cmdoptAddListItem, &data, (option->flags & cmdoptKeepQuotes) != 0,
                (option->flags & cmdoptKeepBrackets) != 0);
        }
        break;
    case cmdoptKeywordValue:
        // given is cleared after a default is stored, so a default does not count as an earlier
        // occurrence here. The new map replaces the old one.
        if (option->given) {
            msgReport(&cmdoptMsgArgumentRedefined, option->name);
        }
        option->value = cmdoptParseKeywords(option, text);
        break;
    case cmdoptKeywordListValue: queueAppend((stdQueue)option->value, cmdoptParseKeywords(option, text)); break;
    default: stdFAIL("Case label out of range");
    }
    // Set for every mode, including a flag that stores no value.
    option->given = True;
}

static void cmdoptInsertKeyword(char *item, Pointer data) { setInsert((stdSet)data, item); }

// Links a new last node through a list's tail slot and moves the slot.
static void cmdoptAppendAtTail(stdList **tail, Pointer item) {
    // tail points at the slot to fill, which is the list head while the list is empty. Appending A
    // and then B to an empty list sets the head to A, A's next to B, and tail to B's next.
    stdList node = listCons(item, NULL);
    **tail = node;
    *tail = &node->next;
}

static Bool cmdoptIsEmpty(const char *text) { return text == NULL || text[0] == '\0'; }

void cmdoptDefineOption(cmdoptTable table, const char *name, const char *shortName, cmdoptType type, cmdoptMode mode,
    uint32_t flags, const char *allowedValues, const char *keywords, const char *defaultText, const char *implicitValue,
    const char *valueName, const char *helpText) {
    cmdoptOption option = (cmdoptOption)stdMalloc(sizeof *option);
    memset(option, 0, sizeof *option);
    option->type = type;
    option->mode = mode;
    option->flags = flags;
    option->name = name != NULL ? name : "";
    // The parameter itself is replaced too, so the checks below can index shortName[0] and take
    // its length without a null test.
    option->shortName = shortName = shortName != NULL ? shortName : "";
    option->valueName = valueName != NULL ? valueName : "";
    option->helpText = helpText;
    option->implicitValue = implicitValue;

    if (mode == cmdoptSingleValue) {
        option->flags |= cmdoptSingleValueFlag;
    }
    // Internal options go into the name maps but into no group, and cmdoptParse treats them as
    // unknown. Any other option needs a group started first, which cmdoptCreate provides.
    if ((option->flags & cmdoptInternal) == 0) {
        cmdoptAppendAtTail(&table->currentGroup->optionsTail, option);
    }
    if ((option->flags & (cmdoptSingleLetter | cmdoptSingleLetterOptional)) != 0) {
        stdASSERT(option->mode != cmdoptNoValue, "Single letter option '%s' cannot have mode 'NoValue'", option->name);
        // Written as the expression text the location hook is to see.
        stdASSERT(strlen(shortName)== 1, "Single letter option '%s' must have a single= letter short name",
                  option->name);
    }
    if (!cmdoptIsEmpty(allowedValues)) {
        cmdoptDefineAllowedValues(option, allowedValues);
    }
    if (!cmdoptIsEmpty(keywords)) {
        option->keywords = setCreate(stdStringHash, stdStringEqual, 10);
        stdTokenize(keywords, ",", False, False, cmdoptInsertKeyword, option->keywords, False, False);
    }
    // The container is made before a default is stored, since the list and keyword-list modes
    // append into it.
    option->value = cmdoptNewValueContainer(mode);

    stdASSERT(!stdISEMPTYSTRING(option->name), "No empty string for option names allowed");
    // mapDefine returns the entry it replaced, so a non-null result means the name was already
    // taken.
    if (mapDefine(table->options, (Pointer)option->name, option) != NULL) {
        stdFAIL("Duplicate option defined: %s", option->name);
    }
    // An empty short name is not registered, so that option can be named only by its long name.
    if (shortName[0] != '\0' && mapDefine(table->shortOptions, (Pointer)shortName, option) != NULL) {
        stdFAIL("Duplicate short option defined: %s", shortName);
    }

    // A default is parsed like an occurrence and moved into defaultValue. The option is then reset
    // to not given, with no stored value and a fresh container, so a default neither counts as
    // given nor triggers a redefinition warning.
    if (!cmdoptIsEmpty(defaultText)) {
        cmdoptStoreValue(table, option, defaultText, False);
        if (mode == cmdoptKeywordListValue) {
            // The default of a keyword list is its single map, not a list.
            stdQueue maps = (stdQueue)option->value;
            // Storing one default text appends exactly one map, which becomes the default; the
            // queue itself is then deleted.
            option->defaultValue = listItem(maps->first);
            queueDelete(maps, False);
        } else {
            option->defaultValue = option->value;
        }
        option->given = False;
        option->valueStored = False;
        option->hasDefault = True;
        option->value = cmdoptNewValueContainer(mode);
    }
}

void cmdoptDefineToolOptions(cmdoptTable table) {
    cmdoptDefineOption(table, "tool-name", "tool-name", cmdoptString, cmdoptSingleValue, cmdoptHidden, Nil, Nil, Nil,
        Nil, "<tool name>", "Change tool name to specified string");
    cmdoptDefineOption(table, "help", "h", cmdoptBool, cmdoptNoValue, 0, Nil, Nil, Nil, Nil, Nil,
        "Print this help information on this tool");
    cmdoptDefineOption(table, "version", "V", cmdoptBool, cmdoptNoValue, 0, Nil, Nil, Nil, Nil, Nil,
        "Print version information on this tool");
    // As a list, options-file may be given several times, and each file is read when its
    // occurrence is stored.
    cmdoptDefineOption(table, "options-file", "optf", cmdoptOptionsFile, cmdoptListValue, 0, Nil, Nil, Nil, Nil,
        "<file>", "Include command line options from specified file");
}

void cmdoptStartGroup(cmdoptTable table, int32_t kind, const char *title) {
    cmdoptGroup group = (cmdoptGroup)stdMalloc(sizeof *group);
    group->title = title;
    group->kind = kind;
    group->options = NULL;
    group->optionsTail = &group->options;
    cmdoptAppendAtTail(&table->groupsTail, group);
    table->currentGroup = group;
}

cmdoptTable cmdoptCreate(Bool allowUnknown) {
    cmdoptTable table = (cmdoptTable)stdMalloc(sizeof *table);
    table->options = mapCreate(stdStringHash, stdStringEqual, 10);
    table->shortOptions = mapCreate(stdStringHash, stdStringEqual, 10);
    table->currentGroup = NULL;
    table->allowUnknown = allowUnknown;
    table->groups = NULL;
    table->groupsTail = &table->groups;
    table->optionsFileDepth = 0;
    // nextIndex is one counter shared by occurrences of all options, so their lastIndex values
    // record command-line order across options.
    table->nextIndex = 0;
    cmdoptStartGroup(table, 1, "Options");
    // These two hidden list options collect positional words and unknown option words; cmdoptParse
    // looks them up by these names.
    cmdoptDefineOption(table, cmdoptPositionalName, cmdoptPositionalName, cmdoptString, cmdoptListValue, cmdoptHidden,
        NULL, NULL, NULL, NULL, NULL, "");
    cmdoptDefineOption(table, cmdoptUnknownName, cmdoptUnknownName, cmdoptString, cmdoptListValue, cmdoptHidden, NULL,
        NULL, NULL, NULL, NULL, "");
    return table;
}

static cmdoptOption cmdoptLookup(stdMap map, const char *name) { return (cmdoptOption)mapLookup(map, (Pointer)name); }

// Stores a word whole into one of the built-in options, with a new order
// index.
static void cmdoptStoreBuiltin(cmdoptTable table, const char *builtinName, const char *word) {
    cmdoptOption option = cmdoptLookup(table->options, builtinName);
    option->lastIndex = (uint32_t)table->nextIndex++;
    cmdoptStoreValue(table, option, word, True);
}

// One option word while it is looked up: cut at its first "=".
typedef struct {
    char *word;
    char *cut; // where the "=" was; put back by cmdoptRestoreWord
    const char *value; // the text after "=" or after a glued letter; null when none
    Bool byShortName;
} cmdoptOptionWord;

static void cmdoptRestoreWord(cmdoptOptionWord *w) {
    if (w->cut != NULL) {
        *w->cut = '=';
        w->cut = NULL;
    }
}

// The option that an option word names: by long name after "--"; else by
// short name after "-", else by the single letter after "-" for the
// single-letter options, whose value is then the rest of the word.
static cmdoptOption cmdoptLookupWord(cmdoptTable table, cmdoptOptionWord *w) {
    // The '=' is overwritten with a terminator in the caller's word so the name can be looked up
    // in place. "--level=3" looks up "level" with the value "3", and the caller must restore the
    // word.
    char *word = w->word;
    w->cut = strchr(word, '=');
    w->value = NULL;
    if (w->cut != NULL) {
        *w->cut = '\0';
        w->value = w->cut + 1;
    }
    w->byShortName = word[1] != '-';
    if (!w->byShortName) {
        return cmdoptLookup(table->options, word + 2);
    }
    // A whole short name wins. Otherwise "-O2" falls back to the letter "O", accepted only for a
    // single-letter option, with "2" as its value.
    cmdoptOption option = cmdoptLookup(table->shortOptions, word + 1);
    if (option != NULL || word[1] == '\0') {
        return option;
    }
    char letter[2] = {word[1], '\0'};
    option = cmdoptLookup(table->shortOptions, letter);
    if (option == NULL || (option->flags & (cmdoptSingleLetter | cmdoptSingleLetterOptional)) == 0) {
        return NULL;
    }
    // The value of a glued letter is the rest of the word as typed, '=' included: "-Dx=1" gives
    // "x=1".
    cmdoptRestoreWord(w);
    w->value = word + 2;
    return option;
}

// Stores the occurrence of option named by argv[i]; returns how many words
// it used (the next one when that is its value).
static int32_t cmdoptTakeOption(
    cmdoptTable table, cmdoptOption option, cmdoptOptionWord *w, int32_t i, int32_t argc, char **argv) {
    if ((option->flags & cmdoptDeprecated) != 0) {
        msgReport(&cmdoptMsgDeprecated, option->name);
    }
    option->lastIndex = (uint32_t)table->nextIndex++;

    const char *value = w->value;
    int32_t used = 1;
    if (option->mode == cmdoptNoValue) {
        if (value != NULL) {
            msgReport(&cmdoptMsgNoArgumentExpected, w->word);
        }
    } else if (value == NULL) {
        // A single-letter-optional option given bare by its short name is marked given without
        // storing anything, so an earlier value and valueStored stay as they were.
        if (w->byShortName && (option->flags & cmdoptSingleLetterOptional) != 0) {
            option->given = True;
            return used;
        }
        if (i + 1 < argc) {
            const char *next = argv[i + 1];
            // A following word that looks like an option is not taken as the value when an
            // implicit value exists. "--opt -x" then uses the implicit value and leaves "-x" to be
            // parsed next; without an implicit value, "-x" becomes the value.
            if (next[0] == '-' && next[1] != '\0' && option->implicitValue != NULL) {
                value = option->implicitValue;
            } else {
                value = next;
                used = 2;
            }
        } else if (option->implicitValue != NULL) {
            value = option->implicitValue;
        } else {
            msgReport(&cmdoptMsgArgumentExpected, w->word);
        }
    }

    cmdoptStoreValue(table, option, value, (option->flags & cmdoptNoSplit) != 0);
    // An option also recorded positionally appends "--name" and then its value, if any, to the
    // positional list. So "--lib x" keeps its place among the positional words as two entries.
    if ((option->flags & cmdoptAlsoPositional) != 0) {
        cmdoptOption positional = cmdoptLookup(table->options, cmdoptPositionalName);
        stdStringBuffer *buffer = strbufCreate(128);
        strbufPrintf(buffer, "--%s", option->name);
        cmdoptStoreValue(table, positional, strbufFinish(buffer), True);
        if (value != NULL) {
            cmdoptStoreValue(table, positional, value, True);
        }
    }
    return used;
}

void cmdoptParse(cmdoptTable table, int32_t argc, char **argv) {
    // argv[0] is skipped, and i advances by the number of words each option used.
    int32_t i = 1;
    while (i < argc) {
        cmdoptOptionWord w = {argv[i], NULL, NULL, False};
        // A word not starting with '-', and a lone "-", are positional.
        if (w.word[0] != '-' || w.word[1] == '\0') {
            cmdoptStoreBuiltin(table, cmdoptPositionalName, w.word);
            i++;
            continue;
        }
        cmdoptOption option = cmdoptLookupWord(table, &w);
        // Internal options can't be named on the command line; they fall through to the unknown
        // handling.
        if (option != NULL && (option->flags & cmdoptInternal) == 0) {
            i += cmdoptTakeOption(table, option, &w, i, argc, argv);
            cmdoptRestoreWord(&w);
            continue;
        }
        if (!table->allowUnknown) {
            msgReport(&cmdoptMsgUnknownOption, w.word + 1);
        }
        // An unknown word is kept as typed and never takes the next word.
        cmdoptRestoreWord(&w);
        // The restore comes first so that "--foo=bar" is kept whole in the unknown list.
        cmdoptStoreBuiltin(table, cmdoptUnknownName, w.word);
        i++;
    }
}

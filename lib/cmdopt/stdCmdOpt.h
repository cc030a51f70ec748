// The command-line option library: a program creates one option table,
// defines its options into it in help groups, and hands it argc/argv once.
// The parser splits the words into options, positional words and unknown
// words, reads options files named on the command line (recursively),
// converts every value to its option's type and keeps, per option, whether it
// was given, its value, its default and the order index of its last
// occurrence. Values are read back with stdCmdOptValue.h, the help is printed
// with stdCmdOptHelp.h.
//
// Ownership: the library copies no definition string; names, titles, value
// names, help texts and default texts must outlive the table. Text values
// point into argv, into the tokenizer's working copies or into the words of
// an options file, all of which live until the process ends; argv must stay
// alive as long as the table. Nothing of a table is ever freed: there is no
// delete operation. Tables, options and groups are not thread safe; one
// thread builds, parses and reads a table.
#pragma once

#include "stdList.h"
#include "stdMap.h"
#include "stdMessages.h"
#include "stdSet.h"
#include "stdTypes.h"

#include <cstdint>

// How a value's text is converted and what the value word holds.
typedef int32_t cmdoptType;
enum {
    cmdoptOptionsFile = 0, // the name of an options file
    cmdoptBool = 1,        // "true" or "false": 1 or 0
    cmdoptString = 2,      // the text itself
    cmdoptCaseString = 3,  // text compared ignoring ASCII case
    cmdoptInt = 4,         // signed 32-bit, sign-extended into the word
    cmdoptInt64 = 5,       // signed 64-bit, boxed
    cmdoptFloat = 6,       // the bits of a Float in the word's low half
    cmdoptHex = 7,         // unsigned 32-bit
    cmdoptHex32 = 8,       // unsigned 32-bit, printed with 8 digits
    cmdoptHex64 = 9,       // unsigned 64-bit, boxed
};

// What one occurrence of an option does with its value.
typedef int32_t cmdoptMode;
enum {
    cmdoptNoValue = 0,          // marks the option given
    cmdoptSingleValue = 1,      // replaces the value; the last one wins
    cmdoptListValue = 2,        // appends comma-separated items
    cmdoptKeywordValue = 3,     // one keyword=value map; a repeat is an error
    cmdoptKeywordListValue = 4, // appends one keyword=value map per occurrence
};

// Option flags; several may be combined.
enum : uint32_t {
    cmdoptRequired = 0x1,
    cmdoptNoDefaultHelp = 0x2,
    cmdoptHidden = 0x4,
    cmdoptInternal = 0x8,
    cmdoptSingleLetter = 0x10,
    cmdoptSingleLetterOptional = 0x20,
    cmdoptEscapes = 0x40,
    cmdoptNoSplit = 0x80,
    cmdoptSingleValueFlag = 0x100,
    cmdoptDeprecated = 0x200,
    cmdoptAlsoPositional = 0x400,
    cmdoptKeepQuotes = 0x1000,
    cmdoptKeepBrackets = 0x2000,
};

// The long names of the two built-in options: the positional words and the
// unknown words, both string lists read with cmdoptGetOptionValue.
#define cmdoptPositionalName " "
#define cmdoptUnknownName "__internal_unknown_opt"

struct cmdoptOptionRec {
    const char *name;      // long name, written after "--"
    const char *shortName; // written after "-"; "" when there is none
    cmdoptType type;
    cmdoptMode mode;
    uint32_t flags;
    stdSet allowedValues;  // null when none; values in the type's representation
    stdSet keywords;       // null when none
    const char *helpText;
    const char *valueName; // "" when none
    Bool given;
    Bool hasDefault;
    Pointer value;         // value word, or the mode's container
    Pointer defaultValue;
    const char *implicitValue;
    uint32_t lastIndex;    // order index of the latest occurrence
    stdList indices;       // order indices of list items, newest first
    Bool valueStored;      // a single value is held; a bare single-letter occurrence stores none
};
typedef struct cmdoptOptionRec *cmdoptOption;

struct cmdoptGroupRec {
    const char *title; // "Head.Paragraph"; not copied
    int32_t kind;      // bit 0: the help lists the options sorted by name
    stdList options;   // in definition order
    stdList *optionsTail;
};
typedef struct cmdoptGroupRec *cmdoptGroup;

struct cmdoptTableRec {
    stdMap options;      // long name -> cmdoptOption
    stdMap shortOptions; // short name -> cmdoptOption
    cmdoptGroup currentGroup;
    Bool allowUnknown;
    stdList groups;      // in creation order
    stdList *groupsTail;
    int32_t optionsFileDepth;
    int32_t nextIndex;
};
typedef struct cmdoptTableRec *cmdoptTable;

// A new table whose default group "Options" lists its options sorted, with
// the two built-in options defined.
cmdoptTable cmdoptCreate(Bool allowUnknown);

// Starts a new help group; the definitions that follow join it.
void cmdoptStartGroup(cmdoptTable table, int32_t kind, const char *title);

// Defines one option. allowedValues and keywords are comma-separated lists;
// defaultText is written as on the command line after "=" and is converted
// and checked at once. Null or empty texts mean none. Definition errors are
// assertion failures.
void cmdoptDefineOption(cmdoptTable table, const char *name, const char *shortName,
                        cmdoptType type, cmdoptMode mode, uint32_t flags,
                        const char *allowedValues, const char *keywords,
                        const char *defaultText, const char *implicitValue,
                        const char *valueName, const char *helpText);

// Defines, in the current group, the options that end the table of every
// program of the toolchain: tool-name (hidden), help (-h), version (-V) and
// options-file (-optf).
void cmdoptDefineToolOptions(cmdoptTable table);

// Parses argv[1] .. argv[argc-1]. The words may be modified while parsing
// and are restored before it returns. User errors are fatal messages.
void cmdoptParse(cmdoptTable table, int32_t argc, char **argv);

// The library's option messages, reported through msgReport.
extern msgMessage cmdoptMsgValueOutOfRange;
extern msgMessage cmdoptMsgTooManyOptionsFiles;
extern msgMessage cmdoptMsgDeprecated;
extern msgMessage cmdoptMsgCannotReadOptionsFile;
extern msgMessage cmdoptMsgCannotOpenOptionsFile;
extern msgMessage cmdoptMsgNoValue;
extern msgMessage cmdoptMsgValueNotDefined;
extern msgMessage cmdoptMsgKeywordNotDefined;
extern msgMessage cmdoptMsgUnknownOption;
extern msgMessage cmdoptMsgExpectedNumber;
extern msgMessage cmdoptMsgExpectedBool;
extern msgMessage cmdoptMsgKeywordRedefined;
extern msgMessage cmdoptMsgNotKeywordValue;
extern msgMessage cmdoptMsgIncompatibleRedefinition;
extern msgMessage cmdoptMsgArgumentRedefined;
extern msgMessage cmdoptMsgNoArgumentExpected;
extern msgMessage cmdoptMsgArgumentExpected;

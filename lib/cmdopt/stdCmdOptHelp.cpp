// The help printer: a measuring pass for the column widths, then a printing
// pass through a word-wrapping writer.
#include "stdCmdOptHelp.h"

#include "stdAssert.h"
#include "stdCore.h"
#include "stdMemSpace.h"
#include "stdQueue.h"
#include "stdStringBuffer.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

// State shared by the two passes over the groups: the measuring pass only widens nameWidth and
// shortWidth, and the printing pass pads the option columns to them. column, indent and skipBlanks
// track the output line for cmdoptPrintWrapped.
struct cmdoptPrinter {
    Bool showHidden;
    Bool onlyGiven;
    char separator; // printed before the next item of a value list
    cmdoptOption option;
    uint32_t column;
    uint32_t indent; // where continuation lines start
    uint32_t width;
    uint32_t continuationIndent;
    Bool measuring;
    uint32_t nameWidth;
    uint32_t shortWidth;
    Bool skipBlanks; // drop blanks and line feeds at the start of a continuation line
};

// The characters at which the rest of an overlong word stops, so the line can break there.
static Bool cmdoptIsBreak(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == ','; }

// Continuation lines begin at the current indent, and column is set to match, so the next fit
// tests count from there.
static void cmdoptNewLine(cmdoptPrinter *printer) {
    putchar('\n');
    for (uint32_t i = 0; i < printer->indent; i++) {
        putchar(' ');
    }
    printer->column = printer->indent;
}

// Writes the formatted text character by character. A word that does not
// fit on the line is not broken before: it stays on the line, and the line
// breaks after it.
static void cmdoptPrintWrapped(cmdoptPrinter *printer, const char *format, ...) __attribute__((format(printf, 2, 3)));
// The fit test for a word measures only up to the next space or line feed. Tabs and commas count
// as part of the word. With width 80 at column 70, a 9-character word fits (79 < 80), but a
// 10-character word does not.
static void cmdoptPrintWrapped(cmdoptPrinter *printer, const char *format, ...) {
    stdStringBuffer *buffer = strbufCreate(128);
    va_list arguments;
    va_start(arguments, format);
    strbufVPrintf(buffer, format, arguments);
    va_end(arguments);
    char *text = strbufFinish(buffer);

    // Set after a line was broken for a whitespace character that did not
    // fit: should it still not fit at the indent (a tab starting a very long
    // word), it is printed there rather than breaking the line again.
    Bool brokeForIt = False;
    const char *p = text;
    while (*p != '\0') {
        char c = *p;
        Bool blank = c == ' ' || c == '\n';
        Bool fits;
        if (blank) {
            fits = printer->column < printer->width;
        } else {
            size_t wordLength = strcspn(p, " \n");
            fits = printer->column + wordLength < printer->width;
        }
        Bool whitespace = blank || c == '\t' || c == '\r';
        if (fits || (whitespace && brokeForIt)) {
            brokeForIt = False;
            p++;
            // p has already moved past c, so a dropped blank is consumed. Only blanks at exactly
            // the indent column are dropped, which is the position a line break leaves.
            if (printer->skipBlanks && printer->column == printer->indent && blank) {
                continue;
            }
            if (c == '\t') {
                // Tab stops are every 8 columns. From column 5 the stop is 8, and from column 8 it
                // is 16.
                uint32_t stop = (printer->column + 8) & ~7u;
                while (printer->column < stop) {
                    putchar(' ');
                    printer->column++;
                }
            } else if (c == '\n') {
                cmdoptNewLine(printer);
            } else {
                putchar(c);
                printer->column++;
            }
            continue;
        }
        // An overlong word is printed whole, up to its break character or the end of the text. c
        // then becomes that break character, so the branch below decides whether the comma is
        // printed before the line break.
        if (!whitespace && c != ',') {
            // The rest of the word stays on this line.
            while (*p != '\0' && !cmdoptIsBreak(*p)) {
                putchar(*p++);
                printer->column++;
            }
            if (*p == '\0') {
                break;
            }
            c = *p;
        }
        // A comma is consumed and ends the line. Any other break character is not consumed: it is
        // examined again at the indent, and brokeForIt lets it print there even if it still does
        // not fit.
        if (c == ',') {
            putchar(',');
            p++;
            cmdoptNewLine(printer);
        } else {
            cmdoptNewLine(printer);
            brokeForIt = True;
        }
    }
    memspFree(text);
}

// Prints text with its first letter in upper case and a final "." unless it
// already ends in "." or whitespace.
static void cmdoptPrintSentence(cmdoptPrinter *printer, const char *text) {
    // An empty or null text still prints the closing ".".
    if (text == NULL || text[0] == '\0') {
        cmdoptPrintWrapped(printer, ".");
        return;
    }
    // Only ASCII lower-case letters are raised, and the rest of the text is printed unchanged.
    char first = text[0] >= 'a' && text[0] <= 'z' ? (char)(text[0] - 'a' + 'A') : text[0];
    cmdoptPrintWrapped(printer, "%c%s", first, text + 1);
    if (strchr(". \t\n\r", text[strlen(text) - 1]) == NULL) {
        cmdoptPrintWrapped(printer, ".");
    }
}

// One value word in the form of the option's type; a null text or box
// prints nothing.
static void cmdoptPrintValue(cmdoptPrinter *printer, Pointer value) {
    // The word is read back as cmdoptParseValue stores it. A Bool prints "true" for any non-null
    // word. An Int word is cast back through intptr_t to its signed value. A Float takes its bits
    // from the low 32 bits of the word.
    switch (printer->option->type) {
    case cmdoptOptionsFile:
    case cmdoptString:
    case cmdoptCaseString:
        if (value != NULL) {
            cmdoptPrintWrapped(printer, "'%s'", (const char *)value);
        }
        break;
    case cmdoptBool: cmdoptPrintWrapped(printer, "%s", value != NULL ? "true" : "false"); break;
    case cmdoptInt: cmdoptPrintWrapped(printer, "%ld", (long)(intptr_t)value); break;
    case cmdoptInt64:
        if (value != NULL) {
            cmdoptPrintWrapped(printer, "%lld", (long long)*(int64_t *)value);
        }
        break;
    case cmdoptFloat: {
        uint32_t bits = (uint32_t)(uintptr_t)value;
        Float f;
        memcpy(&f, &bits, sizeof f);
        cmdoptPrintWrapped(printer, "%e", (double)f);
        break;
    }
    case cmdoptHex: cmdoptPrintWrapped(printer, "0x%x", (uint32_t)(uintptr_t)value); break;
    case cmdoptHex32: cmdoptPrintWrapped(printer, "0x%08x", (uint32_t)(uintptr_t)value); break;
    case cmdoptHex64:
        if (value != NULL) {
            cmdoptPrintWrapped(printer, "0x%llx", (unsigned long long)*(uint64_t *)value);
        }
        break;
    default: stdFAIL("Case label out of range");
    }
}

static void cmdoptPrintListItem(Pointer item, Pointer data) { cmdoptPrintValue((cmdoptPrinter *)data, item); }

// The separator goes before each keyword: the first is the blank that cmdoptPrintKeywordMap sets,
// later ones a comma, which gives " a=1,b=2".
static void cmdoptPrintKeywordEntry(Pointer key, Pointer value, Pointer data) {
    cmdoptPrinter *printer = (cmdoptPrinter *)data;
    cmdoptPrintWrapped(printer, "%c%s=", printer->separator, (const char *)key);
    printer->separator = ',';
    cmdoptPrintValue(printer, value);
}

// The separator is reset for each map, so each map of a keyword list starts with its own blank. A
// null map prints nothing.
static void cmdoptPrintKeywordMap(cmdoptPrinter *printer, stdMap map) {
    printer->separator = ' ';
    if (map != NULL) {
        mapTraverse(map, cmdoptPrintKeywordEntry, printer);
    }
}

static void cmdoptPrintKeywordMapItem(Pointer map, Pointer data) {
    cmdoptPrintKeywordMap((cmdoptPrinter *)data, (stdMap)map);
}

// The option's current value, or its default.
static void cmdoptPrintOptionValue(cmdoptPrinter *printer, Bool ofDefault) {
    cmdoptOption option = printer->option;
    Pointer value = ofDefault ? option->defaultValue : option->value;
    switch (option->mode) {
    case cmdoptNoValue: cmdoptPrintWrapped(printer, " true"); break;
    case cmdoptSingleValue:
        cmdoptPrintWrapped(printer, " ");
        cmdoptPrintValue(printer, value);
        break;
    case cmdoptListValue: listTraverse(((stdQueue)value)->first, cmdoptPrintListItem, printer); break;
    case cmdoptKeywordValue: cmdoptPrintKeywordMap(printer, (stdMap)value); break;
    case cmdoptKeywordListValue:
        if (ofDefault) {
            cmdoptPrintKeywordMap(printer, (stdMap)value);
        } else {
            listTraverse(((stdQueue)value)->first, cmdoptPrintKeywordMapItem, printer);
        }
        break;
    default: stdFAIL("Case label out of range");
    }
}

// Order used to sort allowed values for the help. The 64-bit types compare the boxed numbers,
// signed for Int64 and unsigned for Hex64.
static stdLessEqualFunc cmdoptAllowedValueOrder(cmdoptType type) {
    switch (type) {
    case cmdoptString: return stdStringLessEqual;
    case cmdoptCaseString: return stdCaseStringLessEqual;
    case cmdoptInt:
    case cmdoptHex:
    case cmdoptHex32: return stdIntLessEqual;
    case cmdoptInt64: return stdInt64RefLessEqual;
    case cmdoptHex64: return stdUInt64RefLessEqual;
    default: stdFAIL("Case label out of range");
    }
}

static void cmdoptPrintKeyword(Pointer keyword, Pointer data) {
    cmdoptPrinter *printer = (cmdoptPrinter *)data;
    cmdoptPrintWrapped(printer, "%c'%s'", printer->separator, (const char *)keyword);
    printer->separator = ',';
}

static void cmdoptPrintAllowedValue(Pointer value, Pointer data) {
    cmdoptPrinter *printer = (cmdoptPrinter *)data;
    cmdoptPrintWrapped(printer, "%c", printer->separator);
    printer->separator = ',';
    cmdoptPrintValue(printer, value);
}

// Prints the elements of a set in the given order, each through print.
static void cmdoptPrintSorted(cmdoptPrinter *printer, stdSet set, stdLessEqualFunc order, stdEltFunc print) {
    stdList elements = setToList(set);
    listSort(&elements, order);
    printer->separator = ' ';
    listTraverse(elements, print, printer);
    listDelete(elements);
    cmdoptPrintWrapped(printer, ".");
}

// Deprecated options are kept out of the help just like hidden ones.
static Bool cmdoptIsHidden(cmdoptOption option) { return (option->flags & (cmdoptHidden | cmdoptDeprecated)) != 0; }

// Keeps the largest length seen, so after the measuring pass each width fits the longest text in
// any group.
static void cmdoptRaise(uint32_t *width, const char *text) {
    uint32_t length = (uint32_t)strlen(text);
    if (length > *width) {
        *width = length;
    }
}

// The long text has the form "--name VALUE", with ",..." added for modes that take several items.
// Options filtered out return before anything is measured or printed, so they widen no column.
static void cmdoptPrintOption(Pointer item, Pointer data) {
    cmdoptOption option = (cmdoptOption)item;
    cmdoptPrinter *printer = (cmdoptPrinter *)data;
    if (cmdoptIsHidden(option) && !printer->showHidden) {
        return;
    }
    printer->option = option;

    stdStringBuffer *buffer = strbufCreate(128);
    strbufPrintf(buffer, "--%s", option->name);
    if (option->valueName[0] != '\0') {
        strbufPrintf(buffer, " %s", option->valueName);
        if (option->mode == cmdoptListValue || option->mode == cmdoptKeywordListValue) {
            strbufAppend(buffer, ",...");
        }
    }
    char *longText = strbufFinish(buffer);
    printer->column = 0;

    // The check for given options comes before the positional check, so the positional words are
    // listed in this mode but not in the full help.
    if (printer->onlyGiven) {
        if (!option->given) {
            memspFree(longText);
            return;
        }
        if (printer->measuring) {
            cmdoptRaise(&printer->nameWidth, longText);
        } else {
            printf("%-*s", (int)printer->nameWidth + 2, longText);
            cmdoptPrintOptionValue(printer, False);
            putchar('\n');
        }
        memspFree(longText);
        return;
    }
    if (strcmp(option->name, cmdoptPositionalName) == 0) {
        memspFree(longText);
        return;
    }

    buffer = strbufCreate(128);
    if (option->shortName[0] != '\0') {
        strbufPrintf(buffer, "(-%s)", option->shortName);
    }
    char *shortText = strbufFinish(buffer);
    if (printer->measuring) {
        cmdoptRaise(&printer->nameWidth, longText);
        cmdoptRaise(&printer->shortWidth, shortText);
    } else {
        // The name's padding is written while blanks are kept, because padding that reaches the
        // indent column would otherwise be dropped. The "\n" after the short name breaks to the
        // indent, where the help sentence starts with leading blanks skipped.
        printer->skipBlanks = False;
        cmdoptPrintWrapped(printer, "%-*s", (int)printer->nameWidth + 2, longText);
        printer->skipBlanks = True;
        cmdoptPrintWrapped(printer, "%-*s\n", (int)printer->shortWidth + 2, shortText);
        cmdoptPrintSentence(printer, option->helpText);
        if (option->keywords != NULL) {
            cmdoptPrintWrapped(printer, "\nAllowed keywords for this option: ");
            cmdoptPrintSorted(printer, option->keywords, stdStringLessEqual, cmdoptPrintKeyword);
        }
        if (option->allowedValues != NULL) {
            cmdoptPrintWrapped(printer, "\nAllowed values for this option: ");
            cmdoptPrintSorted(
                printer, option->allowedValues, cmdoptAllowedValueOrder(option->type), cmdoptPrintAllowedValue);
        }
        // The default is printed as on a value line, unless the option asks to leave it out of the
        // help.
        if (option->hasDefault && (option->flags & cmdoptNoDefaultHelp) == 0) {
            cmdoptPrintWrapped(printer, "\nDefault value: ");
            cmdoptPrintOptionValue(printer, True);
            cmdoptPrintWrapped(printer, ".");
        }
        // The two line feeds end the help text and leave a blank line before the next option.
        putchar('\n');
        putchar('\n');
    }
    memspFree(longText);
    memspFree(shortText);
}

// Order by long name, compared byte by byte with strcmp.
static Bool cmdoptNameLessEqual(Pointer a, Pointer b) {
    return strcmp(((cmdoptOption)a)->name, ((cmdoptOption)b)->name) <= 0;
}

// An empty group counts as all hidden, so it is skipped unless hidden options are shown.
static Bool cmdoptAllHidden(stdList options) {
    for (stdList node = options; node != NULL; node = node->next) {
        if (!cmdoptIsHidden((cmdoptOption)node->item)) {
            return False;
        }
    }
    return True;
}

// "Options.Compiler settings" gives the head "Options", underlined with 7 "=", and the paragraph
// "Compiler settings." A title of "Options." has no paragraph, so the whole text, dot included, is
// the head.
static void cmdoptPrintTitle(cmdoptPrinter *printer, const char *title) {
    // The head ends at the first "." only when some text follows it.
    const char *dot = strchr(title, '.');
    const char *paragraph = dot != NULL && dot[1] != '\0' ? dot + 1 : NULL;
    int headLength = paragraph != NULL ? (int)(dot - title) : (int)strlen(title);
    printf("\n%.*s\n", headLength, title);
    for (int i = 0; i < headLength; i++) {
        putchar('=');
    }
    putchar('\n');
    if (paragraph != NULL) {
        printer->column = 0;
        printer->indent = 0;
        cmdoptPrintSentence(printer, paragraph);
        putchar('\n');
    }
    putchar('\n');
}

static void cmdoptPrintGroup(Pointer item, Pointer data) {
    cmdoptGroup group = (cmdoptGroup)item;
    cmdoptPrinter *printer = (cmdoptPrinter *)data;
    if (!printer->showHidden && cmdoptAllHidden(group->options)) {
        return;
    }
    // The sort reorders the group's own list, so the table keeps the new order after the help. The
    // tail is recomputed so that options defined later are still appended at the end.
    if ((group->kind & 1) != 0) {
        listSort(&group->options, cmdoptNameLessEqual);
        group->optionsTail = &group->options;
        while (*group->optionsTail != NULL) {
            group->optionsTail = &(*group->optionsTail)->next;
        }
    }
    // A title is printed only in the printing pass, and not for a group without options.
    if (!printer->measuring && group->title != NULL && group->options != NULL) {
        cmdoptPrintTitle(printer, group->title);
    }
    // Options wrap to the continuation indent. cmdoptPrintTitle sets the indent to 0 for the
    // paragraph, so it is restored here for each group.
    printer->indent = printer->continuationIndent;
    listTraverse(group->options, cmdoptPrintOption, printer);
}

// The page is 80 columns wide with continuation lines indented 8. The measuring pass must run
// first, because the printing pass pads the option columns to the widths it finds.
void cmdoptPrintHelp(cmdoptTable table, Bool showHidden, Bool onlyGiven) {
    cmdoptPrinter printer;
    memset(&printer, 0, sizeof printer);
    printer.showHidden = showHidden;
    printer.onlyGiven = onlyGiven;
    printer.separator = ' ';
    printer.width = 80;
    printer.continuationIndent = 8;
    printer.skipBlanks = True;

    printer.measuring = True;
    listTraverse(table->groups, cmdoptPrintGroup, &printer);
    printer.measuring = False;
    listTraverse(table->groups, cmdoptPrintGroup, &printer);
}

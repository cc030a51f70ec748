/*
 * Helpers shared by the cmdopt tests. keep holds tables and parseWords turns strings into an argv
 * and parses it. describe renders a table's positional, unknown and given options as one
 * comparable string. runChild runs a body in a child process that exits quietly, uses the tool
 * name "tool", starts with errno set to ERANGE and has its assertion locations masked. Tables,
 * words and argv vectors live in containers that are never freed, so the pointers handed to the
 * library stay valid for the whole process.
 */
#include "cmdoptTestUtil.h"

#include "stdCmdOptValue.h"
#include "stdExit.h"
#include "stdMessages.h"
#include "stdQueue.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <unistd.h>

// The tokenizer's working copies are kept for the life of the process by
// design; the option library hands them out as values.
extern "C" const char *__lsan_default_suppressions() { return "leak:stdTokenize\n"; }

namespace cmdopttest {

namespace {
// Never destroyed: the leak check at exit runs after static destructors.
std::vector<cmdoptTable> &tables = *new std::vector<cmdoptTable>;
// Deques, because emplace_back never moves existing elements, so pointers into earlier words and
// argv vectors stay valid as more are added.
std::deque<std::string> &words = *new std::deque<std::string>;
std::deque<std::vector<char *>> &vectors = *new std::deque<std::vector<char *>>;

// Renders one value by its option's type. Strings and options files print as text or "(null)", and
// Bool as true for any non-null value. Int and Float are carried in the pointer itself, while
// Int64 and Hex64 are read through it. Any other type prints as hex of the pointer's low 32 bits,
// e.g. 0xff.
void appendValue(std::string &out, cmdoptOption option, Pointer value)
{
    char text[64];
    switch (option->type) {
    case cmdoptOptionsFile:
    case cmdoptString:
    case cmdoptCaseString:
        out += value != nullptr ? (const char *)value : "(null)";
        return;
    case cmdoptBool:
        out += value != nullptr ? "true" : "false";
        return;
    case cmdoptInt:
        snprintf(text, sizeof text, "%d", (int32_t)(intptr_t)value);
        break;
    case cmdoptInt64:
        snprintf(text, sizeof text, "%lld", (long long)*(int64_t *)value);
        break;
    case cmdoptHex64:
        snprintf(text, sizeof text, "0x%llx", (unsigned long long)*(uint64_t *)value);
        break;
    case cmdoptFloat: {
        // The float's bit pattern sits in the low 32 bits of the pointer; memcpy moves those bits
        // into a Float without converting them.
        uint32_t bits = (uint32_t)(uintptr_t)value;
        Float f;
        memcpy(&f, &bits, sizeof f);
        snprintf(text, sizeof text, "%g", (double)f);
        break;
    }
    default:
        snprintf(text, sizeof text, "0x%x", (uint32_t)(uintptr_t)value);
    }
    out += text;
}

// State carried through mapTraverse's data pointer; first suppresses the comma before the first
// entry.
struct MapPrint {
    std::string *out;
    cmdoptOption option;
    bool first;
};

void appendEntry(Pointer key, Pointer value, Pointer data)
{
    MapPrint *print = (MapPrint *)data;
    *print->out += print->first ? "" : ",";
    print->first = false;
    *print->out += (const char *)key;
    *print->out += "=";
    appendValue(*print->out, print->option, value);
}

// Prints a keyword map as {key=value,...}, with entries in mapTraverse's order.
void appendMap(std::string &out, cmdoptOption option, stdMap map)
{
    MapPrint print = {&out, option, true};
    out += "{";
    mapTraverse(map, appendEntry, &print);
    out += "}";
}

// Joins list items with '|'. In a KeywordListValue option each item is a map of its own.
void appendList(std::string &out, cmdoptOption option, stdList list)
{
    out += "[";
    for (stdList node = list; node != nullptr; node = node->next) {
        if (node != list) out += "|";
        if (option->mode == cmdoptKeywordListValue) {
            appendMap(out, option, (stdMap)node->item);
        } else {
            appendValue(out, option, node->item);
        }
    }
    out += "]";
}
} // namespace

// Storing the table keeps it reachable through the never-freed vector; it is returned unchanged so
// calls can be chained.
cmdoptTable keep(cmdoptTable table)
{
    tables.push_back(table);
    return table;
}

// argv[0] is null where a program name would be, and a null ends the vector. argc is the word
// count plus that first slot. The returned array lets callers see what the parser left in each
// word.
char **parseWords(cmdoptTable table, const std::vector<std::string> &list)
{
    std::vector<char *> &argv = vectors.emplace_back();
    argv.push_back(nullptr);
    for (const std::string &word : list) {
        argv.push_back(words.emplace_back(word).data());
    }
    argv.push_back(nullptr);
    cmdoptParse(table, (int32_t)list.size() + 1, argv.data());
    return argv.data();
}

// Assumes each item is a C string, which holds for the positional and unknown word lists that
// describe reads.
std::vector<std::string> listOf(cmdoptTable table, const char *name)
{
    stdList list;
    cmdoptGetOptionValue(table, name, &list, sizeof list);
    std::vector<std::string> items;
    for (stdList node = list; node != nullptr; node = node->next) {
        items.push_back((const char *)node->item);
    }
    return items;
}

std::string describe(cmdoptTable table)
{
    std::string out;
    // Positional and unknown words come from the library's builtin list options, in that order.
    for (const char *builtin : {cmdoptPositionalName, cmdoptUnknownName}) {
        out += builtin == std::string(cmdoptPositionalName) ? "pos=[" : " unk=[";
        std::string separator;
        for (const std::string &item : listOf(table, builtin)) {
            out += separator + item;
            separator = "|";
        }
        out += "]";
    }
    // Then each group's options in definition order. Only given options that are not hidden
    // appear, as name=value@lastIndex, and NoValue options print as just name@index.
    for (stdList group = table->groups; group != nullptr; group = group->next) {
        for (stdList node = ((cmdoptGroup)group->item)->options; node != nullptr; node = node->next) {
            cmdoptOption option = (cmdoptOption)node->item;
            if (!option->given || (option->flags & cmdoptHidden) != 0) continue;
            out += std::string(" ") + option->name;
            switch (option->mode) {
            case cmdoptSingleValue:
                out += "=";
                appendValue(out, option, option->value);
                break;
            case cmdoptListValue:
            case cmdoptKeywordListValue:
                out += "=";
                // List values are held in a stdQueue; printing starts from its first node.
                appendList(out, option, ((stdQueue)option->value)->first);
                break;
            case cmdoptKeywordValue:
                out += "=";
                appendMap(out, option, (stdMap)option->value);
                break;
            }
            out += "@" + std::to_string(option->lastIndex);
        }
    }
    return out;
}

namespace {
// Flushes stdio so the parent gets all output, then _exit skips atexit handlers and static
// destructors in the child.
void exitQuietly(int status)
{
    fflush(nullptr);
    _exit(status);
}
} // namespace

qxetest::ChildResult runChild(const std::function<void()> &body)
{
    qxetest::ChildResult result = qxetest::runInChild([&] {
        // Installs exitQuietly as an exit hook, so that fatal errors leave the child through it.
        stdSetExitHooks(nullptr, exitQuietly);
        // Gives every message the "tool" prefix the expected texts use.
        msgSetToolName("tool");
        errno = ERANGE;
        body();
    });
    const std::string head = "Assertion failure at ";
    size_t at = result.err.find(head);
    size_t colon = result.err.find(':', at);
    if (at != std::string::npos && colon != std::string::npos) {
        result.err.replace(at + head.size(), colon - at - head.size(), "FILE, line N");
    }
    return result;
}

} // namespace cmdopttest

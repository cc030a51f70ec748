/*
 * Table-driven tests of cmdoptParse and the value readers. They cover the word forms of each
 * option kind, fatal and warning messages with exit status, repeats of a single-letter optional
 * option, and unknown words in a strict table. They also cover assertion failures for misuse and
 * the checking of defaults and allowed values when an option is defined. describe renders what a
 * parse left as one string. runChild runs any case that may exit, so its stderr, status and stdout
 * can be compared. Each case builds a fresh table, so values given in one case never carry into
 * the next.
 */
#include "assertExpression.h"
#include "cmdoptTestUtil.h"
#include "stdCmdOptValue.h"

#include <gtest/gtest.h>

using cmdopttest::describe;
using cmdopttest::keep;
using cmdopttest::parseWords;
using cmdopttest::runChild;

namespace {

// Puts the arguments in cmdoptDefineOption's order, with keywords before the default text and the
// implicit value, no value name and an empty help text. Cases then only name what they test.
void define(cmdoptTable t, const char *name, const char *shortName, cmdoptType type, cmdoptMode mode,
            uint32_t flags = 0, const char *allowed = nullptr, const char *defaultText = nullptr,
            const char *implicitValue = nullptr, const char *keywords = nullptr)
{
    cmdoptDefineOption(t, name, shortName, type, mode, flags, allowed, keywords, defaultText, implicitValue, nullptr,
                       "");
}

// A table that collects unknown words, with one option for each parsing behaviour. It covers a
// flag, single and list values, single-letter and single-letter-optional forms, an implicit value,
// the no-split flag, kept quotes, kept brackets and escapes, and an internal option.
cmdoptTable wordTable()
{
    cmdoptTable t = keep(cmdoptCreate(True));
    define(t, "raw", "raw", cmdoptBool, cmdoptNoValue);
    define(t, "mcpu", "mcpu", cmdoptString, cmdoptSingleValue);
    define(t, "output-file", "o", cmdoptString, cmdoptSingleValue);
    define(t, "common-include-path", "I", cmdoptString, cmdoptListValue, cmdoptSingleLetter);
    define(t, "implicit", "implicit", cmdoptString, cmdoptSingleValue, 0, nullptr, nullptr, "imp");
    define(t, "x", nullptr, cmdoptString, cmdoptListValue);
    define(t, "y", nullptr, cmdoptString, cmdoptListValue, cmdoptNoSplit);
    define(t, "internal", "internal", cmdoptBool, cmdoptNoValue, cmdoptInternal);
    define(t, "opt", "O", cmdoptString, cmdoptSingleValue, cmdoptSingleLetterOptional);
    define(t, "also", "also", cmdoptString, cmdoptSingleValue, cmdoptAlsoPositional);
    define(t, "q", nullptr, cmdoptString, cmdoptListValue, cmdoptKeepQuotes);
    define(t, "br", nullptr, cmdoptString, cmdoptListValue, cmdoptKeepBrackets);
    define(t, "esc", nullptr, cmdoptString, cmdoptListValue, cmdoptEscapes);
    return t;
}

struct WordCase {
    std::vector<std::string> words;
    const char *expected;
};

TEST(CmdOptParse, WordForms)
{
    // Each expected string is describe's output. It lists positional words, then unknown words,
    // then each given option in definition order as name=value@index, where index is that of its
    // last occurrence and argv[1] counts as 0. Empty list items are dropped, as "c,," shows, and
    // repeated list options append.
    const WordCase cases[] = {
        {{"a", "-", "b"}, "pos=[a|-|b] unk=[]"},
        {{"--mcpu=a,b"}, "pos=[] unk=[] mcpu=a,b@0"},
        {{"--mcpu", "a,b", "c"}, "pos=[c] unk=[] mcpu=a,b@0"},
        {{"-mcpu", "a"}, "pos=[] unk=[] mcpu=a@0"},
        {{"x", "-o", "out"}, "pos=[x] unk=[] output-file=out@1"},
        {{"-o=out"}, "pos=[] unk=[] output-file=out@0"},
        {{"-o", "a=b"}, "pos=[] unk=[] output-file=a=b@0"},
        {{"-Ifoo", "-I", "bar", "-I=baz", "--common-include-path=p,q", "-Ia=b"},
         "pos=[] unk=[] common-include-path=[foo|bar|baz|p|q|a=b]@4"},
        // Without an implicit value the next word is the value even when it
        // looks like an option; with one, an option-like word is left alone.
        {{"--mcpu", "--raw"}, "pos=[] unk=[] mcpu=--raw@0"},
        {{"--implicit", "--raw"}, "pos=[] unk=[] raw@1 implicit=imp@0"},
        {{"--implicit", "-"}, "pos=[] unk=[] implicit=-@0"},
        {{"--implicit"}, "pos=[] unk=[] implicit=imp@0"},
        // Unknown words are kept as typed and never take the next word.
        {{"--foo=bar", "next"}, "pos=[next] unk=[--foo=bar]"},
        {{"--", "-foo", "--internal", "-zz=1", "--raw"}, "pos=[] unk=[--|-foo|--internal|-zz=1] raw@4"},
        {{"--x=a,b", "--x", "c,,", "--y=a,b"}, "pos=[] unk=[] x=[a|b|c]@1 y=[a,b]@2"},
        {{"-O", "next"}, "pos=[next] unk=[] opt=(null)@0"},
        {{"-Ov"}, "pos=[] unk=[] opt=v@0"},
        {{"-O=w"}, "pos=[] unk=[] opt=w@0"},
        {{"--also", "v"}, "pos=[--also|v] unk=[] also=v@0"},
        {{"a", "--raw", "b", "--mcpu", "v", "c"}, "pos=[a|b|c] unk=[] raw@1 mcpu=v@3"},
        // How list items are split.
        {{"--x", "\"a,b\",[c,d],e\\,f"}, "pos=[] unk=[] x=[a,b|c,d|e\\|f]@0"},
        {{"--q", "\"a,b\",c"}, "pos=[] unk=[] q=[\"a,b\"|c]@0"},
        {{"--br", "[a,[b]],c"}, "pos=[] unk=[] br=[[a,[b]]|c]@0"},
        {{"--esc", "e\\,f,g"}, "pos=[] unk=[] esc=[e,f|g]@0"},
    };
    // A new table per case, because a table keeps the values it was given.
    for (const WordCase &c : cases) {
        cmdoptTable t = wordTable();
        char **argv = parseWords(t, c.words);
        EXPECT_EQ(describe(t), c.expected) << testing::PrintToString(c.words);
        // argv[0] is the null program-name slot, so word i sits at argv[i + 1]. Every word must be
        // back to its typed text after the parse, including words whose value was taken from
        // behind '=' or after a short name.
        for (size_t i = 0; i < c.words.size(); i++) {
            EXPECT_EQ(argv[i + 1], c.words[i]) << "word not restored";
        }
    }
}

// One option of each kind that has a user error of its own.
cmdoptTable checkTable(Bool allowUnknown)
{
    // allowUnknown chooses whether unknown words are collected (True) or are fatal (False). link,
    // m and ints accept only their allowed lists, kw accepts only the keywords a, b and c, and dep
    // warns as deprecated.
    cmdoptTable t = keep(cmdoptCreate(allowUnknown));
    define(t, "raw", "raw", cmdoptBool, cmdoptNoValue);
    define(t, "mcpu", "mcpu", cmdoptString, cmdoptSingleValue);
    define(t, "flag", "flag", cmdoptBool, cmdoptSingleValue);
    define(t, "n", "n", cmdoptInt, cmdoptSingleValue);
    define(t, "n64", "n64", cmdoptInt64, cmdoptSingleValue);
    define(t, "h", "h", cmdoptHex, cmdoptSingleValue);
    define(t, "h64", "h64", cmdoptHex64, cmdoptSingleValue);
    define(t, "f", "f", cmdoptFloat, cmdoptSingleValue);
    define(t, "link", "link", cmdoptString, cmdoptSingleValue, 0, "static,dynamic");
    define(t, "m", "m", cmdoptCaseString, cmdoptSingleValue, 0, "Static,Dynamic");
    define(t, "ints", "ints", cmdoptInt64, cmdoptListValue, 0, "1,2,0x10");
    define(t, "kw", "kw", cmdoptString, cmdoptKeywordValue, 0, nullptr, nullptr, nullptr, "a,b,c");
    define(t, "dep", "dep", cmdoptBool, cmdoptNoValue, cmdoptDeprecated);
    return t;
}

// Expected stderr, exit status and stdout of one parse run in a child.
struct MessageCase {
    std::vector<std::string> words;
    const char *err;
    int status;
    const char *out; // what the parse left, when the run goes on
};

// Every child starts with a stale ERANGE in errno, which must not turn a
// valid number into "out of range".
TEST(CmdOptParse, MessagesAndStatus)
{
    // Kept in std::string locals so that the c_str pointers stored in the cases stay valid while
    // the array is used.
    const char *redefined = "tool warning : incompatible redefinition for option '%s', the last value of this option was used\n";
    const std::string redefinedMcpu = qxetest::replaceAll(redefined, "%s", "mcpu");
    const std::string redefinedN = qxetest::replaceAll(redefined, "%s", "n");
    // A repeat warns only when the values differ as the type reads them. "010" is read as octal 8,
    // so "--n 010 --n 8" is silent, and "--n64=" reads as 0. m stores the allowed spelling
    // "Static" for "static" and "STATIC". In the output, options follow definition order, not
    // command-line order.
    const MessageCase cases[] = {
        {{"--mcpu"}, "tool fatal   : argument expected after '--mcpu'\n", 1, ""},
        {{"--raw=1"}, "tool fatal   : no argument expected after '--raw'\n", 1, ""},
        {{"--flag", "True"}, "tool fatal   : 'True': expected true or false\n", 1, ""},
        {{"--n", "2147483648"}, "tool fatal   : 32-bit integer value (2147483648) out of range\n", 1, ""},
        {{"--n=-2147483649"}, "tool fatal   : 32-bit integer value (-2147483649) out of range\n", 1, ""},
        {{"--n", "12abc"}, "tool fatal   : '12abc': expected a number\n", 1, ""},
        {{"--n64", "9223372036854775808"}, "tool fatal   : 64-bit integer value (9223372036854775808) out of range\n", 1, ""},
        {{"--h", "0x100000000"}, "tool fatal   : 32-bit hex value (0x100000000) out of range\n", 1, ""},
        {{"--h64", "0x10000000000000000"}, "tool fatal   : 64-bit hex value (0x10000000000000000) out of range\n", 1, ""},
        {{"--f", "1.5x"}, "tool fatal   : '1.5x': expected a number\n", 1, ""},
        {{"--link", "shared"}, "tool fatal   : Value 'shared' is not defined for option 'link'\n", 1, ""},
        {{"--ints", "1,3"}, "tool fatal   : Value '3' is not defined for option 'ints'\n", 1, ""},
        {{"--kw", "a=1,a=2"}, "tool fatal   : redefinition of keyword 'a' \n", 1, ""},
        {{"--kw", "z=1"}, "tool fatal   : Keyword 'z' is not defined for option 'kw'\n", 1, ""},
        {{"--kw", "a"}, "tool fatal   : 'a' is not in 'keyword=value' format\n", 1, ""},
        {{"--kw", "a=1", "--kw", "b=1"}, "tool fatal   : redefinition of argument 'kw'\n", 1, ""},
        {{"--ints", "[1,2"}, "tool fatal   : Stray '[' character\n", 1, ""},
        {{"--mcpu", "a", "--mcpu", "b"}, redefinedMcpu.c_str(), 0, "pos=[] unk=[] mcpu=b@1"},
        {{"--mcpu", "a", "--mcpu=a"}, "", 0, "pos=[] unk=[] mcpu=a@1"},
        {{"--n", "1", "--n", "2"}, redefinedN.c_str(), 0, "pos=[] unk=[] n=2@1"},
        {{"--n", "010", "--n", "8"}, "", 0, "pos=[] unk=[] n=8@1"},
        // Spellings that the type takes as equal are no redefinition.
        {{"--m", "static", "--m", "STATIC", "--n64", "0x7fffffffffffffff", "--n64", "9223372036854775807"}, "", 0,
         "pos=[] unk=[] n64=9223372036854775807@3 m=Static@1"},
        {{"--n", "0x10", "--h64", "0xffffffffffffffff", "--ints", "0x10,1", "--f", "-2.5", "--flag=false", "--n64="}, "",
         0, "pos=[] unk=[] flag=false@4 n=16@0 n64=0@5 h64=0xffffffffffffffff@1 f=-2.5@3 ints=[16|1]@2"},
        {{"--dep"}, "tool warning : option 'dep' has been deprecated\n", 0, "pos=[] unk=[] dep@0"},
    };
    // Fatal cases exit before describe runs, so their expected stdout is empty.
    for (const MessageCase &c : cases) {
        qxetest::ChildResult r = runChild([&] {
            cmdoptTable t = checkTable(True);
            parseWords(t, c.words);
            fputs(describe(t).c_str(), stdout);
        });
        EXPECT_EQ(r.err, c.err) << testing::PrintToString(c.words);
        EXPECT_EQ(r.status, c.status) << testing::PrintToString(c.words);
        EXPECT_EQ(r.out, c.out) << testing::PrintToString(c.words);
    }
}

// A bare single-letter occurrence marks the option given without a value;
// a value after it is no redefinition, while a value before it still counts.
// A default is no earlier value either.
TEST(CmdOptParse, BareSingleLetterOptionalRepeated)
{
    // first is the type's zero value where it has one. firstRead and secondRead are what describe
    // prints for the two values, e.g. Hex64 "0" reads back as 0x0.
    const struct {
        const char *name;
        cmdoptType type;
        const char *first; // a zero value where the type has one
        const char *second;
        const char *firstRead;
        const char *secondRead;
    } types[] = {
        {"String", cmdoptString, "0", "2", "0", "2"},
        {"Int", cmdoptInt, "0", "2", "0", "2"},
        {"Int64", cmdoptInt64, "0", "2", "0", "2"},
        {"Hex64", cmdoptHex64, "0", "0x2", "0x0", "0x2"},
        {"Bool", cmdoptBool, "false", "true", "false", "true"},
    };
    const std::string redefined =
        "tool warning : incompatible redefinition for option 'level', the last value of this option was used\n";
    for (const auto &type : types) {
        // The value is joined to the letter, as in -O0, since a bare -O takes no value and leaves
        // the next word positional.
        const std::string first = std::string("-O") + type.first;
        const std::string second = std::string("-O") + type.second;
        // The four orders are: bare then valued, without and with a default; valued then bare,
        // which keeps the first value; and valued, bare, valued, the only one expected to warn.
        const struct {
            std::vector<std::string> words;
            const char *defaultText;
            const char *err;
            const char *read;
        } cases[] = {
            {{"-O", second}, nullptr, "", type.secondRead},
            {{"-O", second}, type.first, "", type.secondRead},
            {{first, "-O"}, nullptr, "", type.firstRead},
            {{first, "-O", second}, nullptr, redefined.c_str(), type.secondRead},
        };
        for (const auto &c : cases) {
            qxetest::ChildResult r = runChild([&] {
                // A strict table, so every word must be taken by the level option.
                cmdoptTable t = keep(cmdoptCreate(False));
                define(t, "level", "O", type.type, cmdoptSingleValue, cmdoptSingleLetterOptional, nullptr,
                       c.defaultText);
                parseWords(t, c.words);
                fputs(describe(t).c_str(), stdout);
            });
            const std::string what = testing::PrintToString(c.words) + " " + type.name +
                                     (c.defaultText != nullptr ? " with a default" : "");
            EXPECT_EQ(r.err, c.err) << what;
            EXPECT_EQ(r.status, 0) << what;
            // Every case ends with an -O word, so the last index is the word count minus one, e.g.
            // @2 for three words.
            EXPECT_EQ(r.out, std::string("pos=[] unk=[] level=") + c.read + "@" + std::to_string(c.words.size() - 1))
                << what;
        }
    }
}

TEST(CmdOptParse, UnknownWordsInAStrictTable)
{
    // The name in the message drops one leading '-' and any value: "-foo" gives 'foo', "--foo=1"
    // gives '-foo' and "--" gives '-'.
    const std::pair<const char *, const char *> cases[] = {
        {"-foo", "tool fatal   : Unknown option 'foo'\n"},
        {"--foo=1", "tool fatal   : Unknown option '-foo'\n"},
        {"--", "tool fatal   : Unknown option '-'\n"},
    };
    for (const auto &c : cases) {
        // "first" is a positional word and is accepted before the unknown word ends the run.
        qxetest::ChildResult r = runChild([&] { parseWords(checkTable(False), {"first", c.first, "--raw"}); });
        EXPECT_EQ(r.err, c.second) << c.first;
        EXPECT_EQ(r.status, 1) << c.first;
    }
}

// body receives a fresh checkTable(True) inside a child; err is the whole expected stderr and
// status the exit status.
struct MisuseCase {
    const char *what;
    std::function<void(cmdoptTable)> body;
    const char *err;
    int status;
};

// Programming errors are assertion failures.
TEST(CmdOptParse, AssertionFailures)
{
    // Expected texts follow runChild's rewrite of each assertion location to "FILE, line N". Type
    // 10 and mode 5 are values the library's switches reject. The duplicate cases reuse names
    // already defined by checkTable.
    const MisuseCase cases[] = {
        {"single letter flag", [](cmdoptTable t) { define(t, "a", "a", cmdoptBool, cmdoptNoValue, cmdoptSingleLetter); },
         "Single letter option 'a' cannot have mode 'NoValue'", 1},
        {"long single letter",
         [](cmdoptTable t) { define(t, "a", "ab", cmdoptString, cmdoptListValue, cmdoptSingleLetterOptional); },
         "Single letter option 'a' must have a single= letter short name", 1},
        {"empty name", [](cmdoptTable t) { define(t, "", "e", cmdoptBool, cmdoptNoValue); },
         "No empty string for option names allowed", 1},
        {"null name", [](cmdoptTable t) { define(t, nullptr, nullptr, cmdoptBool, cmdoptNoValue); },
         "No empty string for option names allowed", 1},
        {"duplicate name", [](cmdoptTable t) { define(t, "mcpu", nullptr, cmdoptBool, cmdoptNoValue); },
         "Duplicate option defined: mcpu", 1},
        {"duplicate short name", [](cmdoptTable t) { define(t, "other", "n64", cmdoptBool, cmdoptNoValue); },
         "Duplicate short option defined: n64", 1},
        {"type out of range", [](cmdoptTable t) { define(t, "t", nullptr, 10, cmdoptSingleValue, 0, nullptr, "1"); },
         "Case label out of range", 1},
        {"mode out of range", [](cmdoptTable t) { define(t, "t", nullptr, cmdoptString, 5); }, "Case label out of range",
         1},
        {"unknown name", [](cmdoptTable t) { cmdoptIsOptionSet(t, "nope"); }, "Unknown option requested: nope", 1},
        {"options file read",
         [](cmdoptTable t) {
             define(t, "file", nullptr, cmdoptOptionsFile, cmdoptSingleValue);
             char b[8];
             // An options-file option has no value to read, whatever the buffer size.
             cmdoptGetOptionValue(t, "file", b, 8);
         },
         "cmdoptOptionsFile type not allowed for cmdoptGetOptionValue", 1},
        {"indices of a single value", [](cmdoptTable t) { cmdoptGetOptionIndices(t, "n"); }, "must be ListValue", 1},
    };
    for (const MisuseCase &c : cases) {
        qxetest::ChildResult r = runChild([&] { c.body(checkTable(True)); });
        EXPECT_EQ(r.err, std::string("Assertion failure at FILE, line N: ") + c.err + "\n") << c.what;
        EXPECT_EQ(r.status, c.status) << c.what;
    }
    // Gives the asserted expression as the library prints it; here it is the check on the short
    // name's length.
    EXPECT_EQ(qxetest::failedAssertionExpression([] {
                  define(checkTable(True), "a", "ab", cmdoptString, cmdoptListValue, cmdoptSingleLetter);
              }),
              "strlen(shortName)== 1");

    // Reads into a variable whose size does not fit the option.
    const struct {
        const char *name;
        uint32_t size;
        const char *kind;
    } sizes[] = {
        {"mcpu", 4, "String"}, {"n", 3, "integer"}, {"raw", 8, "Bool"}, {"f", 8, "Float"}, {"ints", 4, "Pointer"},
    };
    // Each size is wrong for the option's kind, and the message names that kind. A list option
    // such as ints reports "Pointer", as a list comes back as a pointer.
    for (const auto &c : sizes) {
        qxetest::ChildResult r = runChild([&] {
            // The buffer holds 8 bytes, so every requested size fits inside it; only the declared
            // size is wrong.
            char variable[8];
            cmdoptGetOptionValue(checkTable(True), c.name, variable, c.size);
        });
        EXPECT_EQ(r.err, std::string("Assertion failure at FILE, line N: cmdoptGetOptionValue for ") + c.name +
                             ": unexpected size for " + c.kind + " result\n");
        EXPECT_EQ(r.status, 1) << c.name;
    }
}

// Defaults and allowed values are converted and checked when the option is
// defined, exactly as command-line values are.
TEST(CmdOptParse, DefinitionTimeValues)
{
    // Values given at definition are checked as parsed values are. Hex overflow is reported here
    // as "unsigned integer value", unlike the "hex value" text of a parse.
    const MisuseCase cases[] = {
        {"default not allowed",
         [](cmdoptTable t) { define(t, "link2", nullptr, cmdoptString, cmdoptSingleValue, 0, "static,dynamic", "shared"); },
         "tool fatal   : Value 'shared' is not defined for option 'link2'\n", 1},
        {"allowed hex too large",
         [](cmdoptTable t) { define(t, "h2", nullptr, cmdoptHex, cmdoptSingleValue, 0, "1,0x100000000"); },
         "tool fatal   : 32-bit unsigned integer value (0x100000000) out of range\n", 1},
        {"allowed 64-bit hex too large",
         [](cmdoptTable t) { define(t, "h3", nullptr, cmdoptHex64, cmdoptSingleValue, 0, "0x10000000000000000"); },
         "tool fatal   : 64-bit unsigned integer value (0x10000000000000000) out of range\n", 1},
        {"allowed int not a number",
         [](cmdoptTable t) { define(t, "i2", nullptr, cmdoptInt, cmdoptSingleValue, 0, "1,2x"); },
         "tool fatal   : '2x': expected a number\n", 1},
        {"allowed values of every numeric type, with a stale errno",
         [](cmdoptTable t) {
             // Defaults of -1 and 2 and the all-ones hex values are in range. Although runChild
             // starts errno at ERANGE, these definitions must finish silently with status 0.
             define(t, "a1", nullptr, cmdoptInt, cmdoptSingleValue, 0, "-1,2", "-1");
             define(t, "a2", nullptr, cmdoptInt64, cmdoptSingleValue, 0, "-1,2", "2");
             define(t, "a3", nullptr, cmdoptHex32, cmdoptSingleValue, 0, "0xffffffff", "0xffffffff");
             define(t, "a4", nullptr, cmdoptHex64, cmdoptSingleValue, 0, "0xffffffffffffffff", "0xffffffffffffffff");
         },
         "", 0},
        {"required integer without value: the required check comes first",
         [](cmdoptTable t) {
             // Required, with no default and never given. Reading it with the wrong size 3 still
             // reports the missing value, so the required check runs before the size assertion.
             define(t, "req", nullptr, cmdoptInt, cmdoptSingleValue, cmdoptRequired);
             char b[8];
             cmdoptGetOptionValue(t, "req", b, 3);
         },
         "tool fatal   : No value specified for option 'req'\n", 1},
    };
    for (const MisuseCase &c : cases) {
        qxetest::ChildResult r = runChild([&] { c.body(checkTable(True)); });
        EXPECT_EQ(r.err, c.err) << c.what;
        EXPECT_EQ(r.status, c.status) << c.what;
    }
}

} // namespace

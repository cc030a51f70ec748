/*
 * Tests how the option library reports effective values after a parse: values read into a caller
 * buffer of a chosen byte count, defaults against given occurrences, list and keyword-map
 * defaults, occurrence indices and flag updates. valueTable builds a fresh table of eleven options
 * that differ only in type, mode and default text. Each case parses its words into its own table,
 * and readAs turns the bytes written plus the call's boolean result into one string to compare.
 * Tables and argument vectors come from the helpers that keep them alive for the rest of the
 * process.
 */
#include "cmdoptTestUtil.h"
#include "stdCmdOptValue.h"

#include <gtest/gtest.h>

#include <cstring>

using cmdopttest::describe;
using cmdopttest::keep;
using cmdopttest::listOf;
using cmdopttest::parseWords;

namespace {

// Every case needs its own table because a parse leaves values and occurrence indices behind. Only
// type, mode and default text vary; every other argument of cmdoptDefineOption is the same null,
// zero or empty value.
cmdoptTable valueTable()
{
    cmdoptTable t = keep(cmdoptCreate(True));
    struct {
        const char *name;
        cmdoptType type;
        cmdoptMode mode;
        const char *defaultText;
    } options[] = {
        {"raw", cmdoptBool, cmdoptNoValue, nullptr},
        {"rawd", cmdoptBool, cmdoptNoValue, "x"},
        {"mcpu", cmdoptString, cmdoptSingleValue, nullptr},
        {"md", cmdoptString, cmdoptSingleValue, "dflt"},
        {"lst", cmdoptString, cmdoptListValue, nullptr},
        {"i", cmdoptInt, cmdoptSingleValue, nullptr},
        {"i64", cmdoptInt64, cmdoptSingleValue, nullptr},
        {"hx", cmdoptHex32, cmdoptSingleValue, "0x10"},
        {"h64", cmdoptHex64, cmdoptSingleValue, nullptr},
        {"f", cmdoptFloat, cmdoptSingleValue, nullptr},
        {"b", cmdoptBool, cmdoptSingleValue, nullptr},
    };
    for (const auto &o : options) {
        cmdoptDefineOption(t, o.name, nullptr, o.type, o.mode, 0, nullptr, nullptr, o.defaultText, nullptr, nullptr, "");
    }
    return t;
}

// words become argv[1..]; size is the byte count handed to cmdoptGetOptionValue, so one option can
// be read at several widths.
struct ReadCase {
    std::vector<std::string> words;
    const char *name;
    uint32_t size;
    const char *expected; // the bytes read, as an unsigned number or text, and the result
};

// Decodes the buffer by the option's type: a string option with a value holds a char pointer, a
// float holds a Float, and anything else is read as an unsigned number from the first size bytes
// of a zeroed 64-bit value.
std::string readAs(cmdoptTable t, const char *name, uint32_t size)
{
    unsigned char bytes[8];
    // The 0xAA fill lets the loop below tell bytes the call left alone from bytes it wrote.
    memset(bytes, 0xAA, sizeof bytes);
    Bool result = cmdoptGetOptionValue(t, name, bytes, size);
    std::string text;
    // The option record is looked up directly because the decoding depends on its type and mode.
    cmdoptOption option = (cmdoptOption)mapLookup(t->options, (Pointer)name);
    if (option->type == cmdoptString && option->mode != cmdoptNoValue) {
        const char *s;
        memcpy(&s, bytes, sizeof s);
        text = s != nullptr ? s : "(null)";
    } else if (option->type == cmdoptFloat) {
        Float f;
        memcpy(&f, bytes, sizeof f);
        text = std::to_string(f);
    } else {
        uint64_t n = 0;
        // With size 1, a stored -5 yields the single byte 0xFB, that is 251; with size 2 it yields
        // 65531.
        memcpy(&n, bytes, size);
        text = std::to_string(n);
        // Bytes beyond the size stay untouched.
        for (uint32_t i = size; i < sizeof bytes; i++) {
            if (bytes[i] != 0xAA) text += " overwritten";
        }
    }
    return text + (result ? " true" : " false");
}

TEST(CmdOptValue, EffectiveValuesBySize)
{
    // An int read into 8 bytes gives 4294967291 with no "overwritten", so the upper four bytes
    // come back as zero and the value is not sign-extended. h64 given 0x123456789 and read at 4
    // bytes keeps only 0x23456789, which is 591751049. Default text counts as a value, so rawd, md
    // and hx report true without any occurrence.
    const ReadCase cases[] = {
        {{}, "raw", 1, "0 false"},
        {{"--raw"}, "raw", 1, "1 true"},
        {{}, "rawd", 1, "1 true"},
        {{}, "mcpu", 8, "(null) false"},
        {{"--mcpu", "v"}, "mcpu", 8, "v true"},
        {{}, "md", 8, "dflt true"},
        {{"--md", "given"}, "md", 8, "given true"},
        {{"--i64", "-5"}, "i64", 8, "18446744073709551611 true"},
        {{"--i", "-5"}, "i", 8, "4294967291 true"},
        {{"--i", "-5"}, "i", 4, "4294967291 true"},
        {{"--i", "-5"}, "i", 2, "65531 true"},
        {{"--i", "-5"}, "i", 1, "251 true"},
        {{}, "i", 4, "0 false"},
        {{}, "i64", 8, "0 false"},
        {{}, "hx", 4, "16 true"},
        {{"--h64", "0x123456789"}, "h64", 4, "591751049 true"},
        {{"--f", "1.5"}, "f", 4, "1.500000 true"},
        {{"--b", "false"}, "b", 1, "0 true"},
        {{"--b", "true"}, "b", 1, "1 true"},
    };
    for (const ReadCase &c : cases) {
        cmdoptTable t = valueTable();
        parseWords(t, c.words);
        EXPECT_EQ(readAs(t, c.name, c.size), c.expected) << c.name << " " << testing::PrintToString(c.words);
    }

    cmdoptTable t = valueTable();
    // raw gets index 1 although it is the second word, and mcpu, never given, gets 0.
    parseWords(t, {"p", "--raw", "q"});
    EXPECT_FALSE(cmdoptIsOptionSet(t, "md")) << "a default is no occurrence";
    // A null buffer with size 0 still reports whether a value exists: md has a default, lst has
    // neither.
    EXPECT_TRUE(cmdoptGetOptionValue(t, "md", nullptr, 0));
    EXPECT_FALSE(cmdoptGetOptionValue(t, "lst", nullptr, 0));
    EXPECT_EQ(cmdoptGetOptionIndex(t, "raw"), 1u);
    EXPECT_EQ(cmdoptGetOptionIndex(t, "mcpu"), 0u);
    // The buffer starts non-null (the address of t), so the check below shows that the call writes
    // a null list rather than leaving the buffer as it was.
    stdList empty = (stdList)&t;
    EXPECT_FALSE(cmdoptGetOptionValue(t, "lst", &empty, sizeof empty));
    EXPECT_EQ(empty, nullptr);
}

TEST(CmdOptValue, ListDefaultsAndIndices)
{
    cmdoptTable t = keep(cmdoptCreate(True));
    // The default text "d1,d2" is split into items, so the list reads as two items before any
    // parse.
    cmdoptDefineOption(t, "l", "l", cmdoptString, cmdoptListValue, 0, nullptr, nullptr, "d1,d2", nullptr, nullptr, "");
    EXPECT_EQ(listOf(t, "l"), (std::vector<std::string>{"d1", "d2"}));

    parseWords(t, {"p", "--l", "a,b", "q", "--l", "c"});
    EXPECT_EQ(listOf(t, "l"), (std::vector<std::string>{"a", "b", "c"})) << "given items replace the default";
    std::vector<uintptr_t> indices;
    // Each index is carried in the item pointer itself, hence the cast to uintptr_t.
    for (stdList node = cmdoptGetOptionIndices(t, "l"); node != nullptr; node = node->next) {
        indices.push_back((uintptr_t)node->item);
    }
    EXPECT_EQ(indices, (std::vector<uintptr_t>{3, 1, 1, 0, 0}));

    // cmdoptAddOptionFlags returns the flags held before the addition: 0 on the first call, then
    // cmdoptHidden.
    EXPECT_EQ(cmdoptAddOptionFlags(t, "l", cmdoptHidden), 0u);
    EXPECT_EQ(cmdoptAddOptionFlags(t, "l", cmdoptRequired), (uint32_t)cmdoptHidden);
}

TEST(CmdOptValue, KeywordMapsTakeMissingKeywordsFromTheDefault)
{
    cmdoptTable t = keep(cmdoptCreate(True));
    cmdoptDefineOption(t, "kw", "kw", cmdoptString, cmdoptKeywordValue, 0, nullptr, nullptr, "b=2,c=3", nullptr,
                       nullptr, "");
    cmdoptDefineOption(t, "kwl", "kwl", cmdoptInt, cmdoptKeywordListValue, cmdoptKeepBrackets, nullptr, nullptr,
                       "x=0", "7", nullptr, "");
    cmdoptDefineOption(t, "unused", "unused", cmdoptInt, cmdoptKeywordListValue, 0, nullptr, nullptr, "x=0", nullptr,
                       nullptr, "");
    // kw gets a=1 from the words, b's value 2 and all of c from the default. Each kwl occurrence
    // becomes its own map filled from the default x=0, and b, given without a value, gets 7, the
    // value text passed after the default.
    parseWords(t, {"--kw", "a=1,b", "--kwl", "a=1", "--kwl", "x=5,b"});
    EXPECT_EQ(describe(t), "pos=[] unk=[] kw={a=1,b=2,c=3}@0 kwl=[{a=1,x=0}|{x=5,b=7}]@2");

    // maps starts non-null so the check below proves that a null list is written.
    stdList maps = (stdList)&t;
    EXPECT_FALSE(cmdoptGetOptionValue(t, "unused", &maps, sizeof maps)) << "a keyword-list default is no value";
    EXPECT_EQ(maps, nullptr);
}

} // namespace

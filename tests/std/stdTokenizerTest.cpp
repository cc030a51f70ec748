/*
 * Checks stdTokenize against a table of texts and flag sets, the fatal reports for an unclosed
 * bracket, an unclosed quote or a trailing backslash, and the deep-deletion helpers for maps that
 * hold sets or maps. The tokenize helper turns the Flags bits into the four booleans stdTokenize
 * takes. Its callback pushes each token pointer into the vector passed as the data pointer. Only
 * after the call does it join the tokens as <token>, so the tokens must stay valid after
 * stdTokenize returns. The fatal cases run in a child process, and their combined standard error
 * is compared with a golden file.
 */
#include "stdTokenizer.h"

#include "stdMessages.h"
#include "stdSet.h"
#include "testSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The values are bits that combine with |, as in Escapes | KeepBrackets, and tokenize tests each
// one with a mask.
enum Flags { None = 0, AllowEmpty = 1, Escapes = 2, KeepQuotes = 4, KeepBrackets = 8 };

// Each token as <token>; the tokens are read only after stdTokenize has
// returned, as callers that keep them do.
std::string tokenize(const char *text, const char *separators, int flags) {
    std::vector<char *> tokens;
    // The lambda has no captures, so it converts to a plain function pointer; it gets the vector
    // back only through the data argument.
    stdTokenize(text, separators, (flags & AllowEmpty) != 0, (flags & Escapes) != 0,
                [](char *token, Pointer data) { static_cast<std::vector<char *> *>(data)->push_back(token); },
                &tokens, (flags & KeepQuotes) != 0, (flags & KeepBrackets) != 0);
    std::string result;
    for (const char *token : tokens) result += "<" + std::string(token) + ">";
    return result;
}

} // namespace

TEST(Tokenizer, Table) {
    struct Case {
        const char *text;
        const char *separators;
        int flags;
        const char *tokens;
    };
    const char *blanks = " \t";
    // In this table, null and empty text both give no tokens. AllowEmpty keeps an empty token
    // between or before separators, but not after a final separator ("a," gives only <a>). Blanks
    // around a token are trimmed. Brackets and quotes group separators and are removed unless
    // kept. With Escapes, quotes stay in the token and a backslash takes the next character
    // literally.
    const Case cases[] = {
        {nullptr, ",", AllowEmpty, ""},
        {"", ",", AllowEmpty, ""},
        {"a,,b", ",", None, "<a><b>"},
        {"a,,b", ",", AllowEmpty, "<a><><b>"},
        {"a,", ",", AllowEmpty, "<a>"},
        {",", ",", None, ""},
        {",", ",", AllowEmpty, "<>"},
        {"  x  ,y", ",", None, "<x><y>"},
        {" \t ,y", ",", AllowEmpty, "<><y>"},
        {"[a,b],c", ",", None, "<a,b><c>"},
        {"[a,b],c", ",", KeepBrackets, "<[a,b]><c>"},
        {"[x[y,z]]", ",", KeepBrackets, "<[x[y,z]]>"},
        {"[x[y,z]]", ",", None, "<xy,z>"},
        {"\"a b\" c", blanks, None, "<a b><c>"},
        {"\"a b\" c", blanks, KeepQuotes, "<\"a b\"><c>"},
        {"\"a b\" c", blanks, Escapes, "<\"a b\"><c>"},
        {"\" a \"", ",", None, "<a>"},
        {"\" a \"", ",", KeepQuotes, "<\" a \">"},
        {"a\\,b", ",", Escapes, "<a,b>"},
        {"a\\,b", ",", None, "<a\\><b>"},
        {"]", ",", None, "<]>"},
        {"a]b,c", ",", None, "<a]b><c>"},
        // Quotes inside brackets hide a "]"; brackets inside quotes are plain.
        {"[\"a]b\",c],d", ",", None, "<a]b,c><d>"},
        {"\"[a,\",b", ",", None, "<[a,><b>"},
        {"x\"y\"z", ",", None, "<xyz>"},
        {"\"a\\\"b\"", ",", Escapes, "<\"a\"b\">"},
        {"[a\\]b]", ",", Escapes | KeepBrackets, "<[a]b]>"},
        {"\\\\", ",", Escapes, "<\\>"},
        {"-a 1\r\n-b \"x y\"\n", " \t\r\n", Escapes, "<-a><1><-b><\"x y\">"},
    };
    // The failure message shows the text, or "(null)" for the null case, along with the flags.
    for (const Case &c : cases) {
        EXPECT_EQ(tokenize(c.text, c.separators, c.flags), c.tokens)
            << (c.text ? c.text : "(null)") << " flags " << c.flags;
    }
}

TEST(Tokenizer, UnclosedGroupsAndTrailingBackslashAreFatal) {
    struct Case {
        const char *text;
        int flags;
    };
    const Case cases[] = {
        {"a,[b,c", None},
        {"a,\"b,c", None},
        {"a,b\\", Escapes},
        {"[\"x", None},    // the unclosed quote is reported first
    };
    std::string report;
    for (const Case &c : cases) {
        qxetest::ChildResult child = qxetest::runInChild([&] {
            // A fixed tool name keeps the fatal message prefix stable for the golden file.
            msgSetToolName("qxetest");
            tokenize(c.text, ",", c.flags);
        });
        // All cases go into one report of text, exit status and standard error, which is compared
        // once after the loop.
        report += std::string(c.text) + " -> status " + std::to_string(child.status) + "\n" + child.err;
        // The fatal path writes only to standard error.
        EXPECT_TRUE(child.out.empty()) << c.text;
    }
    EXPECT_TRUE(qxetest::matchesGolden("std/tokenizer-stray.txt", report));
}

TEST(Tokenizer, DeepDeletion) {
    // Clearing and then deleting a map that has no entries must work with the set-aware helpers.
    stdMap empty = mapCreate(stdIntHash, stdIntEqual, 0);
    mapClearWithSets(empty);
    EXPECT_EQ(mapSize(empty), 0u);
    mapDeleteWithSets(empty);

    // Sanitizers report any set or map left behind or freed twice.
    stdMap sets = mapCreate(stdIntHash, stdIntEqual, 0);
    // Keys 0, 1 and 2 are integers cast to pointers, as the integer hash expects.
    for (intptr_t k = 0; k < 3; k++) mapDefine(sets, reinterpret_cast<Pointer>(k), setCreate(stdIntHash, stdIntEqual, 1));
    mapClearWithSets(sets);
    EXPECT_EQ(mapSize(sets), 0u);
    // The cleared map still takes entries; key 0 is the null pointer, and the delete must also
    // free this new set.
    mapDefine(sets, nullptr, setCreate(stdIntHash, stdIntEqual, 1));
    mapDeleteWithSets(sets);

    stdMap mapsOfMaps = mapCreate(stdIntHash, stdIntEqual, 0);
    stdMap inner = mapCreate(stdIntHash, stdIntEqual, 0);
    mapDefine(inner, nullptr, mapCreate(stdIntHash, stdIntEqual, 0));
    mapDefine(mapsOfMaps, nullptr, inner);
    // The outer map holds a map that itself holds a map; clearing must free both levels and leave
    // the outer map usable for the next definition.
    mapClearWithMapsOfMaps(mapsOfMaps);
    mapDefine(mapsOfMaps, nullptr, mapCreate(stdIntHash, stdIntEqual, 0));
    mapClearWithMaps(mapsOfMaps);
    mapDefine(mapsOfMaps, nullptr, mapCreate(stdIntHash, stdIntEqual, 0));
    mapDeleteWithMaps(mapsOfMaps);
    stdMap last = mapCreate(stdIntHash, stdIntEqual, 0);
    mapDefine(last, nullptr, mapCreate(stdIntHash, stdIntEqual, 0));
    // The map-of-maps deletion is also checked on a map only one level deep.
    mapDeleteWithMapsOfMaps(last);
}

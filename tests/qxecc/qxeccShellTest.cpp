// Shell words: ordinary names pass unchanged, anything else reaches the
// command as exactly the bytes it had; a path is never taken for an option.
#include "qxeccShell.h"

#include "stdList.h"
#include "stdMemSpace.h"

#include "testSupport.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <vector>

namespace {

std::string quotedWord(const std::string &word) {
    char *text = shellQuote(word.c_str());
    std::string result = text;
    memspFree(text);
    return result;
}

TEST(QxeccShell, SafeNamesStayByteIdentical) {
    for (const char *word : {"x.c", "/tmp/qxecc_Ab12Cd/x.sg3.qxe.join.o", "-L/opt/root/", "a+b,c:d=e@f%g_h-1"}) {
        EXPECT_EQ(quotedWord(word), word);
    }
}

TEST(QxeccShell, OtherNamesReachTheCommandWhole) {
    std::vector<std::string> words = {
        "", "a b.o", "it's.o", "'", "$(touch pwned).o", "`id`", "a;rm -rf x", "*.o", "~user", "a\nb", "tab\there",
        "\\back", "\"dq\"", "semi;colon", "amp&", "pipe|", "<in>", "hash#", "!bang", "{x,y}", "[ab]", "?", "a$HOME.c",
    };
    // Every byte outside the safe set, alone among safe ones: a name with
    // one such byte is as dangerous as a name made of them.
    for (int c = 1; c < 256; ++c) {
        if (std::isalnum(c) || std::strchr("%+,-./:=@_", c)) continue;
        std::string word = "a" + std::string(1, static_cast<char>(c)) + "b.c";
        EXPECT_EQ(quotedWord(word), c == '\'' ? "'a'\\''b.c'" : "'" + word + "'") << "byte " << c;
        words.push_back(word);
    }
    qxetest::TempDir scratch;
    for (const std::string &word : words) {
        std::string q = quotedWord(word);
        EXPECT_EQ(q.front(), '\'') << word;
        qxetest::ChildResult echo = qxetest::runCommand("cd '" + scratch.path() + "' && printf '%s' " + q);
        EXPECT_EQ(echo.out, word) << q;
        EXPECT_EQ(echo.status, 0) << q;
    }
    EXPECT_EQ(qxetest::runCommand("ls -A '" + scratch.path() + "'").out, "") << "a word ran as a command";
}

// A relative path that starts with "-" gets "./", alone or after an
// option; every other path stays as it is.
TEST(QxeccShell, PathsAreNeverOptions) {
    struct Case {
        const char *option;
        const char *path;
        const char *word;
    } cases[] = {
        {"", "-x.a", "./-x.a"},       {"", "-k/x.sg3.i", "./-k/x.sg3.i"}, {"", "x-.a", "x-.a"},
        {"", "/-x.a", "/-x.a"},       {"", "./-x.a", "./-x.a"},         {"", "-a b", "'./-a b'"},
        {"-I", "-inc", "-I./-inc"},   {"-out-dir=", "T", "-out-dir=T"}, {"-I", "a b", "'-Ia b'"},
    };
    for (const Case &c : cases) {
        stdStringBuffer *buffer = strbufCreate(128);
        shellAppendOptionPath(buffer, c.option, c.path);
        char *text = strbufFinish(buffer);
        EXPECT_EQ(std::string(text), c.word) << c.option << c.path;
        memspFree(text);
    }
}

// A value given as several words (the host compiler) is split as the shell
// splits words, quotes and backslashes included; nothing is expanded. Where
// the shell would expand nothing, it splits the text into the same words.
TEST(QxeccShell, ValuesSplitIntoWordsLikeTheShell) {
    struct Case {
        const char *text;
        std::vector<std::string> words;
        const char *fault;
        bool shellAgrees;
    } cases[] = {
        {"gcc", {"gcc"}, Nil, true},
        {"  ccache\tgcc  -m64 ", {"ccache", "gcc", "-m64"}, Nil, true},
        // On a command line a line feed would end the command.
        {"ccache\ngcc", {"ccache", "gcc"}, Nil, false},
        {"'my cc/gcc' -O2", {"my cc/gcc", "-O2"}, Nil, true},
        {"\"a b\"c'd e'f", {"a bcd ef"}, Nil, true},
        {"a\\ b \\'x\\\"", {"a b", "'x\""}, Nil, true},
        {"\"x\\\"y\\\\z\\$w\\`v\\qu\"", {"x\"y\\z$w`v\\qu"}, Nil, true},
        {"a\\\nb \"c\\\nd\"", {"ab", "cd"}, Nil, true},
        {"'a\\b\"c'", {"a\\b\"c"}, Nil, true},
        {"gcc '' \"\"", {"gcc", "", ""}, Nil, true},
        {"", {}, Nil, true},
        {" \t\n", {}, Nil, true},
        {"$(touch x) `id` *.c ~ a;b $HOME", {"$(touch", "x)", "`id`", "*.c", "~", "a;b", "$HOME"}, Nil, false},
        {"'abc", {}, "an unmatched single quote", false},
        {"a \"b'c", {}, "an unmatched double quote", false},
        {"\"a\\\"", {}, "an unmatched double quote", false},
        {"abc\\", {}, "a backslash at its end", false},
    };
    for (const Case &c : cases) {
        stdList words = Nil;
        const char *fault = shellSplitWords(c.text, &words);
        EXPECT_STREQ(fault, c.fault) << c.text;
        std::vector<std::string> got;
        for (stdListNode *node = words; node; node = node->next) got.push_back(static_cast<char *>(node->item));
        listDeleteWithItems(words, Nil);
        EXPECT_EQ(got, c.words) << c.text;
        if (!c.shellAgrees) continue;
        std::string expected;
        for (const std::string &word : c.words) expected += "[" + word + "]";
        std::string script = "printf '[%s]' " + std::string(c.text);
        EXPECT_EQ(qxetest::runCommand("sh -c " + quotedWord(script)).out, c.words.empty() ? "[]" : expected) << c.text;
    }
}

} // namespace

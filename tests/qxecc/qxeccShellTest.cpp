// Shell words: ordinary names pass unchanged, anything else reaches the
// command as exactly the bytes it had.
#include "qxeccShell.h"

#include "stdMemSpace.h"

#include "testSupport.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>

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

} // namespace

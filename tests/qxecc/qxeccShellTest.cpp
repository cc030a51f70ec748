// Shell words: ordinary names pass unchanged, anything else reaches the
// command as exactly the bytes it had.
#include "qxeccShell.h"

#include "stdMemSpace.h"

#include "testSupport.h"

#include <gtest/gtest.h>

namespace {

std::string quoted(const std::string &word) {
    char *text = shellQuote(word.c_str());
    std::string result = text;
    memspFree(text);
    return result;
}

TEST(QxeccShell, SafeNamesStayByteIdentical) {
    for (const char *word : {"x.c", "/tmp/qxecc_Ab12Cd/x.sg3.qxe.join.o", "-L/opt/root/", "a+b,c:d=e@f%g_h-1"}) {
        EXPECT_EQ(quoted(word), word);
    }
}

TEST(QxeccShell, OtherNamesReachTheCommandWhole) {
    const char *words[] = {
        "", "a b.o", "it's.o", "'", "$(touch pwned).o", "`id`", "a;rm -rf x", "*.o", "~user", "a\nb", "tab\there",
        "\\back", "\"dq\"", "semi;colon", "amp&", "pipe|", "<in>", "hash#", "!bang", "{x,y}", "[ab]", "?",
    };
    qxetest::TempDir scratch;
    for (const char *word : words) {
        std::string q = quoted(word);
        EXPECT_EQ(q.front(), '\'') << word;
        qxetest::ChildResult echo = qxetest::runCommand("cd '" + scratch.path() + "' && printf '%s' " + q);
        EXPECT_EQ(echo.out, word) << q;
        EXPECT_EQ(echo.status, 0) << q;
    }
    EXPECT_EQ(qxetest::runCommand("ls -A '" + scratch.path() + "'").out, "") << "a word ran as a command";
}

} // namespace

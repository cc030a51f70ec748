#include "cmdoptTestUtil.h"
#include "stdCmdOptHelp.h"

#include <gtest/gtest.h>

#include <unistd.h>

using cmdopttest::keep;
using cmdopttest::parseWords;
using cmdopttest::runChild;

namespace {

void define(cmdoptTable t, const char *name, const char *shortName, cmdoptType type, cmdoptMode mode, uint32_t flags,
            const char *allowed, const char *defaultText, const char *valueName, const char *help,
            const char *keywords = nullptr)
{
    cmdoptDefineOption(t, name, shortName, type, mode, flags, allowed, keywords, defaultText, nullptr, valueName, help);
}

std::string helpOf(const std::function<cmdoptTable()> &build, Bool showHidden = False, Bool onlyGiven = False)
{
    qxetest::ChildResult r = runChild([&] {
        // A printer that never ends its line would hang the test.
        alarm(10);
        cmdoptPrintHelp(build(), showHidden, onlyGiven);
    });
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    return r.out;
}

// Sorted and unsorted groups, a group of hidden options only, a title with
// a paragraph and one ending in ".", allowed values of two types, defaults of
// several modes, a help text ending in a line feed, an empty help text, a
// word crossing column 80 and a long list of allowed values.
cmdoptTable helpTable()
{
    cmdoptTable t = keep(cmdoptCreate(True));
    define(t, "zeta", "z", cmdoptBool, cmdoptNoValue, 0, nullptr, nullptr, nullptr, "print everything");
    define(t, "alpha", nullptr, cmdoptString, cmdoptSingleValue, 0, "static,dynamic", "static", "<mode>",
           "choose how the program is linked");
    define(t, "secret", "secret", cmdoptBool, cmdoptNoValue, cmdoptHidden, nullptr, nullptr, nullptr, "never shown");

    cmdoptStartGroup(t, 0, "Code generation.Options that change the generated code.");
    define(t, "opt-level", "O", cmdoptInt, cmdoptSingleValue, 0, "3,0,2,1,-1", "2", nullptr, "optimisation level\n");
    define(t, "define", "D", cmdoptString, cmdoptListValue, cmdoptSingleLetter, nullptr, nullptr, "<macro>",
           "define a macro for the device compiler and the host compiler alike; the definitions are passed on "
           "unchanged and in the order given, so that later definitions of one name override the earlier ones");
    define(t, "mask", "mask", cmdoptHex32, cmdoptSingleValue, 0, nullptr, "0xff", nullptr, "mask of enabled units");
    define(t, "quiet", "q", cmdoptString, cmdoptSingleValue, cmdoptNoDefaultHelp, nullptr, "x", nullptr, "Quiet.");
    define(t, "targets", nullptr, cmdoptString, cmdoptListValue, 0,
           "sg1,sg2,sg3,mv7,mv8,mv9,mv10,sg4,generic-target-one,generic-target-two,generic-target-three", "sg3,mv8",
           "<target>", "targets to build for");

    cmdoptStartGroup(t, 1, "Hidden");
    define(t, "old", "old", cmdoptBool, cmdoptNoValue, cmdoptDeprecated, nullptr, nullptr, nullptr, "old");
    define(t, "internal-ish", nullptr, cmdoptBool, cmdoptNoValue, cmdoptHidden, nullptr, nullptr, nullptr, "");

    cmdoptStartGroup(t, 1, "Misc options.");
    define(t, "verbose", "v", cmdoptBool, cmdoptNoValue, 0, nullptr, nullptr, nullptr, "be chatty\n");
    define(t, "kw", "kw", cmdoptString, cmdoptKeywordValue, 0, nullptr, "speed=fast", nullptr, "tuning keywords",
           "speed,size");
    define(t, "empty", "e", cmdoptBool, cmdoptNoValue, 0, nullptr, nullptr, nullptr, "");
    return t;
}

TEST(CmdOptHelp, Golden)
{
    EXPECT_TRUE(qxetest::matchesGolden("cmdopt/help.txt", helpOf(helpTable)));
}

TEST(CmdOptHelp, HiddenAndGivenOnlyForms)
{
    std::string hidden = helpOf(helpTable, True);
    EXPECT_NE(hidden.find("\nHidden\n======\n"), std::string::npos);
    EXPECT_NE(hidden.find("--secret"), std::string::npos);
    EXPECT_NE(hidden.find("--__internal_unknown_opt"), std::string::npos);
    EXPECT_EQ(hidden.find("-- "), std::string::npos) << "the positional option is never printed";

    auto given = [] {
        cmdoptTable t = keep(cmdoptCreate(True));
        define(t, "raw", "raw", cmdoptBool, cmdoptNoValue, 0, nullptr, nullptr, nullptr, "");
        define(t, "mcpu", "mcpu", cmdoptString, cmdoptSingleValue, 0, nullptr, nullptr, nullptr, "");
        define(t, "lst", "lst", cmdoptString, cmdoptListValue, 0, nullptr, nullptr, "<v>", "");
        define(t, "other-long-name", "o", cmdoptString, cmdoptSingleValue, 0, nullptr, nullptr, nullptr, "");
        parseWords(t, {"--raw", "--mcpu", "a", "--lst", "x,y"});
        return t;
    };
    EXPECT_EQ(helpOf(given, False, True), "\nOptions\n=======\n\n"
                                          "--lst <v>,...  'x''y'\n"
                                          "--mcpu          'a'\n"
                                          "--raw           true\n");
}

// A help text of "ab", a word of n characters and "next", starting at the
// continuation indent 8: a word fits while it ends before column 79; one
// that reaches column 79 or beyond stays on its line and the line breaks
// after it. Whitespace starting a word that can never fit is printed after
// one forced break instead of breaking lines for ever.
TEST(CmdOptHelp, WrapBoundaries)
{
    struct Case {
        std::string help;
        std::string printed;
    };
    const std::string w68(68, 'w'), w69(69, 'w'), y75(75, 'y');
    const Case cases[] = {
        {"ab " + w68 + " next", "        Ab " + w68 + " next.\n"},
        {"ab " + w69 + " next", "        Ab " + w69 + "\n        next.\n"},
        {"ab " + w69 + ",next", "        Ab " + w69 + ",\n        next.\n"},
        {"x\t" + y75, "        X\n                " + y75 + ".\n"},
        {"x\r" + y75, "        X\n        \r" + y75 + ".\n"},
    };
    for (const Case &c : cases) {
        std::string out = helpOf([&] {
            cmdoptTable t = keep(cmdoptCreate(True));
            define(t, "a", "a", cmdoptBool, cmdoptNoValue, 0, nullptr, nullptr, nullptr, c.help.c_str());
            return t;
        });
        EXPECT_EQ(out, "\nOptions\n=======\n\n--a  (-a)  \n" + c.printed + "\n") << c.help;
    }
}

} // namespace

/*
 * Tests the source-position tracker. A msgSourceInfo made for a main file keeps a tree of
 * msgSourceNode entries, one per included file, which preprocessor line markers or explicit enter
 * and leave calls grow, with curNode marking the file being read. msgGetPosition returns one
 * shared position per node and line. Positions are ordered by where they sit in the include tree
 * and are compared and hashed by file name and line. A report at a position prints the location
 * and can echo the source line or keep the message on the node. Failed tracker checks end the
 * process, so those tests run in a child.
 */
#include "stdMap.h"
#include "stdMemSpace.h"
#include "stdMessages.h"
#include "stdSourcePositions.h"

#include "assertExpression.h"
#include "testSupport.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <functional>
#include <iterator>
#include <string>
#include <vector>

using qxetest::failedAssertionExpression;

namespace {

// Trackers are never freed; the ones made here stay reachable from this
// table for the leak checker.
msgSourceInfo *trackers[32];
int trackerCount;

// Records at most 32 trackers in the table; later ones are still returned but not recorded.
msgSourceInfo *newTracker(const char *fileName) {
    msgSourceInfo *info = msgCreateSourceInfo(fileName);
    if (trackerCount < static_cast<int>(std::size(trackers))) trackers[trackerCount++] = info;
    return info;
}

// Both messages print their argument as is, so each report's text is the test's own string.
msgMessage errorAt = {msgKindError, False, False, "%s"};
msgMessage warningAt = {msgKindWarning, False, False, "%s"};

// Children are indexed newest first, as the include-tree test shows.
msgSourceNode *child(msgSourceNode *node, int index) {
    return static_cast<msgSourceNode *>(listItemAt(node->children, static_cast<uint64_t>(index)));
}

// Lines "line N of NAME", count of them, the last without a newline unless
// terminated.
std::string numberedLines(const std::string &name, int count, bool terminated) {
    std::string text;
    for (int i = 1; i <= count; i++) text += "line " + std::to_string(i) + " of " + name + (i < count || terminated ? "\n" : "");
    return text;
}

// Expects the child to die of a failed assertion with exit status 1. Its standard error must start
// with the location prefix and, after the first ': ', hold exactly text and a newline.
void expectAssertion(const std::function<void()> &body, const std::string &text) {
    qxetest::ChildResult child = qxetest::runInChild(body);
    EXPECT_EQ(child.err.rfind("Assertion failure at ", 0), 0u) << child.err;
    EXPECT_NE(child.err.find(", line "), std::string::npos) << child.err;
    EXPECT_EQ(child.err.substr(child.err.find(": ") + 2), text + "\n") << child.err;
    EXPECT_EQ(child.status, 1);
}

} // namespace

// The include tree that a preprocessor's line markers describe.
TEST(SourcePositions, LineMarkersBuildTheIncludeTree) {
    msgSourceInfo *info = newTracker("main.c");
    EXPECT_EQ(info->flags, msgSourcePrint);
    // A marker without flag 1 or 2 renames the current node, so the root becomes '<built-in>' and
    // then, with no flags at all, main.c again.
    msgLineDirective(info, 1, "<built-in>", 1, "");
    EXPECT_STREQ(info->root->fileName, "<built-in>");
    msgLineDirective(info, 2, "main.c", 1, nullptr);
    msgLineDirective(info, 4, "a.h", 1, "1");
    msgLineDirective(info, 2, "b.h", 1, "0x1");
    // Flag 2 returns to the parent, whose name must match the marker's.
    msgLineDirective(info, 3, "a.h", 3, "2");
    msgLineDirective(info, 6, "main.c", 5, "2");
    msgLineDirective(info, 9, "c.h", 1, "1 3");     // the number read first counts
    // Flag 3 with a new name stays in c.h's node and renames it, as c->fileName later shows.
    msgLineDirective(info, 1, "c-renamed.h", 7, "3");
    msgLineDirective(info, 2, "c-renamed.h", 8, "4");   // other values change nothing
    msgLineDirective(info, 12, "main.c", 10, "2");

    msgSourceNode *root = info->root;
    EXPECT_EQ(info->curNode, root);
    EXPECT_STREQ(root->fileName, "main.c");
    ASSERT_EQ(listSize(root->children), 2u);
    // The newer child c is at index 0 and the older a at index 1.
    msgSourceNode *c = child(root, 0), *a = child(root, 1);
    EXPECT_STREQ(c->fileName, "c-renamed.h");
    EXPECT_EQ(c->includeLine, 9u);
    EXPECT_EQ(c->depth, 1u);
    EXPECT_STREQ(a->fileName, "a.h");
    EXPECT_EQ(a->includeLine, 4u);
    ASSERT_EQ(listSize(a->children), 1u);
    msgSourceNode *b = child(a, 0);
    EXPECT_STREQ(b->fileName, "b.h");
    EXPECT_EQ(b->includeLine, 2u);
    EXPECT_EQ(b->depth, 2u);
    EXPECT_EQ(b->parent, a);
    EXPECT_EQ(b->info, info);

    // Leaving the root returns nullptr and keeps it current, while leaving any other node returns
    // its parent.
    EXPECT_EQ(msgLeaveSourceFile(info), nullptr);
    EXPECT_EQ(info->curNode, root);
    msgEnterSourceFile(info, 20, "d.h");
    EXPECT_EQ(msgLeaveSourceFile(info), root);
    EXPECT_EQ(listSize(root->children), 3u);
}

TEST(SourcePositions, MarkersThatDoNotFitTheTree) {
    // Entering a file at a line other than 1, or returning to a name other than the parent's,
    // fails a check; failedAssertionExpression below names which one.
    expectAssertion([] { msgLineDirective(msgCreateSourceInfo("main.c"), 3, "a.h", 2, "1"); },
                    "Unexpected cpp line directive");
    expectAssertion([] { msgLineDirective(msgCreateSourceInfo("main.c"), 3, "other.c", 2, "2"); },
                    "Unexpected cpp line directive");
    expectAssertion([] {
        msgSourceInfo *info = msgCreateSourceInfo("main.c");
        msgLineDirective(info, 3, "a.h", 1, "1");
        msgLineDirective(info, 9, "b.h", 4, "2");
    }, "Unexpected cpp line directive");
    expectAssertion([] { msgGenSourceListing(); }, "msgGenSourceListing is not implemented yet");
    EXPECT_EQ(failedAssertionExpression([] { msgLineDirective(msgCreateSourceInfo("main.c"), 3, "a.h", 2, "1"); }),
              "lineNo == 1");
    EXPECT_EQ(failedAssertionExpression([] { msgLineDirective(msgCreateSourceInfo("main.c"), 3, "other.c", 2, "2"); }),
              "stdEQSTRING(sourceStruct->curNode->fileName,fileName)");
    // A cleared tracker's nodes have no name left, which no name matches.
    EXPECT_EQ(failedAssertionExpression([] {
                  msgSourceInfo *cleared = msgCreateSourceInfo("main.c");
                  msgClearSourceInfo(cleared);
                  msgLineDirective(cleared, 3, "main.c", 2, "2");
              }),
              "stdEQSTRING(sourceStruct->curNode->fileName,fileName)");

    // Leaving the root keeps it current; its name must still match.
    msgSourceInfo *info = newTracker("main.c");
    msgLineDirective(info, 3, "main.c", 4, "2");
    EXPECT_EQ(info->curNode, info->root);
}

TEST(SourcePositions, PositionsAndTheirOrder) {
    msgSourceInfo *info = newTracker("main.c");
    msgPosition *main3 = msgGetPosition(info, 3);
    EXPECT_EQ(msgGetPosition(info, 3), main3);
    msgPosition *main4 = msgGetPosition(info, 4);
    EXPECT_NE(main4, main3);
    EXPECT_EQ(main4->node, info->root);
    msgEnterSourceFile(info, 4, "a.h");
    msgPosition *a4 = msgGetPosition(info, 4);
    EXPECT_NE(a4, main4);
    EXPECT_EQ(a4->node, info->curNode);
    msgEnterSourceFile(info, 2, "b.h");
    msgPosition *b7 = msgGetPosition(info, 7);
    msgLeaveSourceFile(info);
    msgPosition *a9 = msgGetPosition(info, 9);
    msgLeaveSourceFile(info);
    msgEnterSourceFile(info, 8, "c.h");
    msgPosition *c1 = msgGetPosition(info, 1);
    msgLeaveSourceFile(info);
    msgPosition *main8 = msgGetPosition(info, 8);
    msgSetCurrentPosition(info, a9);
    EXPECT_EQ(msgGetPosition(info, 9), a9);

    struct { const char *name; msgPosition *a, *b; bool precedes; } cases[] = {
        {"same place", main3, main3, true},
        {"later line", main4, main3, false},
        {"include at the line", a4, main4, true},
        {"line at the include", main4, a4, true},
        {"include after the line", a9, main3, false},
        {"line before the include", main3, a9, true},
        {"two levels down", b7, a9, true},
        {"two levels down, later", a9, b7, false},
        {"sibling files", b7, c1, true},
        {"sibling files, reversed", c1, b7, false},
        {"include on the same line as the other's include", c1, main8, true},
    };
    for (const auto &c : cases) EXPECT_EQ(msgPositionPrecedes(c.a, c.b), c.precedes) << c.name;

    // Equality and hash go by file name and line, so positions of two
    // trackers over the same file meet in a map.
    msgSourceInfo *other = newTracker("main.c");
    msgPosition *again = msgGetPosition(other, 3);
    stdMap map = mapCreate(msgPositionHash, msgPositionEqual, 0);
    mapDefine(map, main3, main3);
    EXPECT_EQ(mapLookup(map, again), main3);
    EXPECT_EQ(mapLookup(map, main4), nullptr);
    // a4 and main4 share a line number but not a file name, so they are unequal.
    EXPECT_FALSE(msgPositionEqual(a4, main4));
    mapDelete(map);
}

// Reports at positions: the position text, the echoed source line from the
// line index, kept messages, and a tracker that does not print.
TEST(SourcePositions, ReportLines) {
    qxetest::TempDir dir;
    // main.c has 25 lines with no final newline and short.c has 12, while missing.h is never
    // written.
    qxetest::writeFile(dir.file("main.c"), numberedLines("main.c", 25, false));
    qxetest::writeFile(dir.file("inc.h"), numberedLines("inc.h", 3, true));
    qxetest::writeFile(dir.file("short.c"), numberedLines("short.c", 12, true));
    qxetest::ChildResult child = qxetest::runInChild([&] {
        // Relative names such as main.c resolve only after moving into the temporary directory.
        ASSERT_EQ(chdir(dir.path().c_str()), 0);
        msgSetToolName("qxecc");
        msgSourceInfo *info = msgCreateSourceInfo("main.c");
        msgSetSourceFlags(info, msgSourcePrint | msgSourceEcho | msgSourceKeep);
        for (uint32_t line : {1u, 10u, 11u, 20u, 21u, 25u, 26u, 0u, msgNoLine}) {
            msgReportAt(&errorAt, msgGetPosition(info, line), ("at " + std::to_string(line)).c_str());
        }
        msgEnterSourceFile(info, 4, "inc.h");
        msgReportAt(&warningAt, msgGetPosition(info, 2), "two\nlines");
        // A flag-2 marker returns from inc.h to main.c.
        msgLineDirective(info, 5, "main.c", 5, "2");
        msgReportAt(&errorAt, msgGetPosition(info, 11), "back in main");
        msgEnterSourceFile(info, 6, "missing.h");
        msgReportAt(&errorAt, msgGetPosition(info, 1), "missing file");
        msgLeaveSourceFile(info);
        msgEnterSourceFile(info, 7, "short.c");
        msgReportAt(&errorAt, msgGetPosition(info, 12), "last line");
        msgReportAt(&errorAt, msgGetPosition(info, 25), "a later block beyond the end");
        msgLeaveSourceFile(info);

        // Without msgSourcePrint the next report is only kept, and the loop then prints the root's
        // kept messages itself.
        msgSetSourceFlags(info, msgSourceKeep | msgSourceEcho);
        msgReportAt(&warningAt, msgGetPosition(info, 2), "kept, not printed");
        for (stdList kept = info->root->keptMessages; kept; kept = kept->next) {
            auto *message = static_cast<msgKeptMessage *>(kept->item);
            fprintf(stderr, "kept at %u: %s\n", message->line, message->text);
        }
        // The flags after clearing go into the golden text, and a report after clearing must not
        // end the child, which exits 0.
        msgClearSourceInfo(info);
        fprintf(stderr, "flags after clear %u\n", info->flags);
        msgReportAt(&errorAt, msgGetPosition(info, 3), "after clear");
    });
    EXPECT_EQ(child.status, 0);
    EXPECT_TRUE(qxetest::matchesGolden("std/source-positions.txt", child.err));
}

TEST(SourcePositions, EchoOfAVeryLongLine) {
    qxetest::TempDir dir;
    std::string longLine(200000, 'x');
    qxetest::writeFile(dir.file("long.c"), "a\n" + longLine + "\nb\n");
    msgSourceInfo *info = newTracker(dir.file("long.c").c_str());
    // The echo holds the whole 200,000-byte line after '# ', and the returned string is freed with
    // memspFree.
    String echo = msgSourceLineEcho(msgGetPosition(info, 2));
    EXPECT_EQ(std::string(echo), "# " + longLine + "\n");
    memspFree(echo);
    // The line after the long one must still be found and echoed.
    echo = msgSourceLineEcho(msgGetPosition(info, 3));
    EXPECT_STREQ(echo, "# b\n");
    memspFree(echo);
    msgClearSourceInfo(info);
}

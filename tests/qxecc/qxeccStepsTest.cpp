// Step records: the stage of an input word, the suffixes that depend on the
// moment of the call, the successor stages, and the broken invariants.
#include "qxeccActions.h"
#include "qxeccConfig.h"
#include "qxeccSteps.h"

#include "stdMemSpace.h"

#include "testSupport.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// Only the last path component is read for an extension, taken after its last dot. So "dir.c/file"
// has none, and "a.tar.c" counts as C source. Uppercase .C, .o, a bare trailing dot and names with
// no extension all give QXEObjectTarget. .S and .s are assembly sources only while asmSourceMode
// is set.
TEST(QxeccSteps, InputTargetOfFollowsTheExtensionAfterTheLastSlash) {
    struct Case {
        const char *path;
        uint32_t plain;
        uint32_t inAsmMode;
    } cases[] = {
        {"x.c", CSourceTarget, CSourceTarget},
        {"x.C", QXEObjectTarget, QXEObjectTarget},
        {"lib.a", ArchiveTarget, ArchiveTarget},
        {"x.S", QXEObjectTarget, ASMSourceTarget},
        {"x.s", QXEObjectTarget, ASMSourceTarget},
        {"dir.old/file", QXEObjectTarget, QXEObjectTarget},
        {"dir.c/file", QXEObjectTarget, QXEObjectTarget},
        {"noext", QXEObjectTarget, QXEObjectTarget},
        {"x.", QXEObjectTarget, QXEObjectTarget},
        {"x.o", QXEObjectTarget, QXEObjectTarget},
        {"a.tar.c", CSourceTarget, CSourceTarget},
    };
    for (const Case &c : cases) {
        // The global is read at each call, so it is flipped between the two checks and cleared at
        // the end for later tests.
        asmSourceMode = False;
        EXPECT_EQ(inputTargetOf(c.path), c.plain) << c.path;
        asmSourceMode = True;
        EXPECT_EQ(inputTargetOf(c.path), c.inAsmMode) << c.path << " in assembly mode";
    }
    asmSourceMode = False;
}

// The action pointer is chosen from the kind, and every other field starts at zero or null. The
// step is one allocation, released with memspFree.
TEST(QxeccSteps, NewStepIsZeroedWithItsKindsAction) {
    CompilationStep *step = newCompilationStep(QXEObjectTarget, HostArchiveStep);
    EXPECT_FALSE(step->done);
    EXPECT_FALSE(step->isObjectInput);
    EXPECT_EQ(step->inputs, nullptr);
    EXPECT_EQ(step->output, nullptr);
    EXPECT_EQ(step->targetId, 0u);
    EXPECT_EQ(step->compilationTarget, QXEObjectTarget);
    EXPECT_EQ(step->kind, HostArchiveStep);
    EXPECT_EQ(step->action, &doHostArchive);
    memspFree(step);

    // Kinds that share an action.
    for (uint32_t kind : {FatObjectStep, FatBinaryStep, FatArchiveStep}) {
        CompilationStep *fat = newCompilationStep(LibraryTarget, kind);
        EXPECT_EQ(fat->action, &doFatBinaryCreate) << kind;
        memspFree(fat);
    }
}

// DeviceJoinStep and ExtractDevObjStep share one suffix. Each kind listed in the loop has none and
// returns nullptr rather than failing an assertion.
TEST(QxeccSteps, Suffixes) {
    EXPECT_STREQ(stepSuffix(DeviceJoinStep), ".qxe.join.o");
    EXPECT_STREQ(stepSuffix(ExtractDevObjStep), ".qxe.join.o");
    for (uint32_t kind : {3, 12, 14, 19, 21, 25, 29, 31}) EXPECT_EQ(stepSuffix(kind), nullptr) << kind;
    // The host archive's suffix follows the global shared at the moment of the call: ".so" when
    // set, ".a" when clear.
    shared = True;
    EXPECT_STREQ(stepSuffix(HostArchiveStep), ".so");
    shared = False;
    EXPECT_STREQ(stepSuffix(HostArchiveStep), ".a");
}

TEST(QxeccSteps, NextTargetFollowsRawAndGenLibs) {
    EXPECT_EQ(nextTarget(CSourceTarget), PreprocessedSourceTarget);
    EXPECT_EQ(nextTarget(ASMSourceTarget), NativeObjectTarget);
    EXPECT_EQ(nextTarget(PreprocessedSourceTarget), DeviceObjectTarget);
    EXPECT_EQ(nextTarget(QXEObjectTarget), HostStubObjectTarget);
    EXPECT_EQ(nextTarget(NativeObjectTarget), NativeExecutableTarget);
    // With both flags set, preprocessed source goes straight to a native object, and both object
    // targets end in a library.
    raw = True;
    genLibs = True;
    EXPECT_EQ(nextTarget(PreprocessedSourceTarget), NativeObjectTarget);
    EXPECT_EQ(nextTarget(QXEObjectTarget), LibraryTarget);
    EXPECT_EQ(nextTarget(NativeObjectTarget), LibraryTarget);
    raw = False;
    genLibs = False;
    EXPECT_EQ(nextTarget(DeviceObjectTarget), QXEObjectTarget);
    EXPECT_EQ(nextTarget(ArchiveTarget), QXEObjectTarget);
    EXPECT_EQ(nextTarget(HostStubObjectTarget), ApplicationTarget);
}

// Every call runs in a child, because a failed assertion ends the process with status 1. That
// covers kinds 0 and 32, InputStep, which has no suffix, and targets with no successor. The
// message must start with "Assertion failure at ", name qxeccSteps.cpp and a line, and end with ":
// " and the text.
TEST(QxeccSteps, BrokenInvariantsAreAssertionFailures) {
    struct Case {
        std::function<void()> call;
        const char *text;
    } cases[] = {
        {[] { newCompilationStep(CSourceTarget, 0); }, "Unknown step kind"},
        {[] { newCompilationStep(CSourceTarget, 32); }, "Unknown step kind"},
        {[] { stepSuffix(InputStep); }, "Should not ask"},
        {[] { stepSuffix(32); }, "Should not ask"},
        {[] { nextTarget(0); }, "Should not ask"},
        {[] { nextTarget(NativeExecutableTarget); }, "Should not ask"},
        {[] { nextTarget(LibraryTarget); }, "Should not ask"},
        {[] { nextTarget(ApplicationTarget); }, "Should not ask"},
    };
    for (const Case &c : cases) {
        qxetest::ChildResult result = qxetest::runInChild(c.call);
        EXPECT_EQ(result.status, 1) << c.text;
        std::string ending = std::string(": ") + c.text + "\n";
        EXPECT_EQ(result.err.rfind("Assertion failure at ", 0), 0u) << result.err;
        EXPECT_NE(result.err.find("tools/qxecc/qxeccSteps.cpp, line "), std::string::npos) << result.err;
        // The size test comes first, so compare never gets a start position past the end of the
        // string.
        EXPECT_TRUE(result.err.size() > ending.size() &&
                    result.err.compare(result.err.size() - ending.size(), ending.size(), ending) == 0)
            << result.err;
    }
}

} // namespace

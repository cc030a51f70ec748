// The lock a run takes on its keep directory is the driver's alone: the
// tools do not inherit it, or a compiler server that one of them leaves
// behind would hold the directory after the run has ended.
#include "driverFixture.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <sstream>
#include <string>

namespace {

using qxecctest::DriverFixture;

// A host compiler that lists what its open descriptors lead to, then
// writes its output.
const char *const listingCompiler = R"(for fd in /proc/$$/fd/*; do readlink "$fd"; done >> descriptors
out= prev=
for a; do [ "$prev" = -o ] && out=$a; prev=$a; done
echo complete > "$out")";

TEST(QxeccKeepDirLock, ToolsDoNotHoldIt) {
    DriverFixture fixture;
    DriverFixture::writeScript(fixture.file("listing.sh"), listingCompiler);
    qxetest::ChildResult result =
        fixture.run("--orsa-root=root --mcpu=zv-qxe-sg3 --hostcc=./listing.sh --keep-dir=kept -c a.c");
    ASSERT_EQ(result.status, 0) << result.err;
    char keptDir[PATH_MAX];
    ASSERT_NE(realpath(fixture.file("kept").c_str(), keptDir), nullptr);

    std::istringstream descriptors(qxetest::readFile(fixture.file("descriptors")));
    int count = 0;
    for (std::string target; std::getline(descriptors, target); ++count) EXPECT_NE(target, keptDir);
    EXPECT_GT(count, 0);
}

} // namespace

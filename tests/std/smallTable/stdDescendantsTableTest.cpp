// Stopping a tree larger than the table of descendants that one scan of the
// process list fills; built with that table made small.
#include "stdDescendants.h"

#include "processTree.h"
#include "testSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>

namespace {

// Twenty helpers, each with a child, more than the table holds: each helper
// records the SIGTERM that ends it.
const char *const largeTree = R"(for i in $(seq 20); do
  (trap 'echo TERM >> ended; exit' TERM; sleep 60 & wait) &
done
touch ready
wait)";

TEST(DescendantsBeyondTheTable, GetTheSignalBeforeAnythingIsKilled) {
    qxetest::TempDir dir;
    qxetest::ChildResult result = qxetest::runWithProcessTree(dir.path(), largeTree, [&](pid_t) {
        stdStopDescendants(SIGTERM);
        EXPECT_EQ(qxetest::readFile(dir.file("ended")), qxetest::replaceAll(std::string(20, '.'), ".", "TERM\n"));
    });
    EXPECT_EQ(result.status, 0) << result.out << result.err;
}

} // namespace

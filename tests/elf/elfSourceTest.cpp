/*
 * Tests the byte source that reads from either a FILE or a memory block under the same bounds
 * rules. elfRangeFits decides whether offset plus size lies within a limit without overflowing;
 * elfSourceRead needs the whole range to fit, elfSourceReadPrefix copies what fits and zero-fills
 * the rest, and elfSourceReadBlock returns an allocated copy or null.
 */
#include "elfSource.h"
#include "elfFixture.h"

#include "stdMemSpace.h"

#include <gtest/gtest.h>

#include <string.h>
#include <string>

using namespace qxetest;

namespace {

TEST(ElfSource, RangeChecksCannotWrap)
{
    const uint64_t max = ~uint64_t(0);
    struct {
        uint64_t limit, offset, size;
        bool fits;
    } cases[] = {
        {10, 0, 10, true}, {10, 10, 0, true},  {10, 9, 2, false},      {10, 11, 0, false},
        {10, 2, max, false}, {max, max, 0, true}, {max, 1, max, false}, {0, 0, 0, true},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(elfRangeFits(c.limit, c.offset, c.size), c.fits) << c.offset << "+" << c.size << " in " << c.limit;
    }
}

// A file and the same bytes in memory read alike.
TEST(ElfSource, FileAndMemorySourcesReadAlike)
{
    const std::string bytes = "0123456789";
    FILE *f = openBytes(bytes);
    elfSource sources[] = {elfSourceFromFile(f), elfSourceFromMemory(bytes.data(), bytes.size())};
    for (const elfSource &src : sources) {
        SCOPED_TRACE(src.file ? "file" : "memory");
        EXPECT_EQ(src.size, 10u);
        char out[8] = {};
        EXPECT_TRUE(elfSourceRead(&src, 6, out, 4));
        EXPECT_EQ(std::string(out, 4), "6789");
        EXPECT_FALSE(elfSourceRead(&src, 7, out, 4));

        memset(out, 'x', sizeof out);
        // Only 3 bytes exist from offset 7, so 3 is returned and the other 2 are zeroed.
        EXPECT_EQ(elfSourceReadPrefix(&src, 7, out, 5), 3u);
        EXPECT_EQ(std::string(out, 5), std::string("789\0\0", 5));
        EXPECT_EQ(elfSourceReadPrefix(&src, 20, out, 2), 0u);
        EXPECT_EQ(std::string(out, 2), std::string("\0\0", 2));

        char *block = (char *)elfSourceReadBlock(&src, 1, 3);
        ASSERT_TRUE(block);
        EXPECT_EQ(std::string(block, 3), "123");
        memspFree(block);
        // A zero-length block yields null, as does one running past the end.
        EXPECT_EQ(elfSourceReadBlock(&src, 0, 0), nullptr);
        EXPECT_EQ(elfSourceReadBlock(&src, 5, 6), nullptr);
    }
    fclose(f);
}

TEST(ElfSource, StreamThatCannotSeekIsEmpty)
{
    FILE *pipe = popen("echo text", "r");
    ASSERT_TRUE(pipe);
    // A pipe cannot seek, so its size reads as 0 and every read fails.
    elfSource src = elfSourceFromFile(pipe);
    EXPECT_EQ(src.size, 0u);
    char out[4];
    EXPECT_FALSE(elfSourceRead(&src, 0, out, 1));
    pclose(pipe);
}

} // namespace

/*
 * Exercises the block-list string buffer: when an append fills the current block and when it opens
 * a new one, and what finishing, copying, resetting, appending a buffer to itself and formatted
 * output produce. The two helpers read the buffer from the outside. layout walks the block list
 * and reports each block's capacity and used bytes. finish reads the length before strbufFinish
 * and then copies that many bytes, so embedded NUL bytes survive, and it frees the returned text.
 * The self-append case runs in a child process with bounded memory.
 */
#include "stdMemSpace.h"
#include "stdStringBuffer.h"

#include "testSupport.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <fstream>
#include <string>
#include <vector>

namespace {

// The capacity and used bytes of every block, in order.
std::vector<std::pair<uint64_t, uint64_t>> layout(const stdStringBuffer *buffer) {
    std::vector<std::pair<uint64_t, uint64_t>> blocks;
    for (stdList node = buffer->blocks; node; node = node->next) {
        auto *block = static_cast<stdStringBlock *>(node->item);
        // Used bytes are capacity minus available, so a 128-byte block holding 100 bytes reports
        // (128, 100).
        blocks.emplace_back(block->capacity, block->capacity - block->available);
    }
    return blocks;
}

std::string finish(stdStringBuffer *buffer) {
    // The length is read first because the buffer is not touched after strbufFinish, and building
    // the string from a length keeps NUL bytes that a C-string copy would drop.
    uint64_t length = strbufLength(buffer);
    String text = strbufFinish(buffer);
    std::string result(text, length);
    memspFree(text);
    return result;
}

typedef std::vector<std::pair<uint64_t, uint64_t>> Layout;

} // namespace

TEST(StringBuffer, BlockBoundaries) {
    std::string hundred(100, 'a'), threeHundred(300, 'b');
    stdStringBuffer *buffer = strbufCreate(128);
    strbufAppend(buffer, hundred.c_str());
    strbufAppend(buffer, hundred.c_str());
    // Traced: the first 100 bytes leave 28 free in the first 128-byte block, and the second append
    // fills those 28 and puts the remaining 72 in a new block of the block size.
    EXPECT_EQ(layout(buffer), (Layout{{128, 128}, {128, 72}}));
    EXPECT_EQ(strbufLength(buffer), 200u);
    EXPECT_EQ(finish(buffer), hundred + hundred);

    buffer = strbufCreate(128);
    strbufAppend(buffer, threeHundred.c_str());
    // An append longer than the block size gets one block of exactly its own length, not a run of
    // 128-byte blocks.
    EXPECT_EQ(layout(buffer), (Layout{{300, 300}}));
    strbufAppendChar(buffer, 'c');
    // The 300-byte block is full, so a single character opens a new block of the ordinary size of
    // 128.
    EXPECT_EQ(layout(buffer), (Layout{{300, 300}, {128, 1}}));
    // A zero-length append opens no block, and the 127 bytes that follow exactly fill what the
    // character left free.
    strbufAppendBytes(buffer, "xyz", 0);
    strbufAppend(buffer, std::string(127, 'd').c_str());
    EXPECT_EQ(layout(buffer), (Layout{{300, 300}, {128, 128}}));
    EXPECT_EQ(finish(buffer), threeHundred + "c" + std::string(127, 'd'));

    // With a block size of 0, each append gets a block only as large as its own text: one byte
    // each for x and y, and two for zz.
    buffer = strbufCreate(0);
    strbufAppendChar(buffer, 'x');
    strbufAppendChar(buffer, 'y');
    strbufAppend(buffer, "zz");
    EXPECT_EQ(layout(buffer), (Layout{{1, 1}, {1, 1}, {2, 2}}));
    EXPECT_EQ(finish(buffer), "xyzz");
}

TEST(StringBuffer, FinishResetAndCopy) {
    String empty = strbufFinish(strbufCreate(128));
    EXPECT_STREQ(empty, "");
    memspFree(empty);

    stdStringBuffer *buffer = strbufCreate(16);
    strbufAppend(buffer, "some text that spans blocks");
    stdStringBuffer *copy = strbufCopy(buffer);
    // The copy does not keep the source's block size of 16, and its 27 bytes sit in one block
    // instead of 16 + 11.
    EXPECT_EQ(copy->blockSize, 128u);
    EXPECT_EQ(layout(copy), (Layout{{128, 27}}));
    strbufAppendBuffer(copy, buffer);
    // strbufToString leaves the buffer usable, since it is reset and appended to afterwards.
    String text = strbufToString(buffer);
    EXPECT_STREQ(text, "some text that spans blocks");
    memspFree(text);
    EXPECT_EQ(finish(copy), "some text that spans blockssome text that spans blocks");

    // A reset drops every block but keeps the block size of 16, as the later layout {16, 2} shows.
    strbufReset(buffer);
    EXPECT_EQ(strbufLength(buffer), 0u);
    EXPECT_EQ(buffer->blocks, nullptr);
    strbufAppend(buffer, "ab");
    EXPECT_EQ(layout(buffer), (Layout{{16, 2}}));
    strbufDelete(buffer);
}

// Keeps the calling process's data within its present size plus bytes, so
// that a runaway allocation ends soon with the out-of-memory report.
void limitGrowth(rlim_t bytes) {
    // The VmData line of /proc/self/status gives the data size in kB; the loop skips words up to
    // that label and then reads the number, and if the label is missing the limit is just bytes.
    std::ifstream status("/proc/self/status");
    std::string word;
    rlim_t kilobytes = 0;
    while (status >> word && word != "VmData:") {
    }
    status >> kilobytes;
    // Soft and hard limits are equal; for example, 50000 kB in use and 1 << 28 extra gives
    // 51200000 + 268435456 bytes.
    struct rlimit limit = {kilobytes * 1024 + bytes, kilobytes * 1024 + bytes};
    setrlimit(RLIMIT_DATA, &limit);
}

// A buffer appended to itself gains what it held at the call, once. Run
// apart, with bounded memory: a walk of the growing block list would not
// end.
TEST(StringBuffer, AppendedToItself) {
    qxetest::ChildResult child = qxetest::runInChild([] {
        limitGrowth(rlim_t(1) << 28);
        stdStringBuffer *buffer = strbufCreate(16);
        // Sixteen bytes exactly fill the first block and "ghij" starts a second one, so the
        // self-append must copy across a block boundary.
        strbufAppend(buffer, "0123456789abcdef");
        strbufAppend(buffer, "ghij");
        strbufAppendBuffer(buffer, buffer);
        printf("%s", finish(buffer).c_str());
    });
    EXPECT_EQ(child.out, "0123456789abcdefghij0123456789abcdefghij");
    // Exit status 0 shows that the child finished normally and was not stopped by the memory
    // limit.
    EXPECT_EQ(child.status, 0);
}

TEST(StringBuffer, EmbeddedNulBytes) {
    stdStringBuffer *buffer = strbufCreate(128);
    // The explicit length 3 keeps the inner NUL, and appending character 0 adds a fourth byte that
    // the length counts.
    strbufAppendBytes(buffer, "a\0b", 3);
    strbufAppendChar(buffer, 0);
    EXPECT_EQ(strbufLength(buffer), 4u);
    EXPECT_EQ(finish(buffer), std::string("a\0b\0", 4));
}

TEST(StringBuffer, PrintfAroundTheLocalBuffer) {
    // The sizes sit one below, at and far above 1024; each output is size - 1 bytes of p plus "!",
    // so its length equals size, and the returned count excludes the earlier "<".
    for (size_t size : {size_t{1023}, size_t{1024}, size_t{1} << 20}) {
        std::string text(size - 1, 'p');
        stdStringBuffer *buffer = strbufCreate(128);
        strbufAppendChar(buffer, '<');
        EXPECT_EQ(strbufPrintf(buffer, "%s!", text.c_str()), static_cast<int64_t>(size));
        EXPECT_EQ(finish(buffer), "<" + text + "!");
    }
    stdStringBuffer *buffer = strbufCreate(128);
    // The count covers only this call's output: "42-x" is 4 bytes.
    EXPECT_EQ(strbufPrintf(buffer, "%d-%s", 42, "x"), 4);
    // A wide character the C locale cannot convert makes the format fail.
    EXPECT_EQ(strbufPrintf(buffer, "%ls", L"\x100"), -1);
    // The failed format adds nothing, so only the first output remains.
    EXPECT_EQ(finish(buffer), "42-x");
}

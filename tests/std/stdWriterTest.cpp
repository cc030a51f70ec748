/*
 * Checks each kind of writer through the shared wtrWrite, wtrPrintf, wtrReset and wtrDelete calls:
 * null, string buffer, memory, callback, named file and FILE writers, plus the tab-expanding and
 * encoding writers stacked on an inner string buffer writer. contents copies a buffer's text by
 * its length so NUL bytes survive, and it leaves the buffer in use. Runs that must end the process
 * go to a child, which is checked for exit status 1 and the exact fatal message on standard error.
 * Stacked writers are deleted before their inner writer, which is deleted before its buffer.
 */
#include "stdWriter.h"

#include "stdMemSpace.h"
#include "stdScrambler.h"
#include "testSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <string>
#include <vector>

namespace {

using qxetest::runInChild;

std::string contents(stdStringBuffer *buffer) {
    char *text = strbufToString(buffer);
    std::string result(text, strbufLength(buffer));
    memspFree(text);
    return result;
}

TEST(Writer, NullWriterCountsAndWritesNothing) {
    wtrWriter *writer = wtrCreateNullWriter();
    // The null writer counts bytes without storing them: 5 for the write, and 7 for the formatted
    // "1234-xy".
    EXPECT_EQ(wtrWrite(writer, "abcde", 5), 5);
    EXPECT_EQ(wtrPrintf(writer, "%d-%s", 1234, "xy"), 7);
    EXPECT_EQ(wtrReset(writer), 0);
    wtrDelete(writer);
    // Deleting a null writer is allowed and does nothing.
    wtrDelete(nullptr);
}

TEST(Writer, StringBufferWriterAppendsAndResets) {
    stdStringBuffer *buffer = strbufCreate(128);
    wtrWriter *writer = wtrCreateStringBufferWriter(buffer);
    // The given length, not a NUL, decides how much is written, so all 3 bytes count.
    EXPECT_EQ(wtrWrite(writer, "a\0b", 3), 3);
    std::string big(3000, 'x');
    // The count is 1 + 3000 + 1 + 2 = 3004, far past one block of the 128-byte buffer.
    EXPECT_EQ(wtrPrintf(writer, "[%s]%d", big.c_str(), 42), 3004);
    EXPECT_EQ(contents(buffer), std::string("a\0b", 3) + "[" + big + "]42");
    wtrReset(writer);
    EXPECT_EQ(strbufLength(buffer), 0u);
    wtrDelete(writer);
    strbufDelete(buffer);
}

TEST(Writer, MemoryWriterAdvancesItsCursor) {
    char area[16];
    memset(area, '#', sizeof area);
    // The memory writer writes from its cursor and moves it forward; it takes no size, so the
    // 16-byte area is simply large enough.
    wtrWriter *writer = wtrCreateMemoryWriter(area);
    EXPECT_EQ(wtrWrite(writer, "ab", 2), 2);
    EXPECT_EQ(wtrPrintf(writer, "%d", 7), 1);
    EXPECT_STREQ(area, "ab7");
    // The formatted NUL lies beyond the cursor, so the next write covers it; byte six is still
    // "#", which shows that wtrWrite adds no terminator.
    EXPECT_EQ(writer->data, area + 3);
    EXPECT_EQ(wtrWrite(writer, "cd", 2), 2);
    EXPECT_EQ(std::string(area, 6), "ab7cd#");
    wtrDelete(writer);
}

struct Recorder {
    std::string written;
    int resets = 0;
    int closes = 0;
};

TEST(Writer, CallbackWriterFormatsThenWritesOnce) {
    Recorder recorder;
    wtrWriter *writer = wtrCreateWriter(
        [](Pointer data, const char *bytes, uint64_t n) -> int64_t {
            static_cast<Recorder *>(data)->written.append(bytes, n);
            return static_cast<int64_t>(n) - 1;   // shows that the callback's count is passed back
        },
        [](Pointer data) { return ++static_cast<Recorder *>(data)->resets; },
        [](Pointer data) { ++static_cast<Recorder *>(data)->closes; }, &recorder);
    // The write returns the callback's count, 3 - 1.
    EXPECT_EQ(wtrWrite(writer, "xyz", 3), 2);
    // Formatted output reaches the callback in one call, and 6 is its 7 bytes minus one.
    EXPECT_EQ(wtrPrintf(writer, "<%05d>", 42), 6);
    EXPECT_EQ(recorder.written, "xyz<00042>");
    // A reset returns the reset callback's result, which is 1 on the first call.
    EXPECT_EQ(wtrReset(writer), 1);
    wtrDelete(writer);
    // Deleting the writer calls the close callback exactly once.
    EXPECT_EQ(recorder.closes, 1);
}

TEST(Writer, InvalidKindYieldsMinusOne) {
    wtrWriter *writer = wtrCreateNullWriter();
    // No constructor makes kind 9, so both write and printf take the -1 path.
    writer->kind = 9;
    EXPECT_EQ(wtrWrite(writer, "a", 1), -1);
    EXPECT_EQ(wtrPrintf(writer, "%d", 1), -1);
    wtrDelete(writer);
}

TEST(Writer, FileWritersRoundTrip) {
    qxetest::TempDir dir;
    std::string path = dir.file("out.txt");
    wtrWriter *writer = wtrCreateFileWriter(path.c_str());
    // A reset rewinds the file, so later text is written from offset 0; only the first 9 bytes are
    // checked, because the old text may still follow.
    wtrWrite(writer, "old text that reset rewinds over", 32);
    EXPECT_EQ(wtrReset(writer), 0);
    EXPECT_EQ(wtrWrite(writer, "one ", 4), 4);
    EXPECT_EQ(wtrPrintf(writer, "%s %d", "two", 3), 5);
    wtrDelete(writer);
    EXPECT_EQ(qxetest::readFile(path).substr(0, 9), "one two 3");

    FILE *stream = tmpfile();
    writer = wtrCreateFILEWriter(stream);
    wtrPrintf(writer, "%c%c", 'h', 'i');
    wtrDelete(writer);   // the caller's stream stays open
    rewind(stream);
    char back[3] = {};
    EXPECT_EQ(fread(back, 1, 2, stream), 2u);
    EXPECT_STREQ(back, "hi");
    fclose(stream);
}

// "-" and a FILE writer over Nil both write to standard output, have no
// reset and leave the stream open.
TEST(Writer, StandardOutputWritersStayOpenWithoutReset) {
    auto result = runInChild([] {
        // The name "-" selects standard output.
        wtrWriter *writer = wtrCreateFileWriter("-");
        wtrWrite(writer, "via write\n", 10);
        wtrPrintf(writer, "via %s\n", "printf");
        printf("reset %d\n", wtrReset(writer));
        wtrDelete(writer);
        // Writing through a null writer still reaches standard output, as "after delete" in the
        // expected output shows.
        wtrWrite(nullptr, "after delete\n", 13);
        writer = wtrCreateFILEWriter(nullptr);
        wtrPrintf(writer, "over %s\n", "Nil");
        printf("reset %d\n", wtrReset(writer));
        wtrDelete(writer);
        printf("still open\n");
    });
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "via write\nvia printf\nreset 0\nafter delete\nover Nil\nreset 0\nstill open\n");
    EXPECT_EQ(result.err, "");
}

TEST(Writer, OutputFileErrorsAreFatal) {
    // The full device through a link of the test's own: a writer may remove
    // the name it could not write, which must never be the device's.
    qxetest::TempDir dir;
    // The link gives the test a name of its own for the full device, so a removal can only take
    // the link.
    ASSERT_EQ(symlink("/dev/full", dir.file("full").c_str()), 0);
    struct Case {
        const char *name;
        std::function<void()> body;
        const char *err;
    };
    const Case cases[] = {
        {"cannot open", [] { wtrCreateFileWriter("missing/out.c"); },
         "fatal   : Could not open output file 'missing/out.c'\n"},
        {"full disk", [] {
             wtrWriter *writer = wtrCreateFileWriter("full");
             wtrPrintf(writer, "%s\n", "some text");
             wtrDelete(writer);
         },
         "fatal   : Could not write output file 'full': No space left on device\n"},
        {"full disk behind standard output", [] {
             // Standard output is reopened on the full device, so the "-" writer fails on its next
             // flush.
             freopen("/dev/full", "w", stdout);
             wtrWriter *writer = wtrCreateFileWriter("-");
             wtrWrite(writer, "abc", 3);
             wtrDelete(writer);
         },
         "fatal   : Could not write output file '-': No space left on device\n"},
        {"reset does not forget a failure", [] {
             wtrWriter *writer = wtrCreateFileWriter("full");
             std::string block(1 << 16, 'z');
             // The 64 KiB write fails; the reset in between must not clear that failure before the
             // delete reports it.
             wtrWrite(writer, block.data(), block.size());
             wtrReset(writer);
             wtrDelete(writer);
         },
         "fatal   : Could not write output file 'full': No space left on device\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto result = runInChild([&] {
            // The child moves into the temporary directory so that "full" and "missing/out.c"
            // resolve there.
            ASSERT_EQ(chdir(dir.path().c_str()), 0);
            c.body();
        });
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err, c.err);
    }
}

// Only a name that is itself the regular file being written goes: a
// symbolic link stays, and so does the file it leads to.
TEST(Writer, IncompleteOutputFileIsRemoved) {
    const struct {
        const char *written;
        const char *linkTarget;   // the written name is a link to this, or Nil
        bool writtenNameStays;
    } cases[] = {
        {"out.c", nullptr, false},
        {"link.c", "real.c", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.written);
        qxetest::TempDir dir;
        const std::string path = dir.file(c.written);
        if (c.linkTarget) {
            ASSERT_EQ(symlink(c.linkTarget, path.c_str()), 0);
        }
        auto result = runInChild([&] {
            // A file size limit stands in for a full disk.
            signal(SIGXFSZ, SIG_IGN);
            // A 1000-byte limit, while 500 lines of "line N" need several kilobytes.
            struct rlimit limit = {1000, 1000};
            setrlimit(RLIMIT_FSIZE, &limit);
            wtrWriter *writer = wtrCreateFileWriter(path.c_str());
            for (int line = 0; line < 500; ++line)
                wtrPrintf(writer, "line %d\n", line);
            wtrDelete(writer);
        });
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err, "fatal   : Could not write output file '" + path + "': File too large\n");
        struct stat info;
        // A plain output file is removed after the failure, but a written name that is a link
        // stays.
        EXPECT_EQ(lstat(path.c_str(), &info) == 0, c.writtenNameStays);
        if (c.linkTarget) {
            // The link's target keeps the 1000 bytes written before the limit was hit.
            EXPECT_EQ(qxetest::readFile(dir.file(c.linkTarget)).size(), 1000u);
        }
    }
}

TEST(Writer, TabExpanderTable) {
    struct Case {
        std::string input;
        uint32_t width;
        std::string output;
    };
    // A tab pads to the next multiple of the width: "a" then 7 spaces for width 8, a full 8 at
    // column 8, the column reset by a newline, 1 then 3 spaces for "ab\t\t" at width 3, and a
    // 2-byte character at width 4 leaving 2 spaces.
    const Case cases[] = {
        {"a\tb", 8, "a       b"},
        {"12345678\tx", 8, "12345678        x"},
        {"\t", 8, "        "},
        {"abc\n\tz", 8, "abc\n        z"},
        {"a\tb\tc", 1, "a b c"},
        {"ab\t\t", 3, "ab    "},
        {"\xc3\xa9\t", 4, "\xc3\xa9  "},   // the column counts bytes
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.input);
        stdStringBuffer *buffer = strbufCreate(128);
        wtrWriter *inner = wtrCreateStringBufferWriter(buffer);
        wtrWriter *tabs = wtrCreateTabExpander(inner, c.width);
        // The returned count is the number of bytes after expansion.
        EXPECT_EQ(wtrWrite(tabs, c.input.data(), c.input.size()), static_cast<int64_t>(c.output.size()));
        EXPECT_EQ(contents(buffer), c.output);
        wtrDelete(tabs);
        wtrDelete(inner);
        strbufDelete(buffer);
    }
}

TEST(Writer, TabExpanderKeepsTheColumnAcrossWritesUntilReset) {
    stdStringBuffer *buffer = strbufCreate(128);
    wtrWriter *inner = wtrCreateStringBufferWriter(buffer);
    wtrWriter *tabs = wtrCreateTabExpander(inner, 4);
    wtrWrite(tabs, "ab", 2);
    // After "ab" the column is 2, so the tab adds 2 spaces, and the count 3 is those spaces plus
    // "5".
    EXPECT_EQ(wtrPrintf(tabs, "\t%d", 5), 3);
    EXPECT_EQ(contents(buffer), "ab  5");
    wtrReset(tabs);   // also empties the inner buffer
    // The reset puts the column back to 0, so this tab adds a full 4 spaces.
    wtrWrite(tabs, "\tq", 2);
    EXPECT_EQ(contents(buffer), "    q");
    wtrDelete(tabs);
    wtrDelete(inner);
    strbufDelete(buffer);
}

TEST(Writer, EncodingWriterScramblesTheStream) {
    const std::string text = "The encoding writer scrambles every write.\n";
    std::vector<uint8_t> expected(text.begin(), text.end());
    // The reference encodes the whole text in one call with seed 99; the writer gets it as 10
    // bytes and then the rest, so matching bytes show that its state carries over between calls.
    scrState *reference = scrCreate(99);
    scrEncode(reference, expected.data(), static_cast<uint32_t>(expected.size()));
    scrDelete(reference);
    const std::string encoded(expected.begin(), expected.end());

    stdStringBuffer *buffer = strbufCreate(128);
    wtrWriter *inner = wtrCreateStringBufferWriter(buffer);
    wtrWriter *encoder = wtrCreateEncodingWriter(inner, 99);

    std::string input = text;
    EXPECT_EQ(wtrWrite(encoder, input.data(), 10), 10);
    EXPECT_EQ(wtrPrintf(encoder, "%s", text.c_str() + 10), static_cast<int64_t>(text.size() - 10));
    EXPECT_EQ(input, text);   // the caller's bytes are not changed
    EXPECT_EQ(contents(buffer), encoded);

    wtrReset(encoder);   // starts over and resets the inner buffer
    EXPECT_EQ(strbufLength(buffer), 0u);
    wtrWrite(encoder, text.data(), text.size());
    EXPECT_EQ(contents(buffer), encoded);

    std::string back = contents(buffer);
    scrState *decoder = scrCreate(99);
    // Decoding with the same seed restores the text, which makes the round trip complete.
    scrDecode(decoder, reinterpret_cast<uint8_t *>(back.data()), static_cast<uint32_t>(back.size()));
    scrDelete(decoder);
    EXPECT_EQ(back, text);

    wtrDelete(encoder);
    wtrDelete(inner);
    strbufDelete(buffer);
}

} // namespace

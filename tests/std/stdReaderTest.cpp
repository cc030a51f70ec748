// Reader streams: string readers, resets, the decoding reader against the
// encoding writer, and the failures that end the process.
#include "stdMemSpace.h"
#include "stdReader.h"
#include "stdStringBuffer.h"
#include "stdWriter.h"

#include "assertExpression.h"
#include "testSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace qxetest;

namespace {

// The counts of successive reads of length bytes each, until one returns 0.
std::vector<uint32_t> readCounts(rdrReader *reader, uint32_t length, std::string *bytes) {
    // Each read takes up to length bytes into a 16-byte buffer, so length must be at most 16.
    std::vector<uint32_t> counts;
    uint8_t buffer[16];
    for (;;) {
        uint32_t n = rdrRead(reader, buffer, length);
        counts.push_back(n);
        bytes->append(reinterpret_cast<char *>(buffer), n);
        // The final 0 is kept in the counts, so a reader that has nothing to give shows as {0}.
        if (n == 0) return counts;
    }
}

TEST(StdReader, StringReadersStopAtTheirEndAndStartOverOnReset) {
    // The text holds a NUL after "abc": the C-string reader stops there, while the sized reader
    // goes on through all 7 bytes.
    const char text[] = "abc\0def";
    struct Case {
        const char *what;
        rdrReader *reader;
        std::vector<uint32_t> counts;
        std::string bytes;
    };
    Case cases[] = {
        {"C string", rdrCreateCStringReader(text), {2, 1, 0}, "abc"},
        {"sized string", rdrCreateStringReader(text, 7), {2, 2, 2, 1, 0}, std::string(text, 7)},
        {"empty sized string", rdrCreateStringReader(text, 0), {0}, ""},
    };
    // Each reader is read to its end twice, with a reset between, to show that a reset starts
    // over; a read past the end must still return 0.
    for (Case &c : cases) {
        for (int pass = 0; pass < 2; ++pass) {
            std::string bytes;
            EXPECT_EQ(readCounts(c.reader, 2, &bytes), c.counts) << c.what << " pass " << pass;
            EXPECT_EQ(bytes, c.bytes) << c.what;
            EXPECT_EQ(rdrRead(c.reader, reinterpret_cast<uint8_t *>(&bytes[0]), 2), 0u) << c.what;
            rdrReset(c.reader);
        }
        rdrDelete(c.reader);
    }
}

TEST(StdReader, DecodingUndoesTheEncodingWriterAcrossReadsAndResets) {
    const std::string plain = "a stream longer than one read, read in pieces";
    stdStringBuffer *buffer = strbufCreate(64);
    wtrWriter *inner = wtrCreateStringBufferWriter(buffer);
    // The same number 1234 goes to both the encoding writer and the decoding reader.
    wtrWriter *encoder = wtrCreateEncodingWriter(inner, 1234);
    wtrWrite(encoder, plain.data(), plain.size());
    // The encoder, which wraps inner, is deleted first, and both are deleted before the buffer is
    // finished.
    wtrDelete(encoder);
    wtrDelete(inner);
    uint64_t length = strbufLength(buffer);
    char *bytes = strbufFinish(buffer);
    std::string scrambled(bytes, length);
    memspFree(bytes);
    ASSERT_NE(scrambled, plain);

    rdrReader *source = rdrCreateStringReader(scrambled.data(), static_cast<int32_t>(scrambled.size()));
    rdrReader *decoder = rdrCreateDecodingReader(source, 1234);
    for (int pass = 0; pass < 2; ++pass) {
        std::string bytes;
        // Reads of 7 bytes do not line up with the text, so decoding must carry across read
        // boundaries; the second pass checks that a reset starts decoding over.
        readCounts(decoder, 7, &bytes);
        EXPECT_EQ(bytes, plain) << "pass " << pass;
        rdrReset(decoder);
    }
    rdrDelete(decoder);
    rdrDelete(source);
}

TEST(StdReader, FileReaderReadsAndRewinds) {
    TempDir dir;
    writeFile(dir.file("f"), "0123456789");
    rdrReader *reader = rdrCreateFileReader(dir.file("f").c_str());
    std::string bytes;
    // The 10 bytes come back in reads of 4: then 4, 4, 2 and finally 0.
    EXPECT_EQ(readCounts(reader, 4, &bytes), (std::vector<uint32_t>{4, 4, 2, 0}));
    // After a reset, reading starts again from the first byte.
    rdrReset(reader);
    uint8_t first[3];
    EXPECT_EQ(rdrRead(reader, first, 3), 3u);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(first), 3), "012");
    rdrDelete(reader);
}

TEST(StdReader, FailuresEndTheProcess) {
    struct Case {
        const char *what;
        std::function<void()> body;
        std::string errStart;
    };
    // Each failure runs in a child because it ends the process with status 1; the expected message
    // only has to appear somewhere in stderr.
    const Case cases[] = {
        {"missing file", [] { rdrCreateFileReader("/no/such/file"); },
         "fatal   : Could not open input file '/no/such/file'\n"},
        {"directory", [] {
             uint8_t buffer[8];
             // Opening "/" succeeds, and the failure comes only with the first read.
             rdrRead(rdrCreateFileReader("/"), buffer, sizeof buffer);
         }, "fatal   : Could not read input: Is a directory\n"},
    };
    for (const Case &c : cases) {
        ChildResult result = runInChild(c.body);
        EXPECT_EQ(result.status, 1) << c.what;
        EXPECT_NE(result.err.find(c.errStart), std::string::npos) << c.what << ": " << result.err;
    }
    // A size of -1 trips an assertion; both its message and the failed expression's text are
    // checked.
    ChildResult negative = runInChild([] { rdrCreateStringReader("x", -1); });
    EXPECT_NE(negative.err.find("Optional rdrCreateStringReader size argument must not exceed 2^31-1"),
              std::string::npos) << negative.err;
    EXPECT_EQ(failedAssertionExpression([] { rdrCreateStringReader("x", -1); }), "stringState->real_size >= 0");
}

} // namespace

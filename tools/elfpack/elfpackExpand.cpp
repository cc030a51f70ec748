/*
 * Implements the expand-inc mode: it copies one text file to the output and puts another file's
 * bytes in place of the first line that equals "#include <macro>\n". The input is read in
 * 4096-byte blocks and cut at each '\n'. Each piece goes into a LineBuffer, so a line that spans
 * blocks is still compared whole. finishLine either splices in the include file or writes the
 * line, then empties the buffer for the next line.
 */
#include "elfpackExpand.h"

#include "elfpackConfig.h"
#include "elfpackModes.h"
#include "elfpackOutput.h"

#include "stdCore.h"
#include "stdLibMessages.h"
#include "stdMemSpace.h"
#include "stdReader.h"

#include <cstring>

namespace {

// Read size for both the input and the include file; each block lives on the stack.
constexpr uint32_t blockSize = 4096;

// One line of the input, grown as its pieces arrive.
struct LineBuffer {
    char *bytes = Nil;
    uint64_t length = 0;
    uint64_t capacity = 0;

    void append(const uint8_t *piece, uint64_t n) {
        if (length + n > capacity) {
            // Doubling the needed size keeps growth amortised: a 10-byte line in a 16-byte buffer
            // that gets 10 more bytes grows to 40. The buffer is never NUL-terminated, because
            // only length counts.
            capacity = (length + n) * 2;
            bytes = static_cast<char *>(bytes ? stdRealloc(bytes, capacity) : stdMalloc(capacity));
        }
        memcpy(bytes + length, piece, n);
        length += n;
    }
};

void copyFile(const char *path, wtrWriter *out) {
    rdrReader *reader = rdrCreateFileReader(path);
    uint8_t block[blockSize];
    // The include file is copied block by block and is never split into lines.
    for (uint32_t n; (n = rdrRead(reader, block, blockSize)) > 0;) wtrWrite(out, block, n);
    rdrDelete(reader);
}

} // namespace

void expandIncludeLine(const char *input, const char *includePath, const char *targetLine, wtrWriter *out) {
    rdrReader *reader = rdrCreateFileReader(input);
    uint64_t targetLength = strlen(targetLine);
    Bool replaced = False;
    LineBuffer line;
    uint8_t block[blockSize];
    auto finishLine = [&]() {
        // The replaced flag limits the splice to the first match, so later identical lines pass
        // through unchanged.
        if (!replaced && line.length == targetLength && memcmp(line.bytes, targetLine, targetLength) == 0) {
            copyFile(includePath, out);
            replaced = True;
        } else {
            wtrWrite(out, line.bytes, line.length);
        }
        // Resetting the length keeps the allocation, so the buffer grows only to the longest line.
        line.length = 0;
    };
    for (uint32_t n; (n = rdrRead(reader, block, blockSize)) > 0;) {
        uint32_t start = 0;
        while (start < n) {
            auto *newline = static_cast<const uint8_t *>(memchr(block + start, '\n', n - start));
            // end is one past the '\n', so the newline stays part of the line, just as it does in
            // targetLine.
            uint32_t end = newline ? static_cast<uint32_t>(newline - block) + 1 : n;
            line.append(block + start, end - start);
            start = end;
            // A piece without '\n' is the start of a line that the next block continues.
            if (newline) finishLine();
        }
    }
    // A last line without '\n' never equals the target, which ends in one.
    if (line.length > 0) finishLine();
    memspFree(line.bytes);
    rdrDelete(reader);
}

void expandInc() {
    // "-" is standard output, as for the library's file writers.
    FILE *file = strcmp(outputFile, "-") == 0 ? stdout : openOutputFile(outputFile, &stdMsgCannotOpenOutputFile);
    wtrWriter *out = wtrCreateFILEWriter(file);
    const char *input = static_cast<const char *>(listItem(listFirst(inputFiles)));
    stdStringBuffer *buffer = strbufCreate(128);
    strbufPrintf(buffer, "#include %s\n", expandIncMacro);
    // The target line ends in '\n' so that finishLine can compare it byte for byte with a buffered
    // line, which keeps its newline.
    char *targetLine = strbufFinish(buffer);
    expandIncludeLine(input, incFile, targetLine, out);
    memspFree(targetLine);
    wtrDelete(out);
    closeOutputFile(file, outputFile);
}

/*
 * Implements writers as one record dispatched on its kind: wtrWrite and wtrVPrintf switch on kind,
 * and the callback kind forwards to the record's write function. The encoding writer and the tab
 * expander are callback writers whose private state holds the inner writer they forward to. File
 * writers record their first failure in writeError. wtrDelete then hands path writers to
 * finishFileWriter, which flushes, closes, removes the incomplete file and reports the failure;
 * every other writer goes to its close function.
 */
#include "stdWriter.h"

#include "stdAssert.h"
#include "stdCore.h"
#include "stdLibMessages.h"
#include "stdMemSpace.h"
#include "stdScrambler.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

msgMessage wtrMsgCannotWriteOutputFile = {msgKindFatal, False, False,
                                          "Could not write output file '%s': %s"};

namespace {

// The seed is kept so that a reset can rebuild the scrambler from its starting state.
struct EncodeState {
    int32_t seed;
    wtrWriter *inner;
    scrState *scrambler;
};

// column counts the characters since the last newline and carries across writes.
struct TabState {
    uint64_t column;
    uint32_t tabWidth;
    wtrWriter *inner;
};

wtrWriter *newWriter(int32_t kind, wtrWriteFunc write, wtrResetFunc reset, wtrCloseFunc close,
                     Pointer data) {
    auto *writer = static_cast<wtrWriter *>(stdMalloc(sizeof(wtrWriter)));
    writer->kind = kind;
    writer->write = write;
    writer->reset = reset;
    writer->close = close;
    writer->data = data;
    // wtrDelete decides whether to call finishFileWriter by checking whether path is non-null, so
    // only wtrCreateFileWriter sets it.
    writer->path = nullptr;
    writer->writeError = 0;
    return writer;
}

// Keeps the first failure: later ones are usually its consequences.
void noteWriteError(wtrWriter *writer) {
    if (writer->writeError == 0)
        writer->writeError = errno != 0 ? errno : EIO;
}

int resetStringBuffer(Pointer buffer) {
    strbufReset(static_cast<stdStringBuffer *>(buffer));
    return 0;
}

int rewindStream(Pointer stream) {
    rewind(static_cast<FILE *>(stream));
    return 0;
}

// Flushes and, unless it is standard output, closes a path writer's stream,
// then reports the first failure of the writer's life. A regular file that
// could not be written completely is removed: a truncated output must not
// pass for a finished one in a later build step. Only the path itself is
// removed, and only while it names that very file: a symbolic link (to
// another file, or to a device or descriptor such as standard output)
// stays, and so does the file it leads to.
void finishFileWriter(wtrWriter *writer) {
    auto *stream = static_cast<FILE *>(writer->data);
    FILE *target = stream != nullptr ? stream : stdout;
    // Cleared so that a stale errno is not recorded as the flush failure.
    errno = 0;
    if (fflush(target) != 0 || ferror(target))
        noteWriteError(writer);
    struct stat written;
    // fstat must run before fclose releases the descriptor; written keeps the device and inode for
    // the later comparison.
    bool regular = stream != nullptr && fstat(fileno(stream), &written) == 0 && S_ISREG(written.st_mode);
    if (stream != nullptr && fclose(stream) != 0)
        noteWriteError(writer);
    if (writer->writeError == 0)
        return;
    struct stat named;
    // lstat on the path checks that it still names the very file that was written, not a link or a
    // replacement, before removing it.
    if (regular && lstat(writer->path, &named) == 0 && S_ISREG(named.st_mode) &&
        named.st_dev == written.st_dev && named.st_ino == written.st_ino)
        unlink(writer->path);
    msgReport(&wtrMsgCannotWriteOutputFile, writer->path, strerror(writer->writeError));
}

} // namespace

wtrWriter *wtrCreateWriter(wtrWriteFunc write, wtrResetFunc reset, wtrCloseFunc close, Pointer data) {
    return newWriter(wtrCallbackKind, write, reset, close, data);
}

wtrWriter *wtrCreateNullWriter() {
    return newWriter(wtrNullKind, nullptr, nullptr, nullptr, nullptr);
}

wtrWriter *wtrCreateStringBufferWriter(stdStringBuffer *buffer) {
    return newWriter(wtrStringBufferKind, nullptr, resetStringBuffer, nullptr, buffer);
}

wtrWriter *wtrCreateFILEWriter(FILE *stream) {
    // Over Nil it writes to standard output, which has no reset, as for "-".
    return newWriter(wtrFileKind, nullptr, stream != nullptr ? rewindStream : nullptr, nullptr, stream);
}

wtrWriter *wtrCreateFileWriter(const char *path) {
    FILE *stream = nullptr;
    wtrResetFunc reset = nullptr;
    // For "-", the stream stays Nil: writes go to stdout, there is no reset, and finishFileWriter
    // flushes stdout without closing it.
    if (strcmp(path, "-") != 0) {
        stream = fopen(path, "w");
        if (stream == nullptr) {
            msgReport(&stdMsgCannotOpenOutputFile, path);
            return nullptr;
        }
        reset = rewindStream;
    }
    wtrWriter *writer = newWriter(wtrFileKind, nullptr, reset, nullptr, stream);
    stdStringBuffer *name = strbufCreate(128);
    strbufAppend(name, path);
    // The copy lives in the current memory space; wtrDelete frees it.
    writer->path = strbufFinish(name);
    return writer;
}

wtrWriter *wtrCreateMemoryWriter(char *cursor) {
    return newWriter(wtrMemoryKind, nullptr, nullptr, nullptr, cursor);
}

wtrWriter *wtrCreateEncodingWriter(wtrWriter *inner, int32_t seed) {
    auto *state = static_cast<EncodeState *>(stdMalloc(sizeof(EncodeState)));
    state->seed = seed;
    state->inner = inner;
    state->scrambler = scrCreate(seed);
    return newWriter(wtrCallbackKind, wtrEncodeWrite, wtrEncodeReset, wtrEncodeClose, state);
}

wtrWriter *wtrCreateTabExpander(wtrWriter *inner, uint32_t tabWidth) {
    stdASSERT(tabWidth >= 1, "Tab width must be at least 1");   // every tab divides by it
    auto *state = static_cast<TabState *>(stdMalloc(sizeof(TabState)));
    state->column = 0;
    state->tabWidth = tabWidth;
    state->inner = inner;
    return newWriter(wtrCallbackKind, wtrTabWrite, wtrTabReset, wtrTabClose, state);
}

int64_t wtrWrite(wtrWriter *writer, const void *data, uint64_t length) {
    const char *bytes = static_cast<const char *>(data);
    if (writer == nullptr)
        return static_cast<int64_t>(fwrite(bytes, 1, length, stdout));
    switch (writer->kind) {
    case wtrCallbackKind:
        return writer->write(writer->data, bytes, length);
    case wtrNullKind:
        return static_cast<int64_t>(length);
    case wtrStringBufferKind:
        strbufAppendBytes(static_cast<stdStringBuffer *>(writer->data), bytes, length);
        return static_cast<int64_t>(length);
    case wtrFileKind:
        if (writer->data != nullptr) {
            size_t written = fwrite(bytes, 1, length, static_cast<FILE *>(writer->data));
            if (written != length)
                noteWriteError(writer);
            // A short fwrite returns the byte count actually written, after recording the error.
            return static_cast<int64_t>(written);
        }
        for (uint64_t i = 0; i < length; ++i)
            if (putc(static_cast<unsigned char>(bytes[i]), stdout) == EOF)
                noteWriteError(writer);
        // Returns length even when some putc calls failed; the failure appears only in writeError.
        return static_cast<int64_t>(length);
    case wtrMemoryKind: {
        auto *cursor = static_cast<char *>(writer->data);
        // A zero-length write leaves the cursor unchanged.
        if (length != 0)
            memcpy(cursor, bytes, length);
        writer->data = cursor + length;
        return static_cast<int64_t>(length);
    }
    default:
        return -1;
    }
}

int64_t wtrPrintf(wtrWriter *writer, const char *format, ...) {
    va_list arguments;
    va_start(arguments, format);
    int64_t count = wtrVPrintf(writer, format, arguments);
    va_end(arguments);
    return count;
}

int64_t wtrVPrintf(wtrWriter *writer, const char *format, va_list arguments) {
    if (writer == nullptr)
        return vfprintf(stdout, format, arguments);
    switch (writer->kind) {
    case wtrCallbackKind:
    case wtrNullKind: {
        uint64_t length;
        // Callback and null writers receive the formatted text through wtrWrite; a null writer
        // therefore returns the text's length.
        String text = strbufVFormat(&length, format, arguments);
        int64_t count = wtrWrite(writer, text, length);
        memspFree(text);
        return count;
    }
    case wtrStringBufferKind:
        return strbufVPrintf(static_cast<stdStringBuffer *>(writer->data), format, arguments);
    case wtrFileKind: {
        FILE *stream = writer->data != nullptr ? static_cast<FILE *>(writer->data) : stdout;
        int count = vfprintf(stream, format, arguments);
        if (count < 0)
            noteWriteError(writer);
        return count;
    }
    case wtrMemoryKind: {
        auto *cursor = static_cast<char *>(writer->data);
        // vsprintf writes a NUL after the text, but the cursor advances only by count, so the next
        // write overwrites that NUL.
        int count = vsprintf(cursor, format, arguments);
        if (count > 0)
            writer->data = cursor + count;
        return count;
    }
    default:
        return -1;
    }
}

int wtrReset(wtrWriter *writer) {
    // writer is dereferenced without a check.
    return writer->reset != nullptr ? writer->reset(writer->data) : 0;
}

void wtrDelete(wtrWriter *writer) {
    if (writer == nullptr)
        return;
    if (writer->path != nullptr)
        finishFileWriter(writer);
    else if (writer->close != nullptr)
        writer->close(writer->data);
    memspFree(writer->path);
    memspFree(writer);
}

int64_t wtrEncodeWrite(Pointer state, const char *bytes, uint64_t length) {
    auto *encode = static_cast<EncodeState *>(state);
    // At least one byte is allocated so that a zero-length write still has a buffer; the copy
    // keeps the caller's bytes from being scrambled in place.
    auto *copy = static_cast<uint8_t *>(stdMalloc(length != 0 ? length : 1));
    if (length != 0)
        memcpy(copy, bytes, length);
    // The scrambler takes 32-bit lengths; its state carries across the pieces.
    for (uint64_t done = 0; done < length;) {
        // For a 5,000,000,000-byte write, the pieces are 4,294,967,295 and 705,032,705.
        uint32_t piece = length - done > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(length - done);
        scrEncode(encode->scrambler, copy + done, piece);
        done += piece;
    }
    int64_t count = wtrWrite(encode->inner, copy, length);
    memspFree(copy);
    return count;
}

int wtrEncodeReset(Pointer state) {
    auto *encode = static_cast<EncodeState *>(state);
    scrDelete(encode->scrambler);
    // Rebuilding from the seed makes the output after a reset encode exactly as it did from the
    // start.
    encode->scrambler = scrCreate(encode->seed);
    return encode->inner != nullptr ? wtrReset(encode->inner) : 0;
}

void wtrEncodeClose(Pointer state) {
    auto *encode = static_cast<EncodeState *>(state);
    // The inner writer is not touched; the caller deletes it afterwards.
    scrDelete(encode->scrambler);
    memspFree(encode);
}

int64_t wtrTabWrite(Pointer state, const char *bytes, uint64_t length) {
    auto *tabs = static_cast<TabState *>(state);
    int64_t produced = 0;
    for (uint64_t i = 0; i < length; ++i) {
        char c = bytes[i];
        if (c == '\t') {
            // With a tab width of 4 at column 6, 4 - 6 % 4 = 2 blanks are written, and the column
            // becomes 8.
            uint64_t blanks = tabs->tabWidth - tabs->column % tabs->tabWidth;
            tabs->column += blanks;
            for (uint64_t k = 0; k < blanks; ++k)
                wtrWrite(tabs->inner, " ", 1);
            produced += static_cast<int64_t>(blanks);
            continue;
        }
        // Only '\n' resets the column; every other byte, '\r' included, advances it by one.
        tabs->column = c == '\n' ? 0 : tabs->column + 1;
        wtrWrite(tabs->inner, &c, 1);
        ++produced;
    }
    // Counts the bytes sent to the inner writer, blanks included, and ignores what the inner
    // writes return.
    return produced;
}

int wtrTabReset(Pointer state) {
    auto *tabs = static_cast<TabState *>(state);
    tabs->column = 0;
    // Resets the column and passes the reset on to the inner writer, if there is one.
    return tabs->inner != nullptr ? wtrReset(tabs->inner) : 0;
}

void wtrTabClose(Pointer state) {
    memspFree(state);
}

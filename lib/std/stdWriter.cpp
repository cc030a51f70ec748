#include "stdWriter.h"

#include "stdMemSpace.h"
#include "stdStringBuffer.h"

#include <cstdio>
#include <cstring>

int64_t wtrWrite(wtrWriter *writer, const void *bytes, uint64_t n) {
    if (!writer) return static_cast<int64_t>(std::fwrite(bytes, 1, n, stdout));
    switch (writer->kind) {
    case wtrCallbackKind:
        return writer->write(writer->data, static_cast<const char *>(bytes), n);
    case wtrNullKind:
        return static_cast<int64_t>(n);
    case wtrStringBufferKind:
        strbufAppendBytes(static_cast<stdStringBuffer *>(writer->data), static_cast<const char *>(bytes), n);
        return static_cast<int64_t>(n);
    case wtrFileKind:
        if (writer->data) return static_cast<int64_t>(std::fwrite(bytes, 1, n, static_cast<FILE *>(writer->data)));
        for (uint64_t i = 0; i < n; i++) putc(static_cast<const unsigned char *>(bytes)[i], stdout);
        return static_cast<int64_t>(n);
    case wtrMemoryKind:
        if (n) std::memcpy(writer->data, bytes, n);
        writer->data = static_cast<char *>(writer->data) + n;
        return static_cast<int64_t>(n);
    default:
        return -1;
    }
}

int64_t wtrVPrintf(wtrWriter *writer, const char *format, va_list arguments) {
    if (!writer) return std::vfprintf(stdout, format, arguments);
    switch (writer->kind) {
    case wtrCallbackKind:
    case wtrNullKind: {
        uint64_t length;
        String text = strbufVFormat(&length, format, arguments);
        int64_t written = wtrWrite(writer, text, length);
        memspFree(text);
        return written;
    }
    case wtrStringBufferKind:
        return strbufVPrintf(static_cast<stdStringBuffer *>(writer->data), format, arguments);
    case wtrFileKind:
        return std::vfprintf(writer->data ? static_cast<FILE *>(writer->data) : stdout, format, arguments);
    case wtrMemoryKind: {
        // The caller provides room for everything written.
        int count = std::vsprintf(static_cast<char *>(writer->data), format, arguments);
        if (count > 0) writer->data = static_cast<char *>(writer->data) + count;
        return count;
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

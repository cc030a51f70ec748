/*
 * Sends print's output into a growable string buffer, then copies the finished text into a
 * std::string and frees the buffer's own copy.
 */
#include "writerCapture.h"

#include "stdMemSpace.h"
#include "stdStringBuffer.h"

std::string capturedOutput(const std::function<void(wtrWriter *)> &print) {
    stdStringBuffer *buffer = strbufCreate(256);
    wtrWriter *writer = wtrCreateStringBufferWriter(buffer);
    print(writer);
    wtrDelete(writer);
    String text = strbufFinish(buffer);
    std::string result = text;
    memspFree(text);
    return result;
}

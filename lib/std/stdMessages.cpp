/*
 * Reports diagnostics for static message records. msgVReport filters a report by its record, the
 * position's source flags and the calling thread's settings. It then formats the text, lays the
 * line out in composeLine, and prints it to its kind's slot writer or through stdPrintf. It may
 * keep the text on the source node, and it ends a fatal report through endFatal. The
 * memory-failure record is printed through the log without allocating; the thread's settings live
 * in its stdThread, while the three output slots are process-wide.
 */
#include "stdMessages.h"

#include "stdAssert.h"
#include "stdExit.h"
#include "stdLibMessages.h"
#include "stdMemSpace.h"
#include "stdOutput.h"
#include "stdPath.h"
#include "stdSourcePositions.h"
#include "stdStringBuffer.h"
#include "stdText.h"
#include "stdThreads.h"
#include "stdWriter.h"

#include <csetjmp>
#include <cstring>

namespace {

// Indexed by msgKind, so the rows follow the enum's order: the label printed before ": ", the tag
// put first under tagged output, and the messageSlots index of the kind.
struct KindLayout {
    const char *label;
    const char *tag;
    int slot;   // output slot; -1 for the default output only
};

const KindLayout kindLayouts[] = {
    {"", "", -1},                // none: never printed
    {"", "@I@", 0},              // plain
    {"info    ", "@O@", 0},      // info
    {"warning ", "@W@", 1},      // warning
    {"error*  ", "@E@", 1},      // soft error
    {"error   ", "@E@", 2},      // error
    {"fatal   ", "@E@", -1},     // fatal
};

// A Nil slot sends its kinds through stdPrintf instead.
wtrWriter *messageSlots[3];

// With a recovery point the thread resumes there with setjmp returning 1, and msgLastFatal* can
// read the message; without one the process aborts.
[[noreturn]] void endFatal(stdThread *self, msgMessage *message) {
    if (self->recoveryPoint) {
        self->lastFatalMessage = message;
        std::longjmp(*self->recoveryPoint, 1);
    }
    stdAbort();
}

// Must work with the heap exhausted: no allocation, no slot, no callback.
[[noreturn]] void reportOutOfMemory(stdThread *self, msgMessage *message, msgKind kind, va_list arguments) {
    if (self->toolName) stdLogPrintf("%s ", self->toolName);
    // The label follows the record's kind, but the report ends as fatal whatever that kind is.
    stdLogPrintf("%s: ", kindLayouts[kind].label);
    stdLogVPrintf(message->format, arguments);
    stdLogPrintf("\n");
    self->errorSeen = True;
    endFatal(self, message);
}

// The prefix (tag and tool name) and the width of position plus label align continuation lines:
// with tool name "cc", no tag, no position and a warning, the prefix is "cc " and the width 8
// ("warning "), so the text "a\nb" gives "cc warning : a" and "cc         . b", with the "." under
// the ":".
String composeLine(const stdThread *self, msgKind kind, const msgPosition *position, const char *text) {
    const KindLayout &layout = kindLayouts[kind];
    stdStringBuffer *line = strbufCreate(128);
    if (self->taggedOutput) strbufAppend(line, layout.tag);
    if (self->toolName) {
        strbufAppend(line, self->toolName);
        strbufAppendChar(line, ' ');
    }
    String prefix = strbufToString(line);
    uint64_t prefixLength = strbufLength(line);
    // A cleared tracker's nodes have no file name left to print.
    if (position && position->node && position->node->fileName && position->line != msgNoLine) {
        strbufPrintf(line, "%s, line %d; ", position->node->fileName, static_cast<int>(position->line));
    }
    strbufAppend(line, layout.label);
    uint64_t width = strbufLength(line) - prefixLength;
    strbufAppend(line, ": ");
    for (const char *c = text; *c; c++) {
        strbufAppendChar(line, *c);
        // With noContinuation the newline is kept but no prefix follows, so the next text starts
        // at column 0.
        if (*c == '\n' && !self->noContinuation) {
            strbufAppend(line, prefix);
            for (uint64_t i = 0; i < width; i++) strbufAppendChar(line, ' ');
            strbufAppend(line, ". ");
        }
    }
    if (self->messageSuffix) {
        strbufAppendChar(line, ' ');
        strbufAppend(line, self->messageSuffix);
    }
    strbufAppendChar(line, '\n');
    memspFree(prefix);
    return strbufFinish(line);
}

// The text becomes the record's. Position and its node must be non-Nil, which msgVReport ensures
// by keeping only when the node has info. A record that cannot be allocated from the current space
// ends in the fatal out-of-memory report.
void keepMessage(const msgPosition *position, msgMessage *message, String text) {
    auto *kept = static_cast<msgKeptMessage *>(memspMalloc(stdCurrentMemspace, sizeof(msgKeptMessage)));
    if (!kept) msgOutOfMemory();
    kept->line = position->line;
    kept->message = message;
    kept->text = text;
    listPush(kept, &position->node->keptMessages);
}

} // namespace

// A suppressed record is dropped here, before its arguments are read; msgVReport itself does not
// test suppressed.
void msgReport(msgMessage *message, ...) {
    if (message->suppressed) return;
    va_list arguments;
    va_start(arguments, message);
    msgVReport(message, nullptr, arguments);
    va_end(arguments);
}

void msgReportAt(msgMessage *message, msgPosition *position, ...) {
    if (message->suppressed) return;
    va_list arguments;
    va_start(arguments, position);
    msgVReport(message, position, arguments);
    va_end(arguments);
}

void msgVReport(msgMessage *message, msgPosition *position, va_list arguments) {
    msgKind kind = message->kind;
    if (kind > msgKindFatal) stdFAIL("Case label out of bounds");
    stdThread *self = stdThreadSelf();

    Bool keep = False, print = True, echo = False;
    if (position && position->node && position->node->info) {
        uint32_t flags = position->node->info->flags;
        keep = (flags & msgSourceKeep) != 0;
        print = (flags & msgSourcePrint) != 0;
        echo = (flags & msgSourceEcho) != 0;
    }
    if (kind == msgKindWarning) {
        // A suppressed warning returns before any flag is set; a promoted one prints with the
        // error label to slot 2 and sets errorSeen.
        if (self->suppressWarnings) return;
        if (self->warningsAsErrors) kind = msgKindError;
    }
    // Checked before anything allocates; this path never returns.
    if (message == &stdMsgMemoryAllocationFailure) reportOutOfMemory(self, message, kind, arguments);
    if (kind == msgKindNone) return;

    String text = strbufVFormat(nullptr, message->format, arguments);
    String line = composeLine(self, kind, position, text);
    if (print) {
        int slot = kindLayouts[kind].slot;
        String echoText = echo ? msgSourceLineEcho(position) : nullptr;
        const char *shown = echoText ? echoText : "";
        // A fatal line always goes through stdPrintf, as its slot is -1.
        if (slot >= 0 && messageSlots[slot]) wtrPrintf(messageSlots[slot], "%s%s", shown, line);
        else stdPrintf("%s%s", shown, line);
        memspFree(echoText);
    }
    if (keep) {
        keepMessage(position, message, text);
    } else {
        stdASSERT(message->copied == False, "message->copied not supported");
        memspFree(text);
    }
    // Errors also set warningSeen; a soft error sets warningSeen only.
    if (kind >= msgKindWarning) self->warningSeen = True;
    if (kind >= msgKindError) self->errorSeen = True;
    memspFree(line);
    if (kind == msgKindFatal) endFatal(self, message);
}

void msgOutOfMemory() {
    msgReport(&stdMsgMemoryAllocationFailure);
    // Reached only when the record was suppressed.
    stdAbort();
}

void msgReportWithoutContext(msgMessage *message) {
    // The format is printed through %s, literally, so no arguments are read.
    stdLogPrintf("%s: %s\n", kindLayouts[msgKindFatal].label, message->format);
    stdAbort();
}

Bool msgLastFatalWasOutOfMemory() { return stdThreadSelf()->lastFatalMessage == &stdMsgMemoryAllocationFailure; }

String msgLastFatalFormat() {
    msgMessage *last = stdThreadSelf()->lastFatalMessage;
    if (!last) return nullptr;
    return stdCopyString(last->format);
}

void msgSetToolName(const char *name) { stdThreadSelf()->toolName = name; }

void msgSetToolNameFromPath(const char *path) {
    // Each thread's name is its own, from the heap like its context, which
    // frees it when it goes; other threads' names are left alone.
    stdThread *self = stdThreadSelf();
    char *base = nullptr;
    memspMemSpace *previous = stdSwapMemspace(memspNativeMemSpace);
    pathDecompose(path, nullptr, &base, nullptr);
    stdSwapMemspace(previous);
    // The new name is installed before the old text is freed, so toolName never points at freed
    // text.
    msgSetToolName(base);
    memspFree(self->pathToolName);
    self->pathToolName = base;
}
const char *msgGetToolName() { return stdThreadSelf()->toolName; }
void msgSetSuffix(const char *suffix) { stdThreadSelf()->messageSuffix = suffix; }
const char *msgGetSuffix() { return stdThreadSelf()->messageSuffix; }
void msgSetSuppressWarnings(Bool on) { stdThreadSelf()->suppressWarnings = on; }
Bool msgGetSuppressWarnings() { return stdThreadSelf()->suppressWarnings; }
void msgSetWarningsAsErrors(Bool on) { stdThreadSelf()->warningsAsErrors = on; }
Bool msgGetWarningsAsErrors() { return stdThreadSelf()->warningsAsErrors; }
void msgSetTaggedOutput(Bool on) { stdThreadSelf()->taggedOutput = on; }
Bool msgGetTaggedOutput() { return stdThreadSelf()->taggedOutput; }
void msgSetNoContinuation(Bool on) { stdThreadSelf()->noContinuation = on; }
Bool msgGetNoContinuation() { return stdThreadSelf()->noContinuation; }

// One saved value per thread: a second save overwrites the first, so these pairs do not nest.
Bool msgSaveTaggedOutput() {
    stdThread *self = stdThreadSelf();
    return self->savedTaggedOutput = self->taggedOutput;
}

void msgRestoreTaggedOutput() {
    stdThread *self = stdThreadSelf();
    self->taggedOutput = self->savedTaggedOutput;
}

Bool msgSaveNoContinuation() {
    stdThread *self = stdThreadSelf();
    return self->savedNoContinuation = self->noContinuation;
}

void msgRestoreNoContinuation() {
    stdThread *self = stdThreadSelf();
    self->noContinuation = self->savedNoContinuation;
}

// Swapping the same variables again restores the slots; a Nil caller pointer leaves its slot
// alone.
void msgSwapLogStreams(wtrWriter **first, wtrWriter **second, wtrWriter **third) {
    wtrWriter **callers[] = {first, second, third};
    for (int i = 0; i < 3; i++) {
        if (!callers[i]) continue;
        wtrWriter *previous = messageSlots[i];
        messageSlots[i] = *callers[i];
        *callers[i] = previous;
    }
}

/*
 * Keeps one tracker per compilation. Line markers passed to msgLineDirective grow a tree of file
 * nodes by entering, leaving or renaming the current node, and msgGetPosition pairs that node with
 * a line, reusing the last position for a repeated line. Echoing opens the position's file lazily
 * and records where every tenth line starts, so any later line is reached by seeking and skipping
 * at most nine lines. Positions are ordered by climbing both of them to the children of their
 * lowest common node.
 */
#include "stdSourcePositions.h"

#include "stdAssert.h"
#include "stdCore.h"
#include "stdMemSpace.h"
#include "stdStringBuffer.h"
#include "stdText.h"

#include <cstdlib>
#include <cstring>

namespace {

// Lines are indexed in blocks of ten: the index holds the offset of line
// 10k + 1 under k, for every k >= 1.
constexpr uint32_t linesPerBlock = 10;

msgSourceNode *newNode(msgSourceInfo *info, msgSourceNode *parent, uint32_t includeLine, const char *fileName) {
    auto *node = static_cast<msgSourceNode *>(stdMalloc(sizeof(msgSourceNode)));
    *node = msgSourceNode{parent, includeLine, parent ? parent->depth + 1 : 0, stdCopyString(fileName), nullptr,
                          nullptr, info};
    return node;
}

void setCurrentNode(msgSourceInfo *info, msgSourceNode *node) {
    info->curNode = node;
    // The cached position belongs to the old node; if it stayed, msgGetPosition could return a
    // position in the wrong file for a matching line.
    info->cachedPosition = nullptr;
}

void msgFreeKeptMessage(Pointer kept) {
    memspFree(static_cast<msgKeptMessage *>(kept)->text);
    memspFree(kept);
}

void freeKeptMessages(msgSourceNode *node) {
    listDeleteWithItems(node->keptMessages, msgFreeKeptMessage);
    node->keptMessages = nullptr;
}

void freeFileName(msgSourceNode *node) {
    memspFree(node->fileName);
    node->fileName = nullptr;
}

void msgFreeNodeContents(Pointer item, Pointer) {
    auto *node = static_cast<msgSourceNode *>(item);
    freeFileName(node);
    // Walks the whole subtree and frees its names and kept messages. Nodes and child lists stay,
    // because positions and messages may still refer to them.
    listTraverse(node->children, msgFreeNodeContents, nullptr);
    freeKeptMessages(node);
}

void dropEcho(msgSourceInfo *info) {
    info->echoNode = nullptr;
    if (info->lineIndex) {
        mapDelete(info->lineIndex);
        info->lineIndex = nullptr;
    }
    if (info->echoFile) {
        std::fclose(info->echoFile);
        info->echoFile = nullptr;
    }
}

stdMap buildLineIndex(FILE *file) {
    stdMap index = mapCreate(stdIntHash, stdIntEqual, 1024);
    char chunk[65536];
    uint64_t offset = 0, newlines = 0;
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
        for (const char *p = chunk, *end = chunk + n; (p = static_cast<const char *>(std::memchr(p, '\n', end - p)));) {
            p++;
            if (++newlines % linesPerBlock == 0) {
                auto line = reinterpret_cast<Pointer>(static_cast<uintptr_t>(offset + (p - chunk)));
                mapDefine(index, reinterpret_cast<Pointer>(static_cast<uintptr_t>(newlines / linesPerBlock)), line);
            }
        }
        offset += n;
    }
    return index;
}

// Switches the echo state to node: its file opened and indexed, or neither
// when it cannot be opened.
void loadEcho(msgSourceInfo *info, msgSourceNode *node) {
    dropEcho(info);
    // The node is recorded even when its file cannot be opened, so later echoes at that node skip
    // reopening it and give the empty echo.
    info->echoNode = node;
    info->echoFile = node->fileName ? std::fopen(node->fileName, "r") : nullptr;
    if (info->echoFile) info->lineIndex = buildLineIndex(info->echoFile);
}

// Appends line `line` of the echo file; False when the file ends before it.
bool readLine(msgSourceInfo *info, uint32_t line, stdStringBuffer *text) {
    uint32_t block = (line - 1) / linesPerBlock;
    uint64_t offset = 0;
    if (block > 0) {
        Pointer recorded = mapLookup(info->lineIndex, reinterpret_cast<Pointer>(static_cast<uintptr_t>(block)));
        // Every block up to the last line of the file is recorded.
        if (!recorded) return false;
        offset = reinterpret_cast<uintptr_t>(recorded);
    }
    FILE *file = info->echoFile;
    if (fseeko(file, static_cast<off_t>(offset), SEEK_SET) != 0) return false;
    for (uint32_t skip = (line - 1) % linesPerBlock; skip > 0; skip--) {
        int c;
        while ((c = std::getc(file)) != '\n') {
            if (c == EOF) return false;
        }
    }
    int c = std::getc(file);
    // A line that would begin after the file's last newline counts as missing. The last line may
    // lack a newline and is read up to the end of the file.
    if (c == EOF) return false;
    for (; c != EOF && c != '\n'; c = std::getc(file)) strbufAppendChar(text, c);
    return true;
}

// What lies directly below a node on the way to a position: a child node
// (its parent and include line) or the position itself (its node and line).
struct Element {
    msgSourceNode *parent;
    uint32_t line;
};

// Moves one level up: the node becomes the leaf, standing at its parent's include line. Once the
// root is passed, depthOf gives 0.
Element up(const Element &element) { return Element{element.parent->parent, element.parent->includeLine}; }
uint32_t depthOf(const Element &element) { return element.parent ? element.parent->depth + 1 : 0; }

} // namespace

msgSourceInfo *msgCreateSourceInfo(const char *fileName) {
    auto *info = static_cast<msgSourceInfo *>(stdMalloc(sizeof(msgSourceInfo)));
    *info = msgSourceInfo{msgSourcePrint, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    info->root = newNode(info, nullptr, 0, fileName);
    info->curNode = info->root;
    return info;
}

void msgSetSourceFlags(msgSourceInfo *info, uint32_t flags) { info->flags = flags; }

void msgEnterSourceFile(msgSourceInfo *info, uint32_t includeLine, const char *fileName) {
    msgSourceNode *node = newNode(info, info->curNode, includeLine, fileName);
    listPush(node, &info->curNode->children);
    setCurrentNode(info, node);
}

msgSourceNode *msgLeaveSourceFile(msgSourceInfo *info) {
    msgSourceNode *parent = info->curNode->parent;
    if (parent) setCurrentNode(info, parent);
    return parent;
}

void msgLineDirective(msgSourceInfo *sourceStruct, uint32_t currentLine, const char *fileName, uint32_t lineNo,
                      const char *flags) {
    char *end = nullptr;
    // Base 0 accepts any C integer notation, and parsing stops at the first non-digit, so "1 3"
    // reads as 1. Missing or unparseable flags, and flag 3, rename the current file; other values
    // change nothing.
    long long value = flags ? std::strtoll(flags, &end, 0) : 0;
    if (!flags || end == flags || value == 3) {
        msgSourceNode *node = sourceStruct->curNode;
        memspFree(node->fileName);
        node->fileName = stdCopyString(fileName);
    } else if (value == 1) {
        stdASSERT(lineNo == 1, "Unexpected cpp line directive");
        msgEnterSourceFile(sourceStruct, currentLine, fileName);
    } else if (value == 2) {
        msgLeaveSourceFile(sourceStruct);
        // A cleared tracker's nodes have no name left, which no given name matches.
        stdASSERT(stdEQSTRING(sourceStruct->curNode->fileName,fileName), "Unexpected cpp line directive");
    }
}

msgPosition *msgGetPosition(msgSourceInfo *info, uint32_t line) {
    // Only the line is compared. A position installed by msgSetCurrentPosition may belong to
    // another node and is still returned for its line.
    if (info->cachedPosition && info->cachedPosition->line == line) return info->cachedPosition;
    auto *position = static_cast<msgPosition *>(stdMalloc(sizeof(msgPosition)));
    *position = msgPosition{info->curNode, line};
    stdKeepForever(position);
    info->cachedPosition = position;
    return position;
}

void msgSetCurrentPosition(msgSourceInfo *info, msgPosition *position) { info->cachedPosition = position; }

void msgClearSourceInfo(msgSourceInfo *info) {
    msgSourceNode *root = info->root;
    freeFileName(root);
    listTraverse(root->children, msgFreeNodeContents, nullptr);
    freeKeptMessages(root);
    info->flags = (info->flags & ~msgSourceKeep) | msgSourcePrint;
    dropEcho(info);
}

Bool msgPositionPrecedes(Pointer a, Pointer b) {
    auto *pa = static_cast<const msgPosition *>(a), *pb = static_cast<const msgPosition *>(b);
    // A position is a leaf below its node, with its line where a node has
    // its include line; climb to the children of the lowest common node.
    Element ea{pa->node, pa->line}, eb{pb->node, pb->line};
    while (depthOf(ea) > depthOf(eb)) ea = up(ea);
    while (depthOf(eb) > depthOf(ea)) eb = up(eb);
    while (ea.parent != eb.parent) {
        ea = up(ea);
        eb = up(eb);
    }
    return ea.line <= eb.line;
}

uint32_t msgPositionHash(Pointer position) {
    auto *p = static_cast<const msgPosition *>(position);
    return stdNullableStringHash(p->node->fileName) ^ p->line;
}

Bool msgPositionEqual(Pointer a, Pointer b) {
    auto *pa = static_cast<const msgPosition *>(a), *pb = static_cast<const msgPosition *>(b);
    return pa->line == pb->line && stdNullableStringEqual(pa->node->fileName, pb->node->fileName);
}

String msgSourceLineEcho(const msgPosition *position) {
    stdStringBuffer *text = strbufCreate(128);
    msgSourceNode *node = position->node;
    msgSourceInfo *info = node->info;
    if (position->line != 0 && position->line != msgNoLine) {
        // The file and index are switched only when the node changes, so echoes that alternate
        // between two files reopen and reindex each time.
        if (node != info->echoNode) loadEcho(info, node);
        strbufAppend(text, "# ");
        if (!info->echoFile || !readLine(info, position->line, text)) strbufReset(text);
        else strbufAppendChar(text, '\n');
    }
    return strbufFinish(text);
}

void msgGenSourceListing() { stdFAIL("msgGenSourceListing is not implemented yet"); }

// Source positions that a report may carry (msgReportAt): a tracker of one
// compilation's source files keeps the include tree built from the
// preprocessor's line markers, hands out positions (a node and a line),
// keeps reports at their node when asked, and echoes the offending source
// line before a report.
//
// Ownership: a tracker, its nodes, their file names, child lists and kept
// messages, and every position come from the calling thread's current
// memory space and belong to the tracker. Nothing here frees a tracker, its
// nodes or a position: kept messages and callers may refer to them, and
// positions are kept for the rest of the run. After msgClearSourceInfo the
// nodes hold no file names (Nil): their positions print no position text.
// A tracker is used by one thread at a time.
#pragma once

#include "stdList.h"
#include "stdMap.h"

#include <cstdio>

struct msgMessage;
struct msgSourceNode;
struct msgPosition;

// Tracker flags.
constexpr uint32_t msgSourceKeep = 1u << 0;   // keep reports at their node
constexpr uint32_t msgSourcePrint = 1u << 1;  // print reports
constexpr uint32_t msgSourceEcho = 1u << 2;   // print the source line first

// The line of a position that has none; such a position prints nothing.
constexpr uint32_t msgNoLine = 0x0FFFFFFF;

struct msgSourceInfo {
    uint32_t flags;
    msgSourceNode *root;
    msgPosition *cachedPosition;
    msgSourceNode *curNode;     // the file being read now
    msgSourceNode *echoNode;    // the file whose line index is loaded
    stdMap lineIndex;           // block number k -> offset of line 10k + 1
    FILE *echoFile;
};

struct msgSourceNode {
    msgSourceNode *parent;
    uint32_t includeLine;       // the parent's line at which this file was entered
    uint32_t depth;
    String fileName;
    stdList children;           // newest first
    stdList keptMessages;       // of msgKeptMessage, newest first
    msgSourceInfo *info;
};

// The first two fields mean what a node's first two mean.
struct msgPosition {
    msgSourceNode *node;
    uint32_t line;
};

struct msgKeptMessage {
    uint32_t line;
    msgMessage *message;
    String text;
};

// Prints reports, keeps and echoes nothing; the root node is current.
msgSourceInfo *msgCreateSourceInfo(const char *fileName);
void msgSetSourceFlags(msgSourceInfo *info, uint32_t flags);
// A new child of the current node, which becomes current.
void msgEnterSourceFile(msgSourceInfo *info, uint32_t includeLine, const char *fileName);
// The parent of the current node, which becomes current; Nil at the root,
// which stays current.
msgSourceNode *msgLeaveSourceFile(msgSourceInfo *info);
// Applies the marker "# lineNo "fileName" flags" read at currentLine.
// Markers that do not fit the tree are assertion failures.
void msgLineDirective(msgSourceInfo *info, uint32_t currentLine, const char *fileName, uint32_t lineNo,
                      const char *flags);
// The cached position when it has this line, else a new one at the current
// node that becomes the cached one.
msgPosition *msgGetPosition(msgSourceInfo *info, uint32_t line);
void msgSetCurrentPosition(msgSourceInfo *info, msgPosition *position);
// Frees the file names and kept messages and closes the echo file; keeping
// is turned off and printing on. The nodes and the tracker stay.
void msgClearSourceInfo(msgSourceInfo *info);

// Key functions for maps and sets of positions: the order is reading order
// through the include tree; equality and hash go by file name and line.
Bool msgPositionPrecedes(Pointer a, Pointer b);
uint32_t msgPositionHash(Pointer position);
Bool msgPositionEqual(Pointer a, Pointer b);

// The echo printed before a report at position: "# ", the source line and a
// newline, or the empty string when the file or line cannot be read. A new
// string of the current memory space.
String msgSourceLineEcho(const msgPosition *position);

// Always an assertion failure.
[[noreturn]] void msgGenSourceListing();

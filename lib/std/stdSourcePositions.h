// Source positions that a report may carry: a position names a node of a
// tracker's include tree and a line. Nothing creates a tracker yet; the
// records are what msgReportAt reads. Trackers, nodes and positions belong to
// their tracker.
#pragma once

#include "stdList.h"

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
    msgSourceNode *curNode;
    msgSourceNode *echoNode;
    Pointer lineIndex;
    FILE *echoFile;
};

struct msgSourceNode {
    msgSourceNode *parent;
    uint32_t includeLine;
    uint32_t depth;
    String fileName;
    stdList children;
    stdList keptMessages;   // of msgKeptMessage, newest first
    msgSourceInfo *info;
};

struct msgPosition {
    msgSourceNode *node;
    uint32_t line;
};

struct msgKeptMessage {
    uint32_t line;
    msgMessage *message;
    String text;
};

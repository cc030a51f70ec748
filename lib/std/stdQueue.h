// A queue of untyped pointers: a list (stdList.h) with a tail slot, so that
// appending costs no walk. The path module keeps its directory lists in it.
//
// The queue owns its record and nodes (calling thread's current memory space);
// the elements belong to the caller unless queueDelete is told to free them.
// All operations except queueDelete require a queue.
#pragma once

#include "stdList.h"
#include "stdTypes.h"

#include <cstdio>

struct stdQueueRec {
    stdListNode *first;   // null when the queue is empty
    stdListNode **tail;   // the last node's next field, or &first when empty
};
typedef stdQueueRec *stdQueue;

stdQueue queueCreate(void);
// Frees the nodes, with withElements also every element (memspFree), then the
// queue; a null queue is ignored.
void queueDelete(stdQueue queue, Bool withElements);
void queueAppend(stdQueue queue, Pointer element);
void queueAppendTo(Pointer element, stdQueue queue);
void queuePrepend(stdQueue queue, Pointer element);
void queuePrependTo(Pointer element, stdQueue queue);
// fn(element, data) for every element from the head.
void queueTraverse(stdQueue queue, stdEltFunc fn, Pointer data);
// The elements as strings separated by ":", without a line end.
void queuePrint(FILE *file, stdQueue queue);
// New queue of copies of the non-empty parts of text between separators;
// null for a null text.
stdQueue queueSplitString(const char *text, char separator);

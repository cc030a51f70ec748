/*
 * Keeps a singly linked list plus a pointer to the slot where the next node goes. Appending writes
 * that slot and moves it to the new node's next field. Prepending moves it only when the queue was
 * empty. Printing and splitting treat the elements as strings.
 */
#include "stdQueue.h"

#include "stdCore.h"
#include "stdMemSpace.h"
#include "stdText.h"

#include <cstring>

stdQueue queueCreate(void) {
    stdQueue queue = static_cast<stdQueue>(stdMalloc(sizeof(stdQueueRec)));
    queue->first = nullptr;
    queue->tail = &queue->first;
    return queue;
}

void queueDelete(stdQueue queue, Bool withElements) {
    if (!queue) return;
    if (withElements) listDeleteWithItems(queue->first, stdFreeCallback);
    else listDelete(queue->first);
    memspFree(queue);
}

void queueAppend(stdQueue queue, Pointer element) {
    stdListNode *node = listCons(element, nullptr);
    *queue->tail = node;
    // The tail now names the new node's next field, which listCons left null, so the list stays
    // terminated.
    queue->tail = &node->next;
}

void queueAppendTo(Pointer element, stdQueue queue) { queueAppend(queue, element); }

void queuePrepend(stdQueue queue, Pointer element) {
    listPush(element, &queue->first);
    // On an empty queue tail still points at first, which now holds the new node; left there, the
    // next append would overwrite that node instead of following it.
    if (queue->tail == &queue->first) queue->tail = &queue->first->next;
}

void queuePrependTo(Pointer element, stdQueue queue) { queuePrepend(queue, element); }

void queueTraverse(stdQueue queue, stdEltFunc fn, Pointer data) { listTraverse(queue->first, fn, data); }

void queuePrint(FILE *file, stdQueue queue) {
    const char *separator = "";
    for (stdListNode *node = queue->first; node; node = node->next) {
        fprintf(file, "%s%s", separator, static_cast<const char *>(node->item));
        separator = ":";
    }
}

stdQueue queueSplitString(const char *text, char separator) {
    if (!text) return nullptr;
    stdQueue queue = queueCreate();
    while (*text) {
        const char *end = strchr(text, separator);
        size_t length = end ? size_t(end - text) : strlen(text);
        // Empty parts are skipped, so "a::b:" gives "a" and "b", and an empty text gives an empty
        // queue rather than null.
        if (length) {
            queueAppend(queue, stdCopyStringN(text, length));
        }
        text += length;
        // Steps over the separator unless the text ended.
        if (*text) text++;
    }
    return queue;
}

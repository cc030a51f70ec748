// Diagnostics of the memory spaces: a statistics report of a space and its
// descendants, with an optional compaction that gives completely free pages
// back to the heap; a one-line description of a block; a check that a block
// does not belong to a deleted space; the space of a block; and a hash and an
// order of blocks that take the identities of their pages into account.
//
// A Nil writer is standard output. The report and the block line hold the
// library's global lock but not the spaces' mutexes: no other thread may
// allocate from or release into a reported space meanwhile.
#pragma once

#include "stdMemSpace.h"
#include "stdTypes.h"
#include "stdWriter.h"

// level 0: one line per space; 1: a summary block; 2: the summary with a line
// per large-block page and per small block size; any other level acts as 1.
void memspPrintStatistics(wtrWriter *writer, memspMemSpace *space, Bool compact, int32_t level, Bool recursive,
                          Bool indentChildren);
void memspPrintBlock(wtrWriter *writer, Pointer block);
// Returns when the block is a heap block or belongs to a live space.
void memspCheckBlock(Pointer block);
// memspNativeMemSpace for heap blocks.
memspMemSpace *memspSpaceOf(Pointer block);
uint32_t memspBlockHash(Pointer block);
// A total order: heap blocks by address before all blocks of spaces, those
// by the order in which their pages were made and by address within a page.
Bool memspBlockLessOrEqual(Pointer a, Pointer b);

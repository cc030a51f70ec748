// Reading option values back after cmdoptParse: the effective value of an
// option (given, else its default) copied into a caller's variable of the
// size the option's type asks for, whether it was given, and the order index
// of its last occurrence. Names are long names; an undefined name, and a
// variable size that does not fit the option, are assertion failures. Lists
// and maps handed out belong to the table and must not be changed or freed.
#pragma once

#include "stdCmdOpt.h"

// Writes the effective value into *out (when out is not Nil) and returns
// whether there is one (given or defaulted). valueSize: 8 for lists, maps,
// strings; 1 for Bool; 4 for Float; 1, 2, 4 or 8 for the integer types (the
// number truncated to that many bytes). A cmdoptRequired option without value
// or default is fatal.
Bool cmdoptGetOptionValue(cmdoptTable table, const char *name, Pointer out, uint32_t valueSize);

// The order index of the option's latest occurrence; 0 when never given.
uint32_t cmdoptGetOptionIndex(cmdoptTable table, const char *name);

Bool cmdoptIsOptionSet(cmdoptTable table, const char *name);

// The order indices of a cmdoptListValue option's items, newest first.
stdList cmdoptGetOptionIndices(cmdoptTable table, const char *name);

// ORs flags into the option's flags; returns the flags as they were.
uint32_t cmdoptAddOptionFlags(cmdoptTable table, const char *name, uint32_t flags);

// The two questions the driver asks tools through a pipe, before and while
// it plans the build: the device compiler's resource directory, and the
// member names of an input archive. Neither command is echoed, and both run
// also in a dry run.
#pragma once

#include "stdTypes.h"

// The first line the device compiler prints for -print-resource-dir, without
// its line feed; the empty string when it prints nothing. A new string. A
// pipe that cannot be opened is the fatal "Unexpected error".
char *queryResourceDir();

// The member names "ar t" lists for archive, in listing order, each a new
// string in a new array; the count is stored when count is not Nil. An
// archive without members gives Nil. An archive that cannot be listed (no
// pipe, or "ar t" fails because the file is not a readable archive) reports
// the error "Failed to extract member names from '%s'" and gives Nil too.
char **listArchiveMembers(const char *archive, uint64_t *count);

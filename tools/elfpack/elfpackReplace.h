// The file that replaces an output: made beside it, in the directory its
// place was found in, under a name of its own, and given what the file it
// replaces has before it takes that file's place: its extended attributes,
// its access control list above all; its owner and group where the system
// lets them be given, else its group where it may be; and its mode, whose
// set-user-ID and set-group-ID bits stay only with the owner and group they
// were set for. A run as root over another user's program must not leave
// it running as root, and a replaced file must give no one access that it
// did not give, nor take any away.
#pragma once

#include <sys/stat.h>

// A new, empty file ".<name>.XXXXXX" in the directory open as dir, the name
// cut to fit the system's limit for a name: its descriptor (write-only,
// close-on-exec), its name in *temporary (a new string); -1 with errno when
// none can be made there. A file that is to replace another is made with
// mode 0600, no one else's until it has what that file has; one for a name
// that is free is made as any new file is, with 0666 for the kernel to
// apply the umask or the directory's default access control list.
int replacementCreate(int dir, const char *name, bool replacing, char **temporary);

// Gives the new file fd what the regular file name in the directory dir
// has, which is open as old (O_PATH) with the fstat replaced: exactly its
// access control list, whatever the new file took from its directory; false
// with errno when that list cannot be given.
bool replacementKeep(int fd, int dir, const char *name, int old, const struct stat &replaced);

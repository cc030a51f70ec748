#include "qxeccQuery.h"

#include "qxeccConfig.h"
#include "qxeccMessages.h"
#include "qxeccShell.h"
#include "qxeccSteps.h"
#include "qxeccTemp.h"

#include "arArchive.h"
#include "stdMemSpace.h"
#include "stdText.h"
#include "stdStringBuffer.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

char *queryResourceDir() {
    stdStringBuffer *buffer = strbufCreate(128);
    shellAppendPath(buffer, deviceCompiler);
    strbufAppend(buffer, " -print-resource-dir");
    char *command = strbufFinish(buffer);
    FILE *pipe = popen(command, "r");
    if (!pipe) msgReport(&qxeccMsgUnexpectedError);
    uint64_t size = 32;
    uint64_t length = 0;
    char *text = static_cast<char *>(allocOrFail(size));
    int c;
    while ((c = fgetc(pipe)) != EOF && c != '\n') {
        if (length + 1 == size) {
            size *= 2;
            text = static_cast<char *>(memspRealloc(text, size));
            if (!text) msgOutOfMemory();
        }
        text[length++] = static_cast<char>(c);
    }
    text[length] = 0;
    pclose(pipe);
    memspFree(command);
    return text;
}

namespace {

// "ar t" writes one name a line, so a member name with a line feed comes
// out as several names, which "ar x" does not write. Such a name is found
// by reading the names from the archive itself.
Bool hasMemberNameWithLineFeed(const char *archive) {
    FILE *file = fopen(archive, "rb");
    if (!file) return False;
    uint64_t count = 0;
    arMemberEntry *members = arListMembers(file, 0, &count);
    fclose(file);
    Bool found = False;
    for (uint64_t i = 0; i < count; ++i) {
        if (strchr(members[i].name, '\n')) found = True;
        memspFree(members[i].name);
    }
    memspFree(members);
    return found;
}

} // namespace

char **listArchiveMembers(const char *archive, uint64_t *count) {
    stdStringBuffer *buffer = strbufCreate(128);
    strbufAppend(buffer, "ar t ");
    shellAppendPath(buffer, archive);
    char *command = strbufFinish(buffer);
    uint64_t found = 0;
    uint64_t room = 1;
    char **names = static_cast<char **>(allocOrFail(room * sizeof(char *)));
    FILE *pipe = popen(command, "r");
    memspFree(command);
    if (pipe) {
        char *line = Nil;
        size_t lineRoom = 0;
        ssize_t lineLength;
        while ((lineLength = getline(&line, &lineRoom, pipe)) >= 0) {
            if (lineLength > 0 && line[lineLength - 1] == '\n') line[--lineLength] = 0;
            if (found == room) {
                room *= 2;
                names = static_cast<char **>(memspRealloc(names, room * sizeof(char *)));
                if (!names) msgOutOfMemory();
            }
            names[found++] = stdCopyString(line);
        }
        free(line);
    }
    // A listing that fails part way is no listing: its names are dropped.
    if (!pipe || pclose(pipe) != 0) {
        msgReport(&qxeccMsgCannotListArchive, archive);
        for (uint64_t i = 0; i < found; ++i) memspFree(names[i]);
        found = 0;
    } else if (found > 0 && hasMemberNameWithLineFeed(archive)) {
        // An error: the run stops before it would use the names.
        msgReport(&qxeccMsgMemberNameWithLineFeed, archive);
    }
    if (count) *count = found;
    if (found == 0) {
        memspFree(names);
        return Nil;
    }
    return names;
}

#include "elfpackOutput.h"

#include "elfpackMessages.h"

FILE *openOutput(const char *path, const char *mode)
{
    FILE *out = fopen(path, mode);
    if (!out) {
        msgReport(&elfpackMsgCannotOpenOutput, path);
    }
    return out;
}

void closeOutput(FILE *out, const char *path)
{
    bool failed = ferror(out) != 0;
    if (fclose(out) != 0 || failed) {
        msgReport(&elfpackMsgCannotWriteOutput, path);
    }
}

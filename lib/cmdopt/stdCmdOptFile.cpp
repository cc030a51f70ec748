// Reading options files: the whole content, split into words with the
// tokenizer, handed to cmdoptParse as an argument vector.
#include "stdCmdOptFile.h"

#include "stdCore.h"
#include "stdMemSpace.h"
#include "stdStringBuffer.h"
#include "stdTokenizer.h"

#include <stdio.h>
#include <string.h>

// Options files nest at most this deep; one more is fatal.
static const int32_t cmdoptMaxOptionsFileDepth = 15;

typedef struct {
    stdList words; // newest first
    int32_t count;
} cmdoptFileWords;

// Takes one word of an options file: every double quote that no backslash
// stands directly before is dropped (the backslash stays).
static void cmdoptAddFileWord(char *word, Pointer data) {
    cmdoptFileWords *words = (cmdoptFileWords *)data;
    char *out = word;
    char previous = '\0';
    for (const char *in = word; *in != '\0'; in++) {
        if (*in != '"' || previous == '\\') {
            *out++ = *in;
        }
        previous = *in;
    }
    *out = '\0';
    listPush(word, &words->words);
    words->count++;
}

// The whole content of an options file as one string. The words are split
// from a NUL-terminated copy, so a NUL byte in the file (a binary file given
// by mistake) would silently cut the text: it is refused like a read error.
static char *cmdoptReadWholeFile(const char *fileName) {
    FILE *file = fopen(fileName, "r");
    if (file == NULL) {
        msgReport(&cmdoptMsgCannotOpenOptionsFile, fileName);
    }
    stdStringBuffer *buffer = strbufCreate(128);
    char piece[4096];
    size_t n;
    Bool bad = False;
    while ((n = fread(piece, 1, sizeof piece, file)) > 0) {
        if (memchr(piece, '\0', n) != NULL) {
            bad = True;
            break;
        }
        strbufAppendBytes(buffer, piece, n);
    }
    bad = bad || ferror(file);
    fclose(file);
    if (bad) {
        msgReport(&cmdoptMsgCannotReadOptionsFile);
    }
    return strbufFinish(buffer);
}

void cmdoptReadOptionsFile(const char *fileName, cmdoptTable table) {
    if (table->optionsFileDepth >= cmdoptMaxOptionsFileDepth) {
        msgReport(&cmdoptMsgTooManyOptionsFiles, fileName);
    }
    table->optionsFileDepth++;

    char *content = cmdoptReadWholeFile(fileName);
    cmdoptFileWords words = {NULL, 0};
    stdTokenize(content, " \t\r\n", False, True, cmdoptAddFileWord, &words, False, False);
    memspFree(content);

    // argv[0] is never read; the slot after the last word is null as in a
    // real argument vector.
    char **argv = (char **)stdMalloc(sizeof(char *) * ((size_t)words.count + 2));
    argv[0] = NULL;
    argv[words.count + 1] = NULL;
    int32_t i = words.count;
    for (stdList node = words.words; node != NULL; node = node->next) {
        argv[i--] = (char *)node->item;
    }
    listDelete(words.words);
    cmdoptParse(table, words.count + 1, argv);
    memspFree(argv);

    table->optionsFileDepth--;
}

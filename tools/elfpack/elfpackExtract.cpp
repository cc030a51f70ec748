#include "elfpackConfig.h"
#include "elfpackMessages.h"
#include "elfpackModes.h"
#include "elfpackOutput.h"

#include "elfUtils.h"
#include "stdList.h"
#include "stdMap.h"
#include "stdMemSpace.h"
#include "stdPath.h"
#include "targetFileNames.h"

#include <stdio.h>

// The output name of every input, in input order. Two different files with
// one stem would write the same output, the later one silently replacing the
// earlier device object, so that is refused before anything is written; the
// same file given twice writes the same bytes and is let through.
static char **outputNames(uint64_t count) {
    char **outputs = (char **)allocOrFail(count * sizeof *outputs);
    stdMap claimed = mapCreate(stdStringHash, stdStringEqual, (int64_t)count);
    uint64_t i = 0;
    for (stdListNode *node = listFirst(inputFiles); node; node = listNext(node), i++) {
        const char *input = (const char *)listItem(node);
        char *stem = getFileStem(input);
        outputs[i] = pathCompose(outDir, stem, "qxe.join.o");
        memspFree(stem);
        const char *earlier = (const char *)mapLookup(claimed, outputs[i]);
        if (earlier && !pathSameFile(earlier, input)) {
            msgReport(&elfpackMsgSameExtractionOutput, earlier, input, outputs[i]);
        }
        mapDefine(claimed, outputs[i], (Pointer)input);
    }
    mapDelete(claimed);
    return outputs;
}

static void extractOne(const char *input, const char *output) {
    FILE *out = openOutputFile(output);
    FILE *in = fopen(input, "rb");
    if (!in) {
        msgReport(&elfpackMsgCannotReadFile, input);
    }
    ElfSectionData section = elfReadSection(in, 0, ".qxe_obj");
    fclose(in);
    if (!section.image) {
        msgReport(&elfpackMsgNotQxeObject, input);
    }
    fwrite(section.image, 1, section.size, out);
    closeOutputFile(out, output);
    memspFree(section.image);
}

void extractDevObj() {
    uint64_t count = listSize(inputFiles);
    char **outputs = outputNames(count);
    uint64_t i = 0;
    for (stdListNode *node = listFirst(inputFiles); node; node = listNext(node), i++) {
        extractOne((const char *)listItem(node), outputs[i]);
        memspFree(outputs[i]);
    }
    memspFree(outputs);
}

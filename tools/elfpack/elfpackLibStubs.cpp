/*
 * Produces the gen-lib-stubs outputs. It reads every input's device-runtime version strictly, so
 * all nonzero versions must agree. It turns the library name into an identifier and checks it, and
 * only then opens the host and device sources in out-dir. The registration prefixes of all inputs
 * feed the host source, and the identifier and version feed the device source.
 */
#include "elfpackConfig.h"
#include "elfpackMetaStub.h"
#include "elfpackModes.h"
#include "elfpackOutput.h"
#include "elfpackStubs.h"

#include "stdList.h"
#include "stdMemSpace.h"
#include "stdPath.h"
#include "targetFileNames.h"

#include <stdint.h>
#include <stdio.h>
#include <string.h>

static void writeHostStub(FILE *out, const char *identifier, char **prefixes, uint64_t count) {
    emitVersionPreamble(out);
    for (uint64_t i = 0; i < count; i++) {
        // First it declares each input's registration function, then it defines the library-wide
        // function that calls them in input order.
        fprintf(out, "void %s_register_all(struct tavlin_app* app_name);\n", prefixes[i]);
    }
    fputs("\n", out);
    fprintf(out, "void _qxecc_lib_%s_register_all(struct tavlin_app* app_name)\n{\n", identifier);
    for (uint64_t i = 0; i < count; i++) {
        fprintf(out, "\t%s_register_all(app_name);\n", prefixes[i]);
    }
    fputs("}\n\n", out);
}

static void writeDeviceStub(FILE *out, const char *identifier, uint64_t version) {
    // The array size counts the terminating NUL, so the section holds the identifier and its NUL.
    fprintf(out,
        "static __attribute__((section(\".qxe_lib_name\"), used)) const char __qxecc_lib_name[%lu] = \"%s\";\n\n",
        (unsigned long)(strlen(identifier) + 1), identifier);
    fprintf(out, "static __attribute__((section(\".tavlin_dev_ver\"), used)) const long __qxecc_lib_ver = %lu;\n\n",
        (unsigned long)version);
}

void genLibStubs() {
    // Every nonzero version is the same one; a library of version-0 objects
    // records 0.
    stdList versions = collectDevVersions(inputFiles, True);
    // Strict collection leaves at most one version in the list, the shared nonzero one; a Nil list
    // means every input had version 0.
    uint64_t version = versions ? (uint64_t)(uintptr_t)listItem(listFirst(versions)) : 0;
    listDelete(versions);

    // The identifier goes into C source and a symbol name; refusing it before
    // the outputs are opened leaves no empty stub behind.
    char *identifier = makeIdentifier(libName);
    requireCIdentifierPart("Library name", identifier);

    char *hostPath = pathCompose(outDir, libName, "lib.host.c");
    FILE *host = openOutputFile(hostPath);
    char *devicePath = pathCompose(outDir, libName, "lib.device.c");
    FILE *device = openOutputFile(devicePath);

    uint64_t count = listSize(inputFiles);
    // collectRegisterNames fills exactly one slot per input, in input order, and fails fatally
    // before leaving a slot empty.
    char **prefixes = (char **)allocOrFail(count * sizeof *prefixes);
    collectRegisterNames(inputFiles, prefixes);

    writeHostStub(host, identifier, prefixes, count);
    writeDeviceStub(device, identifier, version);
    closeOutputFile(host, hostPath);
    closeOutputFile(device, devicePath);

    // The prefixes are freed only after both files are closed, because writeHostStub reads them.
    for (uint64_t i = 0; i < count; i++) {
        memspFree(prefixes[i]);
    }
    memspFree(prefixes);
    memspFree(devicePath);
    memspFree(hostPath);
    memspFree(identifier);
}

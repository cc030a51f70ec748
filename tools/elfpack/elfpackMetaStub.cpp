/*
 * Builds the application meta stub, and provides the version and registration scans that the
 * library stubs also use. genMetaStub finds each -l library in the -L directories, reads the
 * device-runtime versions and the registration prefixes of the input objects, and reads each
 * library's version and name from its metadata member. It then writes C source whose constructor
 * creates one app per target, registers the hardware model and calls every registration function,
 * and whose destructor destroys those apps. Versions travel as list items cast to pointers.
 * listPush adds at the front, and that order decides how the versions appear in the output.
 */
#include "elfpackMetaStub.h"

#include "arArchive.h"
#include "elfpackConfig.h"
#include "elfpackFatbin.h"
#include "elfpackMessages.h"
#include "elfpackModes.h"
#include "elfpackOutput.h"
#include "elfpackStubs.h"

#include "elfUtils.h"
#include "stdAssert.h"
#include "stdCore.h"
#include "stdMemSpace.h"
#include "stdPath.h"
#include "stdStringBuffer.h"
#include "stdText.h"

#include <cstring>

namespace {

// A symbol qualifies only with both filePrefix and this suffix: "_qxecc_file_foo_register_all"
// gives the prefix "_qxecc_file_foo".
constexpr const char registerAllSuffix[] = "_register_all";
constexpr const char filePrefix[] = "_qxecc_file_";
constexpr uint64_t suffixLength = sizeof registerAllSuffix - 1;

// The fatal message ends the run, so a returned file is never Nil.
FILE *openInput(const char *path) {
    FILE *file = fopen(path, "rb");
    if (!file) msgReport(&elfpackMsgCannotReadFile, path);
    return file;
}

constexpr const char devVersionSection[] = ".tavlin_dev_ver";

// The value of an 8-byte ".tavlin_dev_ver" section, which is freed; fatal
// (naming path) when it is missing or of another size.
uint64_t devVersion(ElfSectionData section, const char *path) {
    uint64_t version = 0;
    // The fatal report comes before memcpy, so exactly eight bytes are copied, in the host's byte
    // order.
    if (section.size != sizeof version) msgReport(&elfpackMsgCannotReadVersion, path);
    memcpy(&version, section.image, sizeof version);
    memspFree(section.image);
    return version;
}

void addVersion(uint64_t version, stdList *versions) {
    Pointer item = reinterpret_cast<Pointer>(static_cast<uintptr_t>(version));
    // Zero means no explicit version and is not recorded; listContains keeps each nonzero version
    // once.
    if (version && !listContains(*versions, item)) listPush(item, versions);
}

// The returned string belongs to the caller and is freed with memspFree.
char *concat(const char *first, const char *second) {
    stdStringBuffer *buffer = strbufCreate(64);
    strbufAppend(buffer, first);
    strbufAppend(buffer, second);
    return strbufFinish(buffer);
}

// The archive of a device library: the whole file, or the first member of a
// container, found in the bytes read (never in the file again, which may
// have changed since). Sets *data and *size inside bytes.
void locateArchive(const char *path, const arFileBytes &bytes, const uint8_t **data, uint64_t *size) {
    *data = bytes.bytes;
    *size = bytes.size;
    // A plain archive keeps the whole buffer as its archive.
    if (!elfIsFatBinaryInMemory(bytes.bytes, bytes.size)) return;
    fatbinHeader *header = Nil;
    fatbinEntry *memHdrs = Nil;
    if (fatbinReadHeaderInMemory(bytes.bytes, bytes.size, &header, &memHdrs) != 0)
        msgReport(&elfpackMsgInvalidFatBinary, path);
    // A container without entries holds no archive at all.
    if (header->entryCount == 0) msgReport(&elfpackMsgLibraryWithoutObjects, path);
    stdASSERT(memHdrs, "NULL memHdrs");
    *data = bytes.bytes + memHdrs[0].offset;
    *size = memHdrs[0].size;
    memspFree(header);
    memspFree(memHdrs);
}

// The library's metadata member: the first ordinary member, in archive
// order, that is ELF and has ".qxe_lib_name". Each member is read only
// within the size its header gives, and the whole archive is walked: one cut
// short is malformed even after its metadata member.
arMember findMetadataMember(const char *path, const uint8_t *archive, uint64_t size) {
    // Eight bytes are required so the archive magic can be compared at all.
    if (size < 8 || !arIsArchive(archive)) msgReport(&elfpackMsgLibraryWithoutObjects, path);
    bool anyMember = false;
    arMember metadata = {Nil, 0};
    arMemberKind kind = arKindMember;
    // arNextMember sets kind for every step, so when the loop ends on a Nil member, kind tells
    // whether the walk stopped cleanly or on a truncated member.
    for (arMember member = arNextMember(archive, size, Nil, 0, Nil, &kind); member.data;
         member = arNextMember(archive, size, member.data, static_cast<int64_t>(member.size), Nil, &kind)) {
        // Only ordinary members count, both as objects and as metadata candidates.
        if (kind != arKindMember) continue;
        anyMember = true;
        // The ELF magic is checked within the member's size before any section is looked up, and
        // the first match is kept.
        if (!metadata.data && member.size >= SELFMAG && memcmp(member.data, ELFMAG, SELFMAG) == 0 &&
            elfHasSectionInMemory(member.data, member.size, ".qxe_lib_name"))
            metadata = member;
    }
    if (kind == arKindCutShort) msgReport(&elfpackMsgMalformedArchive, path);
    if (!anyMember) msgReport(&elfpackMsgLibraryWithoutObjects, path);
    if (!metadata.data) msgReport(&elfpackMsgLibraryMetadataNotFound, path);
    return metadata;
}

} // namespace

// Each input is opened, its version read and the file closed. In strict mode, every nonzero
// version must equal the first nonzero one. For versions 0, 5, 5, 7, strict mode stops fatally at
// the 7; non-strict mode returns the list 7, 5.
stdList collectDevVersions(stdList objs, Bool strict) {
    stdASSERT(objs, "unexpected list");
    stdList versions = Nil;
    const char *referencePath = Nil;
    uint64_t reference = 0;
    for (stdListNode *node = listFirst(objs); node; node = listNext(node)) {
        const char *path = static_cast<const char *>(listItem(node));
        FILE *file = openInput(path);
        uint64_t version = devVersion(elfReadSection(file, 0, devVersionSection), path);
        if (version && !referencePath) {
            referencePath = path;
            reference = version;
        }
        // Version-0 inputs pass in strict mode and are not added.
        if (strict && version && version != reference) {
            msgReport(&elfpackMsgVersionIncompatible, path, referencePath, static_cast<unsigned long long>(version),
                      static_cast<unsigned long long>(reference));
        }
        addVersion(version, &versions);
        fclose(file);
    }
    return versions;
}

namespace {

bool isRegisterAllSymbol(const char *symbol) {
    uint64_t length = strlen(symbol);
    return length > suffixLength && strcmp(symbol + length - suffixLength, registerAllSuffix) == 0 &&
           strncmp(symbol, filePrefix, sizeof filePrefix - 1) == 0;
}

} // namespace

char *getRegisterAllPrefix(const char *symbol) {
    if (!isRegisterAllSymbol(symbol)) return Nil;
    return stdCopyStringN(symbol, strlen(symbol) - suffixLength);
}

// names must have room for one entry per input; slot i receives the prefix of input i, a string
// the caller must free.
void collectRegisterNames(stdList inputs, char **names) {
    uint64_t index = 0;
    for (stdListNode *node = listFirst(inputs); node; node = listNext(node), ++index) {
        const char *path = static_cast<const char *>(listItem(node));
        FILE *file = openInput(path);
        uint64_t count = 0;
        char **symbols = elfReadSymbolNames(file, &count);
        fclose(file);
        // An object with no symbols at all cannot hold the registration function.
        if (count == 0) msgReport(&elfpackMsgRegisterAllNotFound, path);
        uint64_t matches = 0;
        char *found = Nil;
        for (uint64_t i = 0; i < count; ++i) {
            // Only the first match is copied, but every symbol name is freed and every match is
            // counted.
            if (isRegisterAllSymbol(symbols[i]) && ++matches == 1) found = getRegisterAllPrefix(symbols[i]);
            memspFree(symbols[i]);
        }
        memspFree(symbols);
        // Nothing of this input is kept when it is refused.
        if (matches > 1) {
            memspFree(found);
            msgReport(&elfpackMsgMultipleRegisterAll, path);
        }
        if (!found) msgReport(&elfpackMsgRegisterAllNotFound, path);
        names[index] = found;
        requireCIdentifier("Registration function prefix", found);
        // A unit of a name taken would be registered twice, and its
        // function would be defined twice in the host link.
        uint64_t at = 0;
        // Each prefix is compared with the prefixes of all earlier inputs, which takes quadratic
        // time in the input count.
        for (stdListNode *earlier = listFirst(inputs); earlier != node; earlier = listNext(earlier), ++at) {
            if (strcmp(names[at], found) == 0) msgReport(&elfpackMsgSameRegisterAll, listItem(earlier), path, found);
        }
    }
}

// The -l name "m" is looked up as "libm.a"; the returned path belongs to the caller.
char *findDeviceLibrary(stdQueue dirs, const char *name) {
    stdStringBuffer *buffer = strbufCreate(64);
    strbufPrintf(buffer, "lib%s.a", name);
    char *fileName = strbufFinish(buffer);
    char *found = pathLocate(dirs, fileName, True, False, Nil, Nil);
    memspFree(fileName);
    if (!found) msgReport(&elfpackMsgLibraryNotFound, name);
    return found;
}

void scanDeviceLibrary(const char *path, stdList *versions, stdList *registrations) {
    // The file is read into memory once, and the archive, the metadata member and its sections all
    // point into these bytes, so they are freed last.
    arFileBytes bytes = readFileToMemory(path, False);
    const uint8_t *archive = Nil;
    uint64_t archiveSize = 0;
    locateArchive(path, bytes, &archive, &archiveSize);
    arMember metadata = findMetadataMember(path, archive, archiveSize);

    addVersion(devVersion(elfReadSectionInMemory(metadata.data, metadata.size, devVersionSection), path), versions);
    ElfSectionData name = elfReadSectionInMemory(metadata.data, metadata.size, ".qxe_lib_name");
    // The name ends at its NUL or, without one, at the end of the section.
    uint64_t length = name.image ? strnlen(reinterpret_cast<const char *>(name.image), name.size) : 0;
    // A missing section gives length 0 and lands here too.
    if (length == 0) msgReport(&elfpackMsgEmptyLibraryName, path);
    char *identifier = stdCopyStringN(reinterpret_cast<const char *>(name.image), length);
    requireCIdentifierPart("Library name", identifier);
    // The library registers through "_qxecc_lib_<name>", the function that the library's host stub
    // defines.
    listPush(concat("_qxecc_lib_", identifier), registrations);
    memspFree(identifier);
    memspFree(name.image);
    memspFree(bytes.bytes);
}

void genMetaStub() {
    const char *app = qxeAppName;
    // The app name is spliced into C identifiers and into a string literal below.
    requireCIdentifier("Application name", app);

    stdQueue dirs = queueCreate();
    // Directories are searched in -L order.
    for (stdListNode *node = listFirst(libraryPaths); node; node = listNext(node)) queueAppend(dirs, listItem(node));
    stdList libraries = Nil;
    for (stdListNode *node = listFirst(libraryNames); node; node = listNext(node)) {
        char *library = findDeviceLibrary(dirs, static_cast<const char *>(listItem(node)));
        noteInputFile(library);
        listPush(library, &libraries);
    }
    queueDelete(dirs, False);

    // Non-strict collection accepts inputs of different versions; every distinct nonzero version
    // is listed.
    stdList versions = collectDevVersions(inputFiles, False);
    FILE *out = openOutputFile(outputFile);
    uint64_t inputCount = listSize(inputFiles);
    // Inputs fill the first inputCount slots of names, and the libraries fill the rest.
    uint64_t nameCount = inputCount + listSize(libraries);
    auto **names = static_cast<char **>(allocOrFail(nameCount * sizeof(char *)));
    collectRegisterNames(inputFiles, names);

    stdList registrations = Nil;
    for (stdListNode *node = listFirst(libraries); node; node = listNext(node))
        scanDeviceLibrary(static_cast<const char *>(listItem(node)), &versions, &registrations);
    // Both lists were filled front first in reverse -l order: from the front
    // they are in -l order.
    uint64_t index = inputCount;
    for (stdListNode *node = listFirst(registrations); node; node = listNext(node))
        names[index++] = static_cast<char *>(listItem(node));
    // At least one input or library must have a nonzero version.
    if (listIsEmpty(versions)) msgReport(&elfpackMsgNoExplicitVersion);

    unsigned long long versionCount = listSize(versions);
    emitVersionPreamble(out);
    fputs("#include __QXE_EXEC_STUB_FILE__\n\n", out);
    fprintf(out, "struct tavlin_app* %s;\n\n", app);
    fprintf(out, "static struct tavlin_app* __qxecc_%s_app_ptrs[NUM_TARGETS];\n", app);
    // The list is non-empty here, so the loop's last element always closes the initializer: the
    // versions 7, 5 are written as "{7, 5};".
    fprintf(out, "static uint64_t __qxecc_ver_info[%llu] = {", versionCount);
    for (stdListNode *node = listFirst(versions); node; node = listNext(node)) {
        unsigned long version = static_cast<unsigned long>(reinterpret_cast<uintptr_t>(listItem(node)));
        fprintf(out, listNext(node) ? "%lu, " : "%lu};\n\n", version);
    }
    // Each registration function is declared once, for inputs and libraries alike.
    for (uint64_t i = 0; i < nameCount; ++i) fprintf(out, "void %s_register_all(struct tavlin_app *app);\n", names[i]);
    fputs("\n", out);
    // For each target, the constructor fills an attribute block from __qxecc_elf_attrs[i], creates
    // the app, registers its hardware model and calls every registration function on it.
    fprintf(out, "static __attribute__ ((constructor)) void _qxecc_app_%s_register_all() {\n", app);
    fputs("\tfor (unsigned i = 0; i < NUM_TARGETS; i++) {\n", out);
    fputs("\t\tstruct tavlin_app_attr app_attr;\n", out);
    fputs("\t\tapp_attr.tavlin_dev_versions = __qxecc_ver_info;\n", out);
    fprintf(out, "\t\tapp_attr.tavlin_dev_versions_len_size = %llu;\n", versionCount);
    fputs("\t\tapp_attr.qxe_api_version = __qxecc_elf_attrs[i].qxe_api_version;\n", out);
    fprintf(out, "\t\tapp_attr.app_name = \"%s\";\n", app);
    fputs("\t\tapp_attr.app_ptr = (void*)__qxecc_elf_attrs[i].dev_exec;\n", out);
    fputs("\t\tapp_attr.app_bsize = __qxecc_elf_attrs[i].dev_exec_size;\n", out);
    fputs("\t\tapp_attr.sig_ptr = (void*)__qxecc_elf_attrs[i].sig_data;\n", out);
    fputs("\t\tapp_attr.sig_bsize = *__qxecc_elf_attrs[i].sig_size;\n", out);
    fputs("\t\tapp_attr.qxe_sec_attr_ptr = (void*)__qxecc_elf_attrs[i].proc_attr_data;\n", out);
    fputs("\t\tapp_attr.qxe_sec_attr_bsize = *__qxecc_elf_attrs[i].proc_attr_size;\n\n", out);
    fprintf(out, "\t\ttavlin_app_create(&app_attr, &__qxecc_%s_app_ptrs[i]);\n", app);
    fprintf(out, "\t\ttavlin_app_hw_model_register(__qxecc_%s_app_ptrs[i], __qxecc_elf_attrs[i].ID);\n", app);
    for (uint64_t i = 0; i < nameCount; ++i)
        fprintf(out, "\t\t%s_register_all(__qxecc_%s_app_ptrs[i]);\n", names[i], app);
    fputs("\t}\n", out);
    // The public app pointer is set to target 0's app.
    fprintf(out, "\t%s = __qxecc_%s_app_ptrs[0];\n", app, app);
    fputs("}\n\n", out);
    fprintf(out, "static __attribute__ ((destructor)) void _qxecc_%s_deregister_all() {\n", app);
    fputs("\tfor (unsigned i = 0; i < NUM_TARGETS; i++) {\n", out);
    fprintf(out, "\t\ttavlin_app_destroy(__qxecc_%s_app_ptrs[i]);\n", app);
    fputs("\t}\n", out);
    fputs("}\n\n", out);
    closeOutputFile(out, outputFile);

    // This loop also frees the library registration strings, which is why registrations is deleted
    // without its items.
    for (uint64_t i = 0; i < nameCount; ++i) memspFree(names[i]);
    memspFree(names);
    // The library paths from findDeviceLibrary are owned here and are freed with their list.
    listDeleteWithItems(libraries, stdFreeCallback);
    listDelete(versions);
    listDelete(registrations);
}

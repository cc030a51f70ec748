/* Host side of the Tavlin runtime as a test and demo program sees it: every
 * application that the generated stubs create is recorded with its
 * attributes and checked (the image is a 64-bit RISC-V executable, the API
 * version equals the image's ".tavlin_os_ver", the process attributes have
 * 1 to 1024 bytes and, when TAVLIN_PROC_ATTR_FILE names a file, equal its
 * bytes). tavlin_registry_print shows what was registered. A failed check is
 * reported on standard error at once and counted; an application that is not
 * destroyed by the time the program ends makes it exit with status 1. */
#define TAVLIN_INCLUDE_QXECC_API
#include <libtavlin/tavlin_qxecc.h>

#include <elf.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

/* These caps size the static arrays; a request beyond them is reported as a failed check instead
   of being stored. */
enum { maxApps = 64, maxUnits = 64, maxVersions = 16 };

/* An application's record is kept for the whole run. model is -1 until a model is registered, and
   destroyed turns 1 once. */
struct tavlin_app {
    const char *name;
    size_t index;
    uint64_t apiVersion;
    size_t imageSize;
    size_t sigSize;
    size_t attrSize;
    uint64_t versions[maxVersions];
    size_t versionCount;
    int model;
    const char *units[maxUnits];
    size_t unitCount;
    int destroyed;
};

/* The records live in creation order, and appCount is the number in use. A pointer into this array
   is what tavlin_app_create hands out. */
static struct tavlin_app apps[maxApps];
static size_t appCount;
static int failedChecks;

/* Always returns 1 so callers can return its result as their failure value. A NULL app, or one
   without a name, prints "?". */
static int checkFailed(const struct tavlin_app *app, const char *format, ...) {
    va_list args;
    va_start(args, format);
    fprintf(stderr, "tavlin: error: application '%s': ", app && app->name ? app->name : "?");
    vfprintf(stderr, format, args);
    fputc('\n', stderr);
    va_end(args);
    ++failedChecks;
    return 1;
}

/* Only pointers to records already created are accepted, so stray or NULL handles are caught
   before being dereferenced. */
static int isKnownApp(const struct tavlin_app *app) {
    return app >= apps && app < apps + appCount;
}

/* The 8-byte ".tavlin_os_ver" of an ELF64 image, or -1 when it has none. */
static int findOsVersion(const unsigned char *image, size_t size, const Elf64_Ehdr *eh,
                         uint64_t *version) {
    /* The section table must have the standard entry size and lie wholly inside the image, and the
       name-table index must be valid. Dividing the remaining bytes by the entry size keeps the
       count check from overflowing. */
    if (eh->e_shentsize != sizeof(Elf64_Shdr) || eh->e_shoff > size ||
        eh->e_shnum > (size - eh->e_shoff) / sizeof(Elf64_Shdr) || eh->e_shstrndx >= eh->e_shnum)
        return -1;
    Elf64_Shdr names;
    memcpy(&names, image + eh->e_shoff + eh->e_shstrndx * sizeof(Elf64_Shdr), sizeof names);
    /* Every section name is read from this string table, so it must fit inside the image too. */
    if (names.sh_offset > size || names.sh_size > size - names.sh_offset) return -1;
    static const char wanted[] = ".tavlin_os_ver";
    for (size_t i = 0; i < eh->e_shnum; ++i) {
        Elf64_Shdr sh;
        memcpy(&sh, image + eh->e_shoff + i * sizeof(Elf64_Shdr), sizeof sh);
        /* The name comparison includes the terminating NUL, so a longer name that merely starts
           with ".tavlin_os_ver" does not match. */
        if (sh.sh_name >= names.sh_size || sizeof wanted > names.sh_size - sh.sh_name ||
            memcmp(image + names.sh_offset + sh.sh_name, wanted, sizeof wanted) != 0)
            continue;
        /* The first section with the name decides the result; a wrong size there fails without
           looking further. */
        if (sh.sh_size != 8 || sh.sh_offset > size || sh.sh_size > size - sh.sh_offset) return -1;
        memcpy(version, image + sh.sh_offset, 8);
        return 0;
    }
    return -1;
}

static void checkImage(struct tavlin_app *app, const unsigned char *image, size_t size) {
    Elf64_Ehdr eh;
    if (!image || size < sizeof eh) {
        checkFailed(app, "image of %zu bytes is too small for an ELF header", size);
        return;
    }
    memcpy(&eh, image, sizeof eh);
    if (memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0) {
        checkFailed(app, "image does not start with the ELF magic");
        return;
    }
    /* Shared objects (ET_DYN) are accepted alongside plain executables. */
    if (eh.e_ident[EI_CLASS] != ELFCLASS64 || eh.e_machine != EM_RISCV ||
        (eh.e_type != ET_EXEC && eh.e_type != ET_DYN)) {
        checkFailed(app, "image is not a 64-bit RISC-V executable");
        return;
    }
    uint64_t osVersion;
    if (findOsVersion(image, size, &eh, &osVersion) != 0)
        checkFailed(app, "image has no 8-byte .tavlin_os_ver section");
    else if (osVersion != app->apiVersion)
        checkFailed(app, "API version 0x%llx differs from the image's 0x%llx",
                    (unsigned long long)app->apiVersion, (unsigned long long)osVersion);
}

static void checkProcessAttributes(struct tavlin_app *app, const unsigned char *bytes, size_t size) {
    /* An attribute size of 0 or above 1024 fails here, before any file comparison. */
    if (!bytes || size == 0 || size > 1024) {
        checkFailed(app, "process attributes of %zu bytes (expected 1 to 1024)", size);
        return;
    }
    const char *expected = getenv("TAVLIN_PROC_ATTR_FILE");
    if (!expected) return;
    FILE *in = fopen(expected, "rb");
    unsigned char blob[1025];
    /* A missing file reads as 0 bytes and so never matches. One byte past the limit is read so
       that a longer file cannot pass as equal. */
    size_t blobSize = in ? fread(blob, 1, sizeof blob, in) : 0;
    if (in) fclose(in);
    if (blobSize != size || memcmp(blob, bytes, size) != 0)
        checkFailed(app, "process attributes differ from '%s'", expected);
}

/* The record is claimed and *slot is set before any check, so even an application that fails a
   check counts as created and must be destroyed. */
int tavlin_app_create(const struct tavlin_app_attr *attr, struct tavlin_app **slot) {
    if (!attr || !slot) return checkFailed(NULL, "tavlin_app_create without attributes or slot");
    if (appCount == maxApps) return checkFailed(NULL, "more than %d applications", maxApps);
    struct tavlin_app *app = &apps[appCount];
    app->name = attr->app_name;
    app->index = appCount++;
    app->apiVersion = attr->qxe_api_version;
    app->imageSize = attr->app_bsize;
    app->sigSize = attr->sig_bsize;
    app->attrSize = attr->qxe_sec_attr_bsize;
    app->model = -1;
    *slot = app;
    /* Only failures of this call are counted, so earlier failures elsewhere do not make this
       create fail. */
    int before = failedChecks;
    if (!app->name || !*app->name) checkFailed(app, "no application name");
    checkImage(app, attr->app_ptr, attr->app_bsize);
    checkProcessAttributes(app, attr->qxe_sec_attr_ptr, attr->qxe_sec_attr_bsize);
    /* When the count is rejected, versionCount stays 0 and no versions are copied. */
    if (!attr->tavlin_dev_versions || attr->tavlin_dev_versions_len_size == 0 ||
        attr->tavlin_dev_versions_len_size > maxVersions) {
        checkFailed(app, "%llu device-runtime versions (expected 1 to %d)",
                    (unsigned long long)attr->tavlin_dev_versions_len_size, maxVersions);
    } else {
        app->versionCount = attr->tavlin_dev_versions_len_size;
        memcpy(app->versions, attr->tavlin_dev_versions, app->versionCount * sizeof(uint64_t));
    }
    return failedChecks != before;
}

int tavlin_app_hw_model_register(struct tavlin_app *app, enum tavlin_hw_model_id model) {
    if (!isKnownApp(app)) return checkFailed(NULL, "hardware model registered for an unknown application");
    if (app->model != -1) return checkFailed(app, "hardware model registered twice");
    /* Only ids 1 to 6 are accepted; the generic model (0) and TAVLIN_HW_MODEL_RV64 are rejected. */
    if (model < TAVLIN_HW_MODEL_MV7 || model > TAVLIN_HW_MODEL_SG4)
        return checkFailed(app, "hardware model %d is no QXE generation", (int)model);
    app->model = (int)model;
    return 0;
}

int tavlin_app_destroy(struct tavlin_app *app) {
    if (!isKnownApp(app)) return checkFailed(NULL, "destroying an unknown application");
    /* The record stays in the array after destroy, so a second destroy is caught and
       tavlin_registry_print still lists it. */
    if (app->destroyed) return checkFailed(app, "destroyed twice");
    app->destroyed = 1;
    return 0;
}

void tavlin_app_unit_register(struct tavlin_app *app, const char *unit) {
    if (!isKnownApp(app)) {
        checkFailed(NULL, "unit '%s' registered with an unknown application", unit ? unit : "");
    } else if (app->unitCount == maxUnits) {
        checkFailed(app, "more than %d units", maxUnits);
    } else {
        app->units[app->unitCount++] = unit;
    }
}

static const char *modelName(int model) {
    static const char *const names[] = {"generic", "mv7", "sg3", "mv8", "mv9", "mv10", "sg4"};
    /* -1 (no model registered) and any id above 6 print as "none". */
    return model >= 0 && model <= 6 ? names[model] : "none";
}

int tavlin_registry_print(void) {
    printf("tavlin: %zu application(s)\n", appCount);
    for (size_t i = 0; i < appCount; ++i) {
        const struct tavlin_app *app = &apps[i];
        printf("app %s #%zu: model %s, image %zu bytes, api 0x%llx, signature %zu bytes, "
               "process attributes %zu bytes\n",
               app->name ? app->name : "?", app->index, modelName(app->model), app->imageSize,
               (unsigned long long)app->apiVersion, app->sigSize, app->attrSize);
        printf("  versions:");
        for (size_t v = 0; v < app->versionCount; ++v) printf(" 0x%llx", (unsigned long long)app->versions[v]);
        printf("\n  units:");
        for (size_t u = 0; u < app->unitCount; ++u) printf(" %s", app->units[u]);
        printf("\n");
    }
    fflush(stdout);
    return failedChecks;
}

/* Runs after the stubs' default-priority destructors. */
static __attribute__((destructor(101))) void checkAllDestroyed(void) {
    /* Any application not destroyed makes the exit fail, even when all its checks passed. */
    size_t alive = 0;
    for (size_t i = 0; i < appCount; ++i) alive += !apps[i].destroyed;
    if (alive == 0) return;
    /* stdout is flushed by hand because _exit below skips the normal flushing of streams. */
    fflush(stdout);
    fprintf(stderr, "tavlin: error: %zu application(s) not destroyed at exit\n", alive);
    /* _exit replaces the program's own exit status and skips any exit handling still pending. */
    _exit(1);
}

/* Registration function of the device library -ltavlin-dev, whose metadata
 * member names it "tavlin_dev". */
void _qxecc_lib_tavlin_dev_register_all(struct tavlin_app *app) {
    tavlin_app_unit_register(app, "lib:tavlin_dev");
}

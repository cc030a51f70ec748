/* The Tavlin host API that the QXE compiler's generated stubs call: each
 * program registers one application per target generation at start-up
 * (tavlin_app_create, tavlin_app_hw_model_register, then the registration
 * function of every translation unit and device library) and releases it at
 * exit (tavlin_app_destroy). The runtime keeps the attribute structure's
 * pointers, so the bytes they point at must live as long as the application.
 *
 * The API is visible only when TAVLIN_INCLUDE_QXECC_API is defined before the
 * include; the header may be included any number of times in one
 * translation unit, with or without the macro. */
#ifdef TAVLIN_INCLUDE_QXECC_API
#ifndef TAVLIN_QXECC_API_H
#define TAVLIN_QXECC_API_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* One model per QXE target generation; the values are the target ids. */
enum tavlin_hw_model_id {
    TAVLIN_HW_MODEL_GENERIC = 0,
    TAVLIN_HW_MODEL_MV7 = 1,
    TAVLIN_HW_MODEL_SG3 = 2,
    TAVLIN_HW_MODEL_MV8 = 3,
    TAVLIN_HW_MODEL_MV9 = 4,
    TAVLIN_HW_MODEL_MV10 = 5,
    TAVLIN_HW_MODEL_SG4 = 6,
    TAVLIN_HW_MODEL_RV64 = 0xffff
};

struct tavlin_app;

struct tavlin_app_attr {
    const uint64_t *tavlin_dev_versions; /* device-runtime versions of the application */
    uint64_t tavlin_dev_versions_len_size;
    uint64_t qxe_api_version;            /* the image's ".tavlin_os_ver" */
    const char *app_name;
    const void *app_ptr;                 /* device executable image */
    size_t app_bsize;
    const void *sig_ptr;                 /* signature slot */
    size_t sig_bsize;
    const void *qxe_sec_attr_ptr;        /* process-attributes blob */
    size_t qxe_sec_attr_bsize;
};

/* Each returns 0 on success and a nonzero value when a check failed. */
int tavlin_app_create(const struct tavlin_app_attr *attr, struct tavlin_app **app);
int tavlin_app_hw_model_register(struct tavlin_app *app, enum tavlin_hw_model_id model);
int tavlin_app_destroy(struct tavlin_app *app);

/* Called by the registration functions of translation units and device
 * libraries: records that the named unit belongs to the application. */
void tavlin_app_unit_register(struct tavlin_app *app, const char *unit);

/* Prints every application created so far, in creation order, on standard
 * output and returns the number of failed checks. */
int tavlin_registry_print(void);

#ifdef __cplusplus
}
#endif

#endif
#endif

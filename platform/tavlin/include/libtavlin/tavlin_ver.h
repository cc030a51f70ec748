/* Tavlin runtime versions. A version is one 64-bit number: the major release
 * in bits 32 and up, the minor in bits 16 to 31, the patch level below. The
 * generated stubs name the runtime version they were written for with
 * TAVLIN_VER(25, 1, 0); objects record versions in the 8-byte sections
 * ".tavlin_dev_ver" (device runtime) and ".tavlin_os_ver" (device image). */
#ifndef TAVLIN_VER_H
#define TAVLIN_VER_H

#define TAVLIN_VER(major, minor, patch)                                                            \
    ((((unsigned long long)(major)) << 32) | (((unsigned long long)(minor)) << 16) |               \
     ((unsigned long long)(patch)))

/* The device-runtime version of this installation. */
#define TAVLIN_DEV_VERSION TAVLIN_VER(25, 1, 0)

#endif

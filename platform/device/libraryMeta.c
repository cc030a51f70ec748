/* The metadata member of a device library: its registration name and the
 * device-runtime version it was built for. QXE_LIB_NAME is given at build. */
#include <libtavlin/tavlin_ver.h>

static __attribute__((section(".qxe_lib_name"), used)) const char qxe_lib_name[] = QXE_LIB_NAME;
static __attribute__((section(".tavlin_dev_ver"), used)) const unsigned long long qxe_lib_ver =
    TAVLIN_DEV_VERSION;

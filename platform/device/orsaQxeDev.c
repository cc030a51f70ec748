/* ORSA-QXE device services. */
#include <orsa_qxe.h>

int orsa_qxe_dev_build_id(void) {
    return 1;
}

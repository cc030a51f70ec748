/* Host side of the ORSA-QXE device libraries: the registration functions
 * that a meta stub calls for -lorsa_qxe_dev and -lorsa_qxe_dev_comm. */
#define TAVLIN_INCLUDE_QXECC_API
#include <libtavlin/tavlin_qxecc.h>

void _qxecc_lib_orsa_qxe_dev_register_all(struct tavlin_app *app) {
    tavlin_app_unit_register(app, "lib:orsa_qxe_dev");
}

void _qxecc_lib_orsa_qxe_dev_comm_register_all(struct tavlin_app *app) {
    tavlin_app_unit_register(app, "lib:orsa_qxe_dev_comm");
}

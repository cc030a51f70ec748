/* Host program of the sample application. Linked with the application
 * archive that qxecc builds and with the Tavlin host runtime, it starts with
 * the device executables already registered (the archive's constructor runs
 * before main) and prints what the runtime received, one line per target. */
#include <stdio.h>

#define TAVLIN_INCLUDE_QXECC_API
#include <libtavlin/tavlin_qxecc.h>

/* The application object of the first target, defined by the archive under
 * the name given with qxecc --app-name. */
extern struct tavlin_app *sample_app;

int main(void) {
    if (!sample_app) {
        fprintf(stderr, "sample: the application was not registered\n");
        return 1;
    }
    return tavlin_registry_print() == 0 ? 0 : 1;
}

/* ORSA-QXE device communication channel. */
#include <orsa_qxe.h>

static volatile unsigned long mailbox;

int orsa_qxe_dev_comm_send(unsigned long word) {
    mailbox = word;
    return 0;
}

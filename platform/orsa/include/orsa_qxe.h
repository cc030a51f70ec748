/* ORSA-QXE device services, linked with --lorsa_qxe. */
#ifndef ORSA_QXE_H
#define ORSA_QXE_H

/* A number that identifies the ORSA-QXE device library build. */
int orsa_qxe_dev_build_id(void);

/* Sends one word over the device communication channel; 0 on success. */
int orsa_qxe_dev_comm_send(unsigned long word);

#endif

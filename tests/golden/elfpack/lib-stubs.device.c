/* Library metadata: its NUL-terminated name and its device-runtime version, in their sections. */
static __attribute__((section(".qxe_lib_name"), used)) const char __qxecc_lib_name[9] = "my_lib_2";

static __attribute__((section(".tavlin_dev_ver"), used)) const long __qxecc_lib_ver = 5;


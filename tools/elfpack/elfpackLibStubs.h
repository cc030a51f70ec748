// The gen-lib-stubs mode: the two C sources that turn compiled translation
// units into a device library. "<lib>.lib.host.c" defines the library's
// registration function calling every input's; "<lib>.lib.device.c" records
// the library's identifier in ".qxe_lib_name" and its device-runtime version
// in ".tavlin_dev_ver".
//
// Reads the processor's option values (inputs, out-dir, lib-name); every
// failure is fatal, and outputs already written stay.
#pragma once

void genLibStubs();

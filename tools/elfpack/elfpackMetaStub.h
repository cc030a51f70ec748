// The meta stub: the application's registration source. Its constructor
// creates one runtime application per target of the application stub,
// registers the hardware model and calls the registration function of every
// input translation unit and device library; its destructor releases them.
//
// Also the steps the library stubs share: the device-runtime versions of a
// set of objects and their registration names.
#pragma once

#include "stdList.h"
#include "stdQueue.h"
#include "stdTypes.h"

// The distinct nonzero ".tavlin_dev_ver" values of the objects (paths),
// newest first, as uint64 values stored in the items. Every object needs an
// 8-byte ".tavlin_dev_ver". With strict, two different nonzero values are
// fatal. The list must not be empty (assertion "unexpected list").
stdList collectDevVersions(stdList objects, Bool strict);

// The symbol name without "_register_all" when it is "_qxecc_file_" ...
// "_register_all" and longer than 13 characters, else Nil. The caller frees
// the result.
char *getRegisterAllPrefix(const char *symbol);

// names[i] becomes the registration prefix of the i-th input, which must
// define exactly one registration function named as a C identifier, and one
// that no earlier input defines. The caller frees the strings.
void collectRegisterNames(stdList inputs, char **names);

// The path of "lib" name ".a" in the first of the directories that holds it;
// fatal "unable to find library -l%s" when none does.
char *findDeviceLibrary(stdQueue dirs, const char *name);

// Reads a device library (an ar archive or a container whose first entry is
// one): pushes its nonzero version onto *versions when new, and
// "_qxecc_lib_" + its identifier onto *registrations.
void scanDeviceLibrary(const char *path, stdList *versions, stdList *registrations);

// The C text that the device-object processor writes for the host side of a
// QXE program, reproduced here from its documented form so that the headers,
// the interface generator's sources and the host runtime can be tried
// against it without the processor.
#pragma once

#include <string>
#include <vector>

namespace stubtext {

std::string versionPreamble();
std::string byteArray(const std::string &bytes);

// The embedded-object stub of one source's fat object.
std::string objectStub(const std::string &prefix, const std::string &container);

// The application stub of the container of device executables. apiVersion
// is what every executable's ".tavlin_os_ver" holds; sigSize is the size of
// each signature slot's data; attributes the process-attributes blob.
std::string applicationStub(const std::string &prefix, const std::string &container, unsigned long long apiVersion,
                            unsigned long long sigSize, const std::string &attributes);

// The meta stub: versions in the order the array lists them, registration
// names without their "_register_all".
std::string metaStub(const std::string &app, const std::vector<unsigned long long> &versions,
                     const std::vector<std::string> &registerNames);

} // namespace stubtext

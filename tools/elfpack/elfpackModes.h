// The five mode operations. main runs exactly one, after the checks; each
// reads the configuration of elfpackConfig.h and reports its failures with
// the fatal records of elfpackMessages.h.
#pragma once

void emitAsStub();      // EmitAsStubMode: a container as a C byte-array stub
void extractDevObj();   // ExtractDevObjMode: ".qxe_obj" of each input to out-dir
void genMetaStub();     // GenMetaStubMode: the application's registration stub
void genLibStubs();     // GenLibStubsMode: a device library's host and device stubs
void expandInc();       // ExpandIncMode: one include line replaced by a file

// The extract-dev-obj mode: copies the ".qxe_obj" section of every input
// host object into out-dir as "<stem>.qxe.join.o", for the device link.
//
// Reads the processor's option values (inputs, out-dir). Two different
// inputs with one stem are refused before anything is written; every other
// failure is fatal too, and outputs already written stay.
#pragma once

void extractDevObj();

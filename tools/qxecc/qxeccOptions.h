// The driver's command line: the option table with its eight help groups,
// --help and --version, and the copy of every value into the configuration
// (qxeccConfig.h), followed by the validation rules (qxeccValidation.h).
//
// The table and every value taken from it live until the process ends.
#pragma once

#include "stdCmdOpt.h"

// The five hidden options are not kept in plain text in the program; their
// names are restored once, before the table is built.
void restoreHiddenOptionNames();
// The name of hidden option number 1 to 5, once restored. Options 1 and 3 are
// two names of one switch, and so are 2 and 4; 5 selects assembly sources.
const char *hiddenOptionName(uint32_t number);

// Builds the table, parses argv (ending the process for --help, --version
// and the option library's fatal errors), fills the configuration and runs
// every validation rule. Errors are reported and leave the thread's
// error-seen flag set; fatal messages end the process.
cmdoptTable parseCommandLine(int argc, char **argv);

// The help text of an option table, written to standard output: per group a
// title with its underline and paragraph, then per option its long and short
// names in two columns and its help text, allowed keywords and values and
// default, wrapped at width 80 with continuation lines indented by 8.
// Printing leaves the option lists of sorted groups in sorted order.
#pragma once

#include "stdCmdOpt.h"

// showHidden: hidden and deprecated options too. onlyGiven: only the options
// that were given, each with its current value.
void cmdoptPrintHelp(cmdoptTable table, Bool showHidden, Bool onlyGiven);

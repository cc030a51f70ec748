// Conversion of option value texts by the option's type, inside the option
// library: value words, the sets of allowed values, and the comparison of a
// repeated single value. A text that does not convert is one of the
// library's fatal option messages. Boxed numbers are new 8-byte blocks of the
// current memory space; text values point into the text they came from.
#pragma once

#include "stdCmdOpt.h"

// The value word of one value text of the option (its allowed values
// checked); a string that is allowed becomes the set's own element.
Pointer cmdoptParseValue(cmdoptOption option, const char *text);

// Whether the type keeps its value word in a box.
Bool cmdoptIsBoxedType(cmdoptType type);

// Whether a repeated single value differs from the one it replaces.
Bool cmdoptValuesDiffer(cmdoptType type, Pointer oldValue, Pointer newValue);

// Sets option->allowedValues from a comma-separated list, converted by the
// option's type; types that keep no allowed values leave it null.
void cmdoptDefineAllowedValues(cmdoptOption option, const char *allowedValues);

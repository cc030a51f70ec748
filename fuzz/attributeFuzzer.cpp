// Runs both attribute readers over one input in both byte orders.
#include "targetAttributes.h"

#include <stddef.h>
#include <stdint.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    for (Bool littleEndian : {True, False}) {
        getTargetIdFromZorvekAttributes(data, size, littleEndian);
        getTargetIdFromRiscvAttributes(data, size, littleEndian);
    }
    return 0;
}

/* Device code of the sample application: reductions. */
#include <stddef.h>
#include <stdint.h>

int64_t reduce_sum(const int32_t *a, size_t n) {
    int64_t total = 0;
    for (size_t i = 0; i < n; ++i) total += a[i];
    return total;
}

int32_t reduce_max(const int32_t *a, size_t n) {
    /* An empty array gives 0; otherwise the first element seeds the maximum and the loop starts at
       index 1. */
    int32_t best = n ? a[0] : 0;
    for (size_t i = 1; i < n; ++i)
        if (a[i] > best) best = a[i];
    return best;
}

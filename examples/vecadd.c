/* Device code of the sample application: element-wise sums and a scaled
 * copy over small integer vectors. */
#include <stddef.h>
#include <stdint.h>

int32_t vecadd(const int32_t *a, const int32_t *b, int32_t *sum, size_t n) {
    for (size_t i = 0; i < n; ++i) sum[i] = a[i] + b[i];
    return (int32_t)n;
}

void vecscale(const int32_t *a, int32_t factor, int32_t *out, size_t n) {
    for (size_t i = 0; i < n; ++i) out[i] = a[i] * factor;
}

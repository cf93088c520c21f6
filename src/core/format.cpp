// KESTA: number formatting.
#include "core/format.h"

#include <cmath>
#include <cstdio>

// Prints a number as a mantissa and a power of ten, settling zero and non-finite values first
// because log10 gives no usable exponent for them.
void formatSci(char* buffer, size_t size, double x, int precision)
{
    if (!buffer || size == 0)
        return;
    if (x == 0.0) {
        std::snprintf(buffer, size, "0.0");
        return;
    }
    if (!std::isfinite(x)) {
        std::snprintf(buffer, size, "%s", std::isnan(x) ? "nan" : (x < 0 ? "-inf" : "inf"));
        return;
    }
    if (precision <= 0)
        precision = 6;
    // floor rounds down, not toward zero: 0.05 has a log10 of about -1.3, so e is -2 and the
    // mantissa 5.
    int e = (int)std::floor(std::log10(std::fabs(x)));
    double m;
    if (e < -300) {
        // 10^e underflows for the smallest subnormals: divide in two steps.
        m = (x * 1e300) / std::pow(10.0, e + 300);
    } else {
        m = x / std::pow(10.0, e);
    }
    std::snprintf(buffer, size, "%.*fe%+d", precision, m, e);
}

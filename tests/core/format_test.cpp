// Scientific number formatting of the debug overlay.
#include "core/format.h"

#include <gtest/gtest.h>

#include <cstring>

TEST(FormatSci, Table)
{
    struct Case {
        double x;
        int precision;
        const char* out;
    };
    // Zero prints as 0.0 despite its sign or precision; a precision of zero or less gives six
    // decimals, so 250000 becomes 2.500000e+5.
    const Case cases[] = {
        {0.0, 3, "0.0"},
        {-0.0, 0, "0.0"},
        {0.0, 12, "0.0"},
        {12345.678, 3, "1.235e+4"},
        {-0.00042, 2, "-4.20e-4"},
        {250000.0, 0, "2.500000e+5"},
        {250000.0, -4, "2.500000e+5"},
        {9.9996, 3, "10.000e+0"}, // rounding may carry into the mantissa
        {1.0, 1, "1.0e+0"},
        {-7.5, 2, "-7.50e+0"},
        {1.5e300, 2, "1.50e+300"},
        {-2.5e-300, 2, "-2.50e-300"},
        {4.9406564584124654e-324, 2, "4.94e-324"}, // smallest subnormal
    };
    char buf[64];
    for (const Case& c : cases) {
        formatSci(buf, sizeof(buf), c.x, c.precision);
        EXPECT_STREQ(buf, c.out) << "x=" << c.x << " precision=" << c.precision;
    }
}

TEST(FormatSci, SmallBuffersAreCutAndTerminated)
{
    char buf[6];
    // Filling with a nonzero byte means the compare below passes only if formatSci writes the
    // terminator itself.
    std::memset(buf, 'x', sizeof(buf));
    // Six bytes hold five characters and the terminator, so 1.235e+4 loses its exponent.
    formatSci(buf, sizeof(buf), 12345.678, 3);
    EXPECT_STREQ(buf, "1.235");
    // Relies on the text left by the call above to show the buffer is untouched.
    formatSci(buf, 0, 1.0, 3); // nothing written
    EXPECT_STREQ(buf, "1.235");
}

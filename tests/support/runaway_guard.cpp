/*
 * Turns the scale factor in the environment into thousandths and applies it to the tests' time
 * limits. Integer arithmetic is used throughout, and the built-in default steps in when the text
 * gives no factor.
 */
#include "support/runaway_guard.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

const int RUNAWAY_GUARD_SECONDS = KESTA_RUNAWAY_GUARD_SECONDS;
const int RUNAWAY_GUARD_SCALE_DEFAULT_MILLI = KESTA_TEST_GUARD_SCALE_DEFAULT_MILLI;

// (Parsed by hand, the same way as the CTest side does it, so both read one
// text alike and no locale decides where the fraction starts.)
int runawayGuardScaleParse(const char* text)
{
    if (!text || !*text)
        return -1;
    const char* p = text;
    long long whole = 0;
    int digits = 0;
    for (; *p >= '0' && *p <= '9'; p++, digits++) {
        whole = whole * 10 + (*p - '0');
        // Checked at each digit, so a long row of digits cannot overflow whole.
        if (whole > 1000)
            return -1;
    }
    if (digits == 0)
        return -1;
    int milli = 0;
    if (*p == '.') {
        p++;
        // "1.5" gives 1000 + 5 * 100 = 1500. From the fourth digit on place is 0, so "0.0009"
        // totals 0 and is refused.
        int place = 100;
        for (; *p >= '0' && *p <= '9'; p++) {
            milli += (*p - '0') * place;
            place /= 10;
        }
    }
    if (*p)
        return -1;
    const long long total = whole * 1000 + milli;
    return total > 0 && total <= 1000 * 1000 ? (int)total : -1;
}

int runawayGuardScaleMilli()
{
    const char* text = std::getenv("KESTA_TEST_GUARD_SCALE");
    const int milli = runawayGuardScaleParse(text);
    if (milli > 0)
        return milli;
    static std::atomic<bool> s_told{false};
    // An unset or empty variable takes the default silently; exchange lets one thread alone
    // report.
    if (text && *text && !s_told.exchange(true))
        std::fprintf(
            stderr, "[guard] KESTA_TEST_GUARD_SCALE=\"%s\" is not a factor above 0 and at most 1000: %d.%03d applies\n",
            text, RUNAWAY_GUARD_SCALE_DEFAULT_MILLI / 1000, RUNAWAY_GUARD_SCALE_DEFAULT_MILLI % 1000);
    return RUNAWAY_GUARD_SCALE_DEFAULT_MILLI;
}

int runawayGuardSeconds(int seconds)
{
    // Adding 999 rounds up: 5 seconds at 1500 make 7.5, so 8.
    const long long scaled = ((long long)seconds * runawayGuardScaleMilli() + 999) / 1000;
    // Capped so that the limit in milliseconds still fits an int.
    return scaled > 0x7fffffff / 1000 ? 0x7fffffff / 1000 : (int)scaled;
}

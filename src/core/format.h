// KESTA: number formatting for the debug overlay.
#pragma once
#include <cstddef>

// Writes x in scientific notation "%.*fe%+d" (mantissa x / 10^e with
// e = floor(log10(|x|))) into buffer, at most size bytes with the terminator.
// Exactly 0 gives "0.0"; precision <= 0 means 6. The mantissa may print as
// 10 after rounding. Non-finite values give "inf", "-inf" or "nan".
void formatSci(char* buffer, size_t size, double x, int precision);

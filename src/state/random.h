// KESTA: the one random generator of the system.
// A 15-bit linear congruential generator (the classic portable rand()), so a
// seed gives the same sequence on every platform. Randomize, mutate, dance and
// the Mutation Lab draw from it; callers scale by 1/32767.
#pragma once
#include <cstdint>

constexpr int KESTA_RAND_MAX = 32767;

void kestaSrand(uint32_t seed);
int kestaRand(); // 0 .. KESTA_RAND_MAX
// kestaRand() / 32767: 0 .. 1 inclusive.
inline float kestaRandUnit() { return (float)kestaRand() / (float)KESTA_RAND_MAX; }

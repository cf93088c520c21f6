/*
 * Steps one shared 32-bit state per draw and returns its bits 16 to 30.
 */
#include "state/random.h"

static uint32_t s_randState = 1;

void kestaSrand(uint32_t seed) { s_randState = seed; }

int kestaRand()
{
    s_randState = s_randState * 1103515245u + 12345u;
    return (int)((s_randState / 65536u) % 32768u);
}

/*
 * Pins the generator to fixed values for seed 1 and checks that reseeding with 1234 repeats 64
 * draws, each within 0..KESTA_RAND_MAX.
 */
#include <gtest/gtest.h>
#include "state/random.h"

TEST(Random, SameSeedSameSequenceInRange)
{
    kestaSrand(1);
    // The portable rand() sequence for seed 1.
    const int expected[] = {16838, 5758, 10113, 17515, 31051};
    for (int e : expected)
        EXPECT_EQ(kestaRand(), e);
    kestaSrand(1234);
    int a[64];
    for (int& v : a) {
        v = kestaRand();
        ASSERT_GE(v, 0);
        ASSERT_LE(v, KESTA_RAND_MAX);
    }
    kestaSrand(1234);
    for (int v : a)
        EXPECT_EQ(kestaRand(), v);
}

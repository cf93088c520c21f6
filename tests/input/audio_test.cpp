#include <gtest/gtest.h>

#include <cstring>

#include "input/audio.h"

namespace {

void fillRing(StereoRingBuffer& ring, int count)
{
    memset(&ring, 0, sizeof(ring));
    for (int k = 0; k < count; k++) {
        int idx = ring.writePos;
        ring.left[idx] = (float)(k + 1);
        ring.right[idx] = -(float)(k + 1);
        ring.writePos = (ring.writePos + 1) % AUDIO_RING_SIZE;
        if (ring.available < AUDIO_RING_SIZE)
            ring.available++;
    }
}

} // namespace

TEST(StereoRingRead, FewerSamplesThanAskedGiveLeadingZerosThenOldestFirst)
{
    static StereoRingBuffer ring;
    fillRing(ring, 3);
    float l[5], r[5];
    memset(l, 0x7f, sizeof(l));
    memset(r, 0x7f, sizeof(r));
    stereoRingRead(&ring, l, r, 5);
    const float wantL[5] = {0, 0, 1, 2, 3};
    for (int k = 0; k < 5; k++) {
        EXPECT_EQ(l[k], wantL[k]) << k;
        EXPECT_EQ(r[k], -wantL[k]) << k;
    }
}

TEST(StereoRingRead, NewestSamplesAcrossTheWrap)
{
    static StereoRingBuffer ring;
    fillRing(ring, AUDIO_RING_SIZE + 10); // write index has wrapped to 10
    ASSERT_EQ(ring.writePos, 10);
    float l[20], r[20];
    stereoRingRead(&ring, l, r, 20);
    for (int k = 0; k < 20; k++)
        EXPECT_EQ(l[k], (float)(AUDIO_RING_SIZE + 10 - 19 + k)) << k;
}

TEST(StereoRingRead, CountOfZeroOrLessCopiesNothing)
{
    static StereoRingBuffer ring;
    fillRing(ring, 4);
    float l[2] = {7, 7}, r[2] = {7, 7};
    stereoRingRead(&ring, l, r, 0);
    stereoRingRead(&ring, l, r, -3);
    EXPECT_EQ(l[0], 7);
    EXPECT_EQ(r[1], 7);
}

TEST(AudioStandIn, LoadFailsWithoutEngineAndLeavesNoSource)
{
    audioInit();
    EXPECT_EQ(audioLoadFile("missing.mp3"), 0);
    EXPECT_EQ(g_audio.sourceMode, 0);
    audioShutdown();
    audioShutdown(); // a second shutdown is harmless
}

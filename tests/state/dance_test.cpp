// Dance automation.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "app/frame_loop.h"
#include "input/audio.h"
#include "state/dance.h"
#include "state/layer_defaults.h"
#include "state/layer_state.h"
#include "state/param_paths.h"

namespace {

// Steps danceProcess through simulated frames on a layer record, then checks the values it writes
// to the record and the motion state it keeps in g_danceState[0]. The fixture gives each test the
// same base record and clears the global audio, the locks and the dance state. That state carries
// over from frame to frame, so tests that make several runs copy L and reset slot 0 before each
// one. Time and step are passed in by hand, which makes the frame rate part of the test.
class Dance : public ::testing::Test {
protected:
    void SetUp() override
    {
        danceSetAudioHook(frameDanceAudio); // as start-up does
        memset(&g_audio, 0, sizeof(g_audio));
        g_lockedParams.clear();
        for (int i = 0; i < 16; i++)
            g_danceState[i] = DanceState();
        // Fields not set below stay zero. That includes danceAud, so audio does not scale the
        // amount until a test raises it.
        memset(&L, 0, sizeof(L));
        L.dance = 1;
        L.dancePat = 0;
        L.danceSpd = 1.0f;
        L.danceAmt = 0.3f;
        L.danceSeed = 42;
        L.type = 11;
        L.rotation = 1.0f;
        L.offX = 0.2f;
        L.offY = -0.1f;
        L.amp = 0.6f;
        L.size = 0.5f;
        L.freq = 4.0f;
        L.ifsNumT = 3;
        // The transforms get different values, which later checks repeat: ifsRot is 0, 0.5, 1 and
        // ifsTx is 0, 0.1, 0.2.
        for (int k = 0; k < 3; k++) {
            L.ifsRot[k] = 0.5f * k;
            L.ifsScl[k] = 0.5f;
            L.ifsTx[k] = 0.1f * k;
            L.ifsTy[k] = -0.2f;
            L.ifsW[k] = 0.8f;
        }
    }
    void TearDown() override
    {
        // The globals outlive the fixture, so loud audio or a lock left here would reach the next
        // test in the program.
        memset(&g_audio, 0, sizeof(g_audio));
        g_lockedParams.clear();
    }

    // Loud audio with a beat every 20 frames.
    static void audioFrame(int f)
    {
        g_audio.sourceMode = 2;
        g_audio.bassSmooth = 1.0f;
        g_audio.midSmooth = 0.8f;
        g_audio.highSmooth = 0.6f;
        g_audio.volumeSmooth = 1.0f;
        // The pulse lasts one frame and frame 0 has one: 0, 20 and 40 give 1, while frame 1 gives
        // 0.
        g_audio.beatPulse = (f % 20 == 0) ? 1.0f : 0.0f;
    }

    LayerState L;
};

bool finite(const LayerState& l)
{
    bool ok = std::isfinite(l.rotation) && std::isfinite(l.offX) && std::isfinite(l.offY) && std::isfinite(l.amp) &&
              std::isfinite(l.size) && std::isfinite(l.freq);
    for (int k = 0; k < 3; k++)
        ok = ok && std::isfinite(l.ifsRot[k]) && std::isfinite(l.ifsScl[k]) && std::isfinite(l.ifsTx[k]) &&
             std::isfinite(l.ifsTy[k]) && std::isfinite(l.ifsW[k]);
    return ok;
}

} // namespace

TEST_F(Dance, AmountZeroSitsOnTheBase)
{
    L.danceAmt = 0.0f;
    // With type 27 the dance moves the ifs transforms too, so their checks below cover values that
    // could have moved.
    L.type = 27;
    for (int pat = 0; pat <= 8; pat++) {
        LayerState l = L;
        l.dancePat = pat;
        g_danceState[0] = DanceState();
        for (int f = 0; f < 200; f++) {
            audioFrame(f);
            // Without coupling the loud levels leave the amount at 0. Beats still arrive, so a
            // kick that bypassed the amount would show.
            l.danceAud = 0.0f;
            danceProcess(0, l, f / 60.0f, 1.0f / 60.0f);
        }
        EXPECT_FLOAT_EQ(l.rotation, 1.0f) << pat;
        EXPECT_FLOAT_EQ(l.offX, 0.2f) << pat;
        EXPECT_FLOAT_EQ(l.offY, -0.1f) << pat;
        EXPECT_FLOAT_EQ(l.amp, 0.6f) << pat;
        EXPECT_FLOAT_EQ(l.size, 0.5f) << pat;
        EXPECT_FLOAT_EQ(l.freq, 4.0f) << pat;
        EXPECT_FLOAT_EQ(l.ifsScl[1], 0.5f) << pat;
        EXPECT_FLOAT_EQ(l.ifsTx[2], 0.2f) << pat;
    }
}

TEST_F(Dance, RoamMovesRotationWithinHalfATurnAndLockedFreqStays)
{
    L.danceAmt = 1.0f;
    // The set of locks was emptied in SetUp, so this toggle locks FREQ; a second call would unlock
    // it.
    toggleParamLock(0, "FREQ");
    float maxDev = 0.0f;
    bool moved = false;
    for (int f = 0; f < 3000; f++) {
        danceProcess(0, L, f / 30.0f, 1.0f / 30.0f);
        // Rotation wraps at a full turn, so a plain difference would overstate the swing. The
        // remainder takes the short way round: a rotation of 6.2 differs by 5.2, which becomes
        // -1.0832, so d is 1.0832.
        float d = std::fabs(std::remainder(L.rotation - 1.0f, 6.2832f));
        maxDev = std::fmax(maxDev, d);
        moved |= std::fabs(L.offX - 0.2f) > 1e-3f;
        ASSERT_FLOAT_EQ(L.freq, 4.0f);
    }
    EXPECT_TRUE(moved);
    EXPECT_GT(maxDev, 0.1f);
    EXPECT_LE(maxDev, 3.1416f);
}

TEST_F(Dance, FiniteAndClampedOverTenThousandFramesAtEverySpeed)
{
    const float speeds[] = {0.1f, 0.3f, 0.75f, 1.0f, 2.5f, 5.0f};
    const float steps[] = {1.0f / 60.0f, 0.1f};
    for (int type : {11, 27}) {
        for (int pat = 0; pat <= 8; pat++) {
            for (float spd : speeds) {
                // Two types, nine patterns, six speeds and two steps make 216 runs of 10000
                // frames, each lasting about 167 s or 1000 s of dance time.
                for (float dt : steps) {
                    LayerState l = L;
                    l.type = type;
                    l.dancePat = pat;
                    l.danceSpd = spd;
                    l.danceAmt = 1.0f;
                    l.danceAud = 1.0f;
                    g_danceState[0] = DanceState();
                    float t = 0.0f;
                    for (int f = 0; f < 10000; f++) {
                        audioFrame(f);
                        t += dt;
                        danceProcess(0, l, t, dt);
                    }
                    SCOPED_TRACE(testing::Message()
                                 << "type " << type << " pattern " << pat << " speed " << spd << " dt " << dt);
                    ASSERT_TRUE(finite(l));
                    EXPECT_GE(l.freq, 0.01f);
                    EXPECT_GE(l.size, 0.05f);
                    EXPECT_GE(l.amp, 0.0f);
                    EXPECT_LE(l.amp, 1.0f);
                    EXPECT_GE(l.rotation, 0.0f);
                    // The range is half open: an angle of -0.5 has to be stored as 5.7832, and a
                    // full turn as 0.
                    EXPECT_LT(l.rotation, 6.2832f);
                    if (type == 27) {
                        for (int k = 0; k < 3; k++) {
                            EXPECT_GE(l.ifsScl[k], 0.01f);
                            EXPECT_LE(l.ifsScl[k], 0.99f);
                            EXPECT_LE(std::fabs(l.ifsTx[k]), 2.0f);
                            EXPECT_GE(l.ifsW[k], 0.01f);
                            EXPECT_LE(l.ifsW[k], 1.0f);
                        }
                    }
                    // The state feeds the next frame, and a clamp on the record could hide an
                    // infinite spring, so the state is checked by itself.
                    const DanceState& d = g_danceState[0];
                    for (int j = 0; j < 6; j++)
                        ASSERT_TRUE(std::isfinite(d.springPos[j]) && std::isfinite(d.smoothed[j]) &&
                                    std::isfinite(d.impulses[j]));
                }
            }
        }
    }
}

TEST_F(Dance, SlowFramesKeepTheMotionInRealTime)
{
    // Wander glides towards targets picked at the first frame: 1.5 s of
    // gliding brings it as far at 2 frames a second as at 60 (the audio is
    // silent, so the amount is steady). A steady 1 frame a second at the
    // highest speed stays finite.
    L.dancePat = 1;
    L.danceAmt = 1.0f;
    auto run = [&](int frames, float dt) {
        LayerState l = L;
        g_danceState[0] = DanceState();
        float t = 0.5f;
        // A step of 0 lets the first frame pick its targets before any gliding, so both runs start
        // from the same point at t = 0.5.
        danceProcess(0, l, t, 0.0f);
        for (int f = 0; f < frames; f++) {
            t += dt;
            danceProcess(0, l, t, dt);
        }
        return l;
    };
    // 90 steps of 1/60 s and 3 steps of 0.5 s both cover 1.5 s and end at t = 2.
    const LayerState fast = run(90, 1.0f / 60.0f);
    const LayerState slow = run(3, 0.5f);
    EXPECT_NEAR(slow.offX, fast.offX, 1e-3f);
    EXPECT_NEAR(slow.rotation, fast.rotation, 1e-3f);
    EXPECT_NEAR(slow.size, fast.size, 1e-3f);

    for (int pat = 0; pat <= 8; pat++) {
        LayerState l = L;
        l.dancePat = pat;
        l.danceSpd = 5.0f;
        g_danceState[0] = DanceState();
        for (int f = 1; f <= 300; f++) {
            audioFrame(f);
            danceProcess(0, l, (float)f, 1.0f);
        }
        EXPECT_TRUE(finite(l)) << pat;
    }
}

TEST_F(Dance, ImpulsesFadeBetweenBeatsAtEverySpeed)
{
    for (float spd = 0.1f; spd <= 5.0f; spd += 0.1f) {
        // A factor of 1 or more would never let an impulse fade, and one of 0 or less would wipe
        // it out or flip its sign. At 0.98, a value of 1 falls below 0.01 after 228
        // multiplications; at 0.95, after 90.
        EXPECT_LT(danceImpulseDecay(spd), 1.0f) << spd;
        EXPECT_GT(danceImpulseDecay(spd), 0.0f) << spd;
    }
    EXPECT_FLOAT_EQ(danceImpulseDecay(1.0f), 0.98f);
    EXPECT_FLOAT_EQ(danceImpulseDecay(2.0f), 0.95f);

    for (float spd : {0.1f, 0.5f, 1.0f, 5.0f}) {
        LayerState l = L;
        l.dancePat = 7;
        l.danceSpd = spd;
        g_danceState[0] = DanceState();
        float t = 0.0f;
        // One beat, then silence for long enough.
        for (int f = 0; f < 5000; f++) {
            // Frame number 1 sets the loud levels without a beat, and the next line adds the
            // single pulse at f = 0. Only the beat stops afterwards; the levels stay up.
            audioFrame(1);
            g_audio.beatPulse = f == 0 ? 1.0f : 0.0f;
            t += 1.0f / 60.0f;
            danceProcess(0, l, t, 1.0f / 60.0f);
        }
        for (int j = 0; j < 6; j++)
            EXPECT_LT(std::fabs(g_danceState[0].impulses[j]), 0.01f) << spd;
    }
}

TEST_F(Dance, RandomModeStartsFromTheSeedAndSwitchesAtOnce)
{
    L.dancePat = 8;
    danceProcess(0, L, 0.5f, 1.0f / 60.0f);
    const DanceState& d = g_danceState[0];
    EXPECT_TRUE(d.valid);
    // 7 * 42 is 294, and 294 - 36 * 8 leaves 6.
    EXPECT_EQ(d.currentPattern, 6); // int(7 * 42) mod 8
    EXPECT_GE(d.nextPattern, 0);
    // The next pattern must differ from the current one, or the crossfade would blend a pattern
    // with itself.
    EXPECT_NE(d.nextPattern, 6);
    EXPECT_FLOAT_EQ(d.crossfade, 1.5f);
    // This is the time passed to the call, so the switch counts from the first frame and not from
    // 0.
    EXPECT_FLOAT_EQ(d.switchTime, 0.5f);
}

TEST_F(Dance, SwitchingOffRestoresTheBase)
{
    L.type = 27;
    L.ifsNumT = 2;
    L.danceAmt = 1.0f;
    // Called before the first frame, while L still holds its base values.
    danceInit(0, L);
    for (int f = 0; f < 300; f++)
        danceProcess(0, L, f / 60.0f, 1.0f / 60.0f);
    // The layer must have left its base first, or the restore checks below would pass without any
    // restore.
    EXPECT_NE(L.offX, 0.2f);
    EXPECT_NE(L.ifsRot[1], 0.5f);
    EXPECT_FLOAT_EQ(L.ifsRot[2], 1.0f); // transform 3 is not in use
    L.dance = 0;
    danceRestoreBase(0, L);
    EXPECT_FLOAT_EQ(L.rotation, 1.0f);
    EXPECT_FLOAT_EQ(L.offX, 0.2f);
    EXPECT_FLOAT_EQ(L.offY, -0.1f);
    EXPECT_FLOAT_EQ(L.amp, 0.6f);
    EXPECT_FLOAT_EQ(L.size, 0.5f);
    EXPECT_FLOAT_EQ(L.freq, 4.0f);
    EXPECT_FLOAT_EQ(L.ifsRot[1], 0.5f);
    EXPECT_FLOAT_EQ(L.ifsW[0], 0.8f);
    // A switched-off layer does not move.
    LayerState before = L;
    danceProcess(0, L, 99.0f, 1.0f / 60.0f);
    // Comparing the whole record catches a write to any field, including those the checks above do
    // not name.
    EXPECT_EQ(memcmp(&before, &L, sizeof(LayerState)), 0);
}

TEST_F(Dance, AudioCouplingScalesTheAmount)
{
    // Coupling 1 with a silent input: the amount becomes 0.
    L.danceAmt = 1.0f;
    L.danceAud = 1.0f;
    g_audio.sourceMode = 2;
    g_audio.volumeSmooth = 0.0f;
    for (int f = 0; f < 100; f++)
        danceProcess(0, L, f / 60.0f, 1.0f / 60.0f);
    // An amount of 0 puts the offset on its base value, not merely near it.
    EXPECT_FLOAT_EQ(L.offX, 0.2f);
    // With the audio input off, coupling has no effect.
    g_audio.sourceMode = 0;
    // The layer and its state carry on from the loop above with danceAud still 1, so the source
    // mode alone brings the motion back, within one frame.
    danceProcess(0, L, 10.0f, 1.0f / 60.0f);
    EXPECT_NE(L.offX, 0.2f);
}

// Control slots and easing shapes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "app/frame_loop.h"
#include "input/audio.h"
#include "input/tempo.h"
#include "input/video.h"
#include "perform/timeline.h"
#include "state/control_slots.h"
#include "state/layer_fields.h"
#include "state/layer_state.h"
#include "state/param_paths.h"
#include "state/post_params.h"
#include "state/view_state.h"

namespace {

struct EaseCase {
    int easing;
    float at[4]; // values at x = 0, 0.25, 0.5, 0.75
};

const EaseCase EASE_CASES[] = {
    {0, {0.0f, 0.5f, 1.0f, 0.5f}},             // Sine
    {1, {0.0f, 0.5f, 1.0f, 0.5f}},             // Triangle
    {2, {0.0f, 0.0f, 1.0f, 1.0f}},             // Square
    {3, {0.0f, 0.25f, 0.5f, 0.75f}},           // Saw Up
    {4, {1.0f, 0.75f, 0.5f, 0.25f}},           // Saw Down
    {5, {0.0f, 0.125f, 0.5f, 0.875f}},         // Ease In/Out
    {6, {0.0f, 0.015625f, 0.125f, 0.421875f}}, // Ease In
    {7, {0.0f, 0.578125f, 0.875f, 0.984375f}}, // Ease Out
    {8, {0.0f, 0.1171875f, 0.5f, 0.8828125f}}, // Bounce
    {9, {0.0f, 0.4921875f, 0.5f, 1.0078125f}}, // Elastic
    {10, {0.0f, 0.25f, 0.5f, 0.75f}},          // Steps 4
    {11, {0.0f, 0.25f, 0.5f, 0.75f}},          // Steps 8
    {99, {0.0f, 0.5f, 1.0f, 0.5f}},            // unknown: Sine
};

class ControlSlots : public ::testing::Test {
protected:
    void SetUp() override
    {
        controlSlotsSetInputsHook(frameControlSlotInputs); // as start-up does
        g_controlSlots.clear();
        memset(&g_audio, 0, sizeof(g_audio));
        for (float& m : g_macroValues)
            m = 0.0f;
        g_timelinePlaying = false;
        g_bpm = 120.0f;
        g_bpmEnabled = false;
        for (LayerState& l : layers)
            memset(&l, 0, sizeof(l));
    }
    void TearDown() override { SetUp(); }

    // A slot on layer 0's freq (value 2, limits 0..10) of the given source.
    ControlSlot& slotOnFreq(int source, bool logScale = false)
    {
        layers[0].freq = 2.0f;
        addControlSlot("0:FREQ", "FREQ", 0, &layers[0].freq, 0.0f, 10.0f, logScale);
        ControlSlot& s = g_controlSlots.back();
        s.sourceType = source;
        return s;
    }
};

} // namespace

TEST(Easing, ShapesAtATableOfInputs)
{
    const float xs[4] = {0.0f, 0.25f, 0.5f, 0.75f};
    for (const EaseCase& c : EASE_CASES) {
        for (int k = 0; k < 4; k++) {
            EXPECT_NEAR(applyControlEasing(xs[k], c.easing), c.at[k], 1e-4f) << "easing " << c.easing << " x " << xs[k];
            // The shapes repeat every unit.
            EXPECT_NEAR(applyControlEasing(xs[k] + 3.0f, c.easing), c.at[k], 1e-4f) << "easing " << c.easing;
            EXPECT_NEAR(applyControlEasing(xs[k] - 1.0f, c.easing), c.at[k], 1e-4f) << "easing " << c.easing;
        }
    }
    // "Random" holds one value per eighth, inside 0..1.
    for (int step = 0; step < 8; step++) {
        float v = applyControlEasing(step / 8.0f + 0.01f, 12);
        EXPECT_GE(v, 0.0f);
        EXPECT_LE(v, 1.0f);
        EXPECT_FLOAT_EQ(applyControlEasing(step / 8.0f + 0.1f, 12), v);
    }
    EXPECT_FLOAT_EQ(applyControlEasing(0.0f, 12), 0.5f);
    // Elastic overshoots above 1 near 0.6.
    EXPECT_GT(applyControlEasing(0.6f, 9), 1.0f);
}

TEST(Easing, ClosedShapeEndsAtTheEndOfTheCycle)
{
    // An input of exactly 1 is the end of the shape, not its start.
    EXPECT_FLOAT_EQ(controlEasingShape(1.0f, 3), 1.0f);  // Saw Up
    EXPECT_FLOAT_EQ(controlEasingShape(1.0f, 2), 1.0f);  // Square
    EXPECT_FLOAT_EQ(controlEasingShape(1.0f, 10), 1.0f); // Steps 4
    EXPECT_FLOAT_EQ(controlEasingShape(1.0f, 6), 1.0f);  // Ease In
    EXPECT_FLOAT_EQ(controlEasingShape(1.0f, 4), 0.0f);  // Saw Down ends low
    EXPECT_FLOAT_EQ(controlEasingShape(0.0f, 3), 0.0f);
    EXPECT_FLOAT_EQ(controlEasingShape(1.7f, 3), 1.0f); // above 1 holds the end
    EXPECT_FLOAT_EQ(controlEasingShape(-0.3f, 3), 0.0f);
    EXPECT_FLOAT_EQ(controlEasingShape(1.0f, 12), applyControlEasing(0.99f, 12)); // last random step
    EXPECT_FLOAT_EQ(controlEasingShape(0.3f, 5), applyControlEasing(0.3f, 5));
}

TEST_F(ControlSlots, NewSlotSweepsAroundTheValueLinearOrLog)
{
    ControlSlot& s = slotOnFreq(CTRL_SRC_LFO);
    EXPECT_FLOAT_EQ(s.sweepLow, 0.5f);
    EXPECT_FLOAT_EQ(s.sweepHigh, 3.5f);
    EXPECT_FLOAT_EQ(s.phase, 0.25f);
    EXPECT_EQ(s.beatDiv, 4);
    EXPECT_TRUE(s.active && s.isGlobal && !s.paused);
    // A second slot on the same path is not created.
    addControlSlot("0:FREQ", "FREQ", 0, &layers[0].freq, 0.0f, 10.0f, false);
    EXPECT_EQ(g_controlSlots.size(), 1u);

    g_controlSlots.clear();
    ControlSlot& l = slotOnFreq(CTRL_SRC_LFO, true);
    EXPECT_FLOAT_EQ(l.sweepLow, 1.0f);
    EXPECT_FLOAT_EQ(l.sweepHigh, 4.0f);

    // Log mapping: half way through the shape is the geometric mean.
    l.easing = 3; // Saw Up
    l.phase = 0.5f;
    l.speed = 0.0f;
    processControlSlots(0.0f, 0.0f);
    EXPECT_NEAR(layers[0].freq, 2.0f, 1e-5f);
}

TEST_F(ControlSlots, TargetsMustBeLiveSceneFloats)
{
    float temporary = 1.0f;
    addControlSlot("0:TMP", "TMP", 0, &temporary, 0.0f, 10.0f, false);
    addControlSlot("0:TYPE", "TYPE", 0, reinterpret_cast<float*>(&layers[0].type), 0.0f, 10.0f, false);
    int feedbackLayer = postFieldIndex("feedbackLayer");
    ASSERT_GE(feedbackLayer, 0);
    addControlSlot("-1:FB", "FB", -1, static_cast<float*>(postFieldPtr(post, feedbackLayer)), 0.0f, 10.0f, false);
    addControlSlot("0:NULL", "NULL", 0, nullptr, 0.0f, 10.0f, false);
    EXPECT_TRUE(g_controlSlots.empty());

    EXPECT_TRUE(controlSlotTargetIsLive(&layers[15].customWaveform[255]));
    EXPECT_TRUE(controlSlotTargetIsLive(&layers[3].alpha));
    EXPECT_TRUE(controlSlotTargetIsLive(&post.brightness));
    EXPECT_TRUE(controlSlotTargetIsLive(&zoom));
    EXPECT_TRUE(controlSlotTargetIsLive(&gain));
    EXPECT_TRUE(controlSlotTargetIsLive(&g_macroValues[3]));
    EXPECT_TRUE(controlSlotTargetIsLive(&rdDensity));
    EXPECT_FALSE(controlSlotTargetIsLive(&g_bpm));
}

TEST_F(ControlSlots, FieldPathsNameEveryLiveFloatAndResolveBack)
{
    // Every float a slot may drive has a field path that resolves to it.
    std::vector<float*> live;
    for (int l = 0; l < MAX_LAYERS; l++)
        for (const LayerFieldDesc& d : LAYER_FIELDS)
            if (d.kind == LFK_FLOAT || d.kind == LFK_WHOLE)
                for (int k = 0; k < d.count; k++)
                    live.push_back(static_cast<float*>(layerFieldPtr(layers[l], d, k)));
    for (int i = 0; i < POST_FIELD_COUNT; i++)
        if (POST_FIELDS[i].kind == POST_FLOAT)
            live.push_back(static_cast<float*>(postFieldPtr(post, i)));
    for (float* g : {&zoom, &gain, &g_macroValues[0], &g_macroValues[3], &rdMotility, &rdConsumption, &rdMetabolism,
                     &rdReproduction, &rdLifespan, &rdDensity})
        live.push_back(g);
    std::set<std::string> paths;
    for (float* p : live) {
        char path[PARAM_PATH_SIZE];
        ASSERT_TRUE(controlSlotFieldPath(p, path, sizeof path));
        EXPECT_EQ(controlSlotResolveFieldPath(path), p) << path;
        paths.insert(path);
    }
    EXPECT_EQ(paths.size(), live.size()) << "two floats share a path";

    char path[PARAM_PATH_SIZE];
    ASSERT_TRUE(controlSlotFieldPath(&layers[3].ifsScl[2], path, sizeof path));
    EXPECT_STREQ(path, "3:ifsScl[2]");
    ASSERT_TRUE(controlSlotFieldPath(&g_macroValues[1], path, sizeof path));
    EXPECT_STREQ(path, "-3:macroB");
    EXPECT_FALSE(controlSlotFieldPath(&g_bpm, path, sizeof path));
    EXPECT_FALSE(controlSlotFieldPath(reinterpret_cast<float*>(&layers[0].type), path, sizeof path));

    for (const char* bad :
         {"16:freq", "-4:zoom", "x:freq", ":freq", "0freq", "0:type", "0:ifsScl", "0:freq[0]", "0:ifsScl[3]",
          "0:ifsScl[-1]", "0:ifsScl[1", "0:ifsScl[1]x", "-1:feedbackLayer", "-1:zoom", "-2:brightness", "0:FREQ", ""})
        EXPECT_EQ(controlSlotResolveFieldPath(bad), nullptr) << bad;
    EXPECT_EQ(controlSlotResolveFieldPath(nullptr), nullptr);
}

TEST_F(ControlSlots, ManualEditsMoveTheCentre)
{
    ControlSlot& s = slotOnFreq(CTRL_SRC_LFO);
    s.speed = 0.0f; // hold the phase still
    processControlSlots(0.0f, 0.016f);
    float written = layers[0].freq;

    // A change of 0.0001 or less is not an edit.
    layers[0].freq = written + 0.00005f;
    processControlSlots(0.0f, 0.016f);
    EXPECT_FLOAT_EQ(s.sweepLow, 0.5f);
    EXPECT_FLOAT_EQ(layers[0].freq, written);

    // An LFO slot's range follows an edit of +1; the oscillation continues
    // around the new value.
    layers[0].freq = written + 1.0f;
    processControlSlots(0.0f, 0.016f);
    EXPECT_FLOAT_EQ(s.baseValue, written + 1.0f);
    EXPECT_NEAR(s.sweepLow, 1.5f, 1e-4f);
    EXPECT_NEAR(s.sweepHigh, 4.5f, 1e-4f);
    EXPECT_NEAR(layers[0].freq, written + 1.0f, 1e-4f);

    // Near a limit, the moved range is clamped.
    layers[0].freq = 9.5f;
    processControlSlots(0.0f, 0.016f);
    EXPECT_FLOAT_EQ(s.sweepHigh, 10.0f);

    // A macro slot keeps its range and overwrites the edit.
    g_controlSlots.clear();
    ControlSlot& m = slotOnFreq(CTRL_SRC_MACRO_A);
    m.easing = 3;
    g_macroValues[0] = 0.5f;
    processControlSlots(0.0f, 0.016f);
    EXPECT_FLOAT_EQ(layers[0].freq, 2.0f);
    layers[0].freq = 7.0f;
    processControlSlots(0.0f, 0.016f);
    EXPECT_FLOAT_EQ(m.baseValue, 7.0f);
    EXPECT_FLOAT_EQ(m.sweepLow, 0.5f);
    EXPECT_FLOAT_EQ(layers[0].freq, 2.0f);
}

TEST_F(ControlSlots, FullInputsReachTheTopAndZeroTheBottom)
{
    struct Case {
        int source;
        void (*set)(float);
    };
    const Case cases[] = {
        {CTRL_SRC_MACRO_A + 2, [](float v) { g_macroValues[2] = v; }},
        {CTRL_SRC_BEAT, [](float v) { g_audio.beatPulse = v; }},
        {CTRL_SRC_VIDLUM, [](float v) { g_videoDecoders[0].luminance = v; }},
        {CTRL_SRC_BASS, [](float v) { g_audio.bassSmooth = v; }},
    };
    g_audio.sourceMode = 2;
    for (const Case& c : cases) {
        for (int easing : {3, 10, 2}) { // Saw Up, Steps 4, Square
            g_controlSlots.clear();
            ControlSlot& s = slotOnFreq(c.source);
            s.easing = easing;
            c.set(1.0f);
            for (int f = 0; f < 60; f++) // the band's level needs a few frames to rise
                processControlSlots(0.0f, 0.016f);
            EXPECT_FLOAT_EQ(layers[0].freq, 3.5f) << "source " << c.source << " easing " << easing;
            EXPECT_FLOAT_EQ(s.output, 1.0f);
            c.set(0.0f);
            for (int f = 0; f < 400; f++)
                processControlSlots(0.0f, 0.016f);
            EXPECT_NEAR(layers[0].freq, 0.5f, 1e-4f) << "source " << c.source << " easing " << easing;
        }
    }
    g_videoDecoders[0].luminance = 0.0f;
}

TEST_F(ControlSlots, SpinWrapsInsideItsLimits)
{
    layers[0].rotation = 6.0f;
    addControlSlot("0:ROT", "ROT", 0, &layers[0].rotation, 0.0f, 6.28318f, false);
    ControlSlot& s = g_controlSlots.back();
    s.sourceType = CTRL_SRC_SPIN;
    s.speed = 1.0f;
    processControlSlots(0.0f, 0.5f); // 6.5 wraps to 0.21682
    EXPECT_NEAR(layers[0].rotation, 6.5f - 6.28318f, 1e-5f);
    EXPECT_FLOAT_EQ(s.output, 1.0f);
    s.spinDirection = -1;
    processControlSlots(0.0f, 0.5f); // below 0 wraps to the top
    EXPECT_NEAR(layers[0].rotation, 6.5f - 6.28318f - 0.5f + 6.28318f, 1e-4f);
    EXPECT_FLOAT_EQ(s.output, -1.0f);

    // Equal limits: the value grows without bound.
    layers[1].offX = 2.0f;
    addControlSlot("1:OFF X", "OFF X", 1, &layers[1].offX, 2.0f, 2.0f, false);
    ControlSlot& g = g_controlSlots.back();
    g.sourceType = CTRL_SRC_SPIN;
    g.speed = 10.0f;
    for (int f = 0; f < 10; f++)
        processControlSlots(0.0f, 1.0f);
    EXPECT_FLOAT_EQ(layers[1].offX, 102.0f);
}

TEST_F(ControlSlots, AudioLevelAttacksHalfwayAndReleasesByATenth)
{
    ControlSlot& s = slotOnFreq(CTRL_SRC_MID);
    g_audio.sourceMode = 1;
    g_audio.midSmooth = 1.0f;
    processControlSlots(0.0f, 0.016f);
    EXPECT_FLOAT_EQ(s.audioLevel, 0.5f);
    processControlSlots(0.0f, 0.016f);
    EXPECT_FLOAT_EQ(s.audioLevel, 0.75f);
    g_audio.midSmooth = 0.0f;
    processControlSlots(0.0f, 0.016f);
    EXPECT_FLOAT_EQ(s.audioLevel, 0.675f);
    // Without an audio source the band reads 0.
    g_audio.sourceMode = 0;
    g_audio.midSmooth = 1.0f;
    processControlSlots(0.0f, 0.016f);
    EXPECT_NEAR(s.audioLevel, 0.6075f, 1e-6f);
}

TEST_F(ControlSlots, TempoSyncedLfoFollowsTheBeat)
{
    EXPECT_FLOAT_EQ(controlSlotSyncRate(120.0f, 2), 0.5f); // "1 bar": one cycle per 2 s
    EXPECT_FLOAT_EQ(controlSlotSyncRate(120.0f, 4), 2.0f); // "1 beat"
    EXPECT_FLOAT_EQ(controlSlotSyncRate(5.0f, 4), controlSlotSyncRate(20.0f, 4));
    EXPECT_FLOAT_EQ(controlSlotSyncRate(120.0f, 99), 2.0f); // unknown division: 1 beat

    ControlSlot& s = slotOnFreq(CTRL_SRC_LFO);
    s.bpmSync = true;
    s.beatDiv = 2;
    s.phase = 0.0f;
    g_bpm = 120.0f;
    g_bpmEnabled = true;
    for (int f = 0; f < 100; f++)
        processControlSlots(0.0f, 0.01f); // 1 s: half a cycle
    EXPECT_NEAR(s.phase, 0.5f, 1e-4f);
    for (int f = 0; f < 100; f++)
        processControlSlots(0.0f, 0.01f); // 2 s: one whole cycle
    EXPECT_NEAR(std::fmod(s.phase + 0.5f, 1.0f), 0.5f, 1e-4f);

    // With tempo sync off the slot runs at its own speed.
    g_bpmEnabled = false;
    s.phase = 0.0f;
    s.speed = 0.25f;
    processControlSlots(0.0f, 1.0f);
    EXPECT_NEAR(s.phase, 0.25f, 1e-6f);
}

TEST_F(ControlSlots, PausedAndNonGlobalSlotsHold)
{
    ControlSlot& s = slotOnFreq(CTRL_SRC_LFO);
    s.paused = true;
    processControlSlots(0.0f, 0.1f);
    EXPECT_FLOAT_EQ(layers[0].freq, 2.0f);
    EXPECT_FLOAT_EQ(s.phase, 0.25f);
    // Edits still move the base and the LFO range.
    layers[0].freq = 3.0f;
    processControlSlots(0.0f, 0.1f);
    EXPECT_FLOAT_EQ(layers[0].freq, 3.0f);
    EXPECT_FLOAT_EQ(s.baseValue, 3.0f);
    EXPECT_FLOAT_EQ(s.sweepLow, 1.5f);

    // While the timeline plays only global slots run.
    s.paused = false;
    s.isGlobal = false;
    g_timelinePlaying = true;
    processControlSlots(0.0f, 0.1f);
    EXPECT_FLOAT_EQ(s.phase, 0.25f);
    s.isGlobal = true;
    processControlSlots(0.0f, 0.1f);
    EXPECT_NEAR(s.phase, 0.3f, 1e-6f);
}

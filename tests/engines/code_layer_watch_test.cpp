// The runaway watch of code layers without GL: a layer is judged over a
// window of recent frames, so slow frames switch it off whether they come
// in a row or between fast ones (and frames without code-layer draws do not
// hide them); one draw far over the limit switches it off at once; a layer
// just under the limit, or slow now and then, stays on. The layer that took
// the most of the window goes, with a toast naming it and its time; a
// switch-off or new code starts afresh; the compile worker's draw of a new
// program over the limit switches it off at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/toast.h"
#include "engines/code_layer.h"
#include "state/layer_defaults.h"
#include "state/layer_state.h"

namespace {

// One frame in which the layer's draw took that long (below 0: a frame
// without code-layer draws): the layer it switched off, -1 none.
int frame(int layer, double seconds)
{
    if (seconds >= 0.0)
        stWatchDraw(layer, seconds);
    return stWatchFrameEnd();
}

void codeLayer(int i, const char* name)
{
    initDefaultLayer(i);
    stInitData(i);
    std::snprintf(g_shadertoy[i].shaderName, sizeof g_shadertoy[i].shaderName, "%s", name);
    layers[i].enabled = true;
    layers[i].type = 50;
    stWatchNewCode(i); // (nothing left in the window from before)
}

} // namespace

TEST(CodeLayerWatch, SlowFramesInTheWindowOrOneFarOverSwitchTheLayerOff)
{
    static_assert(ST_RUNAWAY_DRAWS == 3 && ST_RUNAWAY_WINDOW == 6 && ST_RUNAWAY_AT_ONCE == 4,
                  "the table counts three slow frames in six, and four times the limit");
    const float savedLimit = g_stRunawaySeconds;
    const double NONE = -1.0; // a frame without code-layer draws
    struct Case {
        const char* name;
        float limit;
        std::vector<double> draws;
        int offAt; // index of the draw that switches it off, -1 never
    } cases[] = {
        {"fast draws", 1.0f, {0.2, 0.9, 0.5, 0.99, 0.1}, -1},
        {"three slow", 1.0f, {0.1, 1.2, 3.0, 2.25}, 3},
        {"every frame slightly over the limit", 1.0f, {1.05, 1.05, 1.05, 1.05}, 2},
        {"the limit itself is not slow", 1.0f, {1.0, 1.0, 1.0, 1.0}, -1},
        {"just under the limit for ever", 1.0f, std::vector<double>(40, 0.99), -1},
        {"slow every other frame", 1.0f, {3.0, 0.01, 3.0, 0.01, 3.0, 0.01}, 4},
        {"slow every other frame, the others without code-layer draws", 1.0f, {3.0, NONE, 3.0, NONE, NONE, 3.0}, 5},
        {"slow two frames of three", 1.0f, {1.5, 1.5, 0.01, 1.5, 1.5, 0.01}, 3},
        {"slow now and then, wider apart than the window",
         1.0f,
         {2.0, 0.1, 0.1, 0.1, 0.1, 0.1, 2.0, 0.1, 0.1, 0.1, 0.1, 0.1, 2.0, 0.1},
         -1},
        {"one draw far over the limit", 1.0f, {0.1, 4.5}, 1},
        {"four times the limit is not yet far", 1.0f, {4.0, 0.1, 0.1, 0.1}, -1},
        {"a lower limit", 0.05f, {0.06, 0.06, 0.06}, 2},
        {"the watch off", 0.0f, {9.0, 9.0, 9.0, 9.0}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_stRunawaySeconds = c.limit;
        codeLayer(2, "Spin");
        ToastClear();
        int offAt = -1;
        double slowest = 0.0;
        for (size_t k = 0; k < c.draws.size(); k++) {
            if (offAt < 0)
                slowest = std::max(slowest, c.draws[k]);
            if (frame(2, c.draws[k]) == 2) {
                EXPECT_EQ(offAt, -1) << "switched off once";
                offAt = (int)k;
            }
        }
        EXPECT_EQ(offAt, c.offAt);
        EXPECT_EQ(layers[2].enabled, c.offAt < 0);
        ASSERT_EQ(g_toastCount, c.offAt < 0 ? 0 : 1);
        if (c.offAt >= 0) {
            char want[64]; // (its slowest draw)
            std::snprintf(want, sizeof want, "Layer 3 'Spin' switched off: its draw took %.1f s", slowest);
            EXPECT_NE(std::strstr(g_toasts[0].text, want), nullptr) << g_toasts[0].text;
        }
    }

    // A program's first draw after a compile may hold the driver's code
    // generation: far over the limit, it is not judged alone.
    g_stRunawaySeconds = 1.0f;
    codeLayer(2, "Spin");
    g_shadertoy[2].compileSerial++;
    EXPECT_EQ(frame(2, 9.0), -1);
    EXPECT_EQ(frame(2, 9.0), 2);

    // Switched on again it starts afresh, and so it does after new code.
    g_stRunawaySeconds = 1.0f;
    stInitData(2);
    stWatchNewCode(2);
    layers[2].enabled = true;
    EXPECT_EQ(frame(2, 3.0), -1);
    EXPECT_EQ(frame(2, 3.0), -1);
    EXPECT_EQ(frame(2, 3.0), 2);
    layers[2].enabled = true;
    EXPECT_EQ(frame(2, 3.0), -1);
    EXPECT_EQ(frame(2, 3.0), -1);
    stWatchNewCode(2);
    EXPECT_EQ(frame(2, 3.0), -1);
    EXPECT_EQ(frame(2, 3.0), -1);
    EXPECT_TRUE(layers[2].enabled);
    EXPECT_EQ(frame(-1, 9.0), -1);
    EXPECT_EQ(frame(16, 9.0), -1);
    EXPECT_EQ(stWatchFrameEnd(), -1) << "a frame without code-layer draws";
    g_stRunawaySeconds = savedLimit;
    stInitData(2);
    stWatchNewCode(2);
    initDefaultLayer(2);
    ToastClear();
}

TEST(CodeLayerWatch, LayersSlowTogetherAreSwitchedOffSlowestFirst)
{
    // Three layers, each under the limit, a frame of 1.65 s together: the
    // slowest goes after three such frames, then the next while the two
    // left still pass the limit; the last one alone stays.
    const float savedLimit = g_stRunawaySeconds;
    g_stRunawaySeconds = 1.0f;
    codeLayer(0, "Rings");
    codeLayer(1, "Clouds");
    codeLayer(2, "Stars");
    ToastClear();
    const double cost[3] = {0.5, 0.6, 0.55};
    std::vector<int> off;
    for (int f = 0; f < 12; f++) {
        for (int i = 0; i < 3; i++)
            if (layers[i].enabled)
                stWatchDraw(i, cost[i]);
        const int layer = stWatchFrameEnd();
        if (layer >= 0)
            off.push_back(f * 10 + layer);
    }
    EXPECT_EQ(off, (std::vector<int>{2 * 10 + 1, 5 * 10 + 2})) << "frame * 10 + layer";
    EXPECT_TRUE(layers[0].enabled);
    ASSERT_EQ(g_toastCount, 2);
    EXPECT_STREQ(g_toasts[0].text, "Layer 2 'Clouds' switched off: its draw took 0.6 s (switch it on to run it again)");
    EXPECT_STREQ(g_toasts[1].text, "Layer 3 'Stars' switched off: its draw took 0.6 s (switch it on to run it again)");

    // A layer slow every other frame beside a steady one (each frame's
    // slowest in turn): the one that took the most of the window goes.
    codeLayer(0, "Rings");
    codeLayer(1, "Clouds");
    ToastClear();
    off.clear();
    for (int f = 0; f < 12; f++) {
        stWatchDraw(0, 0.6);
        if (layers[1].enabled)
            stWatchDraw(1, f % 2 ? 0.0 : 3.0);
        const int layer = stWatchFrameEnd();
        if (layer >= 0)
            off.push_back(f * 10 + layer);
    }
    EXPECT_EQ(off, (std::vector<int>{4 * 10 + 1})) << "frame * 10 + layer";
    EXPECT_TRUE(layers[0].enabled);

    // The compile worker's draw of a new program: once over the limit is enough.
    ToastClear();
    EXPECT_FALSE(stWatchWarmDraw(0, 0.9));
    EXPECT_FALSE(stWatchWarmDraw(0, 1.0));
    EXPECT_TRUE(layers[0].enabled);
    EXPECT_TRUE(stWatchWarmDraw(0, 2.5));
    EXPECT_FALSE(layers[0].enabled);
    ASSERT_EQ(g_toastCount, 1);
    EXPECT_STREQ(g_toasts[0].text, "Layer 1 'Rings' switched off: its draw took 2.5 s (switch it on to run it again)");
    EXPECT_FALSE(stWatchWarmDraw(0, 2.5)) << "already off";
    g_stRunawaySeconds = 0.0f;
    layers[0].enabled = true;
    EXPECT_FALSE(stWatchWarmDraw(0, 9.0)) << "the watch off";

    g_stRunawaySeconds = savedLimit;
    for (int i = 0; i < 3; i++) {
        stInitData(i);
        initDefaultLayer(i);
    }
    ToastClear();
}

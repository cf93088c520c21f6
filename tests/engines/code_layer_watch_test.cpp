// The runaway watch of code layers without GL: only draws slower than the
// limit in enough frames in a row switch a layer off, with a toast naming
// it and the time; a fast draw or a switch-on starts the count afresh.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/toast.h"
#include "engines/code_layer.h"
#include "state/layer_defaults.h"
#include "state/layer_state.h"

TEST(CodeLayerWatch, OnlyEnoughSlowDrawsInARowSwitchTheLayerOff)
{
    static_assert(ST_RUNAWAY_DRAWS == 3, "the table counts three draws");
    const float savedLimit = g_stRunawaySeconds;
    struct Case {
        const char* name;
        float limit;
        std::vector<double> draws;
        int offAt; // index of the draw that switches it off, -1 never
    } cases[] = {
        {"fast draws", 1.0f, {0.2, 0.9, 0.5, 0.99, 0.1}, -1},
        {"three slow", 1.0f, {0.1, 1.2, 4.0, 7.25}, 3},
        {"the limit itself is not slow", 1.0f, {1.0, 1.0, 1.0, 1.0}, -1},
        {"a fast draw clears the count", 1.0f, {2.0, 2.0, 0.5, 2.0, 2.0, 0.5}, -1},
        {"a lower limit", 0.05f, {0.06, 0.06, 0.06}, 2},
        {"the watch off", 0.0f, {9.0, 9.0, 9.0, 9.0}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_stRunawaySeconds = c.limit;
        initDefaultLayer(2);
        stInitData(2);
        std::snprintf(g_shadertoy[2].shaderName, sizeof g_shadertoy[2].shaderName, "Spin");
        layers[2].enabled = true;
        layers[2].type = 50;
        ToastClear();
        int offAt = -1;
        for (size_t k = 0; k < c.draws.size(); k++)
            if (stWatchDraw(2, c.draws[k])) {
                EXPECT_EQ(offAt, -1) << "switched off once";
                offAt = (int)k;
            }
        EXPECT_EQ(offAt, c.offAt);
        EXPECT_EQ(layers[2].enabled, c.offAt < 0);
        ASSERT_EQ(g_toastCount, c.offAt < 0 ? 0 : 1);
        if (c.offAt >= 0) {
            char want[64];
            std::snprintf(want, sizeof want, "Layer 3 'Spin' switched off: its draw took %.1f s",
                          c.draws[(size_t)c.offAt]);
            EXPECT_NE(std::strstr(g_toasts[0].text, want), nullptr) << g_toasts[0].text;
        }
    }

    // Switched on again, and after new code, the count starts afresh.
    g_stRunawaySeconds = 1.0f;
    stInitData(2);
    layers[2].enabled = true;
    EXPECT_FALSE(stWatchDraw(2, 3.0));
    EXPECT_FALSE(stWatchDraw(2, 3.0));
    EXPECT_TRUE(stWatchDraw(2, 3.0));
    layers[2].enabled = true;
    EXPECT_FALSE(stWatchDraw(2, 3.0));
    EXPECT_FALSE(stWatchDraw(2, 3.0));
    EXPECT_FALSE(stWatchDraw(2, 0.2));
    EXPECT_FALSE(stWatchDraw(2, 3.0));
    EXPECT_FALSE(stWatchDraw(2, 3.0));
    EXPECT_TRUE(layers[2].enabled);
    EXPECT_FALSE(stWatchDraw(-1, 9.0));
    EXPECT_FALSE(stWatchDraw(16, 9.0));
    g_stRunawaySeconds = savedLimit;
    stInitData(2);
    initDefaultLayer(2);
    ToastClear();
}

// Shared set-up of the performance-tool tests: a fresh scene, a morph clock
// the test moves by hand, and a record of which uniform-block slots a step
// wrote.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>

#include "perform/morph.h"
#include "state/ubo.h"
#include "scene/scene_fixture.h"

namespace performtest {

inline float g_now = 100.0f; // seconds on the morph and undo clocks
inline float fakeClock() { return g_now; }

// Which layers' uniform-block slots were written since arm(): every slot is
// filled with a byte pattern that no packed layer leaves in place.
struct SyncRecorder {
    void arm() { memset(layerUBOs, 0xA5, sizeof(LayerBlock) * 16); }
    bool synced(int i) const
    {
        LayerBlock sentinel;
        memset(&sentinel, 0xA5, sizeof(sentinel));
        return memcmp(&sentinel, &layerUBOs[i], sizeof(LayerBlock)) != 0;
    }
    int count() const
    {
        int n = 0;
        for (int i = 0; i < 16; i++)
            n += synced(i) ? 1 : 0;
        return n;
    }
};

class PerformTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        scenetest::resetScene();
        g_now = 100.0f;
        morphSetClock(fakeClock);
        undoSetClock(fakeClock);
        g_morphActive = false;
        g_morphProgress = 0.0f;
        g_hasLastMorphTarget = false;
    }
    void TearDown() override
    {
        morphStop();
        morphSetClock(nullptr);
        undoSetClock(nullptr);
        scenetest::resetScene();
    }
};

// 2026-03-04 05:06:07, the local time that names screenshots and recordings.
inline void fixedLocalTime(struct tm* out)
{
    *out = {};
    out->tm_year = 126;
    out->tm_mon = 2;
    out->tm_mday = 4;
    out->tm_hour = 5;
    out->tm_min = 6;
    out->tm_sec = 7;
}

// A snapshot of the live scene, for building targets.
inline MorphSnapshot liveSnapshot()
{
    MorphSnapshot s;
    snapshotMorphSource(s);
    return s;
}

} // namespace performtest

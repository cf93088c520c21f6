// Shared set-up of the timeline tests: the timeline at its start-up values,
// a fresh scene, the morph and undo clocks held by the test, no audio source
// (tests that fake one set g_audio's fields and get them back here), and
// scenes that differ in ways playback can show.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "input/audio.h"
#include "input/song_analysis.h"
#include "input/tempo.h"
#include "perform/perform_fixture.h"
#include "perform/timeline.h"
#include "scene/factory_presets.h"
#include "scene/presets.h"

namespace tltest {

inline void resetTimeline()
{
    g_timelineBlocks.clear();
    g_timelineBlockCount = 0;
    g_timelineSelectedBlock = -1;
    g_timelineNextId = 1;
    g_timelineDuration = 30.0f;
    g_timelinePosition = 0.0f;
    g_timelinePlaying = false;
    g_timelineLoop = true;
    g_tlCurrentBlockId = -1;
    g_tlAudioSync = true;
    g_timelineSnapToGrid = true;
    g_timelineSnapInterval = 1.0f;
    g_timelineZoom = 1.0f;
    g_timelineScrollX = 0.0f;
    g_tlDefaultMorphEnabled = true;
    g_tlDefaultMorphDuration = 2.0f;
    g_tlShowAnalysisBass = true;
    g_tlShowAnalysisMid = false;
    g_tlShowAnalysisHigh = false;
    g_tlShowAnalysisBeats = true;
    g_tlAnalysisHeight = 40.0f;
    g_tlClipboard = TimelineBlock();
    g_tlClipboardValid = false;
    g_tlUndoStack.clear();
    g_tlRedoStack.clear();
    g_tlTimelineFocused = false;
    g_showTimeline = false;
    g_tlWaveformDirty = true;
    g_tlFiles.clear();
    std::strcpy(g_tlNameBuf, "Timeline");
}

// The audio engine's record as a test fakes it: the fields playback and the
// panel read.
struct FakeAudio {
    int sourceMode = 0;
    bool paused = false;
    float playbackPosition = -1.0f;
    float duration = -1.0f;
    void apply() const
    {
        g_audio.sourceMode = sourceMode;
        g_audio.paused = paused;
        g_audio.playbackPosition = playbackPosition;
        g_audio.duration = duration;
    }
};

class TimelineTest : public performtest::PerformTest {
protected:
    TempDir dir;
    std::string savedPresetDir, savedQuicksaveDir, savedTimelineDir;

    void SetUp() override
    {
        PerformTest::SetUp();
        resetTimeline();
        FakeAudio().apply();
        g_bpm = 120.0f;
        g_bpmEnabled = false;
        savedPresetDir = g_presetDir;
        savedQuicksaveDir = g_quicksaveDir;
        savedTimelineDir = g_timelineDir;
        g_presetDir = (dir.path() / "presets").string();
        g_quicksaveDir = (dir.path() / "presets" / "quicksaves").string();
        g_timelineDir = (dir.path() / "timelines").string();
    }
    void TearDown() override
    {
        resetTimeline();
        FakeAudio().apply();
        g_presetDir = savedPresetDir;
        g_quicksaveDir = savedQuicksaveDir;
        g_timelineDir = savedTimelineDir;
        PerformTest::TearDown();
    }

    // A block appended without the editing operations (no undo entry).
    TimelineBlock& block(const std::string& key, float start, float duration, bool morphIn = true,
                         float morphDuration = 1.0f)
    {
        TimelineBlock b;
        b.id = g_timelineNextId++;
        b.presetKey = key;
        b.startTime = start;
        b.duration = duration;
        b.morphIn = morphIn;
        b.morphDuration = morphDuration;
        g_timelineBlocks.push_back(b);
        g_timelineBlockCount = (int)g_timelineBlocks.size();
        return g_timelineBlocks.back();
    }
    // A block carrying its own scene.
    TimelineBlock& sceneBlock(const MorphSnapshot& s, float start, float duration, bool morphIn = true,
                              float morphDuration = 1.0f)
    {
        TimelineBlock& b = block("", start, duration, morphIn, morphDuration);
        b.presetKey = "snapshot:" + std::to_string(b.id);
        b.snapshot = std::make_shared<MorphSnapshot>(s);
        b.hasSnapshot = true;
        return b;
    }
};

// A scene of one enabled layer of the given type, blend mode and amplitude,
// the rest of the live scene as it is.
inline MorphSnapshot oneLayerScene(int type, int blendMode, float amp, float zoom = 1.0f)
{
    MorphSnapshot s = performtest::liveSnapshot();
    s.layerCount = 1;
    s.layers[0].enabled = true;
    s.layers[0].type = type;
    s.layers[0].blendMode = blendMode;
    s.layers[0].amp = amp;
    s.zoom = zoom;
    return s;
}

} // namespace tltest

// The timeline's audio lanes: the waveform of the audio file behind the
// blocks and the song-analysis lane under them, both on the timeline's time
// axis, with the divider that sizes the lane.
#include <algorithm>
#include <cmath>

#include "input/audio.h"
#include "input/song_analysis.h"
#include "perform/timeline.h"
#include "ui/timeline_panel.h"

// Turns audio samples and analysis values into vertical lines. tlDrawWaveform works out how many
// points the current zoom needs and calls tlBuildWaveform when the cached points no longer match
// or are marked dirty; scrolling alone reuses them. tlHandleAnalysisLane deals with the divider
// first, then fills the lane and has tlDrawAnalysisTracks draw over it. The globals here keep the
// cached points and the divider drag between frames.
std::vector<WaveformPoint> g_tlWaveform;
int g_tlWaveformSamples = 0;
bool g_tlDividerDragging = false;
float g_tlDividerDragStartY = 0.0f;
float g_tlDividerDragStartH = 0.0f;

// The seconds per pixel the waveform was built for (0: spread over the file).
static float s_waveformPps = -1.0f;

static float decodedSeconds()
{
    const int rate = g_audio.decodedSampleRate > 0 ? g_audio.decodedSampleRate : AUDIO_SAMPLE_RATE;
    return (float)((double)g_audio.decodedFrames / (double)rate);
}

// Reduces the decoded mono samples to count min/max pairs. Count and scale are stored before the
// sample check, so without samples the size still matches and only the dirty flag can bring a
// rebuild.
void tlBuildWaveform(int count, float pointsPerSecond)
{
    if (count < 1)
        count = 800;
    g_tlWaveform.resize((size_t)count);
    g_tlWaveformSamples = count;
    s_waveformPps = pointsPerSecond;
    const float* samples = g_audio.decodedMono;
    const uint64_t F = g_audio.decodedFrames;
    if (!samples || F == 0) {
        std::fill(g_tlWaveform.begin(), g_tlWaveform.end(), WaveformPoint{0.0f, 0.0f});
        return; // stays dirty: the next draw tries again
    }
    const double rate = g_audio.decodedSampleRate > 0 ? g_audio.decodedSampleRate : AUDIO_SAMPLE_RATE;
    // Frames per point: one pixel column of the timeline's time axis, or the
    // file spread over the points.
    const double step = pointsPerSecond > 0.0f ? rate / (double)pointsPerSecond : (double)(float)((double)F / count);
    // Neighbouring points share a boundary, so no frame is skipped or counted twice: at 48000 Hz
    // and 100 points per second step is 480, and point 2 covers frames 960 to 1439. A point past
    // the end of the file reads nothing and keeps min 1, max -1.
    for (int i = 0; i < count; i++) {
        uint64_t a = (uint64_t)std::floor((double)i * step);
        uint64_t b = std::min((uint64_t)std::floor((double)(i + 1) * step), F);
        WaveformPoint p{1.0f, -1.0f};
        for (uint64_t k = a; k < b; k++) {
            p.min = std::min(p.min, samples[k]);
            p.max = std::max(p.max, samples[k]);
        }
        g_tlWaveform[(size_t)i] = p;
    }
    g_tlWaveformDirty = false;
}

void tlDrawWaveform(ImDrawList* dl, ImVec2 origin, float width, float top, float height)
{
    TimelinePanelFrame& f = tlPanelFrameDrawing();
    if (g_audio.sourceMode != 1 || !(g_timelineDuration > 0.0f))
        return;
    const int zoomed = (int)(g_timelineZoom * width);
    if (zoomed < 10)
        return;
    // One point per pixel column of the zoomed timeline, for the part of the
    // song that lies on it: the song's second t is the timeline's second t.
    const float pps = g_timelineZoom * width / g_timelineDuration;
    const bool decoded = g_audio.decodedMono && g_audio.decodedFrames > 0;
    // With width 1000, zoom 2 and a 100 s timeline, zoomed is 2000 and pps 20, so a 60 s file gets
    // 1200 points.
    int n = decoded ? (int)(std::min(decodedSeconds(), g_timelineDuration) * pps) : zoomed;
    n = std::clamp(n, 1, zoomed);
    if (g_tlWaveformDirty || n != g_tlWaveformSamples || pps != s_waveformPps)
        tlBuildWaveform(n, pps);
    if (g_tlWaveform.empty())
        return;
    const float mid = top + height * 0.5f;
    const float x0 = origin.x;
    f.firstWaveformX = x0 - g_timelineScrollX;
    // Point i lies in column i of the zoomed timeline, so the scroll offset gives the index
    // directly. The range is slightly wide; the x test in the loop drops what falls outside.
    const int first = std::max(0, (int)g_timelineScrollX - 1);
    const int last = std::min(g_tlWaveformSamples, (int)(g_timelineScrollX + width) + 2);
    const ImU32 color = IM_COL32(52, 211, 153, 50);
    for (int i = first; i < last; i++) {
        const float x = x0 + (float)i - g_timelineScrollX;
        if (x < x0 || x > x0 + width)
            continue;
        const WaveformPoint& p = g_tlWaveform[(size_t)i];
        float y1 = mid - 0.4f * height * p.max;
        float y2 = mid - 0.4f * height * p.min;
        // Catches silence and also points without samples, whose max below min makes the
        // difference negative.
        if (y2 - y1 < 1.0f) {
            y1 = mid - 0.5f;
            y2 = mid + 0.5f;
        }
        dl->AddLine(ImVec2(x, y1), ImVec2(x, y2), color);
        f.waveformLines++;
    }
}

void tlDrawAnalysisTracks(ImDrawList* dl, ImVec2 origin, float width, float top, float height)
{
    TimelinePanelFrame& f = tlPanelFrameDrawing();
    const SongAnalysis& a = g_analysis;
    if (!a.ready || a.frameCount <= 0 || a.framesPerSecond <= 0 ||
        !(g_tlShowAnalysisBass || g_tlShowAnalysisMid || g_tlShowAnalysisHigh || g_tlShowAnalysisBeats) ||
        !(g_timelineDuration > 0.0f))
        return;
    const float fps = (float)a.framesPerSecond;
    const float pps = g_timelineZoom * width / g_timelineDuration;
    if (!(pps > 0.0f))
        return;
    const float x0 = origin.x;
    const float bottom = top + height;
    // Pixels become seconds, then analysis frames: at 60 frames per second, pps 20, scroll 500 and
    // width 1000, first is 1500 and last is 4502 or the frame count, if that is smaller.
    const int first = std::max((int)(fps * g_timelineScrollX / pps), 0);
    const int last = std::min(a.frameCount, (int)((width / pps + g_timelineScrollX / pps) * fps) + 2);

    struct Curve {
        bool on;
        const float* values;
        float scale;
        int r, g, b;
        float base, slope, cap;
    } const CURVES[] = {
        {g_tlShowAnalysisBass, a.bass, 0.7f, 160, 110, 255, 60.0f, 200.0f, 240.0f},
        {g_tlShowAnalysisMid, a.mid, 0.49f, 240, 200, 60, 50.0f, 180.0f, 220.0f},
        {g_tlShowAnalysisHigh, a.high, 0.35f, 80, 210, 240, 40.0f, 160.0f, 200.0f},
    };
    for (const Curve& c : CURVES) {
        if (!c.on || !c.values)
            continue;
        float lastX = -1e9f;
        for (int i = first; i < last; i++) {
            const float x = x0 + tlTimeToPixel((float)i / fps, width);
            if (x < x0 || x > x0 + width)
                continue;
            // Thins to one bar per pixel: at 60 frames per second and pps 20 about every third
            // frame is used, and peaks between are not looked at. lastX advances even if the bar
            // then proves too short.
            if (x - lastX < 1.0f)
                continue;
            lastX = x;
            const float v = c.values[i];
            const float bar = c.scale * height * v;
            if (bar < 1.0f)
                continue;
            // Louder values are more opaque up to the cap: for bass, 0.5 gives 60 + 100 = 160,
            // while 1.0 would give 260 and is held at 240.
            const int alpha = (int)std::min(c.base + c.slope * v, c.cap);
            dl->AddLine(ImVec2(x, bottom), ImVec2(x, bottom - bar), IM_COL32(c.r, c.g, c.b, alpha));
            f.analysisBars++;
        }
    }
    if (g_tlShowAnalysisBeats && a.beats) {
        // Drawn after the curves so the markers lie on top, and not thinned: each flagged frame in
        // view gets its line.
        for (int i = first; i < last; i++) {
            if (!a.beats[i])
                continue;
            const float x = x0 + tlTimeToPixel((float)i / fps, width);
            if (x < x0 || x > x0 + width)
                continue;
            dl->AddLine(ImVec2(x, top), ImVec2(x, bottom), IM_COL32(251, 191, 36, 150));
            f.beatMarkers++;
        }
    }
}

// The divider and the lane under the block lane (called by the track after
// every block interaction). blocked: a scrub, block drag or morph drag runs.
void tlHandleAnalysisLane(ImDrawList* dl, TimelinePanelFrame& f, bool blocked)
{
    if (!f.laneShown) {
        g_tlDividerDragging = false;
        return;
    }
    const ImVec2 mouse = ImGui::GetIO().MousePos;
    const float top = f.trackBottom, bottom = f.trackBottom + 6.0f;
    auto band = [&](ImU32 color) {
        dl->AddRectFilled(ImVec2(f.x0, top), ImVec2(f.x0 + f.w, bottom), color);
        for (int k = 0; k < 3; k++)
            dl->AddCircleFilled(ImVec2(f.x0 + f.w * 0.5f - 15.0f + 12.0f * (float)k, (top + bottom) * 0.5f), 1.5f,
                                IM_COL32(100, 100, 130, 200));
    };
    band(IM_COL32(35, 35, 50, 255));
    const bool over = mouse.x >= f.x0 && mouse.x <= f.x0 + f.w && mouse.y >= top - 2.0f && mouse.y <= bottom + 2.0f;
    if (over) {
        ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeNS);
        if (!g_tlDividerDragging)
            band(IM_COL32(60, 60, 90, 255));
        // blocked only keeps a drag from starting; one already under way goes on, even when the
        // mouse leaves the band.
        if (ImGui::IsMouseClicked(0) && !blocked && !g_tlDividerDragging) {
            g_tlDividerDragging = true;
            g_tlDividerDragStartY = mouse.y;
            g_tlDividerDragStartH = g_tlAnalysisHeight;
        }
    }
    if (g_tlDividerDragging) {
        ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeNS);
        // Measured from the height at the click, not added up per frame, so overshooting a limit
        // doesn't shift the grip. Moving up enlarges: from 60, 20 px up gives 80. The inner max
        // keeps the upper limit from falling below the lower one, which std::clamp requires.
        if (ImGui::IsMouseDown(0))
            g_tlAnalysisHeight = std::clamp(g_tlDividerDragStartH + (g_tlDividerDragStartY - mouse.y), 20.0f,
                                            std::max(20.0f, 0.6f * f.h));
        else
            g_tlDividerDragging = false;
    }
    dl->AddRectFilled(ImVec2(f.x0, f.laneTop), ImVec2(f.x0 + f.w, f.laneTop + f.laneH), IM_COL32(25, 25, 36, 255));
    tlDrawAnalysisTracks(dl, ImVec2(f.x0, f.y0), f.w, f.laneTop, f.laneH);
}

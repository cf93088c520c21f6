// The Audio window and the audio file dialog.
#include "ui/audio_panel.h"

#include <cmath>
#include <cstdio>
#include <string>

#include <imgui.h>

#include "core/log.h"
#include "ui/file_dialogs.h"
#include "core/toast.h"
#include "compat/filedialog/filedialog.h"
#include "compat/plot/plot.h"
#include "input/audio.h"
#include "input/song_analysis.h"
#include "input/tempo.h"
#include "perform/timeline.h"
#include "ui/window_names.h"

// Draws the Audio window from the state in g_audio and g_analysis, and writes the user's changes
// straight back to them or to the timeline and tempo globals. DrawAudioPanel clears s_frame and
// runs the sections in order; each section records there what it drew and where its controls are,
// for audioPanelLastFrame to return. The file dialog runs apart from the window: launchAudioDialog
// opens it and processAudioDialog polls it under this same key.
static const char* AUDIO_DIALOG_KEY = "LoadAudioDialog";
static AudioPanelFrame s_frame;

const AudioPanelFrame& audioPanelLastFrame() { return s_frame; }

// Reads the rectangle of the last submitted item, so call it right after the control it is meant
// for, before another item is added.
static ImVec2 itemCenter()
{
    ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
    return ImVec2((a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f);
}
static const ImVec4 HEADING_COLOR(0.627f, 0.627f, 0.722f, 1.0f);

// ---------------------------------------------------------------------------
// Spectrum curves
// ---------------------------------------------------------------------------
static void curvePush(float* xs, float* ys, int* count, float x, float y)
{
    // A full curve drops further points, which keeps the count within the arrays.
    if (*count >= SPECTRUM_CURVE_POINTS)
        return;
    xs[*count] = x;
    ys[*count] = y;
    (*count)++;
}

// Puts (x, y) in front of a curve (which has room for it).
static void curvePushFront(float* xs, float* ys, int* count, float x, float y)
{
    // Shifts from the end down, so each point is moved before its slot is overwritten. The caller
    // checks for room; there is no test here.
    for (int i = *count; i > 0; i--) {
        xs[i] = xs[i - 1];
        ys[i] = ys[i - 1];
    }
    xs[0] = x;
    ys[0] = y;
    (*count)++;
}

void audioBuildSpectrumCurves(const float* spectrum, int spectrumSize, float gain, SpectrumCurves* out)
{
    // The counts are cleared before the input is checked, so a null or too short spectrum leaves
    // three empty curves and not those of the previous call.
    out->bassCount = out->midCount = out->highCount = 0;
    if (!spectrum || spectrumSize < 2)
        return;
    for (int j = 0; j < SPECTRUM_SAMPLES; j++) {
        float m = (float)j / (float)SPECTRUM_SAMPLES;
        // Squaring m packs the samples more densely at low frequencies, and the + 1 skips bin 0.
        // With 1024 bins, j = 90 gives m = 0.5, bin 255 + 1 = 256 and x = 2000.
        int bin = (int)(m * m * (float)(spectrumSize - 2)) + 1;
        if (bin > spectrumSize - 1)
            bin = spectrumSize - 1;
        float x = m * m * 8000.0f;
        // Gain is applied before the cap, so a bin of 0.4 at gain 3 is drawn at 1.
        float y = spectrum[bin] * gain;
        if (y > 1.0f)
            y = 1.0f;
        // The split is by position m, not by frequency: m = 0.25 lies at x = 500 and m = 0.55 at
        // about x = 2420.
        if (m < 0.25f)
            curvePush(out->xBass, out->yBass, &out->bassCount, x, y);
        else if (m < 0.55f)
            curvePush(out->xMid, out->yMid, &out->midCount, x, y);
        else
            curvePush(out->xHigh, out->yHigh, &out->highCount, x, y);
    }
    // Join the curves: each starts at the previous one's last point.
    if (out->bassCount > 0 && out->midCount > 0 && out->midCount <= SPECTRUM_CURVE_POINTS - 2)
        curvePushFront(out->xMid, out->yMid, &out->midCount, out->xBass[out->bassCount - 1],
                       out->yBass[out->bassCount - 1]);
    if (out->midCount > 0 && out->highCount > 0 && out->highCount <= SPECTRUM_CURVE_POINTS - 2)
        curvePushFront(out->xHigh, out->yHigh, &out->highCount, out->xMid[out->midCount - 1],
                       out->yMid[out->midCount - 1]);
}

// ---------------------------------------------------------------------------
// Audio file dialog
// ---------------------------------------------------------------------------
void launchAudioDialog()
{
    initFileDialogPlaces();
    // Empties the selection that processAudioDialog hands to pollLoadDialog, so the earlier pick
    // isn't carried into the new dialog.
    g_lastAudioSelection.clear();
    IGFD::FileDialogConfig config;
    config.path = getDialogStartPath(g_lastAudioDir, "audio");
    config.countSelectionMax = 1;
    config.flags = ImGuiFileDialogFlags_Modal | ImGuiFileDialogFlags_DisableThumbnailMode; // 1536
    config.sidePaneWidth = 250.0f;
    ImGuiFileDialog::Instance()->OpenDialog(AUDIO_DIALOG_KEY, "Load Audio File", "Audio{.mp3,.wav,.flac,.ogg}", config);
}

// Callback for pollLoadDialog. The path goes through g_audioPath, so the window's path box shows
// the file being loaded; a path longer than that buffer is cut off. The timeline waveform is
// marked dirty because it belongs to the previous file.
static void applyAudioDialogPath(const std::string& path)
{
    snprintf(g_audioPath, sizeof(g_audioPath), "%s", path.c_str());
    audioLoadFileNotify(g_audioPath);
    g_tlWaveformDirty = true;
}

void processAudioDialog()
{
    pollLoadDialog(AUDIO_DIALOG_KEY, g_lastAudioSelection, g_lastAudioDir, sizeof(g_lastAudioDir),
                   applyAudioDialogPath);
}

// ---------------------------------------------------------------------------
// Window sections
// ---------------------------------------------------------------------------
static void heading(const char* text) { ImGui::TextColored(HEADING_COLOR, "%s", text); }

// Tests the last submitted item, so it has to follow its control directly.
static void tooltip(const char* text)
{
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("%s", text);
}

// Drawn by drawSource when sourceMode is 1. The rows that depend on a length, the seek slider and
// Fit Duration, appear only once duration is above zero.
static void drawFileTransport()
{
    AudioState& a = g_audio;
    ImGui::Separator();
    s_frame.transport = true;
    if (ImGui::Button(a.paused ? ">" : "||", ImVec2(28, 0))) {
        if (a.paused)
            audioResume();
        else
            audioPause();
    }
    s_frame.playButton = itemCenter();
    if (a.duration > 0.0f) {
        ImGui::SameLine();
        // Leaves 70 pixels for the time text on the same row; on a narrow window the slider keeps
        // at least 40.
        float w = ImGui::GetContentRegionAvail().x - 70.0f;
        ImGui::SetNextItemWidth(w < 40.0f ? 40.0f : w);
        float seek = a.playbackPosition < 0.0f ? 0.0f : a.playbackPosition;
        // The slider edits a copy of the position, refreshed every frame. A seek is sent only when
        // the copy moves more than half a second away: at 10.0 s, a drag to 10.3 does nothing and
        // one to 12.0 seeks.
        if (ImGui::SliderFloat("##seek", &seek, 0.0f, a.duration, "") && std::fabs(seek - a.playbackPosition) > 0.5f)
            audioSeek(seek);
        s_frame.seekSlider = itemCenter();
    }
    ImGui::SameLine();
    // Whole seconds, cut off and not rounded: 125.9 shows as 2:05. A negative position or duration
    // shows as 0:00.
    int pos = a.playbackPosition > 0.0f ? (int)a.playbackPosition : 0;
    int dur = a.duration > 0.0f ? (int)a.duration : 0;
    ImGui::Text("%d:%02d/%d:%02d", pos / 60, pos % 60, dur / 60, dur % 60);

    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("Vol");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(100);
    // Adding 0.5 rounds to the nearest percent; plain truncation could show a volume stored
    // slightly below 0.29 as 28%. The volume is written back only when the slider changes, so
    // drawing never alters it.
    int vol = (int)(a.config.volume * 100.0f + 0.5f);
    if (ImGui::SliderInt("##vol", &vol, 0, 100, "%d%%"))
        a.config.volume = (float)vol / 100.0f;

    heading("TIMELINE");
    ImGui::Checkbox("Sync playback", &g_tlAudioSync);
    s_frame.syncBox = itemCenter();
    tooltip("Lock timeline playhead to audio position");
    if (a.duration > 0.0f) {
        if (ImGui::SmallButton("Fit Duration")) {
            g_timelineDuration = a.duration;
            g_tlWaveformDirty = true;
        }
        s_frame.fitDurationButton = itemCenter();
        if (ImGui::IsItemHovered())
            ImGui::SetTooltip("Set timeline to song length (%.1fs)", a.duration);
    }
    if (!g_showTimeline) {
        // Shares the row with Fit Duration, which exists only under this same condition; otherwise
        // the button starts its own row.
        if (a.duration > 0.0f)
            ImGui::SameLine();
        if (ImGui::SmallButton("Show Timeline"))
            g_showTimeline = true;
        s_frame.showTimelineButton = itemCenter();
    }

    const SongAnalysis& s = g_analysis;
    // The button is replaced by the bar while an analysis runs, so a second one can't be started
    // from here.
    if (s.analyzing) {
        ImGui::ProgressBar(s.progress, ImVec2(-1, 0), "Analyzing...");
    } else {
        if (ImGui::Button(s.ready ? "Re-Analyze" : "Analyze Song"))
            audioAnalyzeSongAndAdoptTempo();
        s_frame.analyzeButton = itemCenter();
        tooltip("Run offline frequency analysis on entire song\nShows bass energy curve + beat markers on "
                "timeline\nAlso estimates BPM from beat spacing");
    }
    // Tested after the button, through a reference, so a result that is ready when the click
    // returns shows in the same frame.
    if (s.ready)
        ImGui::Text("%d beats  ~%.0f BPM  %.0fs", s.beatCount, s.bpm, s.duration);
}

static void drawSource()
{
    AudioState& a = g_audio;
    heading("SOURCE");
    // The path box leaves room for the two buttons inside the content area
    // (also when a scrollbar takes part of the width).
    float spacing = ImGui::GetStyle().ItemSpacing.x;
    // 104 is the width of the Browse and Load buttons, 52 each, plus one gap before each. With 300
    // pixels available and a spacing of 8, the box gets 300 - 104 - 16 = 180.
    float pathWidth = ImGui::GetContentRegionAvail().x - 104.0f - 2.0f * spacing;
    ImGui::SetNextItemWidth(pathWidth < 40.0f ? 40.0f : pathWidth);
    ImGui::InputTextWithHint("##path", "drop file on window or browse...", g_audioPath, sizeof(g_audioPath));
    ImGui::SameLine();
    if (ImGui::Button("Browse", ImVec2(52, 0)))
        launchAudioDialog();
    s_frame.browseButton = itemCenter();
    ImGui::SameLine();
    // A click with an empty path box does nothing.
    if (ImGui::Button("Load", ImVec2(52, 0)) && g_audioPath[0]) {
        audioLoadFileNotify(g_audioPath);
        g_tlWaveformDirty = true;
    }
    s_frame.loadButton = itemCenter();

    // Mode 2 is microphone capture. Both buttons of this row stop it, so the lit mic button works
    // as a toggle.
    if (a.sourceMode == 2) {
        if (ImGui::Button("Mic ON", ImVec2(50, 0)))
            audioStop();
        s_frame.micButton = itemCenter();
        ImGui::SameLine();
        ImGui::TextColored(ImVec4(0.3f, 0.9f, 0.4f, 1.0f), "recording");
        ImGui::SameLine();
        if (ImGui::Button("Stop", ImVec2(40, 0)))
            audioStop();
        s_frame.stopButton = itemCenter();
    } else {
        // The && keeps audioStartMic from running except on a click; the warning appears only when
        // that start fails.
        if (ImGui::Button("Mic", ImVec2(50, 0)) && !audioStartMic(-1))
            Notify("Could not start the capture device", NOTIFY_WARNING);
        s_frame.micButton = itemCenter();
        if (a.sourceMode != 0) {
            ImGui::SameLine();
            if (ImGui::Button("Stop", ImVec2(40, 0)))
                audioStop();
            s_frame.stopButton = itemCenter();
        }
    }
    if (const char* status = audioDeviceStatus()) {
        ImGui::TextColored(ImVec4(1.0f, 0.7f, 0.3f, 1.0f), "%s", status);
        // Stores the pointer, not a copy of the text, so the text has to outlive the frame for
        // readers of the record.
        s_frame.deviceStatus = status;
    }

    if (a.sourceMode == 1)
        drawFileTransport();
}

// Plots the three curves when a source is active and has bins, and otherwise draws a box of the
// same 80 pixel height, so the sections below don't move when a signal comes or goes.
static void drawSpectrum()
{
    static bool once = false;
    if (!once) {
        once = true;
        logInfo(LOG_CH_UI, "[UI] ImPlot spectrum analyzer active\n");
    }
    heading("\xef\xa0\xbe SPECTRUM");
    const AudioState& a = g_audio;
    float width = ImGui::GetContentRegionAvail().x;
    if (a.sourceMode != 0 && a.spectrumSize > 0) {
        // Static only to reuse the storage; it is rebuilt before each plot.
        static SpectrumCurves curves;
        audioBuildSpectrumCurves(a.spectrum, a.spectrumSize, a.config.gain, &curves);
        // These three colours and the two style variables after them are popped below, outside the
        // BeginPlot block, because they must come off the stack even when BeginPlot returns false.
        // Change the pop counts along with the pushes.
        ImPlot::PushStyleColor(ImPlotCol_FrameBg, ImVec4(0.06f, 0.06f, 0.08f, 0.9f));
        ImPlot::PushStyleColor(ImPlotCol_PlotBg, ImVec4(0.04f, 0.04f, 0.06f, 0.95f));
        ImPlot::PushStyleColor(ImPlotCol_PlotBorder, ImVec4(0.2f, 0.2f, 0.3f, 0.5f));
        ImPlot::PushStyleVar(ImPlotStyleVar_PlotBorderSize, 1.0f);
        ImPlot::PushStyleVar(ImPlotStyleVar_PlotPadding, ImVec2(4, 4));
        const ImPlotFlags plotFlags = ImPlotFlags_NoTitle | ImPlotFlags_NoLegend | ImPlotFlags_NoMouseText |
                                      ImPlotFlags_NoMenus | ImPlotFlags_NoBoxSelect | ImPlotFlags_NoFrame; // 119
        const ImPlotAxisFlags axisFlags = ImPlotAxisFlags_NoLabel | ImPlotAxisFlags_NoGridLines |
                                          ImPlotAxisFlags_NoTickMarks | ImPlotAxisFlags_NoTickLabels |
                                          ImPlotAxisFlags_NoMenus; // 47
        if (ImPlot::BeginPlot("##spectrum", ImVec2(width, 80), plotFlags)) {
            s_frame.spectrumPlotted = true;
            ImPlot::SetupAxes(nullptr, nullptr, axisFlags, axisFlags);
            // Set every frame, so the axes never rescale to the data. The limit of 1.05 leaves a
            // little room above curves capped at 1.
            ImPlot::SetupAxesLimits(0, 8000, 0, 1.05, ImPlotCond_Always);
            // The ## prefixes hide the names while giving each fill and line its own plot ID.
            struct Curve {
                const char* fill;
                const char* line;
                const float* xs;
                const float* ys;
                int count;
                ImVec4 color;
            };
            const Curve list[3] = {
                {"##bass", "##bassL", curves.xBass, curves.yBass, curves.bassCount, ImVec4(1.0f, 0.4f, 0.2f, 1.0f)},
                {"##mid", "##midL", curves.xMid, curves.yMid, curves.midCount, ImVec4(1.0f, 0.85f, 0.2f, 1.0f)},
                {"##high", "##highL", curves.xHigh, curves.yHigh, curves.highCount, ImVec4(0.25f, 0.75f, 1.0f, 1.0f)},
            };
            for (const Curve& c : list) {
                // A line or a shaded area needs at least two points.
                if (c.count <= 1)
                    continue;
                // A next-item style applies to one plot call only, so the fill and the line each
                // set theirs just before drawing.
                ImPlot::SetNextFillStyle(c.color, 0.25f);
                ImPlot::PlotShaded(c.fill, c.xs, c.ys, c.count, 0.0);
                ImPlot::SetNextLineStyle(c.color, 1.5f);
                ImPlot::PlotLine(c.line, c.xs, c.ys, c.count);
            }
            ImPlot::EndPlot();
        }
        ImPlot::PopStyleVar(2);
        ImPlot::PopStyleColor(3);
    } else {
        ImVec2 p = ImGui::GetCursorScreenPos();
        ImDrawList* dl = ImGui::GetWindowDrawList();
        dl->AddRectFilled(p, ImVec2(p.x + width, p.y + 80.0f), IM_COL32(15, 15, 20, 230), 3.0f);
        const char* text = "no signal";
        ImVec2 ts = ImGui::CalcTextSize(text);
        dl->AddText(ImVec2(p.x + (width - ts.x) * 0.5f, p.y + (80.0f - ts.y) * 0.5f), IM_COL32(110, 110, 120, 255),
                    text);
        // Draw list calls take no layout space; this reserves the box's area so that the next
        // section starts below it.
        ImGui::Dummy(ImVec2(width, 80.0f));
        s_frame.noSignal = true;
    }
}

// Each row shows a level twice: the raw value as a wide translucent bar and the smoothed one as a
// thinner solid bar on top. The RMS row uses the measured a.volume, not the playback volume in the
// config.
static void drawBands()
{
    const AudioState& a = g_audio;
    heading("BANDS");
    struct Row {
        const char* label;
        float raw, smooth;
        ImVec4 color;
    };
    const Row rows[4] = {
        {"Bass", a.bass, a.bassSmooth, ImVec4(1.0f, 0.3f, 0.25f, 1.0f)},
        {"Mid", a.mid, a.midSmooth, ImVec4(1.0f, 0.75f, 0.2f, 1.0f)},
        {"High", a.high, a.highSmooth, ImVec4(0.3f, 0.6f, 1.0f, 1.0f)},
        {"RMS", a.volume, a.volumeSmooth, ImVec4(0.3f, 0.9f, 0.4f, 1.0f)},
    };
    ImDrawList* dl = ImGui::GetWindowDrawList();
    for (const Row& r : rows) {
        ImGui::Text("%-4s", r.label);
        // A fixed column, so the four bars line up whatever the width of their labels.
        ImGui::SameLine(40.0f);
        // The bar leaves 50 pixels on the right for the percentage.
        float w = ImGui::GetContentRegionAvail().x - 50.0f;
        if (w < 60.0f)
            w = 60.0f;
        ImVec2 p = ImGui::GetCursorScreenPos();
        // Centres the 12 pixel bar on the text line: a line height of 16 moves it down by 2.
        p.y += (ImGui::GetTextLineHeight() - 12.0f) * 0.5f;
        dl->AddRectFilled(p, ImVec2(p.x + w, p.y + 12.0f), IM_COL32(20, 20, 26, 255), 2.0f);
        // Clamped for the bar widths only; the percentage below prints the unclamped smoothed
        // level, so 1.2 fills the bar and reads 120%.
        float raw = r.raw < 0.0f ? 0.0f : (r.raw > 1.0f ? 1.0f : r.raw);
        float smooth = r.smooth < 0.0f ? 0.0f : (r.smooth > 1.0f ? 1.0f : r.smooth);
        ImVec4 translucent = r.color;
        translucent.w = 0.3f;
        if (raw > 0.0f)
            dl->AddRectFilled(p, ImVec2(p.x + w * raw, p.y + 12.0f), ImGui::GetColorU32(translucent), 2.0f);
        if (smooth > 0.0f)
            dl->AddRectFilled(ImVec2(p.x, p.y + 2.0f), ImVec2(p.x + w * smooth, p.y + 10.0f),
                              ImGui::GetColorU32(r.color), 2.0f);
        ImGui::Dummy(ImVec2(w, ImGui::GetTextLineHeight()));
        ImGui::SameLine();
        ImGui::Text("%3.0f%%", r.smooth * 100.0f);
    }
}

static void drawBeat()
{
    const AudioState& a = g_audio;
    // A pulse from 0 to 1 grows the radius from 6 to 10, which just fills the 20 pixel square
    // reserved below.
    float radius = 4.0f * a.beatPulse + 6.0f;
    ImVec2 p = ImGui::GetCursorScreenPos();
    float h = 2.0f * 10.0f;
    ImVec2 c(p.x + 10.0f, p.y + h * 0.5f);
    // Bright red while the beat flag is set; otherwise the colour follows the pulse, from dark red
    // at 0 to (0.65, 0.1, 0.05) at 0.5.
    ImVec4 col = a.beat ? ImVec4(1.0f, 0.15f, 0.15f, 1.0f)
                        : ImVec4(0.3f + 0.7f * a.beatPulse, 0.05f + 0.1f * a.beatPulse, 0.05f, 1.0f);
    ImGui::GetWindowDrawList()->AddCircleFilled(c, radius, ImGui::GetColorU32(col), 20);
    ImGui::Dummy(ImVec2(h, h));
    ImGui::SameLine();
    ImGui::AlignTextToFramePadding();
    // This is the tempo in g_audio, separate from the analysed song tempo and from g_bpm.
    if (a.bpm > 0.0f)
        ImGui::Text("%.0f BPM", a.bpm);
    else
        ImGui::TextUnformatted("-- BPM");
    ImGui::SameLine();
    ImGui::TextDisabled("beat");
}

// The sliders point straight into g_audio.config, so a drag changes the live settings at once,
// with no apply step.
static void drawConfig()
{
    AudioConfig& c = g_audio.config;
    heading("CONFIG");
    ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x);
    ImGui::SliderFloat("##sens", &c.gain, 0.1f, 5.0f, "Gain: %.1fx");
    tooltip("Master input gain\nBoost quiet audio or tame loud sources\n1.0x = unity, higher = more reactive");

    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("Rise");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(100);
    ImGui::SliderFloat("##atk", &c.attack, 0.01f, 1.0f, "%.2f");
    tooltip("How fast meters jump UP on a hit\nHigh = snappy/percussive, Low = smooth/gradual");
    ImGui::SameLine();
    ImGui::TextUnformatted("Fall");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(100);
    ImGui::SliderFloat("##dec", &c.release, 0.01f, 0.5f, "%.2f");
    tooltip("How fast meters drop DOWN after a hit\nHigh = fast tail, Low = long sustain/glow");

    ImGui::SetNextItemWidth(150);
    ImGui::SliderFloat("##beat", &c.beatThreshold, 1.0f, 3.0f, "Beat: %.1f");
    tooltip("Beat detection sensitivity\nLow = triggers on subtle hits\nHigh = only fires on strong kicks\n1.5 = "
            "sensitive, 2.5 = strict");
}

void audioAnalyzeSongAndAdoptTempo()
{
    audioAnalyzeFile();
    g_tlWaveformDirty = true;
    // Only a result that is ready when audioAnalyzeFile returns is adopted. Both bounds are
    // exclusive: 128 is taken, while 40 or 250 leaves g_bpm and g_bpmEnabled as they were.
    if (g_analysis.ready && g_analysis.bpm > 40.0f && g_analysis.bpm < 250.0f) {
        g_bpm = g_analysis.bpm;
        g_bpmEnabled = true;
    }
}

void DrawAudioPanel()
{
    // Cleared before the visibility test, so a hidden or collapsed window reports nothing drawn
    // and not the controls of an earlier frame.
    s_frame = AudioPanelFrame{};
    if (!g_showAudioPanel)
        return;
    // Applies only when ImGui has no stored size for the window, so a size the user chose is kept.
    ImGui::SetNextWindowSize(ImVec2(KESTA_SIZE_AUDIO.w, KESTA_SIZE_AUDIO.h), ImGuiCond_FirstUseEver);
    if (ImGui::Begin("\xef\x80\xa8 Audio", &g_showAudioPanel)) {
        s_frame.drawn = true;
        drawSource();
        drawSpectrum();
        drawBands();
        drawBeat();
        drawConfig();
    }
    // Must run even when Begin returned false for a collapsed window, or ImGui's window stack is
    // left unbalanced.
    ImGui::End();
}

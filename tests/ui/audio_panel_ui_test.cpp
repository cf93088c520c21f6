// The Audio window in a headless UI: without a source, with a playing file
// (loaded through its Load button), its transport and analysis buttons, and
// the audio file dialog's single-click load.
#include <gtest/gtest.h>

#include <imgui_internal.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "ui/file_dialogs.h"
#include "ui/load_dialogs.h"
#include "core/toast.h"
#include "compat/filedialog/filedialog.h"
#include "input/audio.h"
#include "input/audio_fixtures.h"
#include "ui/audio_panel.h"
#include "input/song_analysis.h"
#include "input/tempo.h"
#include "perform/timeline.h"
#include "support/ui_harness.h"

namespace {

const char* AUDIO_WINDOW = "\xef\x80\xa8 Audio";

class AudioPanelUi : public ::testing::Test {
protected:
    TempDir dir;
    UiHarness ui{1000, 700};

    void SetUp() override
    {
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        audioInit();
        ToastClear();
        g_showAudioPanel = true;
        g_audioPath[0] = 0;
        g_tlWaveformDirty = false;
    }
    void TearDown() override
    {
        ImGuiFileDialog::Instance()->Close();
        audioShutdown();
        g_showAudioPanel = false;
        g_audioPath[0] = 0;
        ToastClear();
    }

    static void body()
    {
        DrawAudioPanel();
        processFileDialogs();
    }

    std::string tone(const char* name, double seconds)
    {
        return makeAudioFile(dir, name, "aevalsrc=exprs=0.5*sin(2*PI*440*t)", 44100, seconds);
    }
};

} // namespace

TEST_F(AudioPanelUi, WithoutASourceShowsNoSignal)
{
    ui.frame(body);
    const AudioPanelFrame& f = audioPanelLastFrame();
    EXPECT_TRUE(f.drawn);
    EXPECT_TRUE(f.noSignal);
    EXPECT_FALSE(f.spectrumPlotted);
    EXPECT_FALSE(f.transport);
    EXPECT_EQ(f.deviceStatus, nullptr); // the dummy driver has both devices
    ImGuiWindow* w = ImGui::FindWindowByName(AUDIO_WINDOW);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->Size.x, 320.0f);
    EXPECT_EQ(w->Size.y, 400.0f);

    // Hidden: nothing is drawn.
    g_showAudioPanel = false;
    ui.frame(body);
    EXPECT_FALSE(audioPanelLastFrame().drawn);
}

TEST_F(AudioPanelUi, LoadButtonPlaysAFileAndTheSpectrumAppears)
{
    std::string path = tone("song.wav", 2.0);
    ASSERT_FALSE(path.empty());
    ui.frame(body);
    snprintf(g_audioPath, sizeof g_audioPath, "%s", path.c_str());
    ui.click(audioPanelLastFrame().loadButton, body);
    ASSERT_EQ(g_audio.sourceMode, 1);
    EXPECT_TRUE(g_tlWaveformDirty);
    ASSERT_EQ(g_toastCount, 1);
    EXPECT_STREQ(g_toasts[0].text, "Audio: song.wav");

    // Let the dummy device play until the analysis has a spectrum.
    ASSERT_TRUE(waitUntil([] {
        audioProcess(1.0f / 60.0f);
        return g_audio.spectrumSize > 0;
    }));
    ui.frame(body);
    const AudioPanelFrame& f = audioPanelLastFrame();
    EXPECT_TRUE(f.spectrumPlotted);
    EXPECT_FALSE(f.noSignal);
    EXPECT_TRUE(f.transport);

    // Pause and resume with the transport button.
    ui.click(audioPanelLastFrame().playButton, body);
    EXPECT_TRUE(g_audio.paused);
    ui.click(audioPanelLastFrame().playButton, body);
    EXPECT_FALSE(g_audio.paused);

    // The seek slider: a drag of less than half a second does not seek, a
    // longer one does. Paused at the middle, the grab sits at the centre.
    audioPause();
    audioSeek(1.0f);
    ui.frame(body);
    ImVec2 grab = audioPanelLastFrame().seekSlider;
    ui.drag(grab, ImVec2(grab.x + 4.0f, grab.y), 2, body);
    ma_uint64 cursor = 0;
    ma_sound_get_cursor_in_pcm_frames(&g_audio.sound, &cursor);
    EXPECT_EQ(g_audio.playbackPosition, 1.0f);
    EXPECT_EQ(cursor, 44100u);
    ui.drag(grab, ImVec2(grab.x + 60.0f, grab.y), 4, body);
    EXPECT_GT(g_audio.playbackPosition, 1.5f);
    ma_sound_get_cursor_in_pcm_frames(&g_audio.sound, &cursor);
    EXPECT_EQ(cursor, (ma_uint64)(44100.0 * (double)g_audio.playbackPosition));
    audioResume();

    // Analyze Song fills the whole-song analysis.
    g_tlWaveformDirty = false;
    ui.click(audioPanelLastFrame().analyzeButton, body);
    EXPECT_TRUE(g_analysis.ready);
    EXPECT_EQ(g_analysis.frameCount, 121);
    EXPECT_TRUE(g_tlWaveformDirty);

    // The timeline links drive the timeline.
    g_tlAudioSync = true;
    g_showTimeline = false;
    g_timelineDuration = 30.0f;
    g_tlWaveformDirty = false;
    ui.frame(body);
    ui.click(audioPanelLastFrame().syncBox, body);
    EXPECT_FALSE(g_tlAudioSync);
    ui.click(audioPanelLastFrame().syncBox, body);
    EXPECT_TRUE(g_tlAudioSync);
    ui.click(audioPanelLastFrame().fitDurationButton, body);
    EXPECT_EQ(g_timelineDuration, g_audio.duration);
    EXPECT_TRUE(g_tlWaveformDirty);
    ui.click(audioPanelLastFrame().showTimelineButton, body);
    EXPECT_TRUE(g_showTimeline);
    g_showTimeline = false;
    g_timelineDuration = 30.0f;

    // A file that does not decode: a warning, and the source is gone.
    const char text[] = "plain text";
    std::string bad = writeRawFile(dir, "bad.mp3", text, sizeof(text) - 1);
    snprintf(g_audioPath, sizeof g_audioPath, "%s", bad.c_str());
    ui.click(audioPanelLastFrame().loadButton, body);
    EXPECT_EQ(g_audio.sourceMode, 0);
    ASSERT_EQ(g_toastCount, 2);
    EXPECT_EQ(g_toasts[1].type, NOTIFY_WARNING);
    ui.frame(body);
    EXPECT_TRUE(audioPanelLastFrame().noSignal);
}

TEST_F(AudioPanelUi, DialogLoadsTheFileClickedOnce)
{
    std::string path = tone("pick.flac", 0.5);
    ASSERT_FALSE(path.empty());
    writeRawFile(dir, "notes.txt", "x", 1); // filtered out
    snprintf(g_lastAudioDir, sizeof g_lastAudioDir, "%s", dir.str().c_str());
    g_lastAudioDir[sizeof g_lastAudioDir - 1] = 0;

    ui.frame(body);
    ui.click(audioPanelLastFrame().browseButton, body);
    ImGuiFileDialog* dlg = ImGuiFileDialog::Instance();
    ASSERT_TRUE(dlg->IsOpened("LoadAudioDialog"));
    EXPECT_EQ(dlg->GetCurrentPath(), dir.str()); // the remembered folder
    EXPECT_EQ(dlg->GetCurrentFilter(), "Audio");
    // The opener set up the places: the home folders that exist, then "/".
    IGFD::GroupStruct* places = dlg->GetPlacesGroupPtr("Quick Access");
    ASSERT_NE(places, nullptr);
    ASSERT_FALSE(places->places.empty());
    EXPECT_EQ(places->places.back().path, "/");
    ASSERT_EQ(dlg->GetEntries().size(), 1u);
    EXPECT_EQ(dlg->GetEntries()[0].name, "pick.flac");
    ui.frame(body);
    ImVec2 a, b;
    ASSERT_TRUE(dlg->GetEntryRect("pick.flac", &a, &b));
    ui.click(ImVec2((a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f), body);
    ui.frame(body); // the polling sees the selection made in the last frame

    EXPECT_FALSE(dlg->IsOpened());
    EXPECT_EQ(g_audio.sourceMode, 1);
    EXPECT_STREQ(g_audioPath, path.c_str());
    EXPECT_EQ(g_lastAudioSelection, path);
    EXPECT_STREQ(g_lastAudioDir, dir.str().c_str());
}

// Without an output device the window says so and loads are refused.
TEST(AudioPanelNoDevice, WindowSaysSo)
{
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    audioInit();
    UiHarness ui(800, 600);
    g_showAudioPanel = true;
    ui.frame([] { DrawAudioPanel(); });
    const AudioPanelFrame& f = audioPanelLastFrame();
    EXPECT_TRUE(f.drawn);
    ASSERT_NE(f.deviceStatus, nullptr);
    EXPECT_NE(strstr(f.deviceStatus, "No audio device"), nullptr);
    // The Mic button fails with a warning instead of doing nothing.
    ToastClear();
    ui.click(f.micButton, [] { DrawAudioPanel(); });
    EXPECT_EQ(g_audio.sourceMode, 0);
    ASSERT_EQ(g_toastCount, 1);
    EXPECT_EQ(g_toasts[0].type, NOTIFY_WARNING);
    ToastClear();
    g_showAudioPanel = false;
    audioShutdown();
    setenv("SDL_AUDIODRIVER", "dummy", 1);
}

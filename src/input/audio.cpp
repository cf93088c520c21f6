// Audio engine stand-in: the state record, the rings and the panel frame.
// No capture or playback engine is built in yet, so no source ever becomes
// active and file loads report that they could not be decoded.
#include "input/audio.h"

#include <cstdio>
#include <cstring>

#include <imgui.h>

AudioState g_audio;
bool g_showAudioPanel = false;
char g_audioPath[512] = {};

static void audioClearRings()
{
    memset(g_audio.monoRing, 0, sizeof(g_audio.monoRing));
    g_audio.monoWritePos = 0;
    g_audio.monoCount = 0;
    memset(&g_audio.stereoRing, 0, sizeof(g_audio.stereoRing));
}

void audioInit()
{
    memset(&g_audio, 0, sizeof(g_audio));
    g_audio.playbackPosition = -1.0;
    g_audio.duration = -1.0;
    g_audio.spectrumSize = AUDIO_SPECTRUM_BINS;
    g_audio.engineReady = false; // no file-playback engine in this build
    g_audio.initialized = true;
    printf("[Audio] Initialized (FFT %d)\n", AUDIO_FFT_SIZE);
}

void audioStop()
{
    g_audio.sourceMode = 0;
    g_audio.paused = false;
    g_audio.playbackPosition = -1.0;
    g_audio.duration = -1.0;
    audioClearRings();
}

void audioShutdown()
{
    if (!g_audio.initialized)
        return;
    audioStop();
    g_audio.initialized = false;
}

int audioLoadFile(const char* path)
{
    if (!path || !path[0])
        return 0;
    // Without a decoder no file can become the source.
    printf("[Audio] Failed to decode: %s\n", path);
    return 0;
}

void audioProcess(float dt)
{
    (void)dt;
    if (!g_audio.initialized || g_audio.sourceMode == 0)
        return;
}

bool audioIsActive() { return g_audio.sourceMode != 0; }

void stereoRingRead(StereoRingBuffer* ring, float* left, float* right, int n)
{
    if (!ring || !left || !right || n <= 0)
        return;
    int avail = ring->available;
    if (avail < 0)
        avail = 0;
    if (avail > AUDIO_RING_SIZE)
        avail = AUDIO_RING_SIZE;
    int copied = n < avail ? n : avail;
    int zeros = n - copied;
    for (int k = 0; k < zeros; k++) {
        left[k] = 0.0f;
        right[k] = 0.0f;
    }
    int wp = ring->writePos % AUDIO_RING_SIZE;
    if (wp < 0)
        wp += AUDIO_RING_SIZE;
    int idx = (wp - copied + AUDIO_RING_SIZE) % AUDIO_RING_SIZE;
    for (int k = 0; k < copied; k++) {
        left[zeros + k] = ring->left[idx];
        right[zeros + k] = ring->right[idx];
        idx = (idx + 1) % AUDIO_RING_SIZE;
    }
}

void stereoRingRead(float* left, float* right, int count)
{
    stereoRingRead(&g_audio.stereoRing, left, right, count);
}

void audioGetStereoSamples(float* left, float* right, int n) { stereoRingRead(left, right, n); }

int audioGetStereoAvailable() { return g_audio.stereoRing.available; }

void DrawAudioPanel()
{
    if (!g_showAudioPanel)
        return;
    ImGui::SetNextWindowSize(ImVec2(320, 400), ImGuiCond_FirstUseEver);
    if (ImGui::Begin("\xef\x80\xa8 Audio", &g_showAudioPanel)) {
        ImGui::TextUnformatted("No audio source.");
        if (g_audioPath[0]) {
            ImGui::TextDisabled("Last file:");
            ImGui::TextWrapped("%s", g_audioPath);
        }
        ImGui::TextDisabled("Audio input is not available in this build yet.");
    }
    ImGui::End();
}

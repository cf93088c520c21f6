// Oscilloscope layers (type 49): per layer a 2048 x 2048 target into which a
// trace of up to 4096 points is drawn each frame with the vector-drawing
// layer: live input from the audio rings (with a trigger), an audio file
// decoded by the layer (off the main thread), or a generated signal (four
// waveforms, eight plane curves, five Platonic solids and a torus knot);
// Time or XY mode, fading, colour cycling, glow and persistence. Presets of
// the drawing and generator settings are small JSON files in
// "presets/oscilloscope".
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct LayerState;

constexpr int SCOPE_TARGET_SIZE = 2048;
constexpr int SCOPE_MAX_POINTS = 4096;
constexpr int SCOPE_RATE = 44100;
constexpr uint64_t SCOPE_MAX_FILE_FRAMES = 26460000; // 600 s at 44100 Hz

struct ScopeTarget {
    unsigned int fbo = 0;
    unsigned int tex = 0; // 2048 x 2048 RGBA8
    int width = 0, height = 0;
    bool valid = false;
    bool triggerArmed = false;
    int lastTriggerIndex = 0;
    double genPhase = 0.0;
    double rotTime = 0.0;
    float* fileSamples = nullptr; // interleaved stereo, owned
    uint64_t fileFrameCount = 0;
    int fileSampleRate = 44100;
    double filePosition = 0.0;
    bool fileLoaded = false;
};

struct ScopePoints {
    float* points = nullptr; // x, y pairs, owned; NaN lifts the pen
    int count = 0;
    int capacity = 0;
    bool valid = false;
};

extern ScopeTarget g_scopeFBOs[16];
extern ScopePoints g_scopePoints[16];

// ---- generation (no GL) --------------------------------------------------------------

// Samples of a time window, the decimation step and the point count.
struct ScopeWindow {
    int N;    // window in samples (truncated)
    int W;    // max(N, 16)
    int step; // e
    int n;    // points
};
ScopeWindow scopeWindowOf(float timeWindow);
// Trigger offset into a window of W samples of the left channel (the trace
// starts there); updates the target's trigger memory.
int scopeTriggerOffset(const float* left, int W, const LayerState& L, ScopeTarget& T);
// Fills the layer's point buffer for a frame step of dt seconds.
void generateScopePoints(int layer, float dt);
void scopeEnsureBuffer(int layer, int points);
// A seek the card asked for (File source with a decoded file): moves the
// playhead when it is more than a tenth of a second away.
void scopeApplySeek(int layer);

// ---- files -------------------------------------------------------------------------

// Starts decoding the file for the layer on a thread of its own; the result
// is installed by a later scopePollLoads() (at the start of a frame's
// pre-render). Drops any decoded file and any earlier decode of the layer.
void scopeLoadFile(int layer, const char* path);
// Installs finished decodes (main thread); a file that could not be decoded
// is reported (log and toast). Returns the number of loads finished.
int scopePollLoads();
// True while a decode for the layer runs.
bool scopeLoadPending(int layer);
// Waits for every running decode (tests, shutdown).
void scopeWaitLoads();
// Swaps the engine state of two layer slots (target, points, pending loads).
void scopeSwapSlots(int a, int b);

// ---- frame (GL) ----------------------------------------------------------------------

void scopePreRender(int width, int height, float time);
void destroyScopeFBO(int layer);
void scopeLayerCleanup(int layer);
// Shutdown: every valid target and every point buffer. Safe when nothing
// was created. In a quit (platformQuitWaitMs) a file's decode that lasts
// longer is left to end with the process.
void scopeShutdown();

// ---- presets ---------------------------------------------------------------------------

struct OscFilePreset {
    char name[64];
    int oscWaveShape;
    float oscShapeA, oscShapeB, oscWaveFreq;
    int oscMode, oscSource;
    float oscGain, oscThickness, oscGlow;
    int oscColorMode, oscPaletteIdx, oscCycleLen;
    float oscPersistence, oscRotSpeed;
    int overtoneEnabled; // -1: the key is absent
    int otHarmonics;
    float otSpread, otDecay, otPurity, otSpeed;
    int otShape;
    float otSoftness;
};

extern std::vector<OscFilePreset> g_oscPresets;
extern bool g_oscPresetsScanned;
extern std::string g_oscPresetDir; // "presets/oscilloscope"

int harmoJsonInt(const char* text, const char* key, int fallback);
float harmoJsonFloat(const char* text, const char* key, float fallback);
void oscParsePreset(const char* text, OscFilePreset* out);
// The file name a typed name is saved under ("pres" when nothing is left).
std::string oscPresetFileName(const char* name);
// Writes the layer's settings under the name; false (logged, toast) when the
// file could not be written.
bool oscSavePreset(int layer, const char* name);
void oscScanPresets();
// The card's pick: copies the preset into the layer (the caller pushes the
// undo snapshot and syncs).
void oscApplyPreset(LayerState& L, const OscFilePreset& p);

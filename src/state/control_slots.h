// Control slots: per-frame modulation of one float parameter each, and the
// easing shapes.
//
// A slot drives one float of the live scene records (a layer's field, a post
// field, the view's zoom or gain, a macro, a reaction-diffusion setting)
// through a direct pointer. Those globals never move, so the pointer stays
// valid for the whole run and survives undo, redo and scene loads; a pointer
// anywhere else (a temporary copy of a value) is refused.
#pragma once
#include <string>
#include <vector>
#include "state/param_paths.h"

struct ControlSlot {
    std::string paramId; // "%d:%s" parameter path
    std::string displayName;
    int layerIndex = 0;                      // layer; -1 post, -2 view, -3 macro
    int sourceType = 0;                      // 0..11 (CTRL_SOURCE_NAMES)
    int easing = 0;                          // 0..12 (EASING_NAMES)
    float speed = 0.5f;                      // LFO cycles per second, spin units per second
    float sweepLow = 0.0f, sweepHigh = 1.0f; // range the source is mapped onto
    int spinDirection = 1;                   // +1 or -1
    float baseValue = 0.0f;                  // centre; a manual edit replaces it
    float lastValue = 0.0f;                  // value last written
    float output = 0.0f;                     // display value -1..1 (spin: signed speed)
    float phase = 0.25f;                     // LFO phase 0..1
    float phaseOffset = 0.0f;                // added to the phase before easing
    float spinValue = 0.0f;                  // running value of the spin source
    float audioLevel = 0.0f;                 // smoothed level of an audio source
    float* target = nullptr;                 // the driven float (layers, post, zoom, macros)
    float hardMin = 0.0f, hardMax = 1.0f;    // limits of the parameter
    bool logScale = false;                   // sweep mapped in logarithmic space
    bool active = false;                     // slot in use
    bool paused = false;                     // slot frozen
    bool bpmSync = false;                    // LFO rate taken from the tempo
    int beatDiv = 4;                         // index into BEAT_DIVS
    bool isGlobal = true;                    // keeps running while the timeline plays
    int sweepDrag = 0;                       // sweep-bar part held in the control panel: 0 none, 1 low, 2 high, 3 range
};

// Sources (sourceType).
enum {
    CTRL_SRC_LFO = 0,
    CTRL_SRC_SPIN = 1,
    CTRL_SRC_BASS = 2,
    CTRL_SRC_MID = 3,
    CTRL_SRC_HIGH = 4,
    CTRL_SRC_RMS = 5,
    CTRL_SRC_MACRO_A = 6, // .. 9 Macro D
    CTRL_SRC_BEAT = 10,
    CTRL_SRC_VIDLUM = 11,
};

constexpr int CTRL_SOURCE_COUNT = 12;
constexpr int EASING_COUNT = 13;
extern const char* const CTRL_SOURCE_NAMES[CTRL_SOURCE_COUNT];
extern const char* const EASING_NAMES[EASING_COUNT];

// What the sources read in a frame, from the layers above: the audio
// analysis (smoothed bands, overall level and beat pulse, counted only while
// a source is active), the tempo, whether the timeline plays, and the
// luminance of each video layer's picture.
struct ControlSlotInputs {
    bool audioActive = false;
    float bass = 0.0f, mid = 0.0f, high = 0.0f, rms = 0.0f, beatPulse = 0.0f;
    bool bpmEnabled = false;
    float bpm = 120.0f;
    bool timelinePlaying = false;
    float videoLuminance[16] = {};
};
// Fills the inputs once a frame (processControlSlots); registered at
// start-up. Without it (nullptr) the sources see silence, no tempo, a
// stopped timeline and dark videos.
typedef void (*ControlSlotInputsFn)(ControlSlotInputs& out);
void controlSlotsSetInputsHook(ControlSlotInputsFn hook);
// Called after addControlSlot made a slot (the control panel shows itself);
// nullptr: nothing.
typedef void (*ControlSlotAddedFn)();
void controlSlotsSetAddedHook(ControlSlotAddedFn hook);

extern std::vector<ControlSlot> g_controlSlots;
extern bool g_controlImmediateStart; // new slots start running (a setting)

// Creates an LFO slot on the float at target unless an active slot with the
// same paramId exists, and calls the added hook. A target that is not a float field of the live scene
// records is refused with a log line and a warning toast.
void addControlSlot(const std::string& paramId, const char* name, int layer, float* target, float min, float max,
                    bool logScale);
// Advances every active slot by dt seconds (time is not used) and writes the
// driven parameters.
void processControlSlots(float time, float dt);
// The easing table for any x: x is reduced to its fractional part first, so
// the shapes repeat every unit (LFO phases, the automatic zoom, previews).
// An unknown easing index behaves as "Sine".
float applyControlEasing(float phase, int easing);
// The same shapes on the closed interval: a is clamped to 0..1 and a = 1 is
// the end of the shape (Saw Up 1, Steps 4 1, ...), not its start. Used for
// levels, macros, pulses and luminance, so a full input reaches the end of
// the shape.
float controlEasingShape(float a, int easing);
// LFO cycles per second of a tempo-synced slot: one cycle lasts
// BEAT_DIVS[beatDiv] beats (1 for an index outside 0..13) at bpm, a tempo
// below 20 counting as 20.
float controlSlotSyncRate(float bpm, int beatDiv);
// True when p addresses a float of the live scene records: a float field of
// one of the 16 layers, a float field of post, zoom, gain, one of the four
// macros, or a float reaction-diffusion setting.
bool controlSlotTargetIsLive(const float* p);
// The field path of such a float: "%d:%s" of its group (layer 0..15, -1 post
// and reaction-diffusion, -2 view, -3 macros) and its field name, with
// "[i]" for an element of an array field ("3:freq", "0:customWave[5]",
// "-1:brightness", "-1:rdDensity", "-2:gain", "-3:macroB"). Unlike a
// parameter path, which names a slider's label, it names the field itself,
// so a scene file can find the float again. False for any other pointer.
bool controlSlotFieldPath(const float* p, char* out, size_t size);
// The live float a field path names, or nullptr.
float* controlSlotResolveFieldPath(const char* path);
// Removes slot index (no effect outside the vector) after writing its base
// value back through its target, so the parameter keeps the value it had
// before the slot moved it.
void removeControlSlot(int index);
// The same for the first slot with this parameter path; false when none.
bool removeControlSlotByPath(const std::string& paramId);

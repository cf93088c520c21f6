// MIDI input: devices and the input queue, processing of controller
// messages, parameter paths, mappings and button actions, controller profile
// files and the built-in controller layouts. The settings window that shows
// and edits all of this is DrawMidiSettings (ui/midi_panel.h).
//
// Threads: the device callback (midiInCallback) runs on the driver's thread
// and only pushes into g_midiQueue; everything else is main-thread only.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "platform/midi_in.h"

// ---------------------------------------------------------------------------
// Devices and input queue
// ---------------------------------------------------------------------------

constexpr int MIDI_MAX_DEVICES = 32;
constexpr int MIDI_DEVICE_NAME_SIZE = 64;
constexpr int MIDI_QUEUE_SIZE = 256;

// One queued event.
struct MidiMessage {
    int type;    // 0 control change, 1 pitch bend, 2 note on, 3 note off
    int channel; // 0..15
    int data1;   // controller or note number; 0 for pitch bend
    int data2;   // value 0..127, velocity 1..127, 0 for note off, bend 0..16383
};
enum { MIDI_MSG_CC = 0, MIDI_MSG_PITCHBEND = 1, MIDI_MSG_NOTE_ON = 2, MIDI_MSG_NOTE_OFF = 3 };

// Single-producer (driver thread), single-consumer (main thread) ring; at
// most MIDI_QUEUE_SIZE - 1 messages wait at once, a full ring drops new ones.
struct MidiQueue {
    MidiMessage slots[MIDI_QUEUE_SIZE];
    std::atomic<int> writeIndex{0}; // next slot to fill (producer only)
    std::atomic<int> readIndex{0};  // next slot to read (consumer only)
};

extern char g_midiDeviceNames[MIDI_MAX_DEVICES][MIDI_DEVICE_NAME_SIZE]; // driver order
extern int g_midiDeviceCount;                                           // 0..32
extern HMIDIIN g_midiInHandle;                                          // the open device, nullptr when closed
extern int g_midiOpenDeviceIdx;                                         // index of the open device, -1 when none
extern bool g_midiInitialized;                                          // midiProcess does nothing while false
extern MidiQueue g_midiQueue;
// Name of the device the performer chose last, kept in the settings file
// ("midiDevice"); empty when none was chosen or "(none)" was picked.
extern std::string g_midiChosenDevice;

// Lists the devices and opens the chosen one when it is listed, else the
// first device.
void midiInit();
void midiEnumerateDevices();
bool midiOpenDevice(int index);
void midiCloseDevice();
// The performer's choice in the device list: opens device `index` and, when
// it opened, remembers its name for the next start; -1 closes the open
// device and forgets the choice.
bool midiChooseDevice(int index);
void midiShutdown();
// The device callback (driver thread): decodes a short message and queues it.
void midiInCallback(HMIDIIN handle, unsigned message, uintptr_t instance, uintptr_t param1, uintptr_t param2);
// Producer and consumer ends of g_midiQueue. Push is false when the ring is
// full (the message is dropped), pop false when it is empty.
bool midiQueuePush(const MidiMessage& m);
bool midiQueuePop(MidiMessage* out);
// Writes a file-name-safe form of name into out (256 bytes): letters,
// digits, '-' and '_' kept, spaces as '_', everything else dropped.
void midiSanitizeFilename(const char* name, char* out);
// "controllers/" (the folder is created on first use).
const char* midiGetProfileDir();
// Points the profile folder elsewhere (a prefix ending in '/'); tests use it.
void midiSetProfileDir(const char* prefix);

// ---------------------------------------------------------------------------
// Processing
// ---------------------------------------------------------------------------

constexpr int MIDI_MONITOR_SIZE = 48;

struct MidiMonitorEntry {
    int type, channel, data1, data2;
    float time; // g_midiMonitorTime when taken
};

extern float g_midiActivity;    // 1 on every message, x0.92 a frame
extern char g_midiLastDesc[64]; // the last message, one line
extern int g_midiLastCC;        // controller of the last CC message, -1
extern int g_midiLastValue;     // value of the last CC message, -1
extern bool g_midiMonitorEnabled;
extern MidiMonitorEntry g_midiMonitor[MIDI_MONITOR_SIZE];
extern int g_midiMonitorHead;   // next slot to write
extern int g_midiMonitorCount;  // 0..48
extern float g_midiMonitorTime; // grows by 1/60 every frame
// Prints the "[ROT]" line for every encoder step on an angle (off: the line
// would flood the log at every tick).
extern bool g_midiDebugLog;

// Drains the queue and applies every message (main thread, once a frame,
// also while paused).
void midiProcess();
// Called once by midiProcess before the first message it applies (a
// thumbnail run gives the performer's scene back first). nullptr: none.
typedef void (*MidiInputHook)();
void midiSetInputHook(MidiInputHook hook);
// The new value of a parameter after one message of a relative control.
float applyRelativeCC(int value, float current, float min, float max, bool isLog);

// ---------------------------------------------------------------------------
// Parameter paths
// ---------------------------------------------------------------------------

struct MidiParamRef {
    float* value = nullptr; // the parameter inside layers, post or gain
    float min = 0.0f;       // MIDI range
    float max = 1.0f;
    bool isLog = false;
    bool valid = false;
};

// A layer or post parameter of the MIDI vocabulary.
struct MidiParamDesc {
    const char* name; // slider label
    size_t offset;    // byte offset in LayerState / PostParams
    float min, max;
    bool isLog;
};
extern const MidiParamDesc MIDI_LAYER_PARAMS[];
extern const int MIDI_LAYER_PARAM_COUNT;
extern const MidiParamDesc MIDI_POST_PARAMS[];
extern const int MIDI_POST_PARAM_COUNT;

MidiParamRef resolveMidiParam(std::string_view path);
// Layer parameters as the control panels show them: they know which field
// each slider label edits on each layer and answer first (false when they
// do not know the name; the vocabulary above answers then).
using MidiParamResolver = bool (*)(int layer, std::string_view name, MidiParamRef* out);
void midiSetParamResolver(MidiParamResolver resolver);
// Writes v through the path (unclamped), moves the base of the first active
// control slot on that path, and syncs the layer when it is in use.
void applyMidiParam(std::string_view path, float v);
// Removes the CC binding of the path "%d:%s" of layer and name.
void clearMidiBinding(int layer, const char* name);

// ---------------------------------------------------------------------------
// Mappings and button actions
// ---------------------------------------------------------------------------

constexpr int MIDI_MAX_BUTTONS = 64;
constexpr int MIDI_MAX_BANKS = 8;
constexpr int MIDI_FADER_COUNT = 8;
constexpr int MIDI_NAME_SIZE = 32;

struct MidiBinding {
    std::string target; // parameter path
    float min = 0.0f;   // range the control's motion maps onto
    float max = 1.0f;
};

struct MidiFader {
    std::string target;
    float min = 0.0f;
    float max = 1.0f;
    bool isLog = false;
    bool active = false;
};

struct MidiButton {
    int note;   // note 0..127, or -cc for a CC button
    int action; // ButtonAction
    int param;  // layer for the layer actions, else 0
};

struct MidiKnobBank {
    char name[MIDI_NAME_SIZE];
    const char* params[8]; // parameter names, nullptr: the knob drives nothing
};

enum ButtonAction {
    BTN_NONE = 0,
    BTN_LAYER_TOGGLE,
    BTN_LAYER_SOLO,
    BTN_LAYER_SELECT,
    BTN_LAYER_LOCK,
    BTN_LAYER_VISIBLE,
    BTN_PLAY_PAUSE,
    BTN_STOP,
    BTN_REWIND,
    BTN_FAST_FORWARD,
    BTN_BANK_PREV,
    BTN_BANK_NEXT,
    BTN_PRESET_PREV,
    BTN_PRESET_NEXT,
    BTN_ACTION_COUNT
};
extern const char* const g_btnActionNames[BTN_ACTION_COUNT];

extern std::map<int, MidiBinding> g_midiBindings; // key channel x 128 + cc
// Parameter path -> the key it is bound to. Lookups by const char* do not
// allocate.
extern std::map<std::string, int, std::less<>> g_paramToMidiCC;
extern bool g_midiCCModeDetected[16][128];
extern bool g_midiCCRelative[16][128];
extern bool g_midiCCEndless[16][128];
extern float g_midiCCSensitivity[16][128];
extern int g_midiCCLastValue[16][128];
extern MidiFader g_midiFaders[MIDI_FADER_COUNT];
extern MidiButton g_midiButtons[MIDI_MAX_BUTTONS];
extern int g_midiButtonCount;
extern MidiKnobBank g_midiKnobBanks[MIDI_MAX_BANKS];
extern int g_midiKnobBankCount;
extern int g_midiKnobBankCurrent;
extern char g_midiParamPool[64][MIDI_NAME_SIZE];
extern int g_midiKnobCCs[8];
extern int g_midiChannelLayerBase[16];
extern int g_midiControllerMode; // 0 none chosen (as User), 1 DAW, 2 User
extern float g_midiRelSensitivity;
extern bool g_midiLearnMode;          // a CC or pitch-bend learn is armed
extern std::string g_midiLearnTarget; // path the armed learn binds
extern bool g_midiButtonLearnMode;
extern int g_midiButtonLearnAction;
extern int g_midiButtonLearnParam;

void midiAddCC(int channel, int cc, const char* path, float min, float max, bool relative, float sensitivity);
// Binds key to path; a path whose entry pointed at key loses that entry, so
// clearing it later cannot remove the new binding.
void midiBindKey(int key, const std::string& path, float min, float max);
void midiClearAllMappings();
void midiSetCCRelative(int channel, int cc, bool relative);
void midiSetCCRelative(int cc, bool relative);
void midiSetRelativeSensitivity(float s);
void executeButtonAction(ButtonAction action, int param);
// The timeline transport behind the Play/Pause, Stop, Rewind and Fast
// Forward buttons (action is one of those four), registered by the timeline's
// owner at start-up; null (the default) leaves those buttons without effect.
typedef void (*MidiTransportHook)(int action);
void midiSetTransportHook(MidiTransportHook hook);
// Empties the per-control tables as a device open does (every kind unknown,
// sensitivities 0.1); a profile load keeps the last values.
void midiResetControlTables(bool keepLastValues = false);

// Layer list operations: newIndex[k] is layer k's index afterwards, -1 when
// it is gone. CC bindings (with their path entries) and an armed learn
// follow their layer; a deleted layer's bindings go.
void midiRemapLayers(const int newIndex[16]);

// ---------------------------------------------------------------------------
// Controller profiles
// ---------------------------------------------------------------------------

constexpr int MIDI_MAX_PROFILES = 64;

struct MidiProfileEntry {
    char name[128]; // file name without ".json"
    char path[512]; // folder prefix + file name
};

extern char g_midiProfileName[128];
extern char g_midiProfilePath[512];
extern bool g_midiProfileDirty;
extern MidiProfileEntry g_midiProfileList[MIDI_MAX_PROFILES];
extern int g_midiProfileCount;
extern int g_midiProfileSelected;

// The profile text as midiSaveProfile writes it.
std::string midiProfileText(const char* name);
bool midiSaveProfile(const char* path, const char* name);
bool midiLoadProfile(const char* path);
// Loads a profile text (the reader behind midiLoadProfile); `path` is
// recorded as the profile's path. False when the root is not an object.
bool midiLoadProfileText(const char* text, const char* path);
void midiScanProfiles();

// ---------------------------------------------------------------------------
// Built-in controller layouts
// ---------------------------------------------------------------------------

struct MidiBuiltinLayout {
    const char* shortName;
    const char* description;
    void (*apply)();
};
constexpr int MIDI_BUILTIN_COUNT = 7;
extern const MidiBuiltinLayout MIDI_BUILTIN_LAYOUTS[MIDI_BUILTIN_COUNT];

void midiSetupMackieDefaults();
void midiAddStdPitchbendFaders();
void midiAddStdKnobBanks5();
void midiAddLayerButtons(int toggleBase, int soloBase, int selectBase);
void midiApplyProfile_Vangoa();
void midiApplyProfile_Inpulse300();
void midiApplyProfile_BCR2000();
void midiApplyProfile_nanoKONTROL2();
void midiApplyProfile_APC40mk2();
void midiApplyProfile_LaunchControlXL();
void midiApplyProfile_BeatstepPro();

// MIDI parameter paths, the mapping tables and button actions.
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "core/log.h"
#include "input/midi.h"
#include "state/ubo.h"
#include "state/control_slots.h"
#include "state/layer_state.h"
#include "state/param_paths.h"
#include "state/post_params.h"
#include "state/view_state.h"

// ---------------------------------------------------------------------------
// Parameter paths
// ---------------------------------------------------------------------------

#define LP(name, field, min, max, log)                                                                                 \
    {                                                                                                                  \
        name, offsetof(LayerState, field), min, max, log                                                               \
    }
// Each row holds the name used in a path, the field's byte offset, its range and whether it is
// logarithmic. resolveMidiParam treats the memory at that offset as a float, so every listed field
// must be one. Names may share a field: Friction, Density and Steps all edit friction. Saved
// profiles contain these names in their targets, so after a renaming old bindings no longer find
// their row.
const MidiParamDesc MIDI_LAYER_PARAMS[] = {
    LP("FREQ", freq, 0.01f, 1e15f, true),
    LP("AMP", amp, 0.0f, 3.0f, false),
    LP("SIZE", size, 0.01f, 5.0f, false),
    LP("TILES", tiles, 1.0f, 126.0f, true),
    LP("MIRR", mirrors, 1.0f, 126.0f, true),
    LP("ROT", rotation, 0.0f, 6.28318f, false),
    LP("OFF X", offX, -5.0f, 5.0f, false),
    LP("OFF Y", offY, -5.0f, 5.0f, false),
    LP("MIX", gradientMix, 0.0f, 1.0f, false),
    LP("A", alpha, 0.0f, 1.0f, false),
    LP("SPAN", paletteSpan, 0.1f, 1000.0f, true),
    LP("C", paletteCycle, -2.0f, 2.0f, false),
    LP("STROKE", stroke, 0.001f, 50.0f, true),
    LP("SOFT", softness, 0.001f, 10.0f, true),
    LP("SPACE", spacing, 0.001f, 100.0f, true),
    LP("Friction", friction, 0.0f, 1.0f, false),
    LP("Density", friction, 0.0f, 1.0f, false),
    LP("Steps", friction, 0.0f, 1.0f, false),
    LP("Threshold", threshold, 0.0f, 1.0f, false),
    LP("Absorb", threshold, 0.0f, 1.0f, false),
    LP("Scatter", threshold, 0.0f, 1.0f, false),
    LP("Refract", refract, 0.0f, 5.0f, false),
    LP("IOR", refract, 0.0f, 5.0f, false),
    LP("Depth", refract, 0.0f, 5.0f, false),
    LP("Reflect", reflect, 0.0f, 1.0f, false),
    LP("Specular", reflect, 0.0f, 1.0f, false),
    LP("Metallic", reflect, 0.0f, 1.0f, false),
    LP("Dispersion", dispersion, 0.0f, 10.0f, false),
    LP("Roughness", dispersion, 0.0f, 10.0f, false),
    LP("ModStr", modStrength, 0.0f, 50.0f, false),
    LP("STR", mobiusStrength, -20.0f, 20.0f, false),
    LP("PHASE", mobiusPhase, 0.0f, 25.133f, false),
    LP("SPEED", mobiusSpeed, -10.0f, 10.0f, false),
    LP("CTR X", mobiusCenterX, -5.0f, 5.0f, false),
    LP("CTR Y", mobiusCenterY, -5.0f, 5.0f, false),
    LP("RADIUS", mobiusRadius, 0.0f, 10.0f, false),
    LP("FALLOFF", mobiusFalloff, 0.1f, 5.0f, false),
    LP("PARAM", latticeParam, 0.1f, 3.0f, false),
    LP("PERTURB", perturbation, 0.0f, 1.0f, false),
    LP("SPIN", mirrorSpin, 0.0f, 0.2f, false),
    LP("INNER", shapeInner, 0.0f, 1.0f, false),
    LP("SQUISH", shapeSquish, 0.1f, 3.0f, false),
};
#undef LP
const int MIDI_LAYER_PARAM_COUNT = (int)(sizeof(MIDI_LAYER_PARAMS) / sizeof(MIDI_LAYER_PARAMS[0]));

#define PP(name, field, min, max)                                                                                      \
    {                                                                                                                  \
        name, offsetof(PostParams, field), min, max, false                                                             \
    }
const MidiParamDesc MIDI_POST_PARAMS[] = {
    PP("Bright", brightness, 0.0f, 2.0f),
    PP("Contrast", contrast, 0.0f, 3.0f),
    PP("Saturate", saturation, 0.0f, 3.0f),
    PP("Temp", temperature, -1.0f, 1.0f),
    PP("Hue", hueShift, -0.5f, 0.5f),
    PP("Vignette", vignette, 0.0f, 3.0f),
    PP("Glow", glow, 0.0f, 2.0f),
    PP("Chroma", chromaAb, 0.0f, 5.0f),
    PP("Sharpen", sharpen, 0.0f, 2.0f),
    PP("Grain", grain, 0.0f, 1.0f),
    PP("Scanlines", scanlines, 0.0f, 1.0f),
    PP("Pixelate", pixelate, 0.0f, 1.0f),
    PP("Posterize", posterize, 0.0f, 1.0f),
    PP("Glitch", glitch, 0.0f, 1.0f),
    PP("Invert", invert, 0.0f, 1.0f),
    PP("Amount", feedback, 0.0f, 1.0f),
    PP("Decay", feedbackDecay, 0.8f, 0.99f),
    PP("Zoom", feedbackZoom, -0.1f, 0.1f),
    PP("Rotate", feedbackRotate, -1.0f, 1.0f),
    PP("Blur", feedbackBlur, 0.0f, 1.0f),
    PP("FbHue", feedbackHue, -1.0f, 1.0f),
    PP("Displace", feedbackDisplace, 0.0f, 1.0f),
    PP("Glass", glassWarp, 0.0f, 1.0f),
    PP("Ripple", ripple, 0.0f, 1.0f),
    PP("Radial", radialBlur, 0.0f, 1.0f),
    PP("Barrel", barrel, -1.0f, 1.0f),
};
#undef PP
const int MIDI_POST_PARAM_COUNT = (int)(sizeof(MIDI_POST_PARAMS) / sizeof(MIDI_POST_PARAMS[0]));

// The layer number of a path as atoi reads the text before the colon; false
// when the path has no colon.
static bool splitPath(std::string_view path, int* layer, std::string_view* name)
{
    // Only the first colon splits, so "-1:Hue" gives layer -1 and the name "Hue". The digits go
    // through a local buffer because atoi needs a terminating zero, which a string_view doesn't
    // promise; text beyond 23 characters is cut, and text without digits gives 0.
    const size_t colon = path.find(':');
    if (colon == std::string_view::npos)
        return false;
    char num[24];
    const size_t n = colon < sizeof(num) - 1 ? colon : sizeof(num) - 1;
    memcpy(num, path.data(), n);
    num[n] = '\0';
    *layer = atoi(num);
    *name = path.substr(colon + 1);
    return true;
}

static const MidiParamDesc* findParam(const MidiParamDesc* table, int count, std::string_view name)
{
    for (int i = 0; i < count; i++)
        if (name == table[i].name)
            return &table[i];
    return nullptr;
}

static MidiParamResolver s_paramResolver = nullptr;

void midiSetParamResolver(MidiParamResolver resolver) { s_paramResolver = resolver; }

// Turns a path into a pointer to the live value plus its range. A number from 0 to MAX_LAYERS - 1
// means a layer, tried first with the resolver and then in MIDI_LAYER_PARAMS; the post and view
// groups have numbers of their own. A missing colon, unknown group or unknown name returns a
// result that isn't valid, so callers must test it before using value.
MidiParamRef resolveMidiParam(std::string_view path)
{
    MidiParamRef r;
    int layer = 0;
    std::string_view name;
    if (!splitPath(path, &layer, &name))
        return r;
    const MidiParamDesc* d = nullptr;
    unsigned char* base = nullptr;
    if (layer >= 0 && layer < MAX_LAYERS) {
        // What the layer's card shows under the name comes first: a label
        // may edit different fields on different pattern types.
        if (s_paramResolver && s_paramResolver(layer, name, &r) && r.value) {
            r.valid = true;
            return r;
        }
        // The resolver may have filled in part of the result before declining, so it starts
        // afresh.
        r = MidiParamRef();
        d = findParam(MIDI_LAYER_PARAMS, MIDI_LAYER_PARAM_COUNT, name);
        base = reinterpret_cast<unsigned char*>(&layers[layer]);
    } else if (layer == PARAM_GROUP_POST) {
        d = findParam(MIDI_POST_PARAMS, MIDI_POST_PARAM_COUNT, name);
        base = reinterpret_cast<unsigned char*>(&post);
    } else if (layer == PARAM_GROUP_VIEW && name == "gain") {
        r.value = &gain;
        r.min = 0.0f;
        r.max = 10.0f;
        r.valid = true;
        return r;
    }
    if (!d)
        return r;
    r.value = reinterpret_cast<float*>(base + d->offset);
    r.min = d->min;
    r.max = d->max;
    r.isLog = d->isLog;
    r.valid = true;
    return r;
}

// Writes the value as given, without clamping it to the parameter's range, so the caller has to
// scale and bound it. A control slot on the same path and the layer's UBO copy have to follow, or
// they would go on holding the old number. A path that doesn't resolve changes nothing.
void applyMidiParam(std::string_view path, float v)
{
    MidiParamRef r = resolveMidiParam(path);
    if (!r.valid || !r.value)
        return;
    const float old = *r.value;
    *r.value = v;
    const bool span = path.find(":SPAN") != std::string_view::npos;
    if (span)
        logInfo(LOG_CH_MIDI, "[MIDI] SPAN updated: %.*s %.3f -> %.3f\n", (int)path.size(), path.data(), old, v);
    for (ControlSlot& s : g_controlSlots) {
        if (s.active && s.paramId == path) {
            s.baseValue = v;
            break;
        }
    }
    int n = 0;
    std::string_view name;
    splitPath(path, &n, &name);
    // Post and view paths carry group numbers outside the layer range and skip the upload, as does
    // a layer at or past layerCount, though its stored value has changed all the same.
    if (n >= 0 && n < layerCount) {
        syncLayerToUBO(n);
        if (span)
            logInfo(LOG_CH_MIDI, "[MIDI] Layer %d synced to UBO\n", n);
    }
}

// Removes a parameter's binding from both maps, using the reverse map to find the key. The CC's
// mode and sensitivity stay, and a parameter without a binding is no error.
void clearMidiBinding(int layer, const char* name)
{
    char path[PARAM_PATH_SIZE];
    paramPath(path, sizeof(path), layer, name ? name : "");
    auto it = g_paramToMidiCC.find(std::string_view(path));
    if (it == g_paramToMidiCC.end())
        return;
    // The entry always names the path's own binding (midiBindKey keeps it
    // so); a key that another path holds is left alone.
    auto b = g_midiBindings.find(it->second);
    if (b != g_midiBindings.end() && b->second.target == path)
        g_midiBindings.erase(b);
    g_paramToMidiCC.erase(it);
}

// ---------------------------------------------------------------------------
// Mapping tables
// ---------------------------------------------------------------------------

const char* const g_btnActionNames[BTN_ACTION_COUNT] = {
    "None", "Layer Toggle", "Layer Solo",   "Layer Select", "Layer Lock", "Layer Visible", "Play/Pause",
    "Stop", "Rewind",       "Fast Forward", "Bank Prev",    "Bank Next",  "Preset Prev",   "Preset Next",
};

// Keyed by channel * 128 + cc, so channel 1, CC 13 is key 141, and the two numbers come back as
// key / 128 and key % 128.
std::map<int, MidiBinding> g_midiBindings;
// The reverse map, from path to key. Several keys may target one path, and this holds the one
// bound last. std::less<> lets it be searched with a string_view without building a string.
std::map<std::string, int, std::less<>> g_paramToMidiCC;
// The CC tables are indexed [channel][cc], so both numbers need a range check first. A CC's mode
// is written to a profile only if its flag here is set.
bool g_midiCCModeDetected[16][128];
bool g_midiCCRelative[16][128];
bool g_midiCCEndless[16][128];
float g_midiCCSensitivity[16][128];
int g_midiCCLastValue[16][128];
MidiFader g_midiFaders[MIDI_FADER_COUNT];
MidiButton g_midiButtons[MIDI_MAX_BUTTONS];
int g_midiButtonCount = 0;
MidiKnobBank g_midiKnobBanks[MIDI_MAX_BANKS];
int g_midiKnobBankCount = 0;
int g_midiKnobBankCurrent = 0;
// Owns the parameter names of banks read from a file: bank b, knob k uses row 8 * b + k. The 64
// rows serve eight banks, so a MIDI_MAX_BANKS above eight needs a larger pool.
char g_midiParamPool[64][MIDI_NAME_SIZE];
int g_midiKnobCCs[8] = {16, 17, 18, 19, 20, 21, 22, 23};
int g_midiChannelLayerBase[16];
int g_midiControllerMode = 0;
float g_midiRelSensitivity = 0.01f;
bool g_midiLearnMode = false;
std::string g_midiLearnTarget;
bool g_midiButtonLearnMode = false;
int g_midiButtonLearnAction = 0;
int g_midiButtonLearnParam = 0;

// Binds a key and keeps both maps in step. If the key served another path, that path's reverse
// entry is dropped, but only when it names this key: with "0:AMP" bound to key 5 and then to key
// 6, moving key 5 elsewhere leaves the entry for 6. The key isn't checked here; midiAddCC and the
// profile reader check channel and CC first.
void midiBindKey(int key, const std::string& path, float min, float max)
{
    auto old = g_midiBindings.find(key);
    if (old != g_midiBindings.end() && old->second.target != path) {
        auto entry = g_paramToMidiCC.find(old->second.target);
        if (entry != g_paramToMidiCC.end() && entry->second == key)
            g_paramToMidiCC.erase(entry);
    }
    MidiBinding& b = g_midiBindings[key];
    b.target = path;
    b.min = min;
    b.max = max;
    g_paramToMidiCC[path] = key;
}

void midiAddCC(int channel, int cc, const char* path, float min, float max, bool relative, float sensitivity)
{
    // Out-of-range numbers are ignored without a message, since they would index outside the
    // tables. The check also keeps keys distinct: channel 0, CC 128 would get the key of channel
    // 1, CC 0.
    if (cc < 0 || cc > 127 || channel < 0 || channel > 15)
        return;
    midiBindKey(channel * 128 + cc, path ? path : "", min, max);
    g_midiCCModeDetected[channel][cc] = true;
    g_midiCCRelative[channel][cc] = relative;
    g_midiCCSensitivity[channel][cc] = sensitivity;
}

// Empties bindings, buttons, banks and faders, but not the CC modes, sensitivities or knob CCs.
// Bank contents and fader ranges stay in memory; the zero counts and inactive flags mark them as
// unused.
void midiClearAllMappings()
{
    for (MidiFader& f : g_midiFaders) {
        f.target.clear();
        f.active = false;
    }
    g_midiKnobBankCount = 0;
    g_midiKnobBankCurrent = 0;
    g_midiButtonCount = 0;
    g_midiBindings.clear();
    g_paramToMidiCC.clear();
    logInfo(LOG_CH_MIDI, "[MIDI] All mappings cleared (knob modes preserved)\n");
}

void midiSetCCRelative(int channel, int cc, bool relative)
{
    if (channel < 0 || channel > 15 || cc < 0 || cc > 127)
        return;
    g_midiCCRelative[channel][cc] = relative;
    g_midiCCModeDetected[channel][cc] = true;
}

void midiSetCCRelative(int cc, bool relative) { midiSetCCRelative(0, cc, relative); }

void midiSetRelativeSensitivity(float s)
{
    // Limits the value to 0.001 to 0.2. Both comparisons are false for NaN, which therefore passes
    // through and is caught by the self-comparison below, as NaN is the one value that differs
    // from itself.
    g_midiRelSensitivity = s < 0.001f ? 0.001f : (s > 0.2f ? 0.2f : s);
    if (!(g_midiRelSensitivity == g_midiRelSensitivity)) // NaN
        g_midiRelSensitivity = 0.01f;
}

// Puts every CC back to absolute, undetected and not endless, with a sensitivity of 0.1. The
// profile loader passes true, so the last values survive a change of profile.
void midiResetControlTables(bool keepLastValues)
{
    memset(g_midiCCRelative, 0, sizeof(g_midiCCRelative));
    memset(g_midiCCModeDetected, 0, sizeof(g_midiCCModeDetected));
    memset(g_midiCCEndless, 0, sizeof(g_midiCCEndless));
    if (!keepLastValues)
        memset(g_midiCCLastValue, 0, sizeof(g_midiCCLastValue));
    for (auto& row : g_midiCCSensitivity)
        for (float& s : row)
            s = 0.1f;
}

static MidiTransportHook s_transportHook = nullptr;

void midiSetTransportHook(MidiTransportHook hook) { s_transportHook = hook; }

void executeButtonAction(ButtonAction action, int param)
{
    // Only the layer actions read param as a layer number, so a bad one blocks just those.
    const bool layerOk = param >= 0 && param < layerCount;
    switch (action) {
    case BTN_LAYER_TOGGLE:
    case BTN_LAYER_VISIBLE:
        if (!layerOk)
            return;
        layers[param].enabled = !layers[param].enabled;
        syncLayerToUBO(param);
        if (action == BTN_LAYER_TOGGLE)
            logInfo(LOG_CH_MIDI, "[MIDI] Layer %d %s\n", param, layers[param].enabled ? "ON" : "OFF");
        else
            logInfo(LOG_CH_MIDI, "[MIDI] Layer %d %s\n", param, layers[param].enabled ? "VISIBLE" : "HIDDEN");
        break;
    case BTN_LAYER_SOLO:
        if (!layerOk)
            return;
        // Soloing the layer that is already solo turns solo off; -1 means none.
        soloLayer = soloLayer == param ? -1 : param;
        for (int i = 0; i < layerCount; i++)
            syncLayerToUBO(i);
        if (soloLayer < 0)
            logInfo(LOG_CH_MIDI, "[MIDI] Solo OFF\n");
        else
            logInfo(LOG_CH_MIDI, "[MIDI] Solo layer %d\n", param);
        break;
    case BTN_LAYER_SELECT:
        if (!layerOk)
            return;
        selectedLayer = param;
        logInfo(LOG_CH_MIDI, "[MIDI] Selected layer %d\n", param);
        break;
    case BTN_LAYER_LOCK:
        logWarn(LOG_CH_MIDI, "[MIDI] Layer Lock not implemented (requires locked field in LayerState)\n");
        break;
    case BTN_PLAY_PAUSE:
    case BTN_STOP:
    case BTN_REWIND:
    case BTN_FAST_FORWARD:
        if (s_transportHook)
            s_transportHook(action);
        break;
    case BTN_BANK_PREV:
    case BTN_BANK_NEXT: {
        const int n = g_midiKnobBankCount;
        // Without banks there is nothing to step through, and the modulo below would divide by
        // zero.
        if (n <= 0)
            return;
        int cur = g_midiKnobBankCurrent < 0 || g_midiKnobBankCurrent >= n ? 0 : g_midiKnobBankCurrent;
        // Adding n before subtracting keeps the left side from going negative. With five banks,
        // Prev from bank 0 gives (5 + 0 - 1) % 5 = 4, and Next from bank 4 gives 0.
        g_midiKnobBankCurrent = action == BTN_BANK_PREV ? (n + cur - 1) % n : (cur + 1) % n;
        logInfo(LOG_CH_MIDI, "[MIDI] Knob bank: %s\n", g_midiKnobBanks[g_midiKnobBankCurrent].name);
        break;
    }
    default: break; // None, Preset Prev/Next
    }
}

// ---------------------------------------------------------------------------
// Layer list operations
// ---------------------------------------------------------------------------

void midiRemapLayers(const int newIndex[16])
{
    // paramPathRemap changes the path it is given and returns false if the layer is gone. Targets
    // are values in this map, so they can be rewritten in place; erase returns the next position,
    // which keeps the loop valid.
    for (auto it = g_midiBindings.begin(); it != g_midiBindings.end();) {
        if (paramPathRemap(it->second.target, newIndex))
            ++it;
        else
            it = g_midiBindings.erase(it); // the layer is gone
    }
    // Here the paths are the keys, which can't be changed inside a map, so the new entries are
    // collected first and the map is rebuilt.
    std::vector<std::pair<std::string, int>> entries;
    for (const auto& [path, key] : g_paramToMidiCC) {
        std::string p = path;
        if (paramPathRemap(p, newIndex))
            entries.emplace_back(std::move(p), key);
    }
    g_paramToMidiCC.clear();
    g_paramToMidiCC.insert(entries.begin(), entries.end());
    // A learn in progress follows its layer to the new number, or is called off if the layer is
    // gone. Outside learn mode the target isn't touched.
    if (g_midiLearnMode && !paramPathRemap(g_midiLearnTarget, newIndex)) {
        g_midiLearnMode = false;
        g_midiLearnTarget.clear();
    }
}

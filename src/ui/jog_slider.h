// Jog sliders: the float editor of every panel. A bar across the item width
// with the label at its left, the value at its right and the parameter's
// lock / MIDI / control-slot / link indicators between them. Press or drag
// sets the value, Shift drags finely, Ctrl+Shift snaps to eighths of the
// range, a double-click on the bar opens a typed entry (the value its first
// press set is put back), and a right-click opens the menu (Reset, Lock,
// MIDI Learn, Control, Link).
//
// The label with g_currentLayer forms the parameter path "%d:%s" under which
// locks, MIDI bindings, control slots and links find the parameter.
#pragma once
#include <cstddef>
#include <string_view>

#include <imgui.h>

struct ControlSlot;
struct MidiParamRef;

namespace KestaUI {

// Reset argument meaning "the same field of g_defaultLayerState / g_defaultPost,
// else the middle of the range".
constexpr float JOG_RESET_DEFAULT = -999.0f;
// Backing of the label and value texts on the bar: opaque, so the handle
// passing beneath never shows through the letters.
#define JOG_TEXT_BACKING IM_COL32(8, 8, 12, 255)

// Linear mapping. True on each frame it wrote *v.
bool JogSlider(const char* label, float* v, float min, float max, const char* fmt, float reset);
// Logarithmic mapping from max(min, 0.001) to max.
bool JogSliderLog(const char* label, float* v, float min, float max, const char* fmt, float reset);

// --- Helpers (also used by the layer card's hand-drawn bars and by tests) ---

// True when fmt is a printf format for exactly one floating-point argument
// ("%.2f", "%.0f deg", "100%%: %g"); anything else is display text and is
// shown as it is, never handed to printf.
bool jogFormatIsFloat(const char* fmt);
// The readout of v: fmt applied to v when it is a float format, else fmt
// itself as plain text.
void jogFormatValue(char* out, size_t size, const char* fmt, float v);
// The typed entry's first text: v written out in full ("30", "0.125", no
// exponent for ordinary values) with the fewest decimals that read back as
// exactly v, in the slider's own units.
void jogEntryText(char* out, size_t size, float v);
// True when v addresses a value that lives as long as the scene (a field of
// a layer record, of the post record, a view value or a macro), so a control
// slot may keep it as its target. A temporary copy fails this test.
bool jogStableTarget(const float* v);
// Adds a block of long-lived floats (e.g. an engine's per-layer settings) to
// the values jogStableTarget accepts. At most 16 blocks; false when full.
bool jogRegisterStableRange(const void* begin, size_t bytes);
// The reset value of a slider for its reset argument (see JOG_RESET_DEFAULT),
// under the current g_currentLayer.
float jogResetValue(const float* v, float reset, float min, float max, bool logScale);
// MIDI's resolver of layer parameters (registered at start-up): the field,
// range and mapping of the slider drawn last with this label on this layer;
// false when none was drawn (MIDI's own vocabulary answers then).
bool jogResolveDrawnParam(int layer, std::string_view name, MidiParamRef* out);
// The first active control slot of g_controlSlots with this path, or null.
ControlSlot* jogControllingSlot(const char* path);
// Closes any open typed entry of both twins and forgets that one was on
// screen (used when panels are rebuilt, and for a new UI context).
void jogCloseEntries();
// Typed value entries on screen: the sliders' own, and any other typed
// entry (the layer card's frequency bar) that calls jogNoteTypedEntry on
// every frame it opens or shows one. True when one was opened or shown in
// the current UI context's last frame: the keys then belong to it, never to
// the program's shortcuts.
void jogNoteTypedEntry();
bool jogTypedEntryShown();
// A bar that looks as on an earlier frame copies that frame's vertices;
// off, every bar is drawn anew and the copies kept are left as they are
// (tests compare the two). On by default.
void jogUseBlockCache(bool on);

// A look at one slider as it was last drawn, for tests and layout checks:
// while a probe is set, each slider whose label (and layer, unless any)
// matches fills it in. The probe is the caller's; null switches it off.
constexpr int JOG_PROBE_ANY_LAYER = -100;
struct JogProbe {
    const char* label = nullptr; // whole label, "##" suffix included
    int layer = JOG_PROBE_ANY_LAYER;
    int seen = 0;                 // sliders drawn with the label since set
    const float* v = nullptr;     // the value the slider edits
    float min = 0.0f, max = 0.0f; // its range
    bool log = false;             // JogSliderLog
    ImVec2 barMin, barMax;        // the bar on screen
    char text[32] = "";           // the value text shown
};
void jogSetProbe(JogProbe* probe);

// Bar width at which a slider shows its whole label (up to "##") beside the
// value text given, with room for one indicator (lock, MIDI, slot or link).
float jogFitWidth(const char* label, const char* valueText);
// The same for the wider of fmt's texts at both ends of the range.
float jogFitWidthRange(const char* label, const char* fmt, float min, float max);
// Sliders whose label had to be cut short (shown whole as a tooltip) since
// the last reset, and the last such label; layouts are checked with these.
int jogCutLabelCount();
const char* jogLastCutLabel();
void jogResetCutLabels();

} // namespace KestaUI

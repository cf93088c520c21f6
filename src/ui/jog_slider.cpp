// Jog sliders: JogSlider (linear) and JogSliderLog (logarithmic).
#include "ui/jog_slider.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <imgui.h>
#include <imgui_internal.h>

#include "scene/settings.h"
#include "state/control_slots.h"
#include "state/layer_state.h"
#include "state/param_paths.h"
#include "state/post_params.h"
#include "state/undo.h"
#include "state/view_state.h"
#include "input/midi.h"
#include "ui/panels.h"
#include "ui/shape_cache.h"

namespace KestaUI {

// ---------------------------------------------------------------------------
// Typed-entry state: one pair per twin (0 linear, 1 logarithmic)
// ---------------------------------------------------------------------------

struct JogEntry {
    ImGuiID editingId = 0; // id of the slider whose entry is open, 0 none
    char inputBuf[32] = {};
};
static JogEntry s_entry[2];
static JogProbe* s_probe = nullptr;

// The slider last pressed and its value before the press. A press sets the
// value under the mouse; when it turns out to be the first click of a
// double-click, the double-click puts this value back before it opens the
// typed entry, so asking to type a value never leaves the value moved.
struct JogPress {
    ImGuiID id = 0;
    float value = 0.0f;
};
static JogPress s_press;

void jogSetProbe(JogProbe* probe) { s_probe = probe; }

static ImGuiContext* s_typedEntryContext = nullptr; // where a typed entry was last on screen
static int s_typedEntryFrame = -10;                 // and in which frame

void jogCloseEntries()
{
    s_entry[0].editingId = 0;
    s_entry[1].editingId = 0;
    s_typedEntryContext = nullptr;
}

void jogNoteTypedEntry()
{
    s_typedEntryContext = ImGui::GetCurrentContext();
    s_typedEntryFrame = ImGui::GetFrameCount();
}

bool jogTypedEntryShown()
{
    ImGuiContext* g = ImGui::GetCurrentContext();
    // Between frames the frame count is the last frame's; within one, the
    // frame before counts too.
    if (!g || g != s_typedEntryContext)
        return false;
    const int frame = ImGui::GetFrameCount();
    return s_typedEntryFrame == frame || s_typedEntryFrame == frame - 1;
}

// ---------------------------------------------------------------------------
// Formats
// ---------------------------------------------------------------------------

bool jogFormatIsFloat(const char* fmt)
{
    if (!fmt)
        return false;
    int conversions = 0;
    for (const char* p = fmt; *p; p++) {
        if (*p != '%')
            continue;
        p++;
        if (*p == '%')
            continue;
        while (*p && strchr("-+ #0", *p))
            p++;
        while (*p >= '0' && *p <= '9')
            p++;
        if (*p == '.') {
            p++;
            while (*p >= '0' && *p <= '9')
                p++;
        }
        if (*p == 'l')
            p++;
        if (!*p || !strchr("fFeEgGaA", *p))
            return false;
        conversions++;
    }
    return conversions == 1;
}

void jogFormatValue(char* out, size_t size, const char* fmt, float v)
{
    if (!out || size == 0)
        return;
    if (jogFormatIsFloat(fmt))
        snprintf(out, size, fmt, (double)v);
    else
        snprintf(out, size, "%s", fmt ? fmt : "");
}

// Label box: 4 px in from the bar, 4 px beyond the text; value box: 4 px
// before the text, 6 px to the indicators, which start 4 px from the end.
static const float JOG_TEXT_MARGINS = 22.0f;
static const float JOG_ONE_INDICATOR = 12.0f;

static int s_cutLabels = 0;
static char s_lastCutLabel[32] = "";

int jogCutLabelCount() { return s_cutLabels; }
const char* jogLastCutLabel() { return s_lastCutLabel; }
void jogResetCutLabels()
{
    s_cutLabels = 0;
    s_lastCutLabel[0] = '\0';
}

float jogFitWidth(const char* label, const char* valueText)
{
    return uiKeptTextSize(label, true).x + uiKeptTextSize(valueText).x + JOG_TEXT_MARGINS + JOG_ONE_INDICATOR;
}

// Fitted widths are asked for on every frame by the card layouts; the answer
// only changes with the texts, the range and the font, so it is kept in a
// table keyed by all of them (texts too long for the table are measured
// each time). Four places per key, the one used least recently given up: a
// panel asks for a few hundred, and two of them sharing a place must not
// push each other out on every frame.
struct FitEntry {
    char label[40]; // "" when the entry is free
    char fmt[24];
    float min, max;
    const ImFont* font;
    float fontSize;
    float width;
    unsigned int used; // stamp of its last use
};
static constexpr int FIT_CAPACITY = 1024;
static constexpr int FIT_WAYS = 4;
static FitEntry s_fit[FIT_CAPACITY];
static uint32_t s_fitHash[FIT_CAPACITY]; // each entry's key hash, apart, so a look reads one cache line
static unsigned int s_fitClock = 0;
static ImGuiContext* s_fitContext = nullptr; // the context the table was filled in

static uint32_t textHash(uint32_t h, const char* s)
{
    for (; *s; s++)
        h = (h ^ (unsigned char)*s) * 16777619u;
    return h;
}

static float fitWidthRangeMeasured(const char* label, const char* fmt, float min, float max);

float jogFitWidthRange(const char* label, const char* fmt, float min, float max)
{
    if (!label)
        label = "";
    const char* f = fmt ? fmt : "";
    const size_t ln = strlen(label), fn = strlen(f);
    if (ln >= sizeof(FitEntry::label) || fn >= sizeof(FitEntry::fmt))
        return fitWidthRangeMeasured(label, fmt, min, max);
    if (s_fitContext != ImGui::GetCurrentContext()) {
        for (int i = 0; i < FIT_CAPACITY; i++) {
            s_fit[i].label[0] = '\0';
            s_fitHash[i] = 0;
        }
        s_fitContext = ImGui::GetCurrentContext();
    }
    const ImFont* font = ImGui::GetFont();
    const float fontSize = ImGui::GetFontSize();
    uint32_t h = textHash(textHash(2166136261u, label) * 31u, f);
    uint32_t bits[2];
    memcpy(&bits[0], &min, sizeof(float));
    memcpy(&bits[1], &max, sizeof(float));
    h = (h ^ bits[0]) * 16777619u;
    h = (h ^ bits[1]) * 16777619u;
    h |= 1u; // 0 marks a free place
    const int set = (int)((h >> 8) % (FIT_CAPACITY / FIT_WAYS)) * FIT_WAYS;
    const unsigned int stamp = ++s_fitClock;
    int pick = set;
    for (int i = set; i < set + FIT_WAYS; i++) {
        if (s_fitHash[i] == h) {
            FitEntry& e = s_fit[i];
            if (e.label[0] && e.font == font && e.fontSize == fontSize && memcmp(&e.min, &min, sizeof(float)) == 0 &&
                memcmp(&e.max, &max, sizeof(float)) == 0 && strcmp(e.label, label) == 0 && strcmp(e.fmt, f) == 0) {
                e.used = stamp;
                return e.width;
            }
        }
        if (s_fitHash[pick] != 0 && (s_fitHash[i] == 0 || s_fit[i].used < s_fit[pick].used))
            pick = i;
    }
    const float width = fitWidthRangeMeasured(label, fmt, min, max);
    if (ln > 0) {
        FitEntry& e = s_fit[pick];
        memcpy(e.label, label, ln + 1);
        memcpy(e.fmt, f, fn + 1);
        e.min = min;
        e.max = max;
        e.font = font;
        e.fontSize = fontSize;
        e.width = width;
        e.used = stamp;
        s_fitHash[pick] = h;
    }
    return width;
}

static float fitWidthRangeMeasured(const char* label, const char* fmt, float min, float max)
{
    char a[32], b[32];
    jogFormatValue(a, sizeof(a), fmt, min);
    jogFormatValue(b, sizeof(b), fmt, max);
    return jogFitWidth(label, ImGui::CalcTextSize(a).x >= ImGui::CalcTextSize(b).x ? a : b);
}

void jogEntryText(char* out, size_t size, float v)
{
    if (!out || size == 0)
        return;
    if (v == 0.0f) {
        snprintf(out, size, "0"); // (-0 too)
        return;
    }
    // Written out in full ("30", "500", "0.125"), with the fewest decimals
    // that read back as v; the exponent form only far beyond what a slider
    // holds.
    const float mag = std::fabs(v);
    if (mag >= 1e-6f && mag < 1e15f) {
        for (int decimals = 0; decimals <= 16; decimals++) {
            const int n = snprintf(out, size, "%.*f", decimals, (double)v);
            if (n > 0 && (size_t)n < size && strtof(out, nullptr) == v)
                return;
        }
    }
    for (int prec = 1; prec <= 9; prec++) {
        snprintf(out, size, "%.*g", prec, (double)v);
        if (strtof(out, nullptr) == v)
            return;
    }
}

// ---------------------------------------------------------------------------
// Stable targets and reset values
// ---------------------------------------------------------------------------

struct StableRange {
    const unsigned char* begin;
    size_t bytes;
};
static StableRange s_extraRanges[16];
static int s_extraRangeCount = 0;

bool jogRegisterStableRange(const void* begin, size_t bytes)
{
    if (!begin || bytes == 0)
        return false;
    for (int i = 0; i < s_extraRangeCount; i++)
        if (s_extraRanges[i].begin == begin) {
            s_extraRanges[i].bytes = bytes;
            return true;
        }
    if (s_extraRangeCount >= 16)
        return false;
    s_extraRanges[s_extraRangeCount++] = {static_cast<const unsigned char*>(begin), bytes};
    return true;
}

static bool inRange(const float* v, const void* begin, size_t bytes)
{
    uintptr_t a = reinterpret_cast<uintptr_t>(v);
    uintptr_t b = reinterpret_cast<uintptr_t>(begin);
    return a >= b && a + sizeof(float) <= b + bytes;
}

bool jogStableTarget(const float* v)
{
    if (!v)
        return false;
    if (inRange(v, layers, sizeof(layers)) || inRange(v, &post, sizeof(post)) ||
        inRange(v, g_macroValues, sizeof(g_macroValues)))
        return true;
    if (v == &zoom || v == &gain || v == &autoZoomRate || v == &autoZoomMin || v == &autoZoomMax)
        return true;
    for (int i = 0; i < s_extraRangeCount; i++)
        if (inRange(v, s_extraRanges[i].begin, s_extraRanges[i].bytes))
            return true;
    return false;
}

float jogResetValue(const float* v, float reset, float min, float max, bool logScale)
{
    if (reset > -998.0f)
        return reset;
    float def = -999.0f;
    if (g_currentLayer == -1 && inRange(v, &post, sizeof(post))) {
        size_t off = (size_t)(reinterpret_cast<const unsigned char*>(v) -
                              reinterpret_cast<const unsigned char*>(&post));
        memcpy(&def, reinterpret_cast<const unsigned char*>(&g_defaultPost) + off, sizeof(float));
    } else if (g_currentLayer >= 0 && g_currentLayer < MAX_LAYERS &&
               inRange(v, &layers[g_currentLayer], sizeof(LayerState))) {
        size_t off = (size_t)(reinterpret_cast<const unsigned char*>(v) -
                              reinterpret_cast<const unsigned char*>(&layers[g_currentLayer]));
        memcpy(&def, reinterpret_cast<const unsigned char*>(&g_defaultLayerState) + off, sizeof(float));
    }
    if (def > -998.0f && std::isfinite(def))
        return def;
    if (logScale) {
        float m = min > 0.0f ? min : 0.001f;
        return std::sqrt(m * max);
    }
    return (min + max) * 0.5f;
}

// ---------------------------------------------------------------------------
// Layer parameters as drawn: the MIDI vocabulary of the card sections
// ---------------------------------------------------------------------------

// Every slider drawn on a layer's real field leaves its path, field and
// range here, so a MIDI binding learned on it finds the field again (MIDI
// knows a fixed vocabulary of labels; the card sections name many more).
// Open addressing over a fixed table: no allocation while drawing.
struct DrawnParam {
    char path[PARAM_PATH_SIZE]; // "" when the entry is free
    float* v;
    float min, max;
    bool log;
};
static constexpr int DRAWN_CAPACITY = 2048;
static DrawnParam s_drawn[DRAWN_CAPACITY];
static int s_drawnCount = 0;

static uint32_t pathHash(const char* s, size_t n)
{
    uint32_t h = 2166136261u;
    for (size_t i = 0; i < n; i++)
        h = (h ^ (unsigned char)s[i]) * 16777619u;
    return h;
}

static DrawnParam* findDrawn(const char* path, size_t n, bool insert)
{
    if (n >= PARAM_PATH_SIZE)
        return nullptr;
    uint32_t i = pathHash(path, n) % DRAWN_CAPACITY;
    for (int probe = 0; probe < DRAWN_CAPACITY; probe++, i = (i + 1) % DRAWN_CAPACITY) {
        DrawnParam& d = s_drawn[i];
        if (d.path[0] == '\0') {
            // Keep a quarter free so lookups stay short.
            if (!insert || s_drawnCount >= DRAWN_CAPACITY * 3 / 4)
                return nullptr;
            memcpy(d.path, path, n);
            d.path[n] = '\0';
            s_drawnCount++;
            return &d;
        }
        if (strncmp(d.path, path, n) == 0 && d.path[n] == '\0')
            return &d;
    }
    return nullptr;
}

bool jogResolveDrawnParam(int layer, std::string_view name, MidiParamRef* out)
{
    char path[PARAM_PATH_SIZE];
    int n = snprintf(path, sizeof(path), "%d:%.*s", layer, (int)name.size(), name.data());
    if (n <= 0 || n >= (int)sizeof(path))
        return false;
    const DrawnParam* d = findDrawn(path, (size_t)n, false);
    if (!d || !d->v)
        return false;
    out->value = d->v;
    out->min = d->min;
    out->max = d->max;
    out->isLog = d->log;
    return true;
}

// Notes the slider at path; known: the entry its slider found on an earlier
// frame (for the same layer), which is all the note needs while it holds
// this slider's field and range. Returns the entry, or nullptr.
static DrawnParam* noteDrawn(const char* path, float* v, float min, float max, bool log, DrawnParam* known)
{
    if (g_currentLayer < 0 || g_currentLayer >= MAX_LAYERS || !inRange(v, &layers[g_currentLayer], sizeof(LayerState)))
        return nullptr;
    if (known && known->v == v && known->min == min && known->max == max && known->log == log)
        return known;
    DrawnParam* d = known ? known : findDrawn(path, strlen(path), true);
    if (d) {
        d->v = v;
        d->min = min;
        d->max = max;
        d->log = log;
    }
    return d;
}

ControlSlot* jogControllingSlot(const char* path)
{
    for (ControlSlot& s : g_controlSlots)
        if (s.active && s.paramId == path)
            return &s;
    return nullptr;
}

// ---------------------------------------------------------------------------
// Colours
// ---------------------------------------------------------------------------

namespace {

struct Grad {
    ImU32 l, r;
};

enum JogState { ST_LOCKED, ST_SLOT, ST_LEARN, ST_LINK, ST_HELD, ST_HOVER, ST_PLAIN };

// Fill gradients by state (locked, slot, linked, held, hovered, otherwise),
// [twin][state] outer and inner.
const Grad FILL_OUTER[2][6] = {
    {{IM_COL32(150, 80, 80, 15), IM_COL32(150, 80, 80, 30)},
     {IM_COL32(52, 211, 153, 15), IM_COL32(52, 211, 153, 35)},
     {IM_COL32(180, 100, 220, 15), IM_COL32(180, 100, 220, 35)},
     {IM_COL32(245, 158, 11, 8), IM_COL32(245, 158, 11, 50)},
     {IM_COL32(245, 158, 11, 8), IM_COL32(245, 158, 11, 40)},
     {IM_COL32(245, 158, 11, 8), IM_COL32(245, 158, 11, 30)}},
    {{IM_COL32(100, 60, 60, 15), IM_COL32(100, 60, 60, 30)},
     {IM_COL32(52, 211, 153, 15), IM_COL32(52, 211, 153, 35)},
     {IM_COL32(100, 180, 150, 15), IM_COL32(100, 180, 150, 35)},
     {IM_COL32(16, 185, 129, 8), IM_COL32(16, 185, 129, 50)},
     {IM_COL32(16, 185, 129, 8), IM_COL32(16, 185, 129, 40)},
     {IM_COL32(16, 185, 129, 8), IM_COL32(16, 185, 129, 30)}},
};
const Grad FILL_INNER[2][6] = {
    {{IM_COL32(100, 50, 50, 20), IM_COL32(150, 80, 80, 60)},
     {IM_COL32(20, 100, 70, 20), IM_COL32(52, 211, 153, 70)},
     {IM_COL32(100, 50, 130, 20), IM_COL32(180, 100, 220, 70)},
     {IM_COL32(120, 80, 5, 30), IM_COL32(245, 158, 11, 95)},
     {IM_COL32(120, 80, 5, 22), IM_COL32(245, 158, 11, 80)},
     {IM_COL32(120, 80, 5, 15), IM_COL32(245, 158, 11, 65)}},
    {{IM_COL32(80, 40, 40, 20), IM_COL32(100, 60, 60, 60)},
     {IM_COL32(20, 100, 70, 20), IM_COL32(52, 211, 153, 70)},
     {IM_COL32(50, 90, 75, 20), IM_COL32(100, 180, 150, 70)},
     {IM_COL32(8, 90, 65, 30), IM_COL32(16, 185, 129, 95)},
     {IM_COL32(8, 90, 65, 22), IM_COL32(16, 185, 129, 80)},
     {IM_COL32(8, 90, 65, 15), IM_COL32(16, 185, 129, 65)}},
};

inline ImU32 withAlpha(ImU32 c, int a) { return (c & ~IM_COL32_A_MASK) | ((ImU32)(a & 255) << IM_COL32_A_SHIFT); }

// The twin's state after the first "held" in the order of the fill table.
int fillRow(bool locked, bool slot, bool linked, bool held, bool hovered)
{
    if (locked)
        return 0;
    if (slot)
        return 1;
    if (linked)
        return 2;
    if (held)
        return 3;
    if (hovered)
        return 4;
    return 5;
}

// Drags the value from the mouse; returns the new (unclamped) value.
float dragValue(bool isLog, float v, float min, float max, float m, float x, float w)
{
    const ImGuiIO& io = ImGui::GetIO();
    float X = io.MousePos.x, dX = io.MouseDelta.x;
    float k = fineControlAmount;
    if (w <= 0.0f)
        w = 1.0f;
    if (!isLog) {
        if (io.KeyShift && io.KeyCtrl) {
            float u = (X - x) / w;
            return min + (max - min) * std::floor(8.0f * u + 0.5f) / 8.0f;
        }
        if (io.KeyShift)
            return v + dX / w * (max - min) * k;
        return min + (X - x) / w * (max - min);
    }
    float lm = std::log(m), lM = std::log(max);
    if (io.KeyShift && io.KeyCtrl) {
        float u = ImClamp((X - x) / w, 0.0f, 1.0f);
        return std::exp(lm + (lM - lm) * std::floor(8.0f * u + 0.5f) / 8.0f);
    }
    if (io.KeyShift)
        return std::exp(std::log(std::fmax(v, m)) + dX / w * (lM - lm) * k);
    return std::exp(lm + ImClamp((X - x) / w, 0.0f, 1.0f) * (lM - lm));
}

} // namespace

// ---------------------------------------------------------------------------
// Shapes: the bar, its text boxes, the handle and its notches, tessellated
// once (the bar and boxes stretch to any width of 16 px or more)
// ---------------------------------------------------------------------------

static void drawBarShape(ImDrawList* dl, float x, float y, float w, float, const ImU32* c)
{
    dl->AddRectFilled(ImVec2(x, y), ImVec2(x + w, y + 18), c[0], 3.0f);
    dl->AddLine(ImVec2(x + 2, y + 1), ImVec2(x + w - 2, y + 1), c[1]);
    dl->AddLine(ImVec2(x + 2, y + 17), ImVec2(x + w - 2, y + 17), c[2]);
    dl->AddRect(ImVec2(x, y), ImVec2(x + w, y + 18), c[3], 3.0f, 0, 1.0f);
}

static void drawBoxShape(ImDrawList* dl, float x, float y, float w, float, const ImU32* c)
{
    dl->AddRectFilled(ImVec2(x, y), ImVec2(x + w, y + 14), c[0], 2.0f);
}

// The handle, centred on x.
static void drawDiamond(ImDrawList* dl, float x, float y, const ImU32* c, float thickness)
{
    const ImVec2 dia[4] = {ImVec2(x, y + 4), ImVec2(x + 5, y + 9), ImVec2(x, y + 14), ImVec2(x - 5, y + 9)};
    dl->AddConvexPolyFilled(dia, 4, c[0]);
    dl->AddPolyline(dia, 4, c[1], ImDrawFlags_Closed, thickness);
}
static void drawDiamondShape(ImDrawList* dl, float x, float y, float, float, const ImU32* c)
{
    drawDiamond(dl, x + 50.0f, y, c, 1.0f);
}
static void drawDiamondHeldShape(ImDrawList* dl, float x, float y, float, float, const ImU32* c)
{
    drawDiamond(dl, x + 50.0f, y, c, 1.5f);
}
// The notches above and below the bar, centred on x + 50.
static void drawNotchesShape(ImDrawList* dl, float x, float y, float, float, const ImU32* c)
{
    x += 50.0f;
    dl->AddTriangleFilled(ImVec2(x - 3, y), ImVec2(x + 3, y), ImVec2(x, y + 3), c[0]);
    dl->AddTriangleFilled(ImVec2(x - 3, y + 18), ImVec2(x + 3, y + 18), ImVec2(x, y + 15), c[0]);
}

static UiShape s_barShape(drawBarShape, 100.0f, 18.0f, 16.0f, 18.0f);
static UiShape s_boxShape(drawBoxShape, 100.0f, 14.0f, 16.0f, 14.0f);
// Fixed-size shapes, drawn in a 100 x 18 box around their centre.
static UiShape s_diamondShape(drawDiamondShape, 100.0f, 18.0f, 0.0f, 0.0f);
static UiShape s_diamondHeldShape(drawDiamondHeldShape, 100.0f, 18.0f, 0.0f, 0.0f);
static UiShape s_notchesShape(drawNotchesShape, 100.0f, 18.0f, 0.0f, 0.0f);

// ---------------------------------------------------------------------------
// Sliders as last drawn
// ---------------------------------------------------------------------------

// What a bar was drawn with: a bar drawn at the same place, size, value,
// state and texts as on an earlier frame copies that frame's vertices (most
// bars of a panel do not change from one frame to the next).
struct JogBlockKey {
    ImGuiID id = 0; // 0 when no copy is kept
    float x = 0, y = 0, w = 0, f = 0;
    unsigned int state = 0; // the state bits that change the look
    unsigned int textsGeneration = 0;
    const ImFont* font = nullptr;
    float fontSize = 0.0f;
    ImDrawListFlags flags = 0;
    ImTextureID texture = nullptr;
    ImVec4 clip; // the clip rectangle text was drawn under
    const ImDrawListSharedData* data = nullptr;
    float arcError = 0.0f; // the curve tessellation and fringe it was made with
    float fringe = 0.0f;
};

// One record per slider, keyed by its ID: its label's shown length and
// width and its value text and width (so a frame in which neither the value
// nor the format changed formats and measures nothing; a format text is
// compared by content, it may be a buffer rewritten each frame), the entry
// of its MIDI note, and its bar as last drawn (the key, and the place of its
// vertices and indices in the store). One record, and the IDs of a set of
// records in one cache line, so a slider touches little memory besides its
// bar: the vertices a panel writes every frame push the rest out of the
// cache.
struct JogRecord {
    ImGuiID id = 0; // 0 when the record is free
    int used = -1;  // the frame it was last asked for
    // Texts.
    const ImFont* font = nullptr;
    float fontSize = 0.0f;
    int labelLen = 0; // bytes of the label shown (before "##", 31 at most)
    float labelWidth = 0.0f;
    uint32_t valueBits = 0; // the value the text was made of
    char fmt[32] = "";      // the format it was made with
    float valueWidth = 0.0f;
    unsigned int generation = 0; // changes whenever a text changes
    // The MIDI note's entry, for the layer below.
    DrawnParam* noted = nullptr;
    int notedLayer = -1;
    // What the note holds, as this slider last wrote it: an unchanged
    // slider need not look at the note (another table, another cache line).
    const float* notedV = nullptr;
    float notedMin = 0.0f, notedMax = 0.0f;
    bool notedLog = false;
    // The bar.
    JogBlockKey key;
    int vtxCount = 0, idxCount = 0;
    int vtxRoom = 0, idxRoom = 0; // its place in the store, nothing when 0
    size_t place = 0;             // byte offset of the place: the vertices, then the indices
    // Where the draw list holds the bar since the frame drawnFrame: its
    // buffers, the bar's first vertex and index there, and the vertex
    // number its indices start from.
    int drawnFrame = -1;
    const ImDrawList* drawnList = nullptr;
    const ImDrawVert* drawnVtxData = nullptr;
    const ImDrawIdx* drawnIdxData = nullptr;
    int drawnVtx = 0, drawnIdx = 0;
    unsigned int drawnBase = 0;
    char value[32] = ""; // the value text (last: read only when the bar is drawn anew)
};
static constexpr int RECORD_CAPACITY = 4096;
static constexpr int RECORD_WAYS = 4;
static JogRecord s_records[RECORD_CAPACITY];
// The IDs of s_records apart, so looking for an ID reads one cache line.
static ImGuiID s_recordIds[RECORD_CAPACITY];
static ImGuiContext* s_recordsContext = nullptr; // the context the table was filled in

static constexpr int BLOCK_MAX_VTX = 256;
static constexpr int BLOCK_MAX_IDX = 768;
// A bar's vertices and indices lie in one store, one bar after the other in
// the order they were kept (the order the panel draws them), so copying a
// panel's bars reads the store from front to back. A place keeps some room
// to spare, so a bar kept again (a new value, another state) mostly fits
// where it was.
static constexpr int BLOCK_SPARE_VTX = 24;
static constexpr int BLOCK_SPARE_IDX = 72;
static constexpr size_t BLOCK_STORE_BYTES = 8u << 20;
alignas(64) static unsigned char s_blockStore[BLOCK_STORE_BYTES];
static size_t s_blockStoreUsed = 0;
static bool s_blocksOn = true;

void jogUseBlockCache(bool on) { s_blocksOn = on; }

static size_t placeBytes(int vtxRoom, int idxRoom)
{
    const size_t bytes = sizeof(ImDrawVert) * (size_t)vtxRoom + sizeof(ImDrawIdx) * (size_t)idxRoom;
    return (bytes + 63) & ~(size_t)63;
}
static ImDrawVert* blockVtx(const JogRecord& r) { return reinterpret_cast<ImDrawVert*>(s_blockStore + r.place); }
static ImDrawIdx* blockIdx(const JogRecord& r)
{
    return reinterpret_cast<ImDrawIdx*>(s_blockStore + r.place + sizeof(ImDrawVert) * (size_t)r.vtxRoom);
}

// Every bar copy goes, with its place.
static void forgetBlocks()
{
    for (JogRecord& r : s_records) {
        r.key.id = 0;
        r.vtxRoom = r.idxRoom = 0;
    }
    s_blockStoreUsed = 0;
}

static void forgetRecords()
{
    for (int i = 0; i < RECORD_CAPACITY; i++) {
        s_records[i] = JogRecord();
        s_recordIds[i] = 0;
    }
    s_blockStoreUsed = 0;
}

// The record of a slider, a fresh one when it has none.
static JogRecord& jogRecord(ImGuiID id)
{
    if (s_recordsContext != ImGui::GetCurrentContext()) {
        forgetRecords();
        s_recordsContext = ImGui::GetCurrentContext();
    }
    const int frame = ImGui::GetFrameCount();
    // RECORD_WAYS places per ID: its own, else a free one, else the one
    // used least recently.
    const int set = (int)(id % (RECORD_CAPACITY / RECORD_WAYS)) * RECORD_WAYS;
    const ImGuiID* ids = &s_recordIds[set];
    int pick = -1;
    for (int i = 0; i < RECORD_WAYS && pick < 0; i++)
        if (ids[i] == id)
            pick = set + i;
    for (int i = 0; i < RECORD_WAYS && pick < 0; i++)
        if (ids[i] == 0)
            pick = set + i;
    if (pick < 0) {
        pick = set;
        for (int i = 1; i < RECORD_WAYS; i++)
            if (s_records[set + i].used < s_records[pick].used)
                pick = set + i;
    }
    JogRecord& r = s_records[pick];
    if (r.id != id) {
        // A new slider takes the record (and the place of the bar it held).
        const int vtxRoom = r.vtxRoom, idxRoom = r.idxRoom;
        const size_t place = r.place;
        r = JogRecord();
        r.id = id;
        r.vtxRoom = vtxRoom;
        r.idxRoom = idxRoom;
        r.place = place;
        s_recordIds[pick] = id;
    }
    r.used = frame;
    return r;
}

// The slider's texts for its label, format and value.
static const JogRecord& jogTexts(JogRecord& t, const char* label, const char* fmt, float v)
{
    const ImFont* font = ImGui::GetFont();
    const float fontSize = ImGui::GetFontSize();
    if (t.font != font || t.fontSize != fontSize) {
        t.font = font;
        t.fontSize = fontSize;
        int n = 0;
        while (n < 31 && label[n] && !(label[n] == '#' && n + 1 < 31 && label[n + 1] == '#'))
            n++;
        t.labelLen = n;
        t.labelWidth = ImGui::CalcTextSize(label, label + n).x;
        t.fmt[0] = '\x01'; // no format matches: the value text is made below
        t.generation++;
    }
    uint32_t bits;
    memcpy(&bits, &v, sizeof(float));
    const char* f = fmt ? fmt : "";
    if (bits != t.valueBits || strncmp(t.fmt, f, sizeof(t.fmt)) != 0) {
        jogFormatValue(t.value, sizeof(t.value), fmt, v);
        t.valueWidth = ImGui::CalcTextSize(t.value).x;
        t.valueBits = bits;
        t.generation++;
        if (strlen(f) < sizeof(t.fmt))
            memcpy(t.fmt, f, strlen(f) + 1);
        else
            t.fmt[0] = '\x01'; // too long to compare: made again each frame
    }
    return t;
}

static bool sameKey(const JogBlockKey& a, const JogBlockKey& b)
{
    return a.id == b.id && a.x == b.x && a.y == b.y && a.w == b.w && a.f == b.f && a.state == b.state &&
           a.textsGeneration == b.textsGeneration && a.font == b.font && a.fontSize == b.fontSize &&
           a.flags == b.flags && a.texture == b.texture && a.clip.x == b.clip.x && a.clip.y == b.clip.y &&
           a.clip.z == b.clip.z && a.clip.w == b.clip.w && a.data == b.data && a.arcError == b.arcError &&
           a.fringe == b.fringe;
}

// Keeps the vertices and indices just drawn as the bar of key (the
// indices counted from the bar's first vertex, base).
static void keepBlock(JogRecord& r, const JogBlockKey& key, const ImDrawVert* vtx, int nv, const ImDrawIdx* idx, int ni,
                      ImDrawIdx base)
{
    if (nv > r.vtxRoom || ni > r.idxRoom) {
        const int vtxRoom = ImMin(nv + BLOCK_SPARE_VTX, BLOCK_MAX_VTX);
        const int idxRoom = ImMin(ni + BLOCK_SPARE_IDX, BLOCK_MAX_IDX);
        const size_t bytes = placeBytes(vtxRoom, idxRoom);
        if (s_blockStoreUsed + bytes > BLOCK_STORE_BYTES) {
            // Full (places given up over a long session): start again; the
            // bars are kept anew as they are drawn.
            forgetBlocks();
        }
        r.place = s_blockStoreUsed;
        r.vtxRoom = vtxRoom;
        r.idxRoom = idxRoom;
        s_blockStoreUsed += bytes;
    }
    r.key = key;
    r.vtxCount = nv;
    r.idxCount = ni;
    memcpy(blockVtx(r), vtx, sizeof(ImDrawVert) * (size_t)nv);
    ImDrawIdx* out = blockIdx(r);
    for (int i = 0; i < ni; i++)
        out[i] = (ImDrawIdx)(idx[i] - base);
}

// The draw list's current buffers are its own, not those of a channel of
// a splitter (columns, tables, ChannelsSplit), whose buffers may be written
// over again later in the same frame.
static bool ownBuffers(const ImDrawList* dl)
{
    const ImGuiContext& g = *GImGui;
    return dl->_Splitter._Current == 0 && g.CurrentWindow && !g.CurrentWindow->DC.CurrentColumns && !g.CurrentTable;
}

// Notes that the bar of r, as kept, now lies in the draw list from its
// first vertex vtx and its first index idx on, counted from vertex base.
static void noteDrawnBar(JogRecord& r, const ImDrawList* dl, int vtx, int idx, unsigned int base)
{
    r.drawnFrame = ownBuffers(dl) ? ImGui::GetFrameCount() : -1;
    r.drawnList = dl;
    r.drawnVtxData = dl->VtxBuffer.Data;
    r.drawnIdxData = dl->IdxBuffer.Data;
    r.drawnVtx = vtx;
    r.drawnIdx = idx;
    r.drawnBase = base;
}

// Adds the bar to the draw list. A draw list keeps its buffers from one
// frame to the next and writes them front to back, so a bar that lands
// where it lay in the last frame finds its vertices and indices there
// already: only the places are taken, nothing is copied.
static void addBlock(ImDrawList* dl, JogRecord& r)
{
    dl->PrimReserve(r.idxCount, r.vtxCount);
    const unsigned int base = dl->_VtxCurrentIdx;
    const int vtx = (int)(dl->_VtxWritePtr - dl->VtxBuffer.Data);
    const int idx = (int)(dl->_IdxWritePtr - dl->IdxBuffer.Data);
    const bool inPlace = r.drawnFrame >= 0 && r.drawnFrame == ImGui::GetFrameCount() - 1 && r.drawnList == dl &&
                         r.drawnVtxData == dl->VtxBuffer.Data && r.drawnIdxData == dl->IdxBuffer.Data &&
                         r.drawnVtx == vtx && r.drawnIdx == idx && r.drawnBase == base && ownBuffers(dl);
    if (!inPlace) {
        memcpy(dl->_VtxWritePtr, blockVtx(r), sizeof(ImDrawVert) * (size_t)r.vtxCount);
        uiCopyIndices(dl->_IdxWritePtr, blockIdx(r), r.idxCount, (ImDrawIdx)base, r.vtxCount);
    }
    dl->_VtxWritePtr += r.vtxCount;
    dl->_IdxWritePtr += r.idxCount;
    dl->_VtxCurrentIdx += (unsigned int)r.vtxCount;
    noteDrawnBar(r, dl, vtx, idx, base);
}

// A layer path "<layer>:<label>" as paramPath writes it, without printf.
static void jogPath(char* out, size_t size, int layer, const char* label)
{
    char digits[12];
    int n = 0;
    unsigned int u = layer < 0 ? 0u - (unsigned int)layer : (unsigned int)layer;
    do {
        digits[n++] = (char)('0' + u % 10);
        u /= 10;
    } while (u);
    size_t k = 0;
    if (layer < 0 && k + 1 < size)
        out[k++] = '-';
    while (n > 0 && k + 1 < size)
        out[k++] = digits[--n];
    if (k + 1 < size)
        out[k++] = ':';
    for (const char* p = label; *p && k + 1 < size; p++)
        out[k++] = *p;
    out[k] = '\0';
}

// ---------------------------------------------------------------------------
// The slider
// ---------------------------------------------------------------------------

static bool jogSliderImpl(bool isLog, const char* label, float* v, float min, float max, const char* fmt, float reset)
{
    if (!label)
        label = "";
    if (!v)
        return false;
    JogEntry& entry = s_entry[isLog ? 1 : 0];
    const int twin = isLog ? 1 : 0;

    // 1. Identity and state, looked up on every call.
    char path[PARAM_PATH_SIZE];
    jogPath(path, sizeof(path), g_currentLayer, label);
    // (Most of the time every table is empty: nothing to look up.)
    const bool locked = !g_lockedParams.empty() && g_lockedParams.find(std::string_view(path)) != g_lockedParams.end();
    const bool learning = g_midiLearnMode && g_midiLearnTarget == path;
    int midiNumber = -1;
    if (!g_paramToMidiCC.empty()) {
        auto it = g_paramToMidiCC.find(std::string_view(path));
        if (it != g_paramToMidiCC.end())
            midiNumber = it->second;
    }
    const bool bound = midiNumber >= 0;
    int linkSource = 0;
    if (!g_modLinks.empty()) {
        auto it = g_modLinks.find(std::string_view(path));
        if (it != g_modLinks.end())
            linkSource = it->second.source;
    }
    const bool linked = linkSource > 0;
    ControlSlot* slot = g_controlSlots.empty() ? nullptr : jogControllingSlot(path);
    const bool hasSlot = slot != nullptr;
    const bool blocked = locked || (hasSlot && g_controlPanelLocked);

    float m = min;
    if (isLog) {
        m = min > 0.0f ? min : 0.001f;
        if (*v < m)
            *v = m;
    }
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    const float x = pos.x, y = pos.y;
    const float w = ImGui::CalcItemWidth();
    const float T = (float)ImGui::GetTime();
    bool wrote = false;

    ImGui::PushID(label);
    const ImGuiID sliderId = ImGui::GetID("##slider");
    JogRecord& record = jogRecord(sliderId);
    if (record.notedLayer != g_currentLayer)
        record.noted = nullptr;
    const float notedMin = isLog ? m : min;
    if (!record.noted || record.notedV != v || record.notedMin != notedMin || record.notedMax != max ||
        record.notedLog != isLog) {
        record.noted = noteDrawn(path, v, notedMin, max, isLog, record.noted);
        record.notedV = v;
        record.notedMin = notedMin;
        record.notedMax = max;
        record.notedLog = isLog;
    }
    record.notedLayer = g_currentLayer;

    // 2. Typed entry.
    if (entry.editingId != 0 && entry.editingId == sliderId) {
        jogNoteTypedEntry();
        const ImGuiID inputId = ImGui::GetID("##input");
        if (ImGui::GetActiveID() != inputId)
            ImGui::SetKeyboardFocusHere(0);
        ImGui::SetNextItemWidth(w);
        bool enter = ImGui::InputText("##input", entry.inputBuf, sizeof(entry.inputBuf),
                                      ImGuiInputTextFlags_EnterReturnsTrue | ImGuiInputTextFlags_AutoSelectAll);
        if (enter) {
            if (!blocked) {
                float typed = strtof(entry.inputBuf, nullptr);
                // Stored as typed, also beyond the bar's range (the caller
                // holds it to the limits its field has); text that reads as
                // infinity or NaN would poison the scene and is refused.
                if (std::isfinite(typed)) {
                    *v = typed;
                    wrote = true;
                }
            }
            entry.editingId = 0;
        }
        if (entry.editingId != 0 && !ImGui::IsItemActive()) {
            const ImGuiIO& io = ImGui::GetIO();
            if ((ImGui::IsMouseClicked(0) && !ImGui::IsItemHovered()) ||
                (ImGui::GetActiveID() == 0 && io.KeysDown[io.KeyMap[ImGuiKey_Escape]]))
                entry.editingId = 0;
        }
        ImGui::PopID();
        return wrote;
    }

    // 3. The bar.
    // As InvisibleButton("##slider") does, with the ID already made.
    if (ImGuiWindow* window = ImGui::GetCurrentWindow(); !window->SkipItems) {
        const ImVec2 size = ImGui::CalcItemSize(ImVec2(w > 1.0f ? w : 1.0f, 18.0f), 0.0f, 0.0f);
        const ImRect bb(window->DC.CursorPos, ImVec2(window->DC.CursorPos.x + size.x, window->DC.CursorPos.y + size.y));
        ImGui::ItemSize(size);
        if (ImGui::ItemAdd(bb, sliderId)) {
            bool buttonHovered, buttonHeld;
            ImGui::ButtonBehavior(bb, sliderId, &buttonHovered, &buttonHeld, 0);
        }
    }
    const bool hovered = ImGui::IsItemHovered();
    const bool held = ImGui::IsItemActive();
    const bool activated = ImGui::IsItemActivated();
    const bool doubleClicked = hovered && ImGui::IsMouseDoubleClicked(0);
    // A bar scrolled out of view (most of a long list of cards) draws
    // nothing, unless it is held or its menu is open.
    if (!ImGui::IsItemVisible() && !held && !ImGui::IsPopupOpen("slider_context")) {
        ImGui::PopID();
        return false;
    }

    ImDrawList* dl = ImGui::GetWindowDrawList();

    // Layout: the fill's end, the indicators' left end, the value and label
    // boxes.
    float t;
    if (!isLog) {
        t = (max - min) != 0.0f ? (*v - min) / (max - min) : 0.0f;
    } else {
        float lm = std::log(m), lM = std::log(max);
        t = (lM - lm) != 0.0f ? (std::log(ImClamp(*v, m, max)) - lm) / (lM - lm) : 0.0f;
    }
    if (!(t == t))
        t = 0.0f;
    const float f = t < 0.0f ? 0.0f : ImMin(t, 1.0f) * w;
    const float a = x + w - 4.0f - (locked ? 10.0f : 0.0f) - ((learning || bound) ? 12.0f : 0.0f) -
                    (hasSlot ? 10.0f : 0.0f) - (linked ? 10.0f : 0.0f);
    const JogRecord& texts = jogTexts(record, label, fmt, *v);
    const char* valueText = texts.value;
    const float tx = a - texts.valueWidth - 6.0f;
    // Label, cut at its first "##" (31 characters at most). On a bar too
    // narrow for both, the label gives way to the value: it is clipped where
    // the value's box begins, and the whole label shows as a tooltip.
    const float lsx = texts.labelWidth;
    const float labelRight = ImMin(x + lsx + 8.0f, tx - 4.0f);
    const bool labelCut = labelRight < x + lsx + 8.0f;
    if (labelCut && texts.labelLen > 0) {
        s_cutLabels++;
        snprintf(s_lastCutLabel, sizeof(s_lastCutLabel), "%.*s", texts.labelLen, label);
        if (hovered && !held)
            ImGui::SetTooltip("%.*s", texts.labelLen, label);
    }

    // The same bar as drawn before copies its vertices. A bar with a slot
    // (whose band and dot pulse) or a cut label (drawn under a clip
    // rectangle of its own) is drawn anew every frame.
    const bool clipLabel = labelCut || ImGui::GetFontSize() > 16.0f;
    JogBlockKey key;
    key.id = sliderId;
    key.x = x;
    key.y = y;
    key.w = w;
    key.f = f;
    key.state = (locked ? 1u : 0u) | (learning ? 2u : 0u) | (bound ? 4u : 0u) | (held ? 8u : 0u) |
                (hovered ? 16u : 0u) | ((unsigned int)twin << 5) | ((unsigned int)(linkSource & 7) << 6);
    key.textsGeneration = texts.generation;
    key.font = ImGui::GetFont();
    key.fontSize = ImGui::GetFontSize();
    key.flags = dl->Flags;
    key.texture = dl->_CmdHeader.TextureId;
    key.clip = dl->_CmdHeader.ClipRect;
    key.data = dl->_Data;
    key.arcError = dl->_Data->CircleSegmentMaxError;
    key.fringe = dl->_FringeScale;
    const bool cacheable = s_blocksOn && !hasSlot && !clipLabel && sliderId != 0;
    if (cacheable && sameKey(record.key, key)) {
        addBlock(dl, record);
    } else {
        const int cmd0 = dl->CmdBuffer.Size, vtx0 = dl->VtxBuffer.Size, idx0 = dl->IdxBuffer.Size;
        const unsigned int base0 = dl->_VtxCurrentIdx;
        const unsigned int offset0 = dl->_CmdHeader.VtxOffset;
        // Frame colours by the first state that applies.
        ImU32 bg, border;
        if (locked) {
            bg = IM_COL32(40, 20, 20, 230);
            border = IM_COL32(100, 50, 50, 255);
        } else if (hasSlot) {
            bg = IM_COL32(15, 35, 20, 230);
            border = IM_COL32(52, 211, 153, 180);
        } else if (learning) {
            bg = IM_COL32(20, 50, 50, 230);
            border = IM_COL32(50, 200, 200, 255);
        } else if (linked) {
            bg = IM_COL32(30, 20, 40, 230);
            border = bound ? IM_COL32(100, 150, 200, 255) : IM_COL32(150, 100, 200, 255);
        } else {
            bg = IM_COL32(16, 16, 24, 240);
            border = bound ? IM_COL32(100, 150, 200, 255)
                           : (hovered ? IM_COL32(78, 78, 100, 255) : IM_COL32(50, 50, 65, 255));
        }
        const ImU32 frame[4] = {bg, IM_COL32(0, 0, 0, 80), IM_COL32(60, 60, 80, 40), border};
        uiShapeAdd(s_barShape, dl, x, y, w, 18.0f, frame);

        // Fill.
        const int row = fillRow(locked, hasSlot, linked, held, hovered);
        if (f > 2.0f) {
            const Grad& go = FILL_OUTER[twin][row];
            const Grad& gi = FILL_INNER[twin][row];
            dl->AddRectFilledMultiColor(ImVec2(x + 1, y + 1), ImVec2(x + f, y + 17), go.l, go.r, go.r, go.l);
            dl->AddRectFilledMultiColor(ImVec2(x + 1, y + 2), ImVec2(x + f, y + 16), gi.l, gi.r, gi.r, gi.l);
            if (!locked) {
                ImU32 edge;
                if (hasSlot)
                    edge = IM_COL32(52, 211, 153, 255);
                else if (linked)
                    edge = isLog ? IM_COL32(100, 180, 150, 255) : IM_COL32(180, 100, 220, 255);
                else
                    edge = isLog ? IM_COL32(50, 220, 160, 255) : IM_COL32(255, 200, 50, 255);
                int edgeAlpha = held ? 180 : (hovered ? 130 : 90);
                dl->AddRectFilled(ImVec2(x + f - 1.5f, y + 2), ImVec2(x + f + 0.5f, y + 16),
                                  withAlpha(edge, edgeAlpha));
                if (hovered || held) {
                    ImU32 glow = isLog ? IM_COL32(50, 220, 160, 255) : edge;
                    dl->AddRectFilled(ImVec2(x + f - 4, y + 1), ImVec2(x + f + 3, y + 17),
                                      withAlpha(glow, held ? 40 : 20), 2.0f);
                }
            }
        }

        // Sweep band of an LFO slot.
        if (hasSlot && slot->sourceType == 0) {
            float lo = 0.0f, hi = 1.0f;
            if (!isLog) {
                float range = max - min;
                if (range > 0.0f) {
                    lo = ImClamp((slot->sweepLow - min) / range, 0.0f, 1.0f);
                    hi = ImClamp((slot->sweepHigh - min) / range, 0.0f, 1.0f);
                }
            } else {
                float lm = std::log(m), lM = std::log(max);
                float range = lM - lm;
                if (range > 0.0f) {
                    float sl = ImMax(slot->sweepLow, m), sh = ImMin(slot->sweepHigh, max);
                    lo = sl > 0.0f ? ImClamp((std::log(sl) - lm) / range, 0.0f, 1.0f) : 0.0f;
                    hi = sh > 0.0f ? ImClamp((std::log(sh) - lm) / range, 0.0f, 1.0f) : 0.0f;
                }
            }
            int alpha = (int)(25.0f + 20.0f * (std::sin(4.0f * T) + 1.0f) / 2.0f);
            dl->AddRectFilled(ImVec2(x + lo * w, y), ImVec2(x + hi * w, y + 18), IM_COL32(52, 211, 153, alpha), 3.0f);
        }

        // Indicators, leftwards from the right end.
        float ia = x + w - 4.0f;
        if (locked) {
            ia -= 10.0f;
            dl->AddText(ImVec2(ia, y + 2), IM_COL32(255, 100, 100, 220), "L");
        }
        if (learning || bound) {
            ia -= 12.0f;
            dl->AddText(ImVec2(ia, y + 2), learning ? IM_COL32(50, 255, 255, 255) : IM_COL32(100, 180, 255, 220), "M");
        }
        if (hasSlot) {
            ia -= 10.0f;
            int al = (int)(140.0f + 115.0f * (std::sin(5.0f * T) + 1.0f) / 2.0f);
            dl->AddCircleFilled(ImVec2(ia + 4, y + 9), 4.0f, IM_COL32(52, 211, 153, al));
        }
        if (linked) {
            ia -= 10.0f;
            ImU32 c = linkSource == 1   ? IM_COL32(255, 100, 100, 255)
                      : linkSource == 2 ? IM_COL32(100, 255, 100, 255)
                                        : IM_COL32(100, 100, 255, 255);
            dl->AddCircleFilled(ImVec2(ia + 4, y + 9), 4.0f, c);
        }

        // Handle (under the label and value boxes, whose backing is opaque, so
        // both stay readable where the handle passes beneath them; notches above
        // and below the boxes keep its place visible there).
        const float hx = x + f;
        if ((hovered || held) && !locked) {
            ImU32 halo = isLog ? IM_COL32(50, 220, 160, held ? 60 : 30) : IM_COL32(255, 200, 50, held ? 60 : 30);
            dl->AddCircleFilled(ImVec2(hx, y + 9), held ? 8.0f : 6.0f, halo);
        }
        ImU32 diamondFill, diamondLine;
        if (!isLog) {
            diamondFill = locked    ? IM_COL32(150, 100, 50, 255)
                          : held    ? IM_COL32(255, 220, 50, 255)
                          : hovered ? IM_COL32(255, 210, 30, 255)
                                    : IM_COL32(245, 190, 0, 255);
            diamondLine = locked ? IM_COL32(180, 150, 150, 255)
                          : held ? IM_COL32(255, 255, 200, 255)
                                 : IM_COL32(255, 255, 255, 255);
        } else {
            diamondFill = locked    ? IM_COL32(100, 130, 100, 255)
                          : held    ? IM_COL32(60, 230, 170, 255)
                          : hovered ? IM_COL32(40, 210, 150, 255)
                                    : IM_COL32(16, 185, 129, 255);
            diamondLine = locked ? IM_COL32(180, 150, 150, 255)
                          : held ? IM_COL32(200, 255, 230, 255)
                                 : IM_COL32(255, 255, 255, 255);
        }
        const ImU32 diamond[4] = {diamondFill, diamondLine, 0, 0};
        uiShapeAdd(held ? s_diamondHeldShape : s_diamondShape, dl, hx - 50.0f, y, 100.0f, 18.0f, diamond);

        // Label and value (right-aligned before the indicators) on their boxes.
        const char* shownEnd = label + texts.labelLen;
        static const ImU32 BACKING[4] = {JOG_TEXT_BACKING, 0, 0, 0};
        if (labelRight > x + 6.0f) {
            uiShapeAdd(s_boxShape, dl, x + 2, y + 2, labelRight - (x + 2), 14.0f, BACKING);
            ImU32 labelCol = locked ? IM_COL32(150, 120, 120, 180)
                                    : (hovered ? IM_COL32(210, 210, 230, 220) : IM_COL32(170, 170, 190, 170));
            // A label that fits lies inside its box: only a cut one needs a
            // clip rectangle (each one costs the renderer a draw call).
            if (clipLabel)
                dl->PushClipRect(ImVec2(x + 2, y), ImVec2(labelRight, y + 18), true);
            dl->AddText(ImVec2(x + 4, y + 2), labelCol, label, shownEnd);
            if (clipLabel)
                dl->PopClipRect();
        }

        uiShapeAdd(s_boxShape, dl, tx - 2, y + 2, (a - 2) - (tx - 2), 14.0f, BACKING);
        ImU32 valueCol;
        if (!isLog)
            valueCol = locked ? IM_COL32(150, 100, 100, 255)
                              : (held ? IM_COL32(255, 210, 60, 255) : IM_COL32(245, 158, 11, 255));
        else
            valueCol = locked ? IM_COL32(100, 130, 100, 255)
                              : (held ? IM_COL32(60, 230, 170, 255) : IM_COL32(16, 185, 129, 255));
        dl->AddText(ImVec2(tx, y + 2), valueCol, valueText);

        // Where the handle passes under a text box, notches on the bar's edges
        // show its place.
        const bool underLabel = labelRight > x + 6.0f && hx > x + 2.0f - 5.0f && hx < labelRight + 5.0f;
        const bool underValue = hx > tx - 2.0f - 5.0f && hx < a - 2.0f + 5.0f;
        if (underLabel || underValue) {
            const ImU32 notch[4] = {diamondFill, 0, 0, 0};
            uiShapeAdd(s_notchesShape, dl, hx - 50.0f, y, 100.0f, 18.0f, notch);
        }

        // Kept for the next frame when it went into one draw command.
        const int nv = dl->VtxBuffer.Size - vtx0, ni = dl->IdxBuffer.Size - idx0;
        if (cacheable && dl->CmdBuffer.Size == cmd0 && dl->_CmdHeader.VtxOffset == offset0 && nv <= BLOCK_MAX_VTX &&
            ni <= BLOCK_MAX_IDX && dl->_VtxCurrentIdx == base0 + (unsigned int)nv) {
            keepBlock(record, key, dl->VtxBuffer.Data + vtx0, nv, dl->IdxBuffer.Data + idx0, ni, (ImDrawIdx)base0);
            noteDrawnBar(record, dl, vtx0, idx0, base0);
        } else {
            if (s_blocksOn && record.key.id == sliderId)
                record.key.id = 0;
            record.drawnFrame = -1;
        }
    }

    // 4. Context menu.
    // The menu opens on a right-button release over the bar; with no popup
    // open and no such release there is nothing to look at (and no ID to
    // make for it).
    const bool menuPossible = GImGui->OpenPopupStack.Size > 0 || ImGui::IsMouseReleased(ImGuiMouseButton_Right);
    if (menuPossible && ImGui::BeginPopupContextItem("slider_context")) {
        if (ImGui::MenuItem("Reset") && !blocked) {
            pushUndoStateImmediate();
            float rv = jogResetValue(v, reset, isLog ? m : min, max, isLog);
            *v = rv;
            if (ControlSlot* s = jogControllingSlot(path))
                s->baseValue = rv;
            wrote = true;
        }
        ImGui::Separator();
        if (ImGui::MenuItem(locked ? "Unlock" : "Lock", nullptr, locked))
            toggleParamLock(g_currentLayer, label);
        // A slider over a temporary copy (an integer field, a converted
        // unit) offers neither "MIDI Learn" nor "Control": a binding or a
        // slot would keep a pointer to a value that is gone after the call.
        const bool stable = jogStableTarget(v);
        ImGui::Separator();
        if ((stable || learning) && ImGui::MenuItem("MIDI Learn", nullptr, learning)) {
            if (learning) {
                g_midiLearnMode = false;
                g_midiLearnTarget.clear();
            } else {
                g_midiLearnMode = true;
                g_midiLearnTarget = path;
            }
        }
        if (bound) {
            char clearText[32];
            snprintf(clearText, sizeof(clearText), "Clear MIDI (CC%d)", midiNumber);
            if (ImGui::MenuItem(clearText))
                clearMidiBinding(g_currentLayer, label);
        }
        ImGui::Separator();
        if (hasSlot) {
            if (ImGui::MenuItem("Remove Control")) {
                pushUndoStateImmediate();
                removeControlSlotByPath(path);
                slot = nullptr;
            }
        } else if (stable) {
            if (ImGui::MenuItem("Control")) {
                pushUndoStateImmediate();
                addControlSlot(path, label, g_currentLayer, v, isLog ? m : min, max, isLog);
                if (!g_controlImmediateStart)
                    if (ControlSlot* s = jogControllingSlot(path))
                        s->speed = 0.0f;
            }
        }
        ImGui::Separator();
        if (ImGui::BeginMenu("Link...")) {
            if (ImGui::MenuItem("None", nullptr, !linked))
                setModLink(g_currentLayer, label, 0);
            if (ImGui::MenuItem("LFO 1", nullptr, linkSource == 1))
                setModLink(g_currentLayer, label, 1);
            if (ImGui::MenuItem("LFO 2", nullptr, linkSource == 2))
                setModLink(g_currentLayer, label, 2);
            if (ImGui::MenuItem("Audio", nullptr, linkSource == 3))
                setModLink(g_currentLayer, label, 3);
            ImGui::EndMenu();
        }
        ImGui::EndPopup();
    }

    if (s_probe && s_probe->label && strcmp(s_probe->label, label) == 0 &&
        (s_probe->layer == JOG_PROBE_ANY_LAYER || s_probe->layer == g_currentLayer)) {
        s_probe->seen++;
        s_probe->v = v;
        s_probe->min = min;
        s_probe->max = max;
        s_probe->log = isLog;
        s_probe->barMin = ImVec2(x, y);
        s_probe->barMax = ImVec2(x + w, y + 18.0f);
        snprintf(s_probe->text, sizeof(s_probe->text), "%s", valueText);
    }

    // 5. Press, double-click and drag. A double-click anywhere on the bar
    // opens the typed entry (a performer aims at the slider, not at its
    // readout), with the value its first press moved put back.
    if (doubleClicked) {
        if (!blocked) {
            if (s_press.id == sliderId && *v != s_press.value) {
                *v = s_press.value;
                wrote = true;
            }
            pushUndoState();
            entry.editingId = sliderId;
            jogEntryText(entry.inputBuf, sizeof(entry.inputBuf), *v);
            jogNoteTypedEntry();
        }
    } else {
        if (activated && !blocked) {
            pushUndoStateImmediate();
            s_press.id = sliderId;
            s_press.value = *v;
        }
        if (held && !blocked) {
            float nv = dragValue(isLog, *v, min, max, m, x, w);
            if (nv == nv) {
                *v = ImClamp(nv, isLog ? m : min, max);
                wrote = true;
            }
        }
    }

    ImGui::PopID();
    return wrote;
}

bool JogSlider(const char* label, float* v, float min, float max, const char* fmt, float reset)
{
    return jogSliderImpl(false, label, v, min, max, fmt, reset);
}

bool JogSliderLog(const char* label, float* v, float min, float max, const char* fmt, float reset)
{
    return jogSliderImpl(true, label, v, min, max, fmt, reset);
}

} // namespace KestaUI

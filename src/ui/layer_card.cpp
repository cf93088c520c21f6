// Layer card: the frame, the header row, the context menu and the helpers of
// the card's change rule.
#include "ui/layer_card.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include <imgui.h>
#include <imgui_internal.h>

#include "engines/code_layer.h"
#include "engines/flame.h"
#include "engines/milkdrop.h"
#include "engines/msdf_text.h"
#include "input/video.h"
#include "perform/mutation_lab.h"
#include "state/ubo.h"
#include "state/dance.h"
#include "state/layer_defaults.h"
#include "state/layer_state.h"
#include "state/pattern_types.h"
#include "state/undo.h"
#include "ui/icons.h"
#include "ui/jog_slider.h"
#include "ui/layer_card_parts.h"
#include "ui/layer_ops.h"
#include "ui/panels.h"
#include "ui/shape_cache.h"

// ---------------------------------------------------------------------------
// Change-rule helpers
// ---------------------------------------------------------------------------

bool cardCheckbox(const char* label, bool* v)
{
    bool old = *v;
    // The widget writes the new value into *v itself, so old is kept beforehand. The second test
    // drops the case where the widget reports a change but the value is the same, which would
    // leave an empty undo step.
    if (!KestaUI::uiKeptCheckbox(label, v) || *v == old)
        return false;
    // The old value goes back for the length of the snapshot. Without that, the undo step would
    // already hold the new value and undoing would change nothing.
    bool now = *v;
    *v = old;
    pushUndoStateImmediate();
    *v = now;
    return true;
}

// The colour gesture in progress: the swatch whose picker is being used. A
// gesture ends on a frame in which no item is active and nothing changed.
static ImGuiID s_colourGestureId = 0;

// The picker edits a local copy, so the record keeps its old colour until the undo step is taken.
// Only the first changed frame of a gesture takes one, so a drag across the picker over many
// frames is undone in a single step.
bool cardColorSwatch(const char* id, float* r, float* g, float* b)
{
    float col[3] = {*r, *g, *b};
    // Hashed with the current id stack, so the same id text on two cards gives two different
    // gestures.
    const ImGuiID gid = ImGui::GetID(id);
    bool changed = ImGui::ColorEdit3(
        id, col, ImGuiColorEditFlags_NoInputs | ImGuiColorEditFlags_NoLabel | ImGuiColorEditFlags_PickerHueBar);
    if (changed) {
        // A change on another swatch starts a new gesture at once, even if the previous one was
        // never closed.
        if (s_colourGestureId != gid) {
            pushUndoStateImmediate(); // the record still holds the old colour
            s_colourGestureId = gid;
        }
        *r = col[0];
        *g = col[1];
        *b = col[2];
    } else if (s_colourGestureId == gid && !ImGui::IsAnyItemActive()) {
        // Only the swatch that owns the gesture ends it. The next change on it then takes a fresh
        // undo step.
        s_colourGestureId = 0;
    }
    return changed;
}

// With "%d%%" and 40 the result is "40%". "%02d", "%s" and a text with two "%d" are copied out
// unformatted, and a null fmt gives an empty text. The format is checked first because printf
// reads whatever arguments it names, and only one int is passed.
void cardFormatInt(char* out, size_t size, const char* fmt, int value)
{
    if (!out || size == 0)
        return;
    // Exactly one "%d" (any "%%" besides): the value goes in; any other
    // text is shown as it is, never handed to printf.
    int conversions = 0;
    bool plain = fmt != nullptr;
    // The loop stops as soon as plain turns false. A lone '%' at the end meets the terminator in
    // p[1], counts as not plain, and so p never moves past the end.
    for (const char* p = fmt; plain && *p; p++) {
        if (*p != '%')
            continue;
        // Both characters are skipped, so the second '%' is not taken for the start of a
        // conversion.
        if (p[1] == '%') {
            p++;
            continue;
        }
        if (p[1] == 'd')
            conversions++, p++;
        else
            plain = false;
    }
    if (plain && conversions == 1)
        snprintf(out, size, fmt, value);
    else
        snprintf(out, size, "%s", fmt ? fmt : "");
}

// Converts a slider's float to an int within plus or minus CARD_INT_LIMIT. The cast cuts off the
// fraction, so 2.6 gives 2, or 3 with round, where 0.5 is added first (3.1, cut to 3).
int cardIntFromCopy(float copy, bool round)
{
    const double lim = (double)CARD_INT_LIMIT;
    // The sum is done in double, so adding 0.5 to a large float loses nothing. The limits come
    // before the cast because casting a value that an int cannot hold is undefined.
    double v = (double)copy + (round ? 0.5 : 0.0);
    // Written as a negated comparison on purpose: every comparison with NaN is false, so NaN lands
    // here, while "v < -lim" would let it through to the cast.
    if (!(v > -lim))
        v = -lim; // NaN too (a slider never stores one)
    else if (v > lim)
        v = lim;
    return (int)v;
}

// The readout of an integer slider, kept per field: made again only when the
// value or the format changes.
static const char* intReadout(const int* field, const char* fmt, int value)
{
    struct Kept {
        const int* field;
        int value;
        char fmt[24];
        char text[16];
    };
    // A fixed table with one entry per slot and no search. Slots start with a null field, which no
    // real field address equals, so an unused slot never counts as a hit.
    static Kept s_kept[512];
    // Neighbouring ints fall into neighbouring slots. Two fields whose addresses lie 512 ints
    // apart share a slot and overwrite each other's text, which costs a new formatting but never
    // shows a wrong value, since the field address is compared. The returned text stays good until
    // another call lands in the same slot.
    Kept& k = s_kept[(reinterpret_cast<uintptr_t>(field) / sizeof(int)) % 512];
    const char* f = fmt ? fmt : "";
    if (k.field == field && k.value == value && std::strncmp(k.fmt, f, sizeof k.fmt) == 0)
        return k.text;
    // Text longer than the 15 characters that fit is cut by snprintf.
    cardFormatInt(k.text, sizeof(k.text), fmt, value);
    const size_t n = std::strlen(f);
    k.field = n < sizeof k.fmt ? field : nullptr; // a longer format is not compared: made each time
    k.value = value;
    // The terminator is copied along (n + 1). For a format that is too long one byte is enough,
    // because the null field already rules out a hit.
    std::memcpy(k.fmt, f, n < sizeof k.fmt ? n + 1 : 1);
    return k.text;
}

// Lets the float slider edit an int. The slider works on a float copy, and its result is
// converted, clamped if asked, stored and synced if asked. The return value says that the slider
// wrote, so it can be true on a drag frame where the resulting int is the same as before.
static bool jogInt(int layer, const char* label, int* field, float min, float max, const char* intFmt, bool round,
                   bool sync, bool clamped)
{
    // The finished text is passed as the slider's format. It holds no float conversion, so the
    // slider shows it as it is. It is made before the slider runs, so during a drag the readout
    // follows one frame later.
    const char* text = intReadout(field, intFmt, *field);
    float copy = (float)*field;
    if (!KestaUI::JogSlider(label, &copy, min, max, text, KestaUI::JOG_RESET_DEFAULT))
        return false;
    int v = cardIntFromCopy(copy, round);
    if (clamped) {
        // The ends of the range are rounded even when the value itself is cut: a range of 0.5 to 8
        // allows 1 to 8.
        const int lo = cardIntFromCopy(min, true), hi = cardIntFromCopy(max, true);
        v = v < lo ? lo : (v > hi ? hi : v);
    }
    *field = v;
    // Must follow the store, since the sync is given only the layer index and not the new value.
    if (sync)
        syncLayerToUBO(layer);
    return true;
}

// Stores whatever the slider returned, also a value outside min and max if the slider lets one
// through. Use the clamped twin for a field that must stay in its range.
bool cardJogInt(int layer, const char* label, int* field, float min, float max, const char* intFmt, bool round,
                bool sync)
{
    return jogInt(layer, label, field, min, max, intFmt, round, sync, false);
}

// Guarantees that a value written here lies between the rounded ends of the range. A field that is
// already outside stays as it is until the slider writes.
bool cardJogIntClamped(int layer, const char* label, int* field, float min, float max, const char* intFmt, bool round,
                       bool sync)
{
    return jogInt(layer, label, field, min, max, intFmt, round, sync, true);
}

// Wraps values past the end: 7 with 5 names shows names[2]. A negative value or an empty list
// shows "--", which also keeps the modulo away from a zero count.
const char* cardModName(const char* const* names, int count, int value)
{
    if (!names || count <= 0 || value < 0)
        return "--";
    return names[value % count];
}

// The preview wraps but the list compares the stored value. With 7 stored and 5 names, the preview
// reads names[2], no entry is marked, and picking entry 2 stores a plain 2. The field is written
// only by such a pick.
bool cardModCombo(const char* id, int* field, const char* const* names, int count, float width, int flags)
{
    // A width of zero or less leaves the item width the library would use anyway.
    if (width > 0.0f)
        ImGui::SetNextItemWidth(width);
    bool changed = false;
    if (ImGui::BeginCombo(id, cardModName(names, count, *field), flags)) {
        for (int i = 0; i < count; i++)
            if (ImGui::Selectable(names[i], *field == i))
                changed |= cardSetInt(field, i);
        // EndCombo belongs only to a BeginCombo that returned true, so it stays inside the branch.
        ImGui::EndCombo();
    }
    return changed;
}

// Shared by both cardToggle forms. It takes the undo step on the press but does not touch the
// flag, so a caller must flip the flag right after a true result, or the step records no change.
static bool toggleButton(const char* label, bool on, ImVec4 active)
{
    ImGui::PushStyleColor(ImGuiCol_Button, on ? active : ImVec4(0.3f, 0.3f, 0.35f, 1.0f));
    const bool pressed = KestaUI::uiKeptSmallButton(label);
    ImGui::PopStyleColor();
    if (pressed)
        pushUndoStateImmediate();
    return pressed;
}

bool cardToggle(const char* label, uint8_t* flag, ImVec4 active)
{
    if (!toggleButton(label, *flag != 0, active))
        return false;
    *flag = *flag != 0 ? 0 : 1; // a damaged 2 reads as on and turns off
    return true;
}

bool cardToggle(const char* label, bool* flag, ImVec4 active)
{
    if (!toggleButton(label, *flag, active))
        return false;
    *flag = !*flag;
    return true;
}

// The checkbox edits a bool copy, so the flag still holds its old value when the undo step is
// taken and needs no restoring as in cardCheckbox. Any non-zero flag shows as ticked, and a write
// leaves exactly 0 or 1.
bool cardCheckboxFlag(const char* label, uint8_t* flag)
{
    bool v = *flag != 0;
    if (!KestaUI::uiKeptCheckbox(label, &v) || v == (*flag != 0))
        return false;
    pushUndoStateImmediate();
    *flag = v ? 1 : 0;
    return true;
}

// Belongs to the item drawn last, so call it directly after that item. The text goes through "%s",
// so a '%' in it is shown and not taken as a format.
void cardTooltip(const char* text)
{
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("%s", text);
}

// The common write for the card's combos. An equal value leaves no undo step, and the step is
// taken before the write so that it holds the old value.
bool cardSetInt(int* field, int v)
{
    if (*field == v)
        return false;
    pushUndoStateImmediate();
    *field = v;
    return true;
}

bool cardNameCombo(const char* id, int* field, const char* const* names, int count, float width, int flags,
                   const char* fallback)
{
    // Unlike cardModCombo, a value outside the list is not wrapped: 7 with 5 names shows the
    // fallback, and so does a negative value.
    const char* preview = (*field >= 0 && *field < count) ? names[*field] : fallback;
    if (width > 0.0f)
        ImGui::SetNextItemWidth(width);
    bool changed = false;
    if (ImGui::BeginCombo(id, preview, flags)) {
        for (int i = 0; i < count; i++) {
            if (ImGui::Selectable(names[i], *field == i))
                changed |= cardSetInt(field, i);
        }
        ImGui::EndCombo();
    }
    return changed;
}

// Returns the number of colours pushed, for the caller to hand to PopStyleColor. Keep the number
// in step with the pushes, or the colour stack goes out of balance.
int cardPushButtonColours(ImVec4 button, ImVec4 hovered, ImVec4 active, ImVec4 text)
{
    ImGui::PushStyleColor(ImGuiCol_Button, button);
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, hovered);
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, active);
    ImGui::PushStyleColor(ImGuiCol_Text, text);
    return 4;
}

// Returns null for an index out of range, a layer whose dance is off, or an entry that is not
// valid. The index is tested first because the other tests read the arrays with it. The four
// functions below do nothing on null.
static DanceState* danceEntryOf(int layer)
{
    if (layer < 0 || layer >= MAX_LAYERS || !layers[layer].dance || !g_danceState[layer].valid)
        return nullptr;
    return &g_danceState[layer];
}

// Copies from the layer record, so the edited rotation must be stored there before the call. The
// size, amp and freq versions below work the same way.
void cardDanceBaseRotation(int layer)
{
    if (DanceState* d = danceEntryOf(layer))
        d->baseRotation = layers[layer].rotation;
}

void cardDanceBaseSize(int layer)
{
    if (DanceState* d = danceEntryOf(layer))
        d->baseSize = layers[layer].size;
}

void cardDanceBaseAmp(int layer)
{
    if (DanceState* d = danceEntryOf(layer))
        d->baseAmp = layers[layer].amp;
}

void cardDanceBaseFreq(int layer)
{
    if (DanceState* d = danceEntryOf(layer))
        d->baseFreq = layers[layer].freq;
}

// ---------------------------------------------------------------------------
// Header actions
// ---------------------------------------------------------------------------

static bool isPhysicsBlend(int b) { return b >= 3 && b <= 12; }

// Picking the type the layer already has does nothing and leaves no undo step. The order below
// matters: undo step, release of the old type's resources, new type, blend corrections, defaults,
// then the work particular to the new type.
void cardChangeType(int layer, int newType)
{
    if (layer < 0 || layer >= MAX_LAYERS)
        return;
    LayerState& L = layers[layer];
    const int oldType = L.type;
    if (newType == oldType)
        return;
    // Taken before anything is changed, so one undo covers the type, the blend mode and every
    // field the defaults overwrite.
    pushUndoStateImmediate();
    if (oldType == LT_MILKDROP)
        mdCleanupLayer(layer);
    if (oldType == LT_VIDEO)
        videoClose(layer);
    L.type = newType;
    // The 3D types are tested as one unbroken id range, here and in the rest of this code. A new
    // 3D type must get an id between these two ends.
    const bool old3D = oldType >= LT_3D_SOLID && oldType <= LT_3D_RING;
    const bool new3D = newType >= LT_3D_SOLID && newType <= LT_3D_RING;
    // The blend combo does not offer 14 to text layers, so a layer turned into text must not bring
    // it along.
    if (newType == LT_TEXT && L.blendMode == 14)
        L.blendMode = 0;
    // Entering a 3D type sets blend 14 below, so leaving the 3D types takes it away again. A layer
    // that was not 3D and had 14 chosen by hand keeps it, unless it becomes text.
    if (old3D && !new3D && L.blendMode == 14)
        L.blendMode = 0;
    // Is given only the layer index, so the new type must already be in the record.
    applyTypeDefaults(layer);
    if (L.type == LT_TEXT) {
        // Marked before the update call, so that the flag is already set when the texture is
        // brought up to date.
        L.textDirty = true;
        updateTextLayerTexture(layer);
    }
    if (L.type == LT_IFS)
        g_flameNeedsClear = true;
    if (L.type == LT_SHADERTOY)
        cardApplyCodeTemplate(layer);
    // Comes after the defaults so that 14 stands whatever they wrote. A change from one 3D type to
    // another sets it again too, even if another blend had been chosen. The write goes straight to
    // the field, so the parameter presets of cardChangeBlend are not applied.
    if (new3D)
        L.blendMode = 14; // a 3D layer remaps the layers below it
}

// Besides the mode, a change loads starting values for the six parameters the blends share, so
// values tuned for the old blend can be lost. The undo step taken first brings them back.
void cardChangeBlend(int layer, int newBlend)
{
    if (layer < 0 || layer >= MAX_LAYERS)
        return;
    LayerState& L = layers[layer];
    const int oldBlend = L.blendMode;
    if (newBlend == oldBlend)
        return;
    pushUndoStateImmediate();
    L.blendMode = newBlend;
    auto setP = [&L](float a, float b, float c, float d, float e, float f) {
        L.friction = a;
        L.threshold = b;
        L.refract = c;
        L.reflect = d;
        L.dispersion = e;
        L.fade = f;
    };
    // Leaving modes 3 to 12 for one outside them puts neutral values back. The switch runs
    // afterwards and may replace them: 9 to 17 first gets the neutral set and then that of case
    // 17, while 9 to 0 keeps the neutral one. A change from 0 to 1 touches no parameter.
    if (!isPhysicsBlend(newBlend) && isPhysicsBlend(oldBlend))
        setP(0.5f, 0.5f, 0.0f, 0.0f, 0.0f, 0.0f);
    switch (newBlend) {
    case 3:
        setP(0.5f, 0.5f, 2.5f, 0.5f, 5.0f, 0.5f);
        // Also changes the layer below: an amp of 1.0 there drops to 0.5, while 0.8 stays. The
        // bottom layer has no layer below it, hence the index test first.
        if (layer > 0 && layers[layer - 1].amp >= 0.99f) {
            layers[layer - 1].amp = 0.5f;
            // DrawLayerCard syncs only the card's own layer at its end, so the neighbour has to be
            // synced here.
            syncLayerToUBO(layer - 1);
        }
        break;
    case 4: setP(0.5f, 0.5f, 0.12f, 0.5f, 5.0f, 0.5f); break;
    case 5:
    case 6:
    case 7: setP(0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f); break;
    case 8: setP(0.43f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f); break;
    case 9:
        setP(0.57f, 0.77f, 2.91f, 0.15f, 0.69f, 0.36f);
        // Blend 9 also resets this field, which setP does not cover.
        L.particleSweep = 0;
        break;
    case 10: setP(0.45f, 0.6f, 5.0f, 0.0f, 0.05f, 0.4f); break;
    case 11: setP(0.3f, 0.15f, 0.6f, 0.8f, 0.2f, 0.5f); break;
    case 12: setP(0.3f, 0.2f, 0.3f, 0.0f, 0.6f, 0.5f); break;
    case 17: setP(0.46f, 0.1f, 0.01f, 0.23f, 1.0f, 1.0f); break;
    default: break;
    }
}

bool cardDeleteLayer(int layer)
{
    // At least one layer always remains. The test comes before the undo step so that a refused
    // delete leaves no empty step behind.
    if (layerCount <= 1 || layer < 0 || layer >= layerCount)
        return false;
    pushUndoStateImmediate();
    // Later records move down one place, so afterwards this index names another layer. References
    // to the record must be taken anew.
    return layerOpsDelete(layer);
}

bool cardDuplicateLayer(int layer)
{
    // Refuses when the layer table is full, again before any undo step is taken.
    if (layerCount >= MAX_LAYERS || layer < 0 || layer >= layerCount)
        return false;
    pushUndoStateImmediate();
    return layerOpsDuplicate(layer);
}

// ---------------------------------------------------------------------------
// Tables of the header
// ---------------------------------------------------------------------------

static const char* const GRAFT_OOB_LABELS[5] = {"Blk", "Trn", "Pas", "Wrp", "Mir"};
// Same order as the labels above; the position is the value stored in graftOOBMode.
static const char* const GRAFT_OOB_TIPS[5] = {"Black (OOB = black)", "Transparent (OOB = alpha 0)",
                                              "Pass-through (show flat pattern)", "Wrap (tile the source)",
                                              "Mirror (bounce at edges)"};

static const char* const SHOAL_HELP =
    "SHOAL: Bends and refracts light based on the\nmathematical 'terrain' of layers beneath it.\n\n"
    "Crucial: Layer(s) below must have Amplitude\nturned up to create slopes. If amplitude is 0,\n"
    "terrain is flat and refraction has no effect.";
static const char* const FUSION_HELP =
    "FUSION: Acts like thick, melting refractive glass.\nPhysically warps, distorts, and separates "
    "the RGB\nchannels of layers based on this layer's shape.\n\nCrucial: Only warps layers ABOVE it "
    "in the stack.\nWill not distort anything rendered below it.\nUse Refraction and Dispersion to "
    "control intensity.";
static const char* const RAIN_HELP =
    "RAIN: Computes a rain-drop normal field and uses\nit as a refractive lens over layers beneath "
    "it.\n\nStack above other layers. REFRACT controls how\naggressively the normals bend light: small "
    "values\ngive sharp glass-like distortion, large values\ngive subtle rippling. Default 0.01 = "
    "original.";
static const char* const GHOST_HELP =
    "GHOST: Context-aware invisibility.\n\nOn a Lens (Fusion/Shoal): hides this layer's paint\nbut "
    "keeps its warp/refraction effect visible.\n\nOn a Carrier (Add/Replace/etc): hides this "
    "layer's\npaint in the empty void, but keeps it visible where\nthere is background substance or "
    "active Fusion warp.\n\nClick for Dead End";
static const char* const DEAD_END_HELP =
    "DEAD END: Visible, but does NOT feed data to layers\nabove. The opposite of Ghost.\n\nClick to "
    "turn off";

static const ImVec4 GREY(0.627f, 0.627f, 0.722f, 1.0f);
static const ImVec4 CLEAR(0, 0, 0, 0);

// Preview text of the gate combo.
static void gateLabel(char* out, size_t n, int mode, int target)
{
    // Indexed by gate mode. Modes 4 to 8 are null because their text needs the target number and
    // is made in the switch: mode 5 with target 2 reads "2Out".
    static const char* const FIXED[13] = {"--",    "S1",    "S2",  "S3", nullptr, nullptr, nullptr,
                                          nullptr, nullptr, "AND", "OR", "XOR",   "A>B"};
    switch (mode) {
    case 4: snprintf(out, n, "%dIn", target); return;
    case 5: snprintf(out, n, "%dOut", target); return;
    case 6: snprintf(out, n, "%dEdg", target); return;
    case 7: snprintf(out, n, "%dFd", target); return;
    case 8: snprintf(out, n, "%dTh", target); return;
    default: break;
    }
    // A mode outside 0 to 12 reads "--" like no gate; the range is tested before the table is
    // read.
    snprintf(out, n, "%s", (mode >= 0 && mode <= 12 && FIXED[mode]) ? FIXED[mode] : "--");
}

// ---------------------------------------------------------------------------
// Header row
// ---------------------------------------------------------------------------

// The header's items follow each other on one line while they fit left of
// the delete button; on a card too narrow for all of them the rest continue
// on the next line instead of running under the button.
static float s_headerLimit = 0.0f;

// Call between two header items, with the width of the one to come. It measures from the item
// drawn last, so nothing else may be drawn in between. DrawCardHeader must set s_headerLimit
// first.
static void headerNext(float width)
{
    const float right = ImGui::GetItemRectMax().x - ImGui::GetWindowPos().x;
    // With a limit of 300, a last item ending at 250 and a spacing of 8, a width of 40 ends at 298
    // and stays on the line, while 50 would reach 308 and wraps.
    if (right + ImGui::GetStyle().ItemSpacing.x + width <= s_headerLimit)
        ImGui::SameLine();
    else
        s_headerLimit = ImGui::GetWindowContentRegionMax().x;
}

static float smallButtonWidth(const char* label)
{
    // The true argument leaves out everything from "##" on, as the button itself does when it
    // draws its label.
    return ImGui::CalcTextSize(label, nullptr, true).x + ImGui::GetStyle().FramePadding.x * 2.0f;
}

// While a card is dragged, every other card shows where the dragged one
// would land (below it when it comes from above, else above it); dropping
// moves the layer there as one undo step.
static void drawReorderTarget(int layer)
{
    // These are the bounds of the item drawn last, which is the whole card, so the call has to
    // come before any other item is drawn.
    const ImVec2 mn = ImGui::GetItemRectMin(), mx = ImGui::GetItemRectMax();
    const ImGuiPayload* inFlight = ImGui::GetDragDropPayload();
    // A frame count of -1 means that no data has been set yet. Type and size are checked before
    // the bytes are copied as an int.
    if (inFlight && inFlight->DataFrameCount != -1 && inFlight->IsDataType("LAYER_REORDER") &&
        inFlight->DataSize == (int)sizeof(int)) {
        int s;
        memcpy(&s, inFlight->Data, sizeof s);
        if (s != layer) {
            // Layer 1 dragged over card 3 shows the line at the bottom edge of card 3; dragged
            // over card 0, at its top edge. The pixel inwards keeps the line on the card.
            const float y = layer > s ? mx.y - 1.0f : mn.y + 1.0f;
            const ImU32 col = IM_COL32(16, 185, 129, 255);
            ImDrawList* dl = ImGui::GetWindowDrawList();
            dl->AddLine(ImVec2(mn.x, y), ImVec2(mx.x, y), col, 3.0f);
            dl->AddCircleFilled(ImVec2(mn.x + 6, y), 3.6f, col);
            dl->AddCircleFilled(ImVec2(mx.x - 6, y), 3.6f, col);
        }
    }
    if (ImGui::BeginDragDropTarget()) {
        // Without further flags this returns the payload only on the frame the mouse is released
        // over the card.
        if (const ImGuiPayload* p = ImGui::AcceptDragDropPayload("LAYER_REORDER")) {
            int s = -1;
            if (p->DataSize == (int)sizeof(int))
                memcpy(&s, p->Data, sizeof s);
            // Checked against the present layerCount, as layers may have gone since the drag
            // began. A payload of the wrong size leaves s at -1 and is dropped, and so is a card
            // dropped on itself.
            if (s != layer && s >= 0 && s < layerCount && layer >= 0 && layer < layerCount) {
                pushUndoStateImmediate();
                reorderLayers(s, layer);
            }
        }
        ImGui::EndDragDropTarget();
    }
}

// Width of the type combo: the longest picker name shows whole (the names
// of types without a picker entry are shorter).
static float typeComboWidth()
{
    // Measured with the current font on each call, so the width follows a change of font or scale.
    float widest = 0.0f;
    for (const PatternTypeInfo& t : PATTERN_TYPES)
        widest = ImMax(widest, ImGui::CalcTextSize(t.name).x);
    return widest + ImGui::GetStyle().FramePadding.x * 2.0f;
}

static void drawTypeCombo(CardContext& c, float width)
{
    LayerState& L = *c.L;
    // Every id shows its own name, also one the picker does not offer.
    const char* preview = patternDisplayName(L.type);
    ImGui::SetNextItemWidth(width);
    // The list is closed to a fully locked layer and under blend 17, for which the text after the
    // combo gives the reason.
    ImGui::BeginDisabled(c.fullyLocked || L.blendMode == 17);
    if (ImGui::BeginCombo("##type", preview, ImGuiComboFlags_NoArrowButton | ImGuiComboFlags_HeightLargest)) {
        int picked = -1;
        for (int i = 0; i < PATTERN_TYPE_COUNT; i++) {
            const PatternTypeInfo& t = PATTERN_TYPES[i];
            const char* heading = nullptr;
            // A heading hangs on the first id of its group in PATTERN_TYPES. If that entry is
            // removed or moved, the heading goes with it.
            switch (t.id) {
            case 0: heading = "-- shape --"; break;
            case 10: heading = "-- geometric --"; break;
            case 20: heading = "-- fractal --"; break;
            case 30: heading = "-- media --"; break;
            case 40: heading = "-- simulation --"; break;
            case 44: heading = "-- 4d line rendering --"; break;
            case 50: heading = "-- external --"; break;
            case 60: heading = "-- algebraic --"; break;
            default: break;
            }
            if (heading)
                ImGui::TextColored(ImVec4(0.5f, 0.5f, 0.5f, 0.7f), "%s", heading);
            if (ImGui::Selectable(t.name, t.id == L.type) && t.id != L.type)
                picked = t.id;
        }
        ImGui::EndCombo();
        // The change waits until the combo is closed, because it rewrites L.type, which the loop
        // above compares with each entry.
        if (picked >= 0)
            cardChangeType(c.layer, picked);
    }
    ImGui::EndDisabled();
    if (L.blendMode == 17) {
        headerNext(ImGui::CalcTextSize("(pattern unused by Rain)").x);
        ImGui::TextColored(ImVec4(0.5f, 0.6f, 0.7f, 0.6f), "(pattern unused by Rain)");
    }
}

static void drawBlendCombo(CardContext& c)
{
    LayerState& L = *c.L;
    // A stored mode outside the table shows "?" instead of reading past its end.
    const char* preview = (L.blendMode >= 0 && L.blendMode < BLEND_MODE_COUNT) ? BLEND_MODES[L.blendMode] : "?";
    ImGui::SetNextItemWidth(70.0f);
    if (ImGui::BeginCombo("##blend", preview, ImGuiComboFlags_NoArrowButton | ImGuiComboFlags_HeightLargest)) {
        int picked = -1;
        for (int i = 0; i < BLEND_MODE_COUNT; i++) {
            // The counterpart of cardChangeType, which takes 14 away when a layer becomes text.
            if (i == 14 && L.type == LT_TEXT)
                continue; // text cannot remap the layers below it
            if (ImGui::Selectable(BLEND_MODES[i], i == L.blendMode) && i != L.blendMode)
                picked = i;
            if (ImGui::IsItemHovered()) {
                const char* tip = nullptr;
                switch (i) {
                case 3: tip = SHOAL_HELP; break;
                case 4: tip = FUSION_HELP; break;
                case 14: tip = "Spatial remap: uses this layer's coordinate\ntransform to sample layers below"; break;
                case 17: tip = RAIN_HELP; break;
                case 5:
                case 6:
                case 7:
                case 8:
                case 11: tip = "Physics blend - best stacked above other layers"; break;
                default: break;
                }
                if (tip)
                    ImGui::SetTooltip("%s", tip);
            }
        }
        ImGui::EndCombo();
        // Applied after the loop, since it changes L.blendMode, which the loop compares with.
        if (picked >= 0)
            cardChangeBlend(c.layer, picked);
    }
}

static void drawGraftCombo(CardContext& c)
{
    LayerState& L = *c.L;
    // Folds any stored number into 0 to 4: 7 shows as 2 and -1 as 4. The second addition is needed
    // because % keeps the sign of a negative number. The stored value itself stays until an entry
    // is picked.
    int shown = ((L.graftOOBMode % 5) + 5) % 5;
    ImGui::SetNextItemWidth(40.0f);
    if (ImGui::BeginCombo("##graftoob", GRAFT_OOB_LABELS[shown], ImGuiComboFlags_NoArrowButton)) {
        for (int i = 0; i < 5; i++) {
            if (ImGui::Selectable(GRAFT_OOB_LABELS[i], i == shown))
                cardSetInt(&L.graftOOBMode, i);
            if (ImGui::IsItemHovered())
                ImGui::SetTooltip("%s", GRAFT_OOB_TIPS[i]);
        }
        ImGui::EndCombo();
    }
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("Out-of-bounds mode for Graft remap");
    // The bottom layer has nothing beneath it to remap, so these types get a warning there.
    if (c.layer == 0 && (L.type == LT_2D_SHAPE || (L.type >= LT_3D_SOLID && L.type <= LT_3D_RING))) {
        headerNext(ImGui::CalcTextSize("* not visible without a sublayer host").x);
        ImGui::TextColored(ImVec4(1.0f, 0.55f, 0.1f, 1.0f), "* not visible without a sublayer host");
    }
}

static void drawGhostButton(CardContext& c)
{
    LayerState& L = *c.L;
    const char* label = "--##ghost";
    const char* tip = "Ghost Mode / Dead End\nClick to cycle";
    ImVec4 btn = CLEAR, txt = GREY;
    if (L.ghostFeed == 1) {
        label = "Gh##ghost";
        tip = GHOST_HELP;
        btn = ImVec4(0.5f, 0.2f, 0.7f, 0.4f);
        txt = ImVec4(0.7f, 0.5f, 1.0f, 1.0f);
    } else if (L.ghostFeed == 2) {
        label = "De##ghost";
        tip = DEAD_END_HELP;
        btn = ImVec4(0.2f, 0.5f, 0.3f, 0.4f);
        txt = ImVec4(0.4f, 0.9f, 0.5f, 1.0f);
    }
    ImGui::PushStyleColor(ImGuiCol_Button, btn);
    ImGui::PushStyleColor(ImGuiCol_Text, txt);
    if (KestaUI::uiKeptSmallButton(label)) {
        pushUndoStateImmediate();
        // Steps 0, 1, 2 and back to 0. A stored number outside that range also comes back into it:
        // 7 becomes 2.
        L.ghostFeed = (((L.ghostFeed + 1) % 3) + 3) % 3;
        syncLayerToUBO(c.layer);
    }
    ImGui::PopStyleColor(2);
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("%s", tip);
}

static void drawGateCombo(CardContext& c)
{
    LayerState& L = *c.L;
    // Marks which of the stencils S1 to S3 another layer defines; index 0 is unused. The layer's
    // own definition does not count, so it is not offered a reference on its own account.
    bool defined[4] = {};
    for (int i = 0; i < layerCount && i < MAX_LAYERS; i++)
        if (i != c.layer && layers[i].gateMode >= 1 && layers[i].gateMode <= 3)
            defined[layers[i].gateMode] = true;
    char preview[16];
    gateLabel(preview, sizeof(preview), L.gateMode, L.gateTarget);
    // Counts the colours pushed, which may be none, so that the pop below matches in every case.
    int pushed = 0;
    if (L.gateMode >= 1 && L.gateMode <= 3) {
        ImGui::PushStyleColor(ImGuiCol_FrameBg, ImVec4(0.6f, 0.2f, 0.8f, 0.3f));
        ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(0.8f, 0.5f, 1.0f, 1.0f));
        pushed = 2;
    } else if (L.gateMode >= 4 && L.gateMode <= 8) {
        ImGui::PushStyleColor(ImGuiCol_FrameBg, ImVec4(0.2f, 0.6f, 0.8f, 0.3f));
        ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(0.4f, 0.8f, 1.0f, 1.0f));
        pushed = 2;
    } else if (L.gateMode > 8) {
        ImGui::PushStyleColor(ImGuiCol_FrameBg, ImVec4(0.2f, 0.7f, 0.4f, 0.3f));
        ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(0.4f, 0.9f, 0.5f, 1.0f));
        pushed = 2;
    }
    ImGui::SetNextItemWidth(48.0f);
    bool open = ImGui::BeginCombo("##gate", preview, ImGuiComboFlags_NoArrowButton | ImGuiComboFlags_HeightLargest);
    // Popped before the list is drawn, so the tint colours the closed combo and not the entries.
    ImGui::PopStyleColor(pushed);
    if (open) {
        // Picks are collected here and applied after EndCombo as one undo step; -1 means nothing
        // was picked. Only a reference sets a target, so the other choices leave the old
        // gateTarget in place.
        int newMode = -1, newTarget = -1;
        if (ImGui::Selectable("--", L.gateMode == 0) && L.gateMode != 0)
            newMode = 0;
        ImGui::Separator();
        ImGui::TextColored(GREY, "Define");
        static const char* const DEFINE[3] = {"  S1", "  S2", "  S3"};
        for (int s = 1; s <= 3; s++)
            if (ImGui::Selectable(DEFINE[s - 1], L.gateMode == s) && L.gateMode != s)
                newMode = s;
        for (int s = 1; s <= 3; s++) {
            if (!defined[s])
                continue;
            ImGui::Separator();
            ImGui::TextColored(GREY, "S%d ref", s);
            // Runs parallel to FMT. Modes 6 and 8 have no entry in this list, but a layer that
            // carries one still shows it in the preview.
            static const int MODES[3] = {4, 5, 7};
            static const char* const FMT[3] = {"  %d In", "  %d Out", "  %d Fade"};
            for (int k = 0; k < 3; k++) {
                char item[24];
                snprintf(item, sizeof(item), FMT[k], s);
                ImGui::PushID(s * 10 + k);
                if (ImGui::Selectable(item, L.gateMode == MODES[k] && L.gateTarget == s)) {
                    newMode = MODES[k];
                    newTarget = s;
                }
                ImGui::PopID();
            }
        }
        ImGui::Separator();
        ImGui::TextColored(GREY, "Accum");
        static const char* const ACCUM[4] = {"  AND", "  OR", "  XOR", "  A>B"};
        // The entries stand in the order of modes 9 to 12, so the position plus 9 is the mode.
        for (int k = 0; k < 4; k++)
            if (ImGui::Selectable(ACCUM[k], L.gateMode == 9 + k) && L.gateMode != 9 + k)
                newMode = 9 + k;
        ImGui::EndCombo();
        if (newMode >= 0) {
            pushUndoStateImmediate();
            L.gateMode = newMode;
            if (newTarget >= 0)
                L.gateTarget = newTarget;
            syncLayerToUBO(c.layer);
        }
    }
    if (ImGui::IsItemHovered()) {
        const char* tip = "Gate: where layer appears";
        if (L.gateMode >= 1 && L.gateMode <= 3)
            tip = "Defining stencil mask (no color output)";
        else if (L.gateMode >= 4 && L.gateMode <= 8)
            tip = "Gated by stencil region";
        else if (L.gateMode > 8)
            tip = "Gated by accumulator content";
        ImGui::SetTooltip("%s", tip);
    }
}

static void drawSoloButton(CardContext& c)
{
    const char* label = ICON_EYE "##solo";
    const char* tip;
    ImVec4 btn, txt;
    if (soloLayer < 0) {
        btn = ImVec4(0.1f, 0.73f, 0.5f, 0.3f);
        txt = ImVec4(0.1f, 0.8f, 0.5f, 1.0f);
        tip = "Solo (show only this layer)";
    } else if (soloLayer == c.layer) {
        btn = ImVec4(0.9f, 0.7f, 0.1f, 0.4f);
        txt = ImVec4(0.9f, 0.7f, 0.1f, 1.0f);
        tip = "Unsolo (show all layers)";
    } else {
        label = ICON_EYE_SLASH "##solo";
        btn = CLEAR;
        txt = ImVec4(0.9f, 0.7f, 0.1f, 0.5f);
        tip = "Solo this layer instead";
    }
    ImGui::PushStyleColor(ImGuiCol_Button, btn);
    ImGui::PushStyleColor(ImGuiCol_Text, txt);
    if (KestaUI::uiKeptSmallButton(label)) {
        // -1 means no solo. A click on the soloed card ends it, and a click on another card moves
        // it there. Solo is not an undo step.
        soloLayer = soloLayer == c.layer ? -1 : c.layer;
        // Solo concerns whether the other layers show too, so all of them are synced and not just
        // this one.
        for (int i = 0; i < layerCount && i < MAX_LAYERS; i++)
            syncLayerToUBO(i);
    }
    ImGui::PopStyleColor(2);
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("%s", tip);
}

static void drawLabLockButton(CardContext& c)
{
    int& lock = g_labLocked[c.layer];
    const char* label = ICON_LOCK_OPEN "##lock";
    const char* tip = "Unlocked (click to lock from Mutation Lab)";
    ImVec4 btn = CLEAR, txt = GREY;
    if (lock == 1) {
        label = ICON_LOCK "##lock";
        tip = "Lab-locked (click to fully lock all parameters)";
        btn = ImVec4(0.961f, 0.62f, 0.043f, 0.3f);
        txt = ImVec4(0.961f, 0.62f, 0.043f, 1.0f);
    } else if (lock == 2) {
        label = ICON_LOCK "##lock";
        tip = "Fully locked (all params frozen, click to unlock)";
        btn = ImVec4(0.9f, 0.3f, 0.3f, 0.3f);
        txt = ImVec4(0.9f, 0.3f, 0.3f, 1.0f);
    }
    ImGui::PushStyleColor(ImGuiCol_Button, btn);
    ImGui::PushStyleColor(ImGuiCol_Text, txt);
    // Steps through unlocked, lab-locked and fully locked, without an undo step. DrawLayerCard
    // reads the lock before it draws the header, so the card body is disabled or freed on the next
    // frame.
    if (KestaUI::uiKeptSmallButton(label))
        lock = (((lock + 1) % 3) + 3) % 3;
    ImGui::PopStyleColor(2);
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("%s", tip);
}

void DrawCardHeader(CardContext& c)
{
    LayerState& L = *c.L;
    const int layer = c.layer;
    const ImGuiStyle& st = ImGui::GetStyle();
    // Stays in force for every button of the row until the pop near the end. Anything in between
    // that pushes colours must pop its own.
    ImGui::PushStyleColor(ImGuiCol_Button, CLEAR);

    // 11. Delete, at the right edge of the first row (drawn first so that a
    // narrow card can wrap the other items below it; acted on last).
    const ImVec2 rowStart = ImGui::GetCursorPos();
    const float delX = ImGui::GetWindowWidth() - 25.0f;
    ImGui::SetCursorPos(ImVec2(delX, rowStart.y));
    ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(0.984f, 0.443f, 0.522f, 1.0f));
    // Only the click is remembered here, because the items below still use this layer's record.
    const bool del = KestaUI::uiKeptSmallButton(ICON_XMARK "##del");
    ImGui::PopStyleColor();
    ImGui::SetCursorPos(rowStart);
    // Stops one item spacing short of the delete button, so the first row never touches it. This
    // has to be set anew for each card before the first headerNext.
    s_headerLimit = delX - st.ItemSpacing.x;

    // 1. Enable.
    cardCheckbox("##en", &L.enabled);

    // 2. Collapse.
    const char* chevron = L.collapsed ? ICON_CHEVRON_RIGHT "##exp" : ICON_CHEVRON_DOWN "##exp";
    headerNext(smallButtonWidth(chevron));
    // Collapsing only changes the view and takes no undo step.
    if (KestaUI::uiKeptSmallButton(chevron))
        L.collapsed = !L.collapsed;

    // 3. Number badge, a drag source for reordering.
    {
        char num[8];
        snprintf(num, sizeof(num), "%d", layer);
        // Wide enough for two digits, so the items after the badge stand at the same place on card
        // 3 and card 12.
        const float bw = ImGui::CalcTextSize("00").x + 4.0f;
        headerNext(bw);
        const bool stencil = L.gateMode >= 1 && L.gateMode <= 3;
        ImGui::PushStyleColor(ImGuiCol_ButtonHovered, ImVec4(0.3f, 0.3f, 0.4f, 0.3f));
        ImGui::PushStyleColor(ImGuiCol_ButtonActive, ImVec4(0.2f, 0.2f, 0.3f, 0.3f));
        ImGui::PushStyleColor(ImGuiCol_Text,
                              stencil ? ImVec4(0.8f, 0.5f, 1.0f, 1.0f) : ImGui::GetStyleColorVec4(ImGuiCol_Text));
        // The press itself is ignored; the button is there to give the drag below an item to start
        // from.
        ImGui::Button(num, ImVec2(bw, 0.0f));
        ImGui::PopStyleColor(3);
        if (ImGui::BeginDragDropSource()) {
            int payload = layer;
            // The library copies the payload, so a local variable is enough.
            ImGui::SetDragDropPayload("LAYER_REORDER", &payload, sizeof(payload));
            ImGui::Text("Move Layer %d", layer);
            ImGui::EndDragDropSource();
        }
    }

    // 4. Type, 5. blend, 6. graft out-of-bounds.
    const float typeW = typeComboWidth();
    headerNext(typeW);
    drawTypeCombo(c, typeW);
    headerNext(70.0f);
    drawBlendCombo(c);
    if (L.blendMode == 14) {
        headerNext(40.0f);
        drawGraftCombo(c);
    }

    // 7. Ghost, 8. gate, 9. solo, 10. lab lock.
    headerNext(smallButtonWidth("--##ghost"));
    drawGhostButton(c);
    headerNext(48.0f);
    drawGateCombo(c);
    headerNext(smallButtonWidth(ICON_EYE "##solo"));
    drawSoloButton(c);
    headerNext(smallButtonWidth(ICON_LOCK "##lock"));
    drawLabLockButton(c);
    ImGui::PopStyleColor(); // transparent buttons

    // Done after the last use of L, since a delete puts another layer's record in its place.
    if (del && layerCount > 1)
        cardDeleteLayer(layer);
}

void DrawCardContextMenu(CardContext& c)
{
    char id[24];
    snprintf(id, sizeof(id), "##layer_ctx_%d", c.layer);
    // Right-clicks on an item are left alone, so a slider can open its own menu; this one opens on
    // the empty parts of the card.
    if (ImGui::BeginPopupContextWindow(id, ImGuiPopupFlags_MouseButtonRight | ImGuiPopupFlags_NoOpenOverItems)) {
        if (ImGui::MenuItem("Reset Layer")) {
            // Reset takes its undo step here, while duplicate and delete take theirs inside the
            // functions they call.
            pushUndoStateImmediate();
            resetLayerKeepType(c.layer);
        }
        if (ImGui::MenuItem("Duplicate Layer") && layerCount < MAX_LAYERS)
            cardDuplicateLayer(c.layer);
        ImGui::Separator();
        if (ImGui::MenuItem("Delete Layer", nullptr, false, layerCount > 1))
            cardDeleteLayer(c.layer);
        ImGui::EndPopup();
    }
}

// ---------------------------------------------------------------------------
// Frame
// ---------------------------------------------------------------------------

static float s_cardHeight[MAX_LAYERS];      // whole card, last frame
static float s_collapsedHeight[MAX_LAYERS]; // header row(s) only

// Returns the height of the open card even while it is collapsed, because only an open card
// updates it. It is 0 until the card has been drawn open once.
float cardMeasuredHeight(int layer) { return (layer >= 0 && layer < MAX_LAYERS) ? s_cardHeight[layer] : 0.0f; }

// The first match wins: a disabled layer, then Milkdrop, then a layer without physics, then the
// blend mode, and last the type. Selection therefore shows only in the base colour, and a card
// with its own tint is marked by its border.
static ImVec4 cardBackground(const LayerState& L, bool selected, bool physics)
{
    ImVec4 base = selected ? ImVec4(0.0612f, 0.2481f, 0.18f, 0.25f) : ImVec4(0.08f, 0.08f, 0.12f, 0.6f);
    if (!L.enabled)
        return base;
    if (L.type == LT_MILKDROP)
        return ImVec4(0.35f, 0.15f, 0.4f, 0.3f);
    if (!physics)
        return base;
    switch (L.blendMode) {
    case 3: return ImVec4(0.1f, 0.4f, 0.3f, 0.3f);
    case 4: return ImVec4(0.2f, 0.3f, 0.4f, 0.3f);
    case 5: return ImVec4(0.4f, 0.3f, 0.1f, 0.3f);
    case 6: return ImVec4(0.1f, 0.3f, 0.4f, 0.3f);
    case 8: return ImVec4(0.3f, 0.2f, 0.1f, 0.3f);
    case 9: return ImVec4(0.4f, 0.15f, 0.3f, 0.3f);
    case 10: return ImVec4(0.2f, 0.25f, 0.35f, 0.3f);
    case 11: return ImVec4(0.3f, 0.15f, 0.4f, 0.3f);
    case 12: return ImVec4(0.15f, 0.3f, 0.35f, 0.3f);
    case 15: return ImVec4(0.35f, 0.25f, 0.05f, 0.3f);
    case 16: return ImVec4(0.05f, 0.35f, 0.15f, 0.3f);
    case 17: return ImVec4(0.05f, 0.2f, 0.4f, 0.3f);
    default: break;
    }
    // Blends 0, 1, 2, 7, 13, 14: by type.
    if (L.type >= LT_LASER_LATTICE && L.type <= LT_GALAXY_LAYERS)
        return ImVec4(0.1f, 0.2f, 0.4f, 0.3f);
    if (L.type == LT_LISSAJOUS_4D)
        return ImVec4(0.3f, 0.05f, 0.45f, 0.3f);
    if (L.type == LT_ATTRACTOR_4D)
        return ImVec4(0.05f, 0.35f, 0.35f, 0.3f);
    if (L.type == LT_MONKEY_TREE)
        return ImVec4(0.1f, 0.35f, 0.1f, 0.3f);
    return ImVec4(0.3f, 0.2f, 0.4f, 0.3f);
}

void DrawLayerCard(int layer)
{
    if (layer < 0 || layer >= MAX_LAYERS)
        return;
    // The sliders build their parameter paths from this index, so it must be set before any
    // section draws one. Otherwise their locks and bindings would go to another layer.
    g_currentLayer = layer;
    // Every card uses the same labels, such as "##en" and "card". The layer number on the id stack
    // keeps their ids apart.
    ImGui::PushID(layer);

    LayerState& L = layers[layer];
    CardContext c;
    c.layer = layer;
    c.L = &L;
    c.is3D = L.type >= LT_3D_SOLID && L.type <= LT_3D_RING;
    const int b = L.blendMode;
    // Wider than isPhysicsBlend: blends 15 to 17 and several types count here as well. The result
    // decides both the card's tint and whether the physics section is drawn.
    c.physics = (b >= 3 && b <= 12) || b == 15 || b == 16 || b == 17 || L.type == LT_STARFIELD ||
                (L.type >= LT_LASER_LATTICE && L.type <= LT_MONKEY_TREE);
    c.fullyLocked = g_labLocked[layer] == 2;

    const bool selected = selectedLayer == layer;
    const bool soloed = soloLayer == layer;
    ImGui::PushStyleColor(ImGuiCol_ChildBg, cardBackground(L, selected, c.physics));
    ImGui::PushStyleColor(ImGuiCol_Border, selected ? ImVec4(0.204f, 0.827f, 0.6f, 1.0f)
                                           : soloed ? ImVec4(0.9f, 0.7f, 0.1f, 1.0f)
                                                    : ImVec4(0.35f, 0.35f, 0.45f, 0.7f));
    ImGui::PushStyleVar(ImGuiStyleVar_ChildRounding, 6.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_ChildBorderSize, (selected || soloed) ? 2.0f : 1.0f);

    // The library has no auto-resizing child: the card is as high as its
    // content was last frame.
    float h = L.collapsed ? ImMax(34.0f, s_collapsedHeight[layer]) : s_cardHeight[layer];
    // Nothing has been measured on the first open draw, so the card starts at 34 and takes its
    // real height one frame later.
    if (h <= 0.0f)
        h = 34.0f;
    const bool visible = ImGui::BeginChild("card", ImVec2(0.0f, h), true,
                                           ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
    if (visible) {
        // Child windows count as part of the card, so a click on any of its widgets selects the
        // layer too. The border follows on the next frame, as selected was read above.
        if (ImGui::IsWindowHovered(ImGuiHoveredFlags_ChildWindows) && ImGui::IsMouseClicked(0))
            selectedLayer = layer;
        DrawCardHeader(c);
        {
            const ImGuiStyle& st = ImGui::GetStyle();
            // The cursor already stands one item spacing below the last row, so that is taken off
            // and the bottom padding added: 60 with a spacing of 4 and a padding of 8 gives 64.
            // Measured before the body is drawn, so it covers the header alone, with any wrapped
            // row.
            s_collapsedHeight[layer] = ImGui::GetCursorPosY() - st.ItemSpacing.y + st.WindowPadding.y;
        }
        // A delete moves the next record under this index; draw what is there.
        c.L = &layers[layer];
        if (!c.L->collapsed) {
            // Begins after the header, so the lock button of a fully locked card still works and
            // can free it.
            ImGui::BeginDisabled(c.fullyLocked);
            ImGui::Separator();
            DrawCardGeometrySection(c);
            DrawCardTransformSection(c);
            DrawCardColourSection(c);
            DrawCardFrequencySection(c);
            DrawCardIterationSection(c);
            DrawCardTypeSections(c);
            DrawCardFxSection(c);
            DrawCardTraceRow(c);
            DrawCardGlowRow(c);
            if (c.physics)
                DrawCardPhysicsSection(c);
            DrawCardShapeAndModulation(c);
            ImGui::EndDisabled();
        }
        // Drawn inside the child window, because the popup belongs to the current window, and
        // after EndDisabled, so it also works on a locked card.
        DrawCardContextMenu(c);
        const ImGuiStyle& st = ImGui::GetStyle();
        float content = ImGui::GetCursorPosY() - st.ItemSpacing.y + st.WindowPadding.y;
        // A collapsed card keeps its last open height, so it opens again at the right size without
        // a jump.
        if (!c.L->collapsed)
            s_cardHeight[layer] = content > 34.0f ? content : 34.0f;
    }
    // Needed even when BeginChild returned false, so it stays outside the branch.
    ImGui::EndChild();
    // The item is now the whole card, which may have no id of its own, and the flag allows a drag
    // from it. It carries the same payload as the badge, so drawReorderTarget handles both alike.
    if (ImGui::BeginDragDropSource(ImGuiDragDropFlags_SourceAllowNullID)) {
        int payload = layer;
        ImGui::SetDragDropPayload("LAYER_REORDER", &payload, sizeof(payload));
        ImGui::Text("Move Layer %d", layer);
        ImGui::EndDragDropSource();
    }
    drawReorderTarget(layer);

    ImGui::PopStyleVar(2);
    ImGui::PopStyleColor(2);
    ImGui::PopID();
    // Runs on every drawn frame, so edits that did not sync themselves, such as those of
    // cardChangeBlend, still arrive. It covers only this index; code that changes another layer
    // must sync that one itself.
    syncLayerToUBO(layer);
}

// The control-slot window.
#include "ui/control_panel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <imgui_internal.h>

#include "ui/window_names.h"
#include "input/audio.h"
#include "input/tempo.h"
#include "state/control_slots.h"
#include "state/layer_state.h"
#include "state/param_paths.h"
#include "state/pattern_types.h"
#include "state/undo.h"
#include "state/view_state.h"
#include "ui/jog_slider.h"
#include "ui/panels.h"

// ---- speeds and readouts ----------------------------------------------------------

static float atLeastMilli(float v) { return v >= 0.001f ? v : 0.001f; } // NaN gives the floor too

// The left end of the slider is -3, so a speed of 0, a negative one or NaN lands there through the
// 0.001 floor. 1 Hz gives 0 and 10 Hz gives 1.
float ctrlSpeedToSlider(float speed) { return std::log10(atLeastMilli(speed)); }

// Inverse of ctrlSpeedToSlider from 0.001 upwards: -3 gives 0.001, 1.3 about 20 and 1.8 about 63.
// The last two are the upper ends speedSlider is given for LFO and spin rows.
float ctrlSliderToSpeed(float x) { return std::pow(10.0f, x); }

// Below 0.01 Hz the text changes from a rate to a period in whole seconds, because two decimals
// could no longer tell such speeds apart: 0.005 reads "200s", while 0.25 reads "0.25Hz".
void ctrlLfoSpeedText(char* out, size_t size, float speed)
{
    if (speed < 0.01f)
        std::snprintf(out, size, "%lds", std::lround(1.0f / atLeastMilli(speed))); // 0.001 Hz reads "1000s", not "999s"
    else if (speed < 1.0f)
        std::snprintf(out, size, "%.2fHz", speed);
    else
        std::snprintf(out, size, "%.1fHz", speed);
}

void ctrlSpinSpeedText(char* out, size_t size, float speed)
{
    // The third decimal keeps slow spins readable: 0.004 prints "0.004/s", where two decimals
    // would print "0.00/s".
    std::snprintf(out, size, speed < 0.01f ? "%.3f/s" : "%.2f/s", speed);
}

void ctrlSweepValueText(char* out, size_t size, float v)
{
    // The tests run from large to small and the first match wins: 2500000 reads "2.5M", 1500 reads
    // "1.5K", 12.34 reads "12.3". Zero and negative values fail them all and take the exponent
    // form, so -5 reads "-5.0e+00".
    if (v >= 1000000.0f)
        std::snprintf(out, size, "%.1fM", v / 1000000.0f);
    else if (v >= 1000.0f)
        std::snprintf(out, size, "%.1fK", v / 1000.0f);
    else if (v >= 10.0f)
        std::snprintf(out, size, "%.1f", v);
    else if (v >= 1.0f)
        std::snprintf(out, size, "%.2f", v);
    else if (v >= 0.01f)
        std::snprintf(out, size, "%.3f", v);
    else
        std::snprintf(out, size, "%.1e", v);
}

const char* ctrlDivisionLabel(int division)
{
    // An index outside the table gets a fixed label instead of reading past BEAT_DIVS, so a slot
    // with a bad beatDiv can still be drawn.
    return division >= 0 && division < BEAT_DIV_COUNT ? BEAT_DIVS[division].label : "1 beat";
}

void ctrlDivisionItemText(char* out, size_t size, int division, float bpm)
{
    // The label is padded to six characters ahead of the rate. The rate comes from the same
    // controlSlotSyncRate call as the readout beside the combo, so the two agree for a given
    // tempo.
    std::snprintf(out, size, "%-6s  (%.2f Hz)", ctrlDivisionLabel(division), controlSlotSyncRate(bpm, division));
}

// ---- source changes ------------------------------------------------------------

void ctrlSetSource(ControlSlot& s, int source)
{
    s.sourceType = source;
    // State belonging to the new source starts afresh: a spin begins at the base value, and the
    // band and beat sources begin at level 0 rather than at a level left from earlier. The range
    // test needs the band constants to stay consecutive from CTRL_SRC_BASS to CTRL_SRC_RMS.
    if (source == CTRL_SRC_SPIN)
        s.spinValue = s.baseValue;
    else if ((source >= CTRL_SRC_BASS && source <= CTRL_SRC_RMS) || source == CTRL_SRC_BEAT)
        s.audioLevel = 0.0f;
}

// ---- sweep bar -----------------------------------------------------------------

static float clamp01(float u) { return u > 0.0f ? (u < 1.0f ? u : 1.0f) : 0.0f; } // NaN gives 0

// Builds the value-to-position mapping that ctrlSweepPos, ctrlSweepValueAt and ctrlSweepDrag
// share, so drawing and dragging agree. On a log scale from 1 to 100, lo is 0 and width about 4.6,
// which puts the value 10 at the middle of the bar.
CtrlSweepScale ctrlSweepScale(const ControlSlot& s)
{
    CtrlSweepScale k;
    k.hardMin = s.hardMin;
    k.hardMax = s.hardMax;
    // A low end at 0 or below has no logarithm, so such a slot gets the linear scale even with
    // logScale set.
    k.log = s.logScale && s.sweepLow > 0.0f && s.hardMax > s.hardMin;
    if (k.log) {
        // With a hardMin of 0 the log scale starts at 0.001. Dragging the low end fully left
        // therefore stops near 0.001, which keeps sweepLow positive and the scale logarithmic.
        k.lo = std::log(atLeastMilli(s.hardMin));
        k.width = std::log(s.hardMax) - k.lo;
    } else {
        k.lo = s.hardMin;
        k.width = s.hardMax - s.hardMin;
    }
    // Written as a negated comparison so that a NaN width counts as flat too. An infinite width is
    // also flat, which keeps the later divisions by width meaningful.
    k.flat = !(k.width > 0.0f) || !std::isfinite(k.width);
    return k;
}

// Turns a value into a fraction 0..1 of the bar's width. The role matters on a flat scale, where
// the low handle goes to the left end, the high one to the right end and the marks to the middle.
float ctrlSweepPos(const CtrlSweepScale& k, float v, int role)
{
    if (k.flat)
        return role == CTRL_SWEEP_LOW ? 0.0f : role == CTRL_SWEEP_HIGH ? 1.0f : 0.5f;
    if (!k.log)
        return clamp01((v - k.lo) / k.width);
    // Raised to the bottom of the scale (never a logarithm of 0 or less), the
    // high end lowered to the top.
    float floor = atLeastMilli(k.hardMin);
    // The negated test also catches NaN, which is then placed at the bottom of the scale.
    if (!(v > floor))
        v = floor;
    if (role == CTRL_SWEEP_HIGH && v > k.hardMax)
        v = k.hardMax;
    return clamp01((std::log(v) - k.lo) / k.width);
}

float ctrlSweepValueAt(const CtrlSweepScale& k, float u)
{
    u = clamp01(u);
    float v = k.log ? std::exp(k.lo + u * k.width) : k.lo + u * k.width;
    // The trip through log and exp can round slightly past an end, so the result is held to the
    // hard limits once more.
    return std::min(std::max(v, k.hardMin), k.hardMax);
}

// Decides what a press takes hold of; it never answers CTRL_DRAG_NONE. Within 18 pixels the nearer
// handle wins, and a tie goes to the low one: with handles at 100 and 110, a press at 108 takes
// the high end. When the handles are 36 pixels apart or less, a press between them always takes a
// handle, not the range.
int ctrlSweepPick(float mouseX, float xl, float xh)
{
    const float dl = std::fabs(mouseX - xl), dh = std::fabs(mouseX - xh);
    if (dl <= 18.0f)
        return dl <= dh ? CTRL_DRAG_LOW : CTRL_DRAG_HIGH;
    if (dh <= 18.0f)
        return CTRL_DRAG_HIGH;
    if (mouseX > xl + 6.0f && mouseX < xh - 6.0f)
        return CTRL_DRAG_RANGE;
    // A press outside the range, away from both handles, still takes the nearer one, so the far
    // parts of the bar respond as well.
    return dl <= dh ? CTRL_DRAG_LOW : CTRL_DRAG_HIGH;
}

// Chooses the tooltip only, and the low handle is tested first when both are close. Outside the
// range it answers CTRL_DRAG_NONE, which shows no text.
int ctrlSweepHover(float mouseX, float xl, float xh)
{
    if (std::fabs(mouseX - xl) <= 12.0f)
        return CTRL_DRAG_LOW;
    if (std::fabs(mouseX - xh) <= 12.0f)
        return CTRL_DRAG_HIGH;
    if (mouseX > xl && mouseX < xh)
        return CTRL_DRAG_RANGE;
    return CTRL_DRAG_NONE;
}

// Applies one frame of a drag. The end modes use u, the mouse's place on the bar as a fraction, so
// the handle goes to the mouse. The range mode uses du, the movement since the last frame, so the
// range keeps its offset from the mouse.
void ctrlSweepDrag(ControlSlot& s, int mode, float u, float du)
{
    const CtrlSweepScale k = ctrlSweepScale(s);
    // On a flat scale a position stands for no particular value, so the ends are left as they are.
    if (k.flat)
        return;
    if (mode == CTRL_DRAG_LOW) {
        // The low end stops at the high end instead of passing it: with sweepHigh at 5, a drag to
        // 7 gives 5. The high branch mirrors this, so an end drag cannot reverse the order.
        s.sweepLow = std::min(s.sweepHigh, ctrlSweepValueAt(k, u));
    } else if (mode == CTRL_DRAG_HIGH) {
        s.sweepHigh = std::max(s.sweepLow, ctrlSweepValueAt(k, u));
    } else if (mode == CTRL_DRAG_RANGE) {
        float lo, hi;
        if (k.log) {
            // A shift on a log scale is a multiplication. From 1 to 100, a du of 0.1 gives a
            // factor of about 1.58 for both ends, which keeps their ratio and so the range's width
            // on the bar.
            const float f = std::exp(du * k.width);
            lo = s.sweepLow * f;
            hi = s.sweepHigh * f;
        } else {
            lo = s.sweepLow + du * k.width;
            hi = s.sweepHigh + du * k.width;
        }
        // The move is taken whole or not at all. Clamping one end while the other moved on would
        // squeeze the range against the limit.
        if (lo >= s.hardMin && hi <= s.hardMax) {
            s.sweepLow = lo;
            s.sweepHigh = hi;
        }
    }
}

float ctrlPositionFraction(float v, float lo, float hi)
{
    // An empty or reversed range, or a NaN limit, gives the middle instead of a division by zero.
    if (!(hi > lo))
        return 0.5f;
    return clamp01((v - lo) / (hi - lo));
}

// Places the two end labels so that they do not overlap; xl and xh are the handles, wl and wh the
// text widths. The first choice is inside the range. With handles at 100 and 200 and texts 30
// wide, the labels start at 108 and 162. With the high handle at 150 they no longer fit, and on a
// wide enough bar they move outside, to 62 and 158.
void ctrlSweepTextX(float x0, float w, float xl, float xh, float wl, float wh, float* lowX, float* highX)
{
    const float left = x0 + 2.0f, right = x0 + w - 2.0f, gap = 8.0f;
    float l = xl + gap, h = xh - gap - wh;
    if (l + wl + 4.0f > h) {
        if (xl - gap - wl >= left && xh + gap + wh <= right) { // each outside its handle
            l = xl - gap - wl;
            h = xh + gap;
        } else if (xh + gap + wl + gap + wh <= right) { // both right of the range
            l = xh + gap;
            h = l + wl + gap;
        } else { // both left of it
            h = xl - gap - wh;
            l = h - gap - wl;
            if (l < left) { // no room anywhere: keep them apart inside the bar
                l = left;
                // The gap after the low label takes precedence over the right edge, so on a very
                // narrow bar the high label may run past the end.
                h = std::max(l + wl + gap, std::min(h, right - wh));
            }
        }
    }
    *lowX = l;
    *highX = h;
}

// ---- drawing ---------------------------------------------------------------------

static ControlPanelFrame s_frame, s_lastFrame;

// The copy is made at the end of DrawControlPanel, so a reader gets a complete frame and not one
// being filled. While the panel is hidden the last drawn frame stays here.
const ControlPanelFrame& ctrlPanelLastFrame() { return s_lastFrame; }

// Screen position of the item submitted last, so it must be called before another item follows.
// Tooltips and draw-list calls in between do no harm.
static ImVec2 itemCenter()
{
    const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
    return ImVec2((a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f);
}

static const ImVec4 GREY(0.627f, 0.627f, 0.722f, 1.0f);
static const ImVec4 AMBER(0.961f, 0.62f, 0.043f, 1.0f);
static const ImVec4 MACRO_GREEN(0.06f, 0.72f, 0.5f, 1.0f);
// Indexed by macro number. The macro sliders use these, and so do the level meters of rows driven
// by a macro, so the two can be matched by colour.
static const ImU32 MACRO_COLORS[4] = {
    IM_COL32(16, 185, 129, 255),
    IM_COL32(59, 130, 246, 255),
    IM_COL32(245, 158, 11, 255),
    IM_COL32(239, 68, 68, 255),
};

// How a two-state small button looks in one state.
struct ToggleLook {
    // Also the button's ImGui ID, so both labels must be unique within the current ID scope.
    const char* label;
    ImVec4 button, hovered;
    const char* tip;
};
// A small button in the look of *v's state; a click flips *v.
static void toggleButton(bool* v, const ToggleLook& on, const ToggleLook& off)
{
    // The look is chosen before the click can flip *v, so label, colours and tooltip belong to the
    // same state for this frame.
    const ToggleLook& k = *v ? on : off;
    ImGui::PushStyleColor(ImGuiCol_Button, k.button);
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, k.hovered);
    if (ImGui::SmallButton(k.label))
        *v = !*v;
    ImGui::PopStyleColor(2);
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("%s", k.tip);
}

// The wave-shape combo of a row, after the item before it.
static void easeCombo(ControlSlot& s)
{
    ImGui::SameLine();
    ImGui::SetNextItemWidth(75);
    // The hidden label is the same on every row; the ID that drawSlotList pushes per slot keeps
    // the combos apart.
    ImGui::Combo("##ease", &s.easing, EASING_NAMES, EASING_COUNT);
}

static void drawHeader()
{
    // Lock.
    const bool locked = g_controlPanelLocked;
    if (locked) {
        ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0.6f, 0.2f, 0.2f, 1.0f));
        ImGui::PushStyleColor(ImGuiCol_ButtonHovered, ImVec4(0.7f, 0.3f, 0.3f, 1.0f));
    }
    if (ImGui::Button(locked ? "LOCKED" : "Lock Sliders", ImVec2(100, 0)))
        g_controlPanelLocked = !g_controlPanelLocked;
    // Tests the copy taken before the button, because a click changes g_controlPanelLocked in
    // between. Testing the global here would leave the colour stack unbalanced on that frame.
    if (locked)
        ImGui::PopStyleColor(2);
    s_frame.lock = itemCenter();
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("Lock all controlled sliders in Layers panel\n"
                          "Prevents accidental base-value changes during performance");

    ImGui::SameLine();
    const int n = (int)g_controlSlots.size();
    ImGui::TextColored(GREY, "%d slot%s", n, n == 1 ? "" : "s");

    ImGui::SameLine();
    if (ImGui::SmallButton("Sync"))
        for (ControlSlot& s : g_controlSlots)
            s.phase = 0.0f;
    s_frame.sync = itemCenter();
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("Reset all LFO phases to zero\n(offsets preserved)");

    ImGui::SameLine();
    ImGui::TextColored(ImVec4(0.3f, 0.3f, 0.35f, 1.0f), "|");

    // Tempo.
    ImGui::SameLine();
    toggleButton(&g_bpmEnabled,
                 {"BPM", ImVec4(0.45f, 0.28f, 0.75f, 0.8f), ImVec4(0.55f, 0.35f, 0.85f, 1.0f),
                  "BPM Sync ON (B key)\nTap T key to set tempo"},
                 {"bpm", ImVec4(0.15f, 0.15f, 0.2f, 0.8f), ImVec4(0.25f, 0.25f, 0.35f, 1.0f),
                  "BPM Sync OFF (B key)\nTap T key to set tempo"});
    s_frame.bpm = itemCenter();
    // Read after the toggle, so switching the tempo on shows its controls in the same frame.
    const bool on = g_bpmEnabled;
    if (on) {
        ImGui::SameLine();
        const ImVec2 p = ImGui::GetCursorScreenPos();
        const float pulse = g_bpmPulseValue;
        // The beat pulse drives size and opacity together: at 0 the dot has radius 4 and alpha 80,
        // at 1 radius 6 and alpha 255.
        ImGui::GetWindowDrawList()->AddCircleFilled(ImVec2(p.x + 4, p.y + 8), 4.0f + 2.0f * pulse,
                                                    IM_COL32(167, 139, 250, (int)(80.0f + 175.0f * pulse)));
        // Draw-list shapes do not move the layout cursor, so the dot's space is reserved by hand.
        ImGui::Dummy(ImVec2(12, 0));
        ImGui::SameLine();
        ImGui::SetNextItemWidth(40);
        // The range test comes before the rounding, since lround has no defined result for NaN or
        // huge values. The field then shows 120, and g_bpm itself is not touched.
        int bpm = (int)std::lround(g_bpm >= 0.0f && g_bpm <= 1000.0f ? g_bpm : 120.0f);
        // g_bpm is written back only on an edit, so a fractional tempo such as 127.6 keeps its
        // fraction while the field shows 128.
        if (ImGui::DragInt("##bpmVal", &bpm, 1.0f, 20, 300, "%d"))
            g_bpm = (float)bpm;
        if (ImGui::IsItemHovered())
            ImGui::SetTooltip("BPM: %d\nDrag or type value", bpm);
        ImGui::SameLine();
        if (ImGui::SmallButton("Tap"))
            tapBPM((float)sceneClockMs());
        s_frame.tap = itemCenter();
        if (ImGui::IsItemHovered())
            ImGui::SetTooltip("Tap tempo (T key)\nTap 4+ times to set BPM");
    }

    // Clear All, at the right edge of the row (never over the items before it).
    ImGui::SameLine();
    const ImGuiStyle& st = ImGui::GetStyle();
    // SmallButton drops only the vertical frame padding, so the horizontal padding still counts
    // towards its width.
    const float clearW = ImGui::CalcTextSize("Clear All").x + st.FramePadding.x * 2.0f;
    const float right = ImGui::GetWindowContentRegionMax().x - clearW;
    if (ImGui::GetCursorPosX() < right)
        ImGui::SetCursorPosX(right);
    if (ImGui::SmallButton("Clear All")) {
        // Comes before the values and the list change, as it does for a single removal in
        // DrawControlPanel.
        pushUndoStateImmediate();
        for (ControlSlot& s : g_controlSlots)
            if (s.target)
                *s.target = s.baseValue;
        // The targets got their base values back first; otherwise the parameters would stay
        // wherever the sweeps had left them. Clearing here is possible because the loop over the
        // slots in drawSlotList has not begun yet.
        g_controlSlots.clear();
    }
    s_frame.clearAll = itemCenter();
    ImGui::Separator();
    ImGui::Spacing();
}

static void drawMacros()
{
    ImGui::PushStyleColor(ImGuiCol_Text, MACRO_GREEN);
    const bool open = ImGui::TreeNodeEx("Macros", ImGuiTreeNodeFlags_DefaultOpen);
    ImGui::PopStyleColor();
    // A closed node has pushed nothing, so TreePop must be skipped. The text colour is already
    // popped at this point.
    if (!open)
        return;
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    // Four sliders share the row with three gaps: 424 pixels with a spacing of 8 give 100 each.
    const float w = (ImGui::GetContentRegionAvail().x - 3.0f * spacing) / 4.0f;
    for (int m = 0; m < 4; m++) {
        // The context popup below has one name for the four macros, and this ID keeps them
        // separate.
        ImGui::PushID(100 + m);
        if (m > 0)
            ImGui::SameLine();
        const ImU32 col = MACRO_COLORS[m];
        const ImVec4 c = ImGui::ColorConvertU32ToFloat4(col);
        ImGui::PushStyleColor(ImGuiCol_SliderGrab, c);
        ImGui::PushStyleColor(ImGuiCol_SliderGrabActive, c);
        ImGui::PushStyleColor(ImGuiCol_FrameBg, ImVec4(c.x * 0.4f, c.y * 0.4f, c.z * 0.4f, 0.8f));
        ImGui::SetNextItemWidth(w);
        // The name stands inside the frame, at its left; the value is centred.
        char id[8];
        // The buffer holds "##" and a name of up to five characters; a longer name would be cut.
        std::snprintf(id, sizeof id, "##%s", MACRO_NAMES[m]);
        ImGui::SliderFloat(id, &g_macroValues[m], 0.0f, 1.0f, "%.2f");
        ImGui::PopStyleColor(3);
        s_frame.macro[m] = itemCenter();
        const ImVec2 r0 = ImGui::GetItemRectMin();
        ImDrawList* dl = ImGui::GetWindowDrawList();
        // Drawn after the slider so that the text lies on top of its frame.
        dl->AddText(ImVec2(r0.x + 10.0f, r0.y + ImGui::GetStyle().FramePadding.y), ImGui::GetColorU32(ImGuiCol_Text),
                    MACRO_NAMES[m]);

        char path[PARAM_PATH_SIZE];
        // This path identifies the macro's slot. Lookup, removal and creation below use the same
        // string, so they refer to the same slot.
        std::snprintf(path, sizeof path, "-3:macro%s", MACRO_NAMES[m]);
        const bool controlled = KestaUI::jogControllingSlot(path) != nullptr;
        if (controlled)
            dl->AddCircleFilled(ImVec2(r0.x + 4.0f, r0.y + 4.0f), 3.0f, col);
        // Attaches to the slider, which is still the last item, since the text and dot above went
        // straight to the draw list. An item added in between would take over the right-click.
        if (ImGui::BeginPopupContextItem("##macroCtx")) {
            if (controlled) {
                ImGui::TextColored(MACRO_GREEN, "Macro %s controlled", MACRO_NAMES[m]);
                if (ImGui::MenuItem("Remove Control"))
                    removeControlSlotByPath(path);
            } else if (ImGui::MenuItem("Add Control (LFO/Audio)")) {
                char name[16];
                std::snprintf(name, sizeof name, "Macro %s", MACRO_NAMES[m]);
                addControlSlot(path, name, PARAM_GROUP_MACRO, &g_macroValues[m], 0.0f, 1.0f, false);
            }
            if (ImGui::MenuItem("Reset to 0"))
                g_macroValues[m] = 0.0f;
            ImGui::EndPopup();
        }
        ImGui::PopID();
    }
    ImGui::TreePop();
    ImGui::Spacing();
    ImGui::Separator();
}

// The special groups are recognised by their own index values; anything else is shown as a layer
// counted from 1, so index 2 reads "Layer 3". The bounds check keeps an unexpected index from
// reading outside layers.
static void groupTitle(int layerIndex)
{
    ImGui::Spacing();
    if (layerIndex == PARAM_GROUP_MACRO)
        ImGui::TextColored(MACRO_GREEN, "Macros");
    else if (layerIndex == PARAM_GROUP_VIEW)
        ImGui::TextColored(AMBER, "Global");
    else if (layerIndex == PARAM_GROUP_POST)
        ImGui::TextColored(AMBER, "Post FX");
    else
        ImGui::TextColored(AMBER, "Layer %d: %s", layerIndex + 1,
                           layerIndex >= 0 && layerIndex < MAX_LAYERS ? getPatternName(layers[layerIndex].type)
                                                                      : "unknown");
    ImGui::Separator();
}

// A level meter: an invisible button `id` up to the pause button, with a bar
// over level in col and its percentage (or "no audio").
static void levelMeter(const char* id, float level, ImU32 col, bool noAudio, float pauseX)
{
    // Fills the space up to 8 pixels before the pause button, but never less than 30. pauseX is a
    // window position, like the cursor position it is compared with.
    const float w = std::max(30.0f, pauseX - ImGui::GetCursorPosX() - 8.0f);
    const ImVec2 p = ImGui::GetCursorScreenPos();
    ImGui::InvisibleButton(id, ImVec2(w, 14));
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(p, ImVec2(p.x + w, p.y + 14), IM_COL32(30, 30, 40, 180));
    // The bar is clamped but the text below is not: a level of 1.2 fills the meter and reads
    // "120%".
    dl->AddRectFilled(p, ImVec2(p.x + w * clamp01(level), p.y + 14), col);
    const float ty = p.y + (14.0f - ImGui::GetFontSize()) * 0.5f;
    if (noAudio) {
        dl->AddText(ImVec2(p.x + 3, ty), IM_COL32(255, 100, 80, 200), "no audio");
    } else {
        char text[16];
        std::snprintf(text, sizeof text, "%.0f%%", level * 100.0f);
        dl->AddText(ImVec2(p.x + 3, ty), IM_COL32(200, 200, 200, 180), text);
    }
}

// The speed slider of LFO and spin rows: log10 of the speed on lo..hi.
static void speedSlider(ControlSlot& s, float width, float hi)
{
    ImGui::SetNextItemWidth(width);
    float x = ctrlSpeedToSlider(s.speed);
    // The speed is written only when the slider moves, so merely drawing a row does not pull a
    // speed outside the slider's range back into it.
    if (ImGui::SliderFloat("##spd", &x, -3.0f, hi, ""))
        s.speed = ctrlSliderToSpeed(x);
}

static void drawFirstLine(ControlSlot& s, ControlPanelRow& row, float pauseX)
{
    // Name, clipped before the source combo (the whole name in a tooltip).
    {
        const float t = (float)ImGui::GetTime();
        // A running slot's name pulses between alpha 180 and 255 with the sine of the time; a
        // paused one is a steady grey.
        const ImU32 col = s.paused ? IM_COL32(150, 150, 150, 200)
                                   : IM_COL32(52, 211, 153, (int)(180.0f + 75.0f * (std::sin(5.0f * t) + 1.0f) * 0.5f));
        char name[80];
        std::snprintf(name, sizeof name, "%-8s", s.displayName.c_str());
        const ImVec2 c = ImGui::GetCursorScreenPos();
        const ImVec2 p(c.x, c.y + ImGui::GetStyle().FramePadding.y);
        // Leaves one item spacing before x = 90, where the source combo below is placed. The two
        // numbers must change together.
        const float maxX = ImGui::GetWindowPos().x + 90.0f - ImGui::GetStyle().ItemSpacing.x;
        const ImVec2 size = ImGui::CalcTextSize(name);
        const float w = std::max(1.0f, std::min(size.x, maxX - p.x));
        // RenderTextEllipsis takes no colour argument and draws in the current text colour.
        ImGui::PushStyleColor(ImGuiCol_Text, col);
        ImGui::RenderTextEllipsis(ImGui::GetWindowDrawList(), p, ImVec2(p.x + w, p.y + size.y), p.x + w, p.x + w, name,
                                  nullptr, &size);
        ImGui::PopStyleColor();
        // The text was drawn without creating an item. This reserves its space, and the hover test
        // for the tooltip refers to it.
        ImGui::Dummy(ImVec2(w, ImGui::GetFrameHeight()));
        if (size.x > w && ImGui::IsItemHovered())
            ImGui::SetTooltip("%s", s.displayName.c_str());
    }

    ImGui::SameLine(90);
    ImGui::SetNextItemWidth(70);
    int src = s.sourceType;
    // Picking the current source again must do nothing, since ctrlSetSource would reset the slot's
    // spin value or level.
    if (ImGui::Combo("##src", &src, CTRL_SOURCE_NAMES, CTRL_SOURCE_COUNT) && src != s.sourceType)
        ctrlSetSource(s, src);
    row.source = itemCenter();

    ImGui::SameLine();
    ImGui::PushStyleColor(ImGuiCol_Text,
                          s.isGlobal ? ImVec4(0.2f, 0.83f, 0.6f, 1.0f) : ImVec4(0.55f, 0.36f, 0.96f, 1.0f));
    if (ImGui::SmallButton(s.isGlobal ? "G##scope" : "P##scope"))
        s.isGlobal = !s.isGlobal;
    ImGui::PopStyleColor();
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip(s.isGlobal ? "GLOBAL: Runs always, overrides timeline\nClick for Preset mode"
                                     : "PRESET: Yields to timeline when playing\nClick for Global mode");

    // Read after the combo, so a newly chosen source shows its own controls in the same frame.
    const int source = s.sourceType;
    if (source == CTRL_SRC_LFO) {
        easeCombo(s);
        if (g_bpmEnabled) {
            ImGui::SameLine();
            toggleButton(&s.bpmSync,
                         {"BPM", ImVec4(0.45f, 0.28f, 0.75f, 0.7f), ImVec4(0.55f, 0.35f, 0.85f, 1.0f),
                          "BPM synced - click for free-running"},
                         {"free", ImVec4(0.1f, 0.1f, 0.15f, 0.6f), ImVec4(0.2f, 0.2f, 0.3f, 1.0f),
                          "Free-running - click to sync to BPM"});
        }
        char text[32];
        // Both flags are needed: with the tempo off, a synced slot shows its free speed slider
        // again and keeps its bpmSync setting.
        if (g_bpmEnabled && s.bpmSync) {
            ImGui::SameLine();
            // Keeps 60 pixels free for the rate readout, but does not let the combo fall below 50.
            ImGui::SetNextItemWidth(std::max(50.0f, pauseX - ImGui::GetCursorPosX() - 60.0f));
            if (ImGui::BeginCombo("##bdiv", ctrlDivisionLabel(s.beatDiv), ImGuiComboFlags_HeightLarge)) {
                for (int d = 0; d < BEAT_DIV_COUNT; d++) {
                    ctrlDivisionItemText(text, sizeof text, d, g_bpm);
                    ImGui::PushID(d);
                    const bool current = d == s.beatDiv;
                    if (ImGui::Selectable(text, current))
                        s.beatDiv = d;
                    if (current)
                        ImGui::SetItemDefaultFocus();
                    ImGui::PopID();
                }
                ImGui::EndCombo();
            }
            ImGui::SameLine(0, 2);
            ImGui::TextColored(ImVec4(0.65f, 0.55f, 0.95f, 1.0f), "%.2fHz", controlSlotSyncRate(g_bpm, s.beatDiv));
        } else {
            ImGui::SameLine();
            speedSlider(s, std::max(40.0f, pauseX - ImGui::GetCursorPosX() - 50.0f), 1.3f);
            if (ImGui::IsItemHovered())
                ImGui::SetTooltip("Speed: %.3f Hz\nPeriod: %.1f sec", s.speed, 1.0f / atLeastMilli(s.speed));
            ImGui::SameLine(0, 2);
            ctrlLfoSpeedText(text, sizeof text, s.speed);
            ImGui::TextColored(GREY, "%s", text);
        }
    } else if (source == CTRL_SRC_SPIN) {
        ImGui::SameLine();
        // The sign of spinDirection picks the label, and a click negates it.
        if (ImGui::Button(s.spinDirection > 0 ? "CW" : "CCW", ImVec2(35, 0)))
            s.spinDirection = -s.spinDirection;
        ImGui::SameLine();
        speedSlider(s, std::max(40.0f, pauseX - ImGui::GetCursorPosX() - 55.0f), 1.8f);
        ImGui::SameLine(0, 2);
        char text[32];
        ctrlSpinSpeedText(text, sizeof text, s.speed);
        ImGui::TextColored(GREY, "%s", text);
        if (ImGui::IsItemHovered())
            ImGui::SetTooltip("Spin speed: %.3f units/sec", s.speed);
    } else if ((source >= CTRL_SRC_BASS && source <= CTRL_SRC_RMS) || source == CTRL_SRC_BEAT) {
        static const ImU32 BAND_COLORS[5] = {IM_COL32(220, 60, 60, 255), IM_COL32(220, 180, 50, 255),
                                             IM_COL32(60, 180, 220, 255), IM_COL32(120, 220, 120, 255),
                                             IM_COL32(255, 80, 120, 255)};
        easeCombo(s);
        ImGui::SameLine();
        // The bands use entries 0 to 3 by their offset from CTRL_SRC_BASS and the beat uses entry
        // 4, so the band range must not grow past four sources without more colours.
        const ImU32 col = BAND_COLORS[source == CTRL_SRC_BEAT ? 4 : source - CTRL_SRC_BASS];
        levelMeter("##alvl", s.audioLevel, col, g_audio.sourceMode == 0, pauseX);
    } else if (source >= CTRL_SRC_MACRO_A && source < CTRL_SRC_MACRO_A + 4) {
        const int m = source - CTRL_SRC_MACRO_A;
        easeCombo(s);
        ImGui::SameLine();
        // Reads the macro's value directly rather than s.audioLevel, so the meter follows the
        // macro slider.
        levelMeter("##mlvl", g_macroValues[m], MACRO_COLORS[m], false, pauseX);
    }

    // Pause and remove at fixed places from the row's left.
    ImGui::SameLine(pauseX);
    toggleButton(&s.paused, {">", ImVec4(0.6f, 0.4f, 0.1f, 0.6f), ImVec4(0.7f, 0.5f, 0.2f, 0.8f), "Resume"},
                 {"||", ImVec4(0, 0, 0, 0), ImVec4(0.2f, 0.3f, 0.2f, 0.6f), "Pause"});
    row.pause = itemCenter();
}

static void drawWavePreview(ControlSlot& s, ControlPanelRow& row)
{
    const ImVec2 p = ImGui::GetCursorScreenPos();
    ImGui::InvisibleButton("##wfDrag", ImVec2(40, 16));
    row.wave = itemCenter();
    if (ImGui::IsItemActive() && ImGui::IsMouseDragging(ImGuiMouseButton_Left)) {
        const float v = s.phaseOffset + ImGui::GetIO().MouseDelta.x / 40.0f;
        // Wraps the offset into one cycle. The preview is 40 pixels wide, so 4 pixels to the right
        // of 0.95 give 1.05, stored as 0.05; dragging left past 0 comes back in near 1.
        s.phaseOffset = v - std::floor(v);
    }
    if (ImGui::IsItemHovered()) {
        ImGui::SetTooltip("Phase offset: %.0f deg\nDrag left/right to adjust", s.phaseOffset * 360.0f);
        ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW);
    }
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(p, ImVec2(p.x + 40, p.y + 16), IM_COL32(15, 15, 25, 200), 2.0f);
    dl->AddRect(p, ImVec2(p.x + 40, p.y + 16), IM_COL32(52, 211, 153, 60), 2.0f);
    ImVec2 pts[33];
    for (int j = 0; j <= 32; j++) {
        const float a = (float)j / 32.0f;
        // Screen y grows downwards, so the curve is flipped: an eased value of 0 lies at the
        // bottom margin and 1 lies 12 pixels higher.
        pts[j] = ImVec2(p.x + 2.0f + 36.0f * a, p.y + 14.0f - 12.0f * applyControlEasing(a, s.easing));
    }
    dl->AddPolyline(pts, 33, IM_COL32(52, 211, 153, 140), 0, 1.0f);
    const float ph = s.phase + s.phaseOffset;
    // The sum can pass 1 and is wrapped for the marker: phase 0.7 with offset 0.5 stands at 0.2 of
    // the width.
    const float mx = p.x + 2.0f + 36.0f * (ph - std::floor(ph));
    dl->AddLine(ImVec2(mx, p.y + 1), ImVec2(mx, p.y + 15), IM_COL32(255, 255, 255, 180));
    if (s.phaseOffset > 0.01f) {
        char text[16];
        std::snprintf(text, sizeof text, "%.0f", s.phaseOffset * 360.0f);
        const float tw = ImGui::CalcTextSize(text).x;
        dl->AddText(ImVec2(p.x + 40.0f - 1.0f - tw, p.y + 1.0f), IM_COL32(255, 200, 100, 150), text);
    }
}

static void drawSweepBar(ControlSlot& s, ControlPanelRow& row)
{
    // InvisibleButton does not accept a zero width, and the drag below divides by R.
    const float R = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
    const ImVec2 o = ImGui::GetCursorScreenPos();
    const float x0 = o.x, y0 = o.y;
    ImGui::InvisibleButton("##sweepBar", ImVec2(R, 16));
    row.sweepMin = o;
    row.sweepW = R;

    const CtrlSweepScale k = ctrlSweepScale(s);
    // A slot without a target shows its base value, so the two marks coincide.
    const float current = s.target ? *s.target : s.baseValue;
    const float xl = x0 + ctrlSweepPos(k, s.sweepLow, CTRL_SWEEP_LOW) * R;
    const float xh = x0 + ctrlSweepPos(k, s.sweepHigh, CTRL_SWEEP_HIGH) * R;
    const float xb = x0 + ctrlSweepPos(k, s.baseValue, CTRL_SWEEP_MARK) * R;
    const float xc = x0 + ctrlSweepPos(k, current, CTRL_SWEEP_MARK) * R;

    const ImGuiIO& io = ImGui::GetIO();
    const bool held = ImGui::IsItemActive();
    // The part to drag is chosen once, on the press, and kept in the slot. Choosing again each
    // frame could switch handles when they meet.
    if (held && ImGui::IsMouseClicked(ImGuiMouseButton_Left))
        s.sweepDrag = ctrlSweepPick(io.MousePos.x, xl, xh);
    // IsMouseDragging waits for a small movement, so a plain click on the bar changes no value.
    if (held && ImGui::IsMouseDragging(ImGuiMouseButton_Left))
        ctrlSweepDrag(s, s.sweepDrag, (io.MousePos.x - x0) / R, io.MouseDelta.x / R);
    // Releasing the mouse forgets the choice, and the next press picks anew.
    if (!held)
        s.sweepDrag = CTRL_DRAG_NONE;
    if (ImGui::IsItemHovered()) {
        switch (ctrlSweepHover(io.MousePos.x, xl, xh)) {
        case CTRL_DRAG_LOW: ImGui::SetTooltip("Sweep low: %.4g\nDrag to adjust", s.sweepLow); break;
        case CTRL_DRAG_HIGH: ImGui::SetTooltip("Sweep high: %.4g\nDrag to adjust", s.sweepHigh); break;
        case CTRL_DRAG_RANGE:
            ImGui::SetTooltip("Sweep: %.4g .. %.4g\nDrag middle to shift range", s.sweepLow, s.sweepHigh);
            break;
        default: break;
        }
        ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW);
    }

    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(ImVec2(x0, y0), ImVec2(x0 + R, y0 + 16), IM_COL32(20, 20, 30, 200), 3.0f);
    dl->AddRect(ImVec2(x0, y0), ImVec2(x0 + R, y0 + 16), IM_COL32(50, 50, 65, 150), 3.0f);
    dl->AddRectFilled(ImVec2(xl, y0 + 1), ImVec2(xh, y0 + 15), IM_COL32(52, 211, 153, 35), 2.0f);
    dl->AddLine(ImVec2(xb, y0 + 2), ImVec2(xb, y0 + 14), IM_COL32(200, 200, 220, 100));
    dl->AddRectFilled(ImVec2(xc - 1, y0 + 1), ImVec2(xc + 2, y0 + 15), IM_COL32(52, 211, 153, 220), 1.0f);
    const ImU32 handle = IM_COL32(80, 180, 140, 200), grip = IM_COL32(255, 255, 255, 120);
    // The handles lean inwards, reaching 1 pixel outside the range and 5 inside it.
    dl->AddRectFilled(ImVec2(xl - 1, y0), ImVec2(xl + 5, y0 + 16), handle, 2.0f);
    dl->AddRectFilled(ImVec2(xh - 5, y0), ImVec2(xh + 1, y0 + 16), handle, 2.0f);
    dl->AddRectFilled(ImVec2(xl + 1, y0 + 3), ImVec2(xl + 2, y0 + 13), grip);
    dl->AddRectFilled(ImVec2(xh - 2, y0 + 3), ImVec2(xh - 1, y0 + 13), grip);

    char lowText[24], highText[24];
    ctrlSweepValueText(lowText, sizeof lowText, s.sweepLow);
    ctrlSweepValueText(highText, sizeof highText, s.sweepHigh);
    const ImVec2 ls = ImGui::CalcTextSize(lowText), hs = ImGui::CalcTextSize(highText);
    float lx, hx;
    ctrlSweepTextX(x0, R, xl, xh, ls.x, hs.x, &lx, &hx);
    // On a backing of the bar's colour, so the moving value mark never runs
    // through the digits.
    dl->AddRectFilled(ImVec2(lx - 1, y0 + 2), ImVec2(lx + ls.x + 1, y0 + 14), IM_COL32(20, 20, 30, 235), 2.0f);
    dl->AddRectFilled(ImVec2(hx - 1, y0 + 2), ImVec2(hx + hs.x + 1, y0 + 14), IM_COL32(20, 20, 30, 235), 2.0f);
    dl->AddText(ImVec2(lx, y0 + 1), IM_COL32(180, 200, 190, 180), lowText);
    dl->AddText(ImVec2(hx, y0 + 1), IM_COL32(120, 230, 180, 200), highText);
}

static void drawSecondLine(ControlSlot& s, ControlPanelRow& row)
{
    // These two sources get a thin position bar instead of the wave preview and sweep bar. The bar
    // is linear between the hard limits, even for a slot with logScale set.
    if (s.sourceType == CTRL_SRC_SPIN || s.sourceType == CTRL_SRC_VIDLUM) {
        const float w = ImGui::GetContentRegionAvail().x;
        const ImVec2 p = ImGui::GetCursorScreenPos();
        const float current = s.target ? *s.target : s.baseValue;
        ImDrawList* dl = ImGui::GetWindowDrawList();
        dl->AddRectFilled(p, ImVec2(p.x + w, p.y + 4), IM_COL32(30, 30, 40, 150), 1.0f);
        dl->AddRectFilled(p, ImVec2(p.x + w * ctrlPositionFraction(current, s.hardMin, s.hardMax), p.y + 4),
                          IM_COL32(52, 211, 153, 100), 1.0f);
        ImGui::Dummy(ImVec2(0, 5));
        row.sweepMin = p;
        // A width of 0 tells readers of the frame that this row has no sweep bar to drag.
        row.sweepW = 0.0f;
        return;
    }
    drawWavePreview(s, row);
    ImGui::SameLine();
    drawSweepBar(s, row);
}

// Draws the rows and returns the index of the slot whose x was clicked, or -1. The caller removes
// it after the loop, because erasing here would shift the slots under the loop and leave s
// referring to the wrong one.
static int drawSlotList()
{
    if (g_controlSlots.empty()) {
        ImGui::TextColored(GREY, "  Right-click any slider > Control");
        ImGui::TextColored(GREY, "  to add parameter automation.");
        return -1;
    }
    int removeIndex = -1;
    // Needed because lastGroup starts at 0, which is also the first layer's index; without it that
    // layer would get no title.
    bool first = true;
    int lastGroup = 0;
    for (int i = 0; i < (int)g_controlSlots.size(); i++) {
        ControlSlot& s = g_controlSlots[(size_t)i];
        if (!s.active)
            continue;
        ImGui::PushID(i);
        // The list is not sorted here: a title appears wherever the group changes, so slots of one
        // group that are not adjacent get it more than once.
        if (first || s.layerIndex != lastGroup)
            groupTitle(s.layerIndex);
        first = false;
        lastGroup = s.layerIndex;

        ControlPanelRow scratch;
        // Rows beyond CTRL_PANEL_ROWS are still drawn and usable; their positions go to scratch
        // and are dropped.
        ControlPanelRow& row = s_frame.rows < CTRL_PANEL_ROWS ? s_frame.row[s_frame.rows++] : scratch;
        row = ControlPanelRow();
        // The row number and the slot index differ once an inactive slot has been skipped, so the
        // index is recorded.
        row.slot = i;

        const float avail = ImGui::GetContentRegionAvail().x;
        const float pauseX = avail - 38.0f, removeX = avail - 16.0f;
        // Copied because the pause button in drawFirstLine can flip s.paused before the matching
        // pop below.
        const bool paused = s.paused;
        if (paused)
            ImGui::PushStyleVar(ImGuiStyleVar_Alpha, 0.5f);
        drawFirstLine(s, row, pauseX);
        ImGui::SameLine(removeX);
        ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0, 0, 0, 0));
        ImGui::PushStyleColor(ImGuiCol_ButtonHovered, ImVec4(0.4f, 0.15f, 0.15f, 1.0f));
        if (ImGui::SmallButton("x"))
            removeIndex = i;
        ImGui::PopStyleColor(2);
        row.remove = itemCenter();
        drawSecondLine(s, row);
        if (paused)
            ImGui::PopStyleVar();
        ImGui::PopID();
    }
    return removeIndex;
}

void DrawControlPanel()
{
    if (!g_showControlPanel)
        return;
    // Starts from an empty record, so positions of controls not drawn this time do not linger from
    // the frame before.
    s_frame = ControlPanelFrame();
    ImGui::SetNextWindowSize(ImVec2(KESTA_SIZE_CONTROL.w, KESTA_SIZE_CONTROL.h), ImGuiCond_FirstUseEver);
    ImGui::SetNextWindowPos(ImVec2(200, 200), ImGuiCond_FirstUseEver);
    // Begin returns false for a collapsed window. The contents are then skipped and drawn stays
    // false, but End must still be called.
    if (ImGui::Begin(KESTA_WIN_CONTROL, &g_showControlPanel)) {
        s_frame.drawn = true;
        drawHeader();
        drawMacros();
        const int removeIndex = drawSlotList();
        if (removeIndex >= 0) {
            pushUndoStateImmediate();
            removeControlSlot(removeIndex);
        }
    }
    ImGui::End();
    s_lastFrame = s_frame;
}

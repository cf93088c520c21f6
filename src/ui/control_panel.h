// The control-slot window: tempo and lock header, macros A-D, and one row per
// active slot (source, shape, speed or tempo division, scope, pause, remove)
// with its wave preview and sweep bar.
//
// The mappings and texts of the rows are free functions below, so they are
// tested without a UI.
#pragma once
#include <cstddef>

#include <imgui.h>

struct ControlSlot;

void DrawControlPanel();

// ---- speeds and readouts ----------------------------------------------------------

// Position of a speed on the logarithmic speed sliders: log10(max(speed, 0.001)).
float ctrlSpeedToSlider(float speed);
// The speed at a slider position: 10 to that power.
float ctrlSliderToSpeed(float x);
// LFO readout: "%ds" of the period below 0.01 Hz, "%.2fHz" below 1, "%.1fHz" from 1 up.
void ctrlLfoSpeedText(char* out, size_t size, float speed);
// Spin readout: "%.3f/s" below 0.01, else "%.2f/s".
void ctrlSpinSpeedText(char* out, size_t size, float speed);
// A sweep end's text: "%.1fM", "%.1fK", "%.1f", "%.2f", "%.3f" by size, "%.1e" below 0.01.
void ctrlSweepValueText(char* out, size_t size, float v);
// The label of a tempo division; an index outside the table runs at one beat
// and is shown as "1 beat".
const char* ctrlDivisionLabel(int division);
// A row of the division menu: "%-6s  (%.2f Hz)" of the label and its rate at bpm.
void ctrlDivisionItemText(char* out, size_t size, int division, float bpm);

// ---- source changes ------------------------------------------------------------

// Sets the slot's source; a spin source starts from the base value, an audio
// level source (bands, beat) from silence.
void ctrlSetSource(ControlSlot& s, int source);

// ---- sweep bar -----------------------------------------------------------------

// The scale of a slot's sweep bar: logarithmic when the slot asks for it, its
// sweep low is above 0 and the limits increase; flat when the scale has no
// width (limits equal, inverted or not finite).
struct CtrlSweepScale {
    bool log;    // positions are ln(v) - lo over width
    bool flat;   // no width: ends at 0 and 1, marks in the middle
    float lo;    // hardMin, or ln(max(hardMin, 0.001)) on the log scale
    float width; // hardMax - hardMin, or ln(hardMax) - lo
    float hardMin, hardMax;
};
CtrlSweepScale ctrlSweepScale(const ControlSlot& s);

// What a position is asked for: the low end, the high end, or a mark (the
// current or base value).
enum { CTRL_SWEEP_LOW = 0, CTRL_SWEEP_HIGH = 1, CTRL_SWEEP_MARK = 2 };
// Position 0..1 of v on the bar.
float ctrlSweepPos(const CtrlSweepScale& k, float v, int role);
// The value at position u (clamped to 0..1) on the bar, within the limits.
float ctrlSweepValueAt(const CtrlSweepScale& k, float u);

// Sweep-bar parts (ControlSlot::sweepDrag): what a press picks up.
enum { CTRL_DRAG_NONE = 0, CTRL_DRAG_LOW = 1, CTRL_DRAG_HIGH = 2, CTRL_DRAG_RANGE = 3 };
// The part picked by a press at mouseX with the handles at xl and xh: a
// handle within 18 px (the nearer, low on a tie; the high one when only it
// is near), the range when the press is well between them, otherwise the
// nearer handle.
int ctrlSweepPick(float mouseX, float xl, float xh);
// The part a hover tooltip describes: low within 12 px of xl, else high
// within 12 px of xh, else the range strictly between, else none.
int ctrlSweepHover(float mouseX, float xl, float xh);
// One frame of a drag of part `mode` with the mouse at position u (0..1 of
// the bar) that moved du (bar widths) this frame: a handle follows the mouse
// without passing the other one; the range shifts by du keeping its width,
// and stays put for a frame in which either end would leave the limits.
// Nothing moves on a flat scale.
void ctrlSweepDrag(ControlSlot& s, int mode, float u, float du);
// Fill of the position bar of spin and luminance slots: where v lies between
// lo and hi, clamped to 0..1; 0.5 when the limits do not increase.
float ctrlPositionFraction(float v, float lo, float hi);
// Left x of the low and high texts on a sweep bar (x0, width w) with the
// handles at xl and xh and texts wl and wh wide, 8 px clear of the handles:
// inside the range (low after its handle, high before its own); when they
// would meet there (a narrow range), each outside its handle; when one end
// has no room, both after the high handle, else both before the low one, in
// order.
void ctrlSweepTextX(float x0, float w, float xl, float xh, float wl, float wh, float* lowX, float* highX);

// ---- what the last frame drew (tests and automation) ----------------------------------

constexpr int CTRL_PANEL_ROWS = 16;
struct ControlPanelRow {
    int slot;        // index in g_controlSlots
    ImVec2 sweepMin; // the sweep bar (0 x 0 for spin and luminance rows)
    float sweepW;
    ImVec2 wave;                  // centre of the wave preview
    ImVec2 source, pause, remove; // centres of the source combo and the buttons
};
struct ControlPanelFrame {
    bool drawn; // the window's contents were drawn
    ImVec2 lock, sync, bpm, tap, clearAll;
    ImVec2 macro[4]; // centres of the macro sliders
    int rows;        // rows recorded (at most CTRL_PANEL_ROWS)
    ControlPanelRow row[CTRL_PANEL_ROWS];
};
const ControlPanelFrame& ctrlPanelLastFrame();

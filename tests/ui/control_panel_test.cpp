// The control panel's mappings and texts without a UI: speed slider and
// readouts, tempo divisions, source changes, the sweep bar's scale (with
// flat and inverted limits), its handle picking and dragging, and where its
// value texts stand.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "state/control_slots.h"
#include "ui/control_panel.h"

namespace {

// Checks the panel's pure functions by table: a test lists inputs with their expected results,
// loops over the rows and puts a row's name or input into most failure messages. The formatters
// write into a caller's buffer, which this helper turns into a string that can be compared. For
// the sweep bar, a ControlSlot is first reduced to a CtrlSweepScale, and positions and values are
// then converted through that scale, while dragging edits the slot itself. The tests share no
// state, so they can run in any order.
std::string text(void (*fn)(char*, size_t, float), float v)
{
    char buf[64];
    fn(buf, sizeof buf, v);
    // The return type makes a std::string copy of the characters before buf goes out of scope.
    return buf;
}

TEST(ControlPanel, Readouts)
{
    // The formatter is part of the row, so three functions share one loop. Rows sit on both sides
    // of a change of format: 9.99 keeps two decimals and 10 keeps one. 19.95 shows that rounding
    // comes after the choice of format, giving 20.0Hz.
    struct Case {
        void (*fn)(char*, size_t, float);
        float v;
        const char* want;
    } cases[] = {
        // LFO: the period in whole seconds below 0.01 Hz, never from below 0.001.
        {ctrlLfoSpeedText, 0.005f, "200s"},
        {ctrlLfoSpeedText, 0.0f, "1000s"},
        {ctrlLfoSpeedText, -3.0f, "1000s"},
        {ctrlLfoSpeedText, 0.01f, "0.01Hz"},
        {ctrlLfoSpeedText, 0.5f, "0.50Hz"},
        {ctrlLfoSpeedText, 1.0f, "1.0Hz"},
        {ctrlLfoSpeedText, 19.95f, "20.0Hz"},
        {ctrlSpinSpeedText, 0.005f, "0.005/s"},
        {ctrlSpinSpeedText, 0.5f, "0.50/s"},
        // Sweep ends by size; below 0.01 (zero and negatives too) in exponent form.
        {ctrlSweepValueText, 2500000.0f, "2.5M"},
        {ctrlSweepValueText, 1500.0f, "1.5K"},
        {ctrlSweepValueText, 999.0f, "999.0"},
        {ctrlSweepValueText, 10.0f, "10.0"},
        {ctrlSweepValueText, 9.99f, "9.99"},
        {ctrlSweepValueText, 1.0f, "1.00"},
        {ctrlSweepValueText, 0.5f, "0.500"},
        {ctrlSweepValueText, 0.01f, "0.010"},
        {ctrlSweepValueText, 0.005f, "5.0e-03"},
        {ctrlSweepValueText, 0.0f, "0.0e+00"},
        {ctrlSweepValueText, -2.0f, "-2.0e+00"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(text(c.fn, c.v), c.want) << c.v;
}

TEST(ControlPanel, SpeedSliderIsLogarithmicFromAThousandthUp)
{
    // The slider holds the base-10 logarithm of the speed. Zero, negative and NaN speeds land on
    // the floor of 0.001, slider -3, so they come back as 0.001 and not as what went in.
    struct Case {
        float speed, slider, back; // back: the speed the slider position gives
    } cases[] = {
        {0.001f, -3.0f, 0.001f},        {0.0f, -3.0f, 0.001f}, {-1.0f, -3.0f, 0.001f},           {NAN, -3.0f, 0.001f},
        {0.5f, std::log10(0.5f), 0.5f}, {1.0f, 0.0f, 1.0f},    {20.0f, std::log10(20.0f), 20.0f}};
    for (const Case& c : cases) {
        EXPECT_NEAR(ctrlSpeedToSlider(c.speed), c.slider, 1e-5f) << c.speed;
        // The tolerance scales with the expected speed. A fixed 1e-4 would let 0.001 be wrong by a
        // tenth.
        EXPECT_NEAR(ctrlSliderToSpeed(ctrlSpeedToSlider(c.speed)), c.back, 1e-4f * c.back) << c.speed;
    }
    // The ends of the LFO and spin sliders.
    EXPECT_NEAR(ctrlSliderToSpeed(1.3f), 19.95f, 0.01f);
    EXPECT_NEAR(ctrlSliderToSpeed(1.8f), 63.1f, 0.05f);
}

TEST(ControlPanel, DivisionsTellTheTwoHalvesApartAndUnknownOnesRunAtOneBeat)
{
    // The rate is bpm / 60 divided by the beats of the division. At 120 there are 2 beats a
    // second, so two beats give 1.00 Hz, half a beat 4.00 Hz and a dotted beat 2 / 1.5 = 1.33 Hz.
    // Entries 3 and 5 carry the same label, which leaves the frequency to tell them apart.
    struct Case {
        int division;
        float bpm;
        const char* item;
    } cases[] = {
        {3, 120.0f, "1/2     (1.00 Hz)"}, // two beats
        {5, 120.0f, "1/2     (4.00 Hz)"}, // half a beat
        {0, 120.0f, "4 bar   (0.12 Hz)"},  {13, 120.0f, "dotted  (1.33 Hz)"},
        {4, 5.0f, "1 beat  (0.33 Hz)"},    // a tempo below 20 counts as 20
        {-1, 120.0f, "1 beat  (2.00 Hz)"}, // outside the table: one beat
        {14, 120.0f, "1 beat  (2.00 Hz)"},
    };
    for (const Case& c : cases) {
        char buf[64];
        ctrlDivisionItemText(buf, sizeof buf, c.division, c.bpm);
        EXPECT_STREQ(buf, c.item) << c.division;
    }
    // Label and rate must fall back to the same entry, number 4, or the panel would show one
    // division while the slot runs at another.
    EXPECT_STREQ(ctrlDivisionLabel(99), "1 beat");
    EXPECT_FLOAT_EQ(controlSlotSyncRate(120.0f, 99), controlSlotSyncRate(120.0f, 4));
}

TEST(ControlPanel, SourceChangeRestartsSpinFromTheBaseAndLevelsFromSilence)
{
    // Choosing spin reloads spinValue from the base, and the five audio sources zero audioLevel.
    // The macro, luminance and LFO rows leave both values alone.
    struct Case {
        int source;
        float spin, level; // afterwards, from spin 9 and level 0.7 with base 0.3
    } cases[] = {
        {CTRL_SRC_SPIN, 0.3f, 0.7f},    {CTRL_SRC_BASS, 9.0f, 0.0f},   {CTRL_SRC_MID, 9.0f, 0.0f},
        {CTRL_SRC_HIGH, 9.0f, 0.0f},    {CTRL_SRC_RMS, 9.0f, 0.0f},    {CTRL_SRC_BEAT, 9.0f, 0.0f},
        {CTRL_SRC_MACRO_A, 9.0f, 0.7f}, {CTRL_SRC_VIDLUM, 9.0f, 0.7f}, {CTRL_SRC_LFO, 9.0f, 0.7f},
    };
    for (const Case& c : cases) {
        // A new slot for each row keeps one source change from affecting the next. It starts on
        // LFO, so the last row selects the source already set.
        ControlSlot s;
        s.sourceType = CTRL_SRC_LFO;
        s.baseValue = 0.3f;
        s.spinValue = 9.0f;
        s.audioLevel = 0.7f;
        ctrlSetSource(s, c.source);
        EXPECT_EQ(s.sourceType, c.source);
        EXPECT_FLOAT_EQ(s.spinValue, c.spin) << c.source;
        EXPECT_FLOAT_EQ(s.audioLevel, c.level) << c.source;
    }
}

// Builds a slot with just the fields that the scale and drag tests depend on; the rest keep their
// defaults. The limits are stored as given, so callers can pass equal, inverted or infinite ones.
ControlSlot slot(float hardMin, float hardMax, bool log, float low, float high, float base = 0.0f)
{
    ControlSlot s;
    s.hardMin = hardMin;
    s.hardMax = hardMax;
    s.logScale = log;
    s.sweepLow = low;
    s.sweepHigh = high;
    s.baseValue = base;
    return s;
}

TEST(ControlPanel, SweepScalePositionsLinearLogarithmicAndFlat)
{
    // Linear positions are (v - min) / (max - min), so 2 in 0..10 is 0.2. Logarithmic ones do the
    // same on logarithms: 0.1 in 0.01..100 is one decade of four, 0.25. With the floor at 0.001, a
    // top of 1000 spans six decades and 0.01 sits at 1/6. A top equal to that floor leaves no
    // span, so the scale is flat although still logarithmic.
    struct Case {
        const char* what;
        ControlSlot s;
        float mark; // a current or base value
        bool log, flat;
        float uLow, uHigh, uMark;
    } cases[] = {
        {"linear", slot(0, 10, false, 2, 6), 5, false, false, 0.2f, 0.6f, 0.5f},
        {"linear, ends outside the limits", slot(0, 10, false, -5, 20), -1, false, false, 0, 1, 0},
        {"log", slot(0.01f, 100, true, 0.1f, 10), 1, true, false, 0.25f, 0.75f, 0.5f},
        {"log, values below the limits raised", slot(0.01f, 100, true, 0.001f, 1000), 0, true, false, 0, 1, 0},
        {"log from 0: the scale starts at 0.001", slot(0, 1000, true, 0.01f, 1), 1, true, false, 1.0f / 6, 0.5f, 0.5f},
        {"log with a sweep low of 0 is linear", slot(0, 10, true, 0, 5), 5, false, false, 0, 0.5f, 0.5f},
        {"limits equal", slot(3, 3, false, 3, 3), 3, false, true, 0, 1, 0.5f},
        {"limits inverted", slot(10, 0, false, 2, 6), 4, false, true, 0, 1, 0.5f},
        {"log, limits inverted", slot(100, 1, true, 2, 6), 4, false, true, 0, 1, 0.5f},
        {"log, top at the floor", slot(0, 0.001f, true, 0.0005f, 0.001f), 0, true, true, 0, 1, 0.5f},
        {"limits not finite", slot(0, INFINITY, false, 1, 2), 1, false, true, 0, 1, 0.5f},
    };
    for (const Case& c : cases) {
        const CtrlSweepScale k = ctrlSweepScale(c.s);
        EXPECT_EQ(k.log, c.log) << c.what;
        EXPECT_EQ(k.flat, c.flat) << c.what;
        // The last argument matters on a flat scale, where the value cannot give a position: the
        // low end goes to 0, the high end to 1 and a mark to the middle.
        EXPECT_NEAR(ctrlSweepPos(k, c.s.sweepLow, CTRL_SWEEP_LOW), c.uLow, 1e-5f) << c.what;
        EXPECT_NEAR(ctrlSweepPos(k, c.s.sweepHigh, CTRL_SWEEP_HIGH), c.uHigh, 1e-5f) << c.what;
        EXPECT_NEAR(ctrlSweepPos(k, c.mark, CTRL_SWEEP_MARK), c.uMark, 1e-5f) << c.what;
        // A flat scale puts different values on one spot, so there is no way back to test.
        if (!k.flat) { // the drag maps back through the same scale
            for (float u : {0.0f, 0.3f, 0.75f, 1.0f})
                EXPECT_NEAR(ctrlSweepPos(k, ctrlSweepValueAt(k, u), CTRL_SWEEP_MARK), u, 1e-4f) << c.what << " " << u;
        }
    }
    // Values picked off the bar stay inside the limits.
    const CtrlSweepScale k = ctrlSweepScale(slot(0, 10, false, 2, 6));
    // Positions beyond the bar, as when the mouse leaves it during a drag, are held to 0..1 before
    // they become values.
    EXPECT_FLOAT_EQ(ctrlSweepValueAt(k, -0.5f), 0.0f);
    EXPECT_FLOAT_EQ(ctrlSweepValueAt(k, 1.5f), 10.0f);

    // The position bar of spin and luminance rows.
    EXPECT_FLOAT_EQ(ctrlPositionFraction(2.5f, 0, 10), 0.25f);
    EXPECT_FLOAT_EQ(ctrlPositionFraction(12, 0, 10), 1.0f);
    // Equal or inverted limits give no usable span, so the fraction is the middle instead of a
    // division by zero or a reversed bar.
    EXPECT_FLOAT_EQ(ctrlPositionFraction(1, 5, 5), 0.5f);
    EXPECT_FLOAT_EQ(ctrlPositionFraction(1, 10, 0), 0.5f);
}

TEST(ControlPanel, HandlePickRules)
{
    // A handle is near up to and including 18 px. With handles at 100 and 136 the midpoint is 18
    // from both, and the tie goes to low; at 100 and 140 it is 20 from both, so the range is
    // picked. Outside the two handles the closer one is taken at whatever distance, as 260 shows.
    struct Case {
        float xl, xh, mouse;
        int pick;
    } cases[] = {
        {100, 200, 150, CTRL_DRAG_RANGE},                                  // midway, handles far apart: the range
        {100, 136, 118, CTRL_DRAG_LOW},                                    // midway, 36 px apart: the low handle
        {100, 140, 120, CTRL_DRAG_RANGE},                                  // 40 px apart: the range again
        {100, 130, 116, CTRL_DRAG_HIGH},                                   // near both: the nearer
        {100, 130, 115, CTRL_DRAG_LOW},                                    // a tie: low
        {100, 200, 118, CTRL_DRAG_LOW},                                    // 18 px from the low handle
        {100, 200, 119, CTRL_DRAG_RANGE}, {100, 200, 182, CTRL_DRAG_HIGH}, // only the high one near
        {100, 200, 85, CTRL_DRAG_LOW},                                     // left of the range
        {100, 200, 260, CTRL_DRAG_HIGH},                                   // right of it
        {100, 110, 150, CTRL_DRAG_HIGH},                                   // far right of a narrow range
        {100, 100, 100, CTRL_DRAG_LOW},                                    // handles on one spot
    };
    for (const Case& c : cases)
        EXPECT_EQ(ctrlSweepPick(c.mouse, c.xl, c.xh), c.pick) << c.xl << ".." << c.xh << " at " << c.mouse;

    // Hovering reaches only 12 px, less than picking: 112 is on the low handle and 113 on the
    // range. Away from the bar's range it reports nothing, where a press would still pick a
    // handle.
    struct Hover {
        float mouse;
        int part;
    } hovers[] = {{88, CTRL_DRAG_LOW},   {112, CTRL_DRAG_LOW}, {113, CTRL_DRAG_RANGE}, {188, CTRL_DRAG_HIGH},
                  {212, CTRL_DRAG_HIGH}, {80, CTRL_DRAG_NONE}, {250, CTRL_DRAG_NONE}};
    for (const Hover& h : hovers)
        EXPECT_EQ(ctrlSweepHover(h.mouse, 100, 200), h.part) << h.mouse;
}

TEST(ControlPanel, DraggingHandlesAndTheRange)
{
    // Handles go to the absolute position u, while the range moves by the step du and ignores u.
    // On the logarithmic scale a du of 0.25 is one of four decades, so 0.1..1 becomes 1..10. A
    // range step that would cross a limit is dropped whole: 2..6 moved by 5 would end at 11, so it
    // stays and keeps its width.
    struct Case {
        const char* what;
        ControlSlot s;
        int mode;
        float u, du;
        float low, high;
    } cases[] = {
        {"low follows the mouse", slot(0, 10, false, 2, 6), CTRL_DRAG_LOW, 0.5f, 0, 5, 6},
        {"low stops at high", slot(0, 10, false, 2, 6), CTRL_DRAG_LOW, 0.8f, 0, 6, 6},
        {"high stops at low", slot(0, 10, false, 2, 6), CTRL_DRAG_HIGH, 0.1f, 0, 2, 2},
        {"high within the limit", slot(0, 10, false, 2, 6), CTRL_DRAG_HIGH, 1.5f, 0, 2, 10},
        {"range shifts", slot(0, 10, false, 2, 6), CTRL_DRAG_RANGE, 0, 0.1f, 3, 7},
        {"range down to the limit", slot(0, 10, false, 2, 6), CTRL_DRAG_RANGE, 0, -0.2f, 0, 4},
        {"range past the top stays", slot(0, 10, false, 2, 6), CTRL_DRAG_RANGE, 0, 0.5f, 2, 6},
        {"range past the bottom stays", slot(0, 10, false, 2, 6), CTRL_DRAG_RANGE, 0, -0.3f, 2, 6},
        {"log low", slot(0.01f, 100, true, 0.1f, 10), CTRL_DRAG_LOW, 0.5f, 0, 1, 10},
        {"log range multiplies", slot(0.01f, 100, true, 0.1f, 1), CTRL_DRAG_RANGE, 0, 0.25f, 1, 10},
        {"no part held", slot(0, 10, false, 2, 6), CTRL_DRAG_NONE, 0.5f, 0.1f, 2, 6},
        {"flat scale: nothing moves", slot(5, 5, false, 5, 5), CTRL_DRAG_LOW, 0.0f, 0.1f, 5, 5},
        {"inverted limits: nothing moves", slot(10, 0, false, 2, 6), CTRL_DRAG_RANGE, 0.0f, 0.1f, 2, 6},
    };
    // The row is copied because the drag writes into its slot.
    for (Case c : cases) {
        ctrlSweepDrag(c.s, c.mode, c.u, c.du);
        // The tolerance is relative above 1 and absolute below it, so an expected 0 still has some
        // room.
        EXPECT_NEAR(c.s.sweepLow, c.low, 1e-4f * std::fmax(1.0f, c.low)) << c.what;
        EXPECT_NEAR(c.s.sweepHigh, c.high, 1e-4f * std::fmax(1.0f, c.high)) << c.what;
    }
}

TEST(ControlPanel, SweepTextsStayClearOfTheHandlesAndEachOther)
{
    // Bar from 0 to 400; texts 30 (low) and 40 (high) wide.
    struct Case {
        // Texts stand 8 px from a handle. Inside, low starts at 100 + 8 = 108 and high at 300 - 8
        // - 40 = 252. Handles at 190 and 220 leave too little room, so low moves out to 190 - 8 -
        // 30 = 152 and high to 228. At the left end both go right: 30 + 8 = 38, then 38 + 30 + 8 =
        // 76.
        const char* what;
        float xl, xh;
        float lowX, highX;
    } cases[] = {
        {"inside a wide range", 100, 300, 108, 252},
        {"a narrow range: outside the handles", 190, 220, 152, 228},
        {"at the left end: both right of it", 0, 30, 38, 76},
        {"at the right end: both left of it", 360, 400, 274, 312},
    };
    for (const Case& c : cases) {
        float l, h;
        ctrlSweepTextX(0, 400, c.xl, c.xh, 30, 40, &l, &h);
        EXPECT_FLOAT_EQ(l, c.lowX) << c.what;
        EXPECT_FLOAT_EQ(h, c.highX) << c.what;
        EXPECT_LE(l + 30, h) << c.what << ": in order, not overlapping";
        // Both texts also keep 2 px inside the ends of the bar, here 2 and 398.
        EXPECT_GE(l, 2.0f) << c.what;
        EXPECT_LE(h + 40, 398.0f) << c.what;
    }
}

} // namespace

// The layer card's FX block on a headless UI: the header row (count,
// summary, Fill, Invert, Offsets) and the offsets, Fractal Tessellation with
// its fuse controls and transform chain, and Spatial Transforms with its
// conformal map and per-cell rows: sliders on their fields and ranges, what
// shows when, the readouts, the check boxes' and resets' rules.
#include <algorithm>
#include <cmath>
#include <functional>

#include "engines/flame.h"
#include "state/dance.h"
#include "state/undo.h"
#include "state/view_state.h"
#include "state/waveform_editor.h"
#include "ui/waveform_editor.h"
#include "ui/icons.h"
#include "ui/card_section_test.h"
#include "ui/layer_card_parts.h"

namespace {

// The icon bytes are part of the label. ImGui hashes the whole label into an ID, so a path that
// named only the readable words would not find the header.
#define FT_TITLE "\xef\x8b\x9c Fractal Tessellation"
#define SPATIAL_TITLE "\xef\x82\xb2 Spatial Transforms"

// Fixture for all the FX tests. It adds a text capture of the card and a scene reset to the shared
// section fixture, which supplies the headless UI, the window body and the helpers that find,
// click, drag and probe items. The two tests on an upper layer replace `body`, and from then on
// those helpers work on the new windows; `cardText` still draws layer 0.
class CardFxUi : public CardSectionUi {
protected:
    // The text the card drew in one frame.
    std::string cardText()
    {
        std::string text;
        // The text log holds whatever is drawn while it runs, so the mouse is parked beside the
        // card first.
        ui.mouseMove(cardWidth + 40, 1080); // no tooltip
        // One ordinary frame lets the mouse move take effect before the frame that is logged.
        ui.frame(body);
        ui.frame([&] {
            // The window is built here instead of by `body`, because logging has to start and
            // finish inside the window while the card is being drawn.
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(cardWidth, 1100));
            ImGui::Begin("L", nullptr,
                         ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoResize |
                             ImGuiWindowFlags_NoSavedSettings);
            ImGui::LogToBuffer();
            DrawLayerCard(0);
            // Copy the text before `LogFinish`, which empties ImGui's log buffer.
            text = GImGui->LogBuffer.c_str();
            ImGui::LogFinish();
            ImGui::End();
        });
        return text;
    }
    // A fresh scene whose layer 0 is of this type.
    void fresh(int type)
    {
        // The reset comes before the type is chosen, so the type lands on a clean layer. Loops
        // call this for each case, which keeps one case's fields out of the next.
        uiTestResetScene(1);
        useType(type);
    }
    static bool has(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }
};

using Prep = std::function<void(LayerState&)>;

// These setups write the layer's fields directly, without clicks or undo entries. A row inside a
// shut block is not drawn, so each one also opens the blocks above the rows it is after.
void fxOpen(LayerState& L) { L.fxOpen = true; }
void tessOpen(LayerState& L)
{
    L.fxOpen = true;
    L.fxTessellationOpen = true;
}
void fuse(LayerState& L)
{
    tessOpen(L);
    // The WIDTH, CENTER, OBJ SZ and MIX rows belong to object type 3; `WhatShowsWhen` checks that
    // types 2 and 7 do not bring them up.
    L.ftObjectType = 3;
}
void chain(LayerState& L)
{
    tessOpen(L);
    // The transform chain shows only while FT is on, and its two C rows need Julia mode as well.
    L.ftEnabled = 1;
    L.flJuliaMode = 1;
}
void spatial(LayerState& L)
{
    L.fxOpen = true;
    L.fxSpatialOpen = true;
    L.mobiusType = 7; // Fisheye: -5..30
    // 0x7f sets all seven per-cell bits, so the detail sliders of every per-cell effect are on the
    // card at once.
    L.lfxEnabled = 0x7f;
}

void waveOpen(LayerState& L)
{
    // The overtone switch is not touched here, so the overtone sliders are edited without the
    // setup turning it on.
    L.fxOpen = true;
    L.fxWaveShapingOpen = true;
}
void motionOpen(LayerState& L)
{
    L.fxOpen = true;
    L.fxMotionOpen = true;
}
void dancing(LayerState& L)
{
    // Only the flag is set; no base is captured. Tests that look at the base or switch the dance
    // off call `danceInit` as well.
    motionOpen(L);
    L.dance = 1;
}
void manualCamera(LayerState& L)
{
    motionOpen(L);
    L.perspMode = 1;
    // Sky 2 is the mirror sky, which the GAP row needs.
    L.perspSky = 2;
}
void autoCamera(LayerState& L)
{
    motionOpen(L);
    // The sky is left alone, so GAP stays hidden. SPEED starts at 0 in this mode, not at 0.01 as
    // under the manual camera.
    L.perspMode = 2;
}

void creatureOn(LayerState& L)
{
    L.fxOpen = true;
    L.fxCreatureOpen = true;
    // The sliders are drawn even with the creature off, but then ignore a drag, so the range
    // checks need it on.
    L.crEnabled = 1;
}
// Mode 1 brings up STROKE, SOFT and SPACE, which field mode hides.
void tracing(LayerState& L) { L.traceMode = 1; }

// A layer type with a 3D shape is not enough for the shape rows: they show on blend 14 but not on
// 0 or 3. The lighting is well above the cut-off under which the light's angle rows are hidden.
void solid(LayerState& L)
{
    L.type = 80;
    L.blendMode = 14;
    L.shapeLighting = 0.5f;
}
void superquadric(LayerState& L)
{
    solid(L);
    // A fractional value on purpose: 6.4 must still select the superquadric, which is the solid
    // that has an EXPONENT row.
    L.shapeParam3 = 6.4f;
}
void ring(LayerState& L)
{
    solid(L);
    // Written after `solid` so that it replaces type 80 while the blend mode and the lighting
    // stay.
    L.type = 82;
}

// One slider to check. ImGui shows only the part of a label before "##" but hashes all of it, so
// the suffix keeps rows such as SPEED##mob, SPEED##ot and SPEED##pm apart.
struct FxSlider {
    const char* label;
    // Where the edited field lies inside LayerState, so one check can serve every row.
    size_t offset;
    // The range the card is expected to give the slider.
    float min, max;
    // Runs after the layer was made type 11, so it may change the type, as the 3D shape setups do.
    Prep setup;
};

const FxSlider FX_SLIDERS[] = {
    {"OFF X", CARD_FIELD(offX), -5, 5, [](LayerState& L) { L.showOffsets = true; }},
    {"OFF Y", CARD_FIELD(offY), -5, 5, [](LayerState& L) { L.showOffsets = true; }},
    {"QUANT##ft", CARD_FIELD(ftQuantize), 0, 64, tessOpen},
    {"SCALE##ft", CARD_FIELD(ftScale), 0.1f, 10, tessOpen},
    {"WIDTH##fuse", CARD_FIELD(fuseWidth), 0.05f, 2, fuse},
    {"CENTER##fuse", CARD_FIELD(fuseCenter), -2, 2, fuse},
    {"OBJ SZ##fuse", CARD_FIELD(fuseObjSize), 0, 2, fuse},
    {"MIX##fuse", CARD_FIELD(fuseMix), 0, 1, fuse},
    {"POWER##ft", CARD_FIELD(flPower), 1, 8, chain},
    {"ROT/ITER##ft", CARD_FIELD(flRotation), -3.14159f, 3.14159f, chain},
    {"C.re##ft", CARD_FIELD(flJuliaReal), -2, 2, chain},
    {"C.im##ft", CARD_FIELD(flJuliaImag), -2, 2, chain},
    {"STR##mob", CARD_FIELD(mobiusStrength), -5, 30, spatial},
    {"PHASE##mob", CARD_FIELD(mobiusPhase), 0, 25.133f, spatial},
    {"SPEED##mob", CARD_FIELD(mobiusSpeed), -10, 10, spatial},
    {"RADIUS##mob", CARD_FIELD(mobiusRadius), 0, 10, spatial},
    {"FALLOFF##mob", CARD_FIELD(mobiusFalloff), 0.1f, 5, spatial},
    {"CTR X##mob", CARD_FIELD(mobiusCenterX), -5, 5, spatial},
    {"CTR Y##mob", CARD_FIELD(mobiusCenterY), -5, 5, spatial},
    {"Sphere", CARD_FIELD(lfxSphere), -2, 2, spatial},
    {"Depth", CARD_FIELD(lfxSphereDepth), 1, 20, spatial},
    {"Barrel", CARD_FIELD(lfxBarrel), -20, 20, spatial},
    {"Expo", CARD_FIELD(lfxBarrelExpo), 0.5f, 8, spatial},
    {"Warp", CARD_FIELD(lfxPinchWarp), 0, 5, spatial},
    {"Tight", CARD_FIELD(lfxTwistTight), 0, 5, spatial},
    {"CurlScale", CARD_FIELD(lfxCurlScale), 0.5f, 20, spatial},
    {"GlassChaos", CARD_FIELD(lfxGlassChaos), 0, 1, spatial},
    {"Rings", CARD_FIELD(lfxRippleRings), 1, 50, spatial},
    {"RipChaos", CARD_FIELD(lfxRippleChaos), 0, 1, spatial},
    {"PURITY##ot", CARD_FIELD(otPurity), 0, 1, waveOpen},
    {"SPREAD##ot", CARD_FIELD(otSpread), 0.1f, 10, waveOpen},
    {"DECAY##ot", CARD_FIELD(otDecay), 0, 3, waveOpen},
    {"SPEED##ot", CARD_FIELD(otSpeed), 0, 5, waveOpen},
    {"SOFTNESS##ot", CARD_FIELD(otSoftness), 0, 1, waveOpen},
    {"AUDIO DRIVE", CARD_FIELD(audioDrive), 0, 1, waveOpen},
    {"Speed##dance", CARD_FIELD(danceSpd), 0.1f, 5, dancing},
    {"Amount##dance", CARD_FIELD(danceAmt), 0, 1, dancing},
    {"Audio##dance", CARD_FIELD(danceAud), 0, 1, dancing},
    {"DEPTH##pm", CARD_FIELD(perspDepth), 0.3f, 12, manualCamera},
    {"SPEED##pm", CARD_FIELD(perspSpeed), 0.01f, 5, manualCamera},
    {"GAP##pm", CARD_FIELD(perspGap), 0, 20, manualCamera},
    {"SPEED##pm", CARD_FIELD(perspSpeed), 0, 5, autoCamera},
    {"GLOW##cr", CARD_FIELD(crGlow), 0, 1, creatureOn},
    {"OPACITY##cr", CARD_FIELD(crOpacity), 0, 1, creatureOn},
    {"SIZE##cr", CARD_FIELD(crSize), 0.5f, 8, creatureOn},
    {"WORMY##cr", CARD_FIELD(crWormy), 0, 1, creatureOn},
    {"MOTILITY##cr", CARD_FIELD(crMotility), 0, 1, creatureOn},
    {"CONSUME##cr", CARD_FIELD(crConsumption), 0, 1, creatureOn},
    {"METABOL##cr", CARD_FIELD(crMetabolism), 0, 1, creatureOn},
    {"REPROD##cr", CARD_FIELD(crReproduction), 0, 1, creatureOn},
    {"LIFESPAN##cr", CARD_FIELD(crLifespan), 0, 1, creatureOn},
    {"DENSITY##cr", CARD_FIELD(crDensity), 0, 1, creatureOn},
    {"STROKE", CARD_FIELD(stroke), 0.001f, 50, tracing},
    {"SOFT", CARD_FIELD(softness), 0.001f, 10, tracing},
    {"SPACE", CARD_FIELD(spacing), 0.001f, 100, tracing},
    {"GLOW", CARD_FIELD(inverseGlow), 0, 5, [](LayerState&) {}},
    {"SQUASH##s3d", CARD_FIELD(shapeParam2), 0.05f, 3, solid},
    {"EXPONENT##s3d", CARD_FIELD(shapeParam1), 0.3f, 8, superquadric},
    {"RING##s3d", CARD_FIELD(shapeParam1), 0.05f, 0.95f, ring},
    {"SIDES##s3d", CARD_FIELD(shapeParam2), 0.5f, 8, ring},
    {"TILT##s3d", CARD_FIELD(shapeRotX), 0, 6.2832f, solid},
    {"SPIN##s3d", CARD_FIELD(shapeRotY), 0, 6.2832f, ring},
    {"SCROLL U##s3d", CARD_FIELD(shapeScrollU), -2, 2, solid},
    {"SCROLL V##s3d", CARD_FIELD(shapeScrollV), -2, 2, solid},
    {"AUTO TILT##s3d", CARD_FIELD(shapeSpinX), -1, 1, solid},
    {"AUTO SPIN##s3d", CARD_FIELD(shapeSpinY), -1, 1, solid},
    {"LIGHT##s3d", CARD_FIELD(shapeLighting), 0, 1, solid},
    {"L.AZ##s3d", CARD_FIELD(shapeLightX), 0, 6.2832f, solid},
    {"L.EL##s3d", CARD_FIELD(shapeLightY), -1.5708f, 1.5708f, solid},
    {"FRESNEL##s3d", CARD_FIELD(shapeFresnel), 0, 2, solid},
    {"DEPTH##s3d", CARD_FIELD(shapeDepthTint), 0, 2, ring},
};

TEST_F(CardFxUi, EverySliderEditsItsFieldOverItsRangeAndResetsToTheDefault)
{
    for (const FxSlider& c : FX_SLIDERS) {
        SCOPED_TRACE(c.label);
        // Every row starts from a fresh scene, so the field holds its default and the setup of the
        // row before has no effect.
        fresh(11);
        c.setup(layers[0]);
        // The last two arguments are a target 100 below the range and the value the field should
        // stop at: for OFF X, -105 and -5. A fatal failure inside the helper would not leave this
        // loop by itself, so the macro ends the test there.
        ASSERT_NO_FATAL_FAILURE(checkSliderEditsAndResets(c.label, c.offset, c.min, c.max, c.min - 100.0f, c.min));
    }
}

// Most cases start from a setup that would show the row and then take away one condition, so a
// failure points at that condition. Type 26 is covered twice: its chain must be missing under the
// FX label POWER##ft and present as plain POWER in the section of its own.
TEST_F(CardFxUi, WhatShowsWhen)
{
    struct {
        const char* what;
        int type;
        Prep setup;
        const char* label;
        bool shown;
    } cases[] = {
        {"offsets off", 11, [](LayerState&) {}, "OFF X", false},
        {"block shut", 11, [](LayerState& L) { L.fxTessellationOpen = true; }, "QUANT##ft", false},
        {"sub-section shut", 11, fxOpen, "QUANT##ft", false},
        {"tile objects", 11,
         [](LayerState& L) {
             tessOpen(L);
             L.ftObjectType = 2;
         },
         "WIDTH##fuse", false},
        {"damaged object type", 11,
         [](LayerState& L) {
             tessOpen(L);
             // A number outside the list must not be taken for type 3.
             L.ftObjectType = 7;
         },
         "MIX##fuse", false},
        {"FT off", 11, tessOpen, "POWER##ft", false},
        {"fractal lab", 26, chain, "POWER##ft", false},
        {"fractal lab, own section", 26, chain, "POWER", true},
        {"Julia off", 11,
         [](LayerState& L) {
             chain(L);
             // FT stays on, so only Julia mode can be hiding the C rows.
             L.flJuliaMode = 0;
         },
         "C.re##ft", false},
        {"map off", 11,
         [](LayerState& L) {
             spatial(L);
             L.mobiusType = 0;
         },
         "STR##mob", false},
        {"twist off", 11,
         [](LayerState& L) {
             spatial(L);
             // 0x77 is 0x7f without 0x08: every per-cell effect except twist. The next case sets
             // 0x08 alone, so together they tie the Tight row to that one bit.
             L.lfxEnabled = 0x77;
         },
         "Tight", false},
        {"twist on", 11,
         [](LayerState& L) {
             spatial(L);
             L.lfxEnabled = 0x08;
         },
         "Tight", true},
        {"dance off", 11, motionOpen, "Speed##dance", false},
        {"camera off", 11,
         [](LayerState& L) {
             motionOpen(L);
             // The mirror sky is set while the camera is off. Neither DEPTH here nor GAP in the
             // next case may show on the strength of the sky alone.
             L.perspSky = 2;
         },
         "DEPTH##pm", false},
        {"camera off, mirror sky", 11,
         [](LayerState& L) {
             motionOpen(L);
             L.perspSky = 2;
         },
         "GAP##pm", false},
        {"auto camera, void sky", 11, autoCamera, "GAP##pm", false},
        {"damaged camera mode", 11,
         [](LayerState& L) {
             motionOpen(L);
             // Mode 3 has no button. It still counts as a camera that is on, so DEPTH shows, while
             // the last case expects no SPEED row for the same mode.
             L.perspMode = 3;
         },
         "DEPTH##pm", true},
        {"field mode", 11, [](LayerState&) {}, "STROKE", false},
        {"damaged trace mode", 11, [](LayerState& L) { L.traceMode = -2; }, "SOFT", false},
        {"contour", 11, [](LayerState& L) { L.traceMode = 2; }, "SPACE", true},
        {"creature open", 11, creatureOn, "DENSITY##cr", true},
        {"solid on Add", 11,
         [](LayerState& L) {
             solid(L);
             L.blendMode = 0;
         },
         "TILT##s3d", false},
        {"solid on a physics blend", 11,
         [](LayerState& L) {
             solid(L);
             L.blendMode = 3;
         },
         "TILT##s3d", false},
        {"solid, no light", 11,
         [](LayerState& L) {
             solid(L);
             // The light need not be exactly 0 to count as off: 0.01 must already hide its angle
             // rows.
             L.shapeLighting = 0.01f;
         },
         "L.AZ##s3d", false},
        {"solid 6.4 is a superquadric", 11, superquadric, "EXPONENT##s3d", true},
        {"solid 12 is a cylinder", 11,
         [](LayerState& L) {
             solid(L);
             L.shapeParam3 = 12.0f;
         },
         "EXPONENT##s3d", false},
        {"ring has no exponent", 11,
         [](LayerState& L) {
             ring(L);
             // On a solid 6.0 would bring up EXPONENT. The ring type has to win, since it uses
             // `shapeParam1` for RING instead.
             L.shapeParam3 = 6.0f;
         },
         "EXPONENT##s3d", false},
        {"layer 0 has no modulation row", 11, [](LayerState&) {}, "MOD", false},
        {"damaged camera mode, no speed", 11,
         [](LayerState& L) {
             motionOpen(L);
             L.perspMode = 3;
         },
         "SPEED##pm", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The reset must precede the setup, because the solid and ring setups overwrite the type
        // given here.
        fresh(c.type);
        c.setup(layers[0]);
        EXPECT_EQ(probe(c.label).seen, c.shown ? 1 : 0) << c.label;
    }
}

// The header counts groups, not single effects: however many per-cell bits are set, they add one
// to the number and one "Wr" to the summary.
TEST_F(CardFxUi, HeaderCountsTheGroupsAndSummarisesThemWhileShut)
{
    // The space at the end of an expected text pins the end of the summary tag, and " FX" with "FX
    // (" absent means that no number is shown when nothing is on.
    struct {
        Prep setup;
        const char* title;  // expected in the text
        const char* absent; // not in the text
    } cases[] = {
        {[](LayerState& L) { L.dance = 1; }, "FX (1) Da ", "FT "},
        {[](LayerState&) {}, " FX", "FX ("},
        // per-cell bits above bit 6 from a damaged scene count in the header
        {[](LayerState& L) {
             L.ftEnabled = 1;
             // 0x80 is none of the seven known effects, yet it makes the third group here beside
             // FT and the creature.
             L.lfxEnabled = 0x80;
             L.crEnabled = 1;
         },
         "FX (3) FT Wr Cr ", "Da "},
        {[](LayerState& L) {
             L.mobiusType = 2;
             L.overtoneEnabled = true;
             // Two bits, one group: map, overtone and per-cell give 3, not 4.
             L.lfxEnabled = 3;
         },
         "FX (3) Sp OT Wr ", "Cr "},
        // open: no summary
        {[](LayerState& L) {
             L.fxOpen = true;
             L.dance = 1;
         },
         "FX (1)", "Da "},
    };
    for (const auto& c : cases) {
        fresh(11);
        c.setup(layers[0]);
        const std::string text = cardText();
        EXPECT_TRUE(has(text, c.title)) << c.title << " in\n" << text;
        EXPECT_FALSE(has(text, c.absent)) << c.absent << " in\n" << text;
    }
    // The spatial title counts the map and the seven per-cell bits only.
    fresh(11);
    layers[0].fxOpen = true;
    // The same stray bit is counted by the header, giving FX (1), but not by the section's own
    // title, which then has no number.
    layers[0].lfxEnabled = 0x80;
    std::string text = cardText();
    EXPECT_TRUE(has(text, "FX (1)"));
    EXPECT_FALSE(has(text, "Spatial Transforms (")) << text;
    // 0x85 is 0x80, 0x04 and 0x01. The title skips 0x80 and counts two effects plus the map, which
    // makes 3.
    layers[0].lfxEnabled = 0x85;
    layers[0].mobiusType = 1;
    EXPECT_TRUE(has(cardText(), "Spatial Transforms (3)"));
}

// Each of the four header clicks must add exactly one undo entry, and the entry must hold the
// layer as it was before that click.
TEST_F(CardFxUi, HeaderSwitchesAndOffsetsFollowTheChangeRule)
{
    useType(11);
    LayerState& L = layers[0];
    size_t undo = g_undoStack.size();
    ASSERT_TRUE(clickItem({"\xef\x81\x94##fxtoggle"}));
    EXPECT_TRUE(L.fxOpen);
    EXPECT_EQ(g_undoStack.size(), undo + 1);
    ASSERT_TRUE(clickItem({"Fill"}));
    // Fill is on in a new layer, so the first click turns it off, whereas Invert and Offsets start
    // off.
    EXPECT_FALSE(L.fill);
    ASSERT_TRUE(clickItem({"Invert"}));
    EXPECT_TRUE(L.invert);
    ASSERT_TRUE(clickItem({"Offsets"}));
    EXPECT_TRUE(L.showOffsets);
    EXPECT_EQ(g_undoStack.size(), undo + 4);
    // The undo entry holds the value from before the click.
    EXPECT_TRUE(g_undoStack.back().layers[0].fill == false && g_undoStack.back().layers[0].invert == true &&
                !g_undoStack.back().layers[0].showOffsets);

    // OFF X moves the dance base only while the layer dances.
    g_danceState[0].valid = true;
    // 0.25 is a marker that no drag here produces, so a changed value means that the card wrote
    // the base.
    g_danceState[0].baseOffX = 0.25f;
    dragTo("OFF X", 2.0f);
    EXPECT_NE(L.offX, 0.0f);
    EXPECT_EQ(g_danceState[0].baseOffX, 0.25f);
    L.dance = 1;
    dragTo("OFF Y", -3.0f);
    EXPECT_NE(L.offY, 0.0f);
    // While the layer dances the base has to follow the slider. Otherwise the dance would go on
    // around the old offset and undo the user's edit.
    EXPECT_EQ(g_danceState[0].baseOffY, L.offY);
    // The dance flag stays on and only the entry is made invalid, so this checks the second of the
    // two conditions for writing the base.
    g_danceState[0].valid = false;
    g_danceState[0].baseOffX = 0.25f;
    dragTo("OFF X", 1.0f);
    EXPECT_EQ(g_danceState[0].baseOffX, 0.25f) << "an invalid entry is left alone";
}

TEST_F(CardFxUi, TessellationReadoutsCombosTogglesAndReset)
{
    useType(11);
    LayerState& L = layers[0];
    tessOpen(L);
    // Under 0.5 the readout is "smooth", except for tile objects, which need a grid and read "8
    // cells". From there on the number is shown, with "cells" added only for tiles.
    struct {
        int object;
        float quant;
        const char* text;
    } quants[] = {
        {0, 0.3f, "smooth"}, {2, 0.3f, "8 cells"}, {0, 12.0f, "12"}, {2, 12.0f, "12 cells"}, {3, 0.49f, "smooth"}};
    for (const auto& q : quants) {
        L.ftObjectType = q.object;
        L.ftQuantize = q.quant;
        EXPECT_STREQ(probe("QUANT##ft").text, q.text);
    }
    L.ftObjectType = 3;
    // The two ends of the range have names. 0.02 reads "filigree" and 0.97 "objects", while 0.05
    // is already a plain 5%.
    const struct {
        float mix;
        const char* text;
    } mixes[] = {{0.02f, "filigree"}, {0.5f, "50%"}, {0.97f, "objects"}, {0.05f, "5%"}};
    for (const auto& m : mixes) {
        L.fuseMix = m.mix;
        EXPECT_STREQ(probe("MIX##fuse").text, m.text);
    }

    ASSERT_TRUE(pickCombo("##ftobj", "Tile"));
    EXPECT_EQ(L.ftObjectType, 2);
    // FT is still off here, which is why the combo is dimmed. The pick must be stored all the
    // same.
    ASSERT_TRUE(pickCombo("##ftviz", "Size")) << "the dimmed combo still works";
    EXPECT_EQ(L.ftVizMode, 3);
    ASSERT_TRUE(clickItem({"FT##ftenable"}));
    EXPECT_EQ(L.ftEnabled, 1);
    size_t undo = g_undoStack.size();
    ASSERT_TRUE(clickItem({"conj##ftq"}));
    ASSERT_TRUE(clickItem({"Julia##ft"}));
    EXPECT_EQ(L.flPostConj, 1);
    EXPECT_EQ(L.flJuliaMode, 1);
    // This button must set the conjugation after the step and leave the one before it alone.
    EXPECT_EQ(L.flPreConj, 0);
    EXPECT_EQ(g_undoStack.size(), undo + 2);

    // The reset: one undo entry; the fuse values and the chain stay.
    L.ftQuantize = 9;
    // Values other than the defaults, so that both a field the reset forgets and one it should
    // have left alone show up below.
    L.ftScale = 4;
    L.fuseWidth = 1.5f;
    L.flPower = 5;
    undo = g_undoStack.size();
    // Every section has an "X", so the path names the section title first to reach the right one.
    ASSERT_TRUE(clickItem({FT_TITLE, "X"}));
    EXPECT_EQ(g_undoStack.size(), undo + 1);
    EXPECT_EQ(L.ftEnabled, 0);
    EXPECT_EQ(L.ftQuantize, 0.0f);
    EXPECT_EQ(L.ftScale, 1.0f);
    EXPECT_EQ(L.ftObjectType, 0);
    EXPECT_EQ(L.ftVizMode, 0);
    EXPECT_EQ(L.fuseWidth, 1.5f);
    EXPECT_EQ(L.flPower, 5.0f);
    EXPECT_EQ(L.flPostConj, 1);
}

TEST_F(CardFxUi, SpatialMapPerCellRowsAndReset)
{
    useType(11);
    LayerState& L = layers[0];
    L.fxOpen = true;
    L.fxSpatialOpen = true;
    // Switching the map keeps the strength; the range follows the map.
    L.mobiusStrength = 12.0f;
    ASSERT_TRUE(pickCombo("##mobtype", "Power"));
    EXPECT_EQ(L.mobiusType, 12);
    // 12 fits the new map's range, so the strength must come through the switch unchanged.
    EXPECT_EQ(L.mobiusStrength, 12.0f);
    KestaUI::JogProbe p = probe("STR##mob");
    // The limits belong to the map: -0.9 to 50 for Power, against -5 to 30 for Fisheye in the
    // slider table.
    EXPECT_FLOAT_EQ(p.min, -0.9f);
    EXPECT_FLOAT_EQ(p.max, 50.0f);
    L.mobiusPhase = 3.14159f;
    // The field is in radians and the readout in degrees.
    EXPECT_STREQ(probe("PHASE##mob").text, "180 deg");
    // A damaged map number shows no name from outside the list.
    L.mobiusType = -3;
    EXPECT_TRUE(has(cardText(), "--"));

    // Ticking Twist at 0 starts it at 2, at -4 keeps -4; unticking keeps it.
    struct {
        float before, after;
    } ticks[] = {{0.0f, 2.0f}, {-4.0f, -4.0f}};
    for (const auto& t : ticks) {
        // The bits are cleared and the amount is written anew for each round, so the second round
        // does not inherit the 2 that the first one left.
        L.lfxEnabled = 0;
        L.lfxTwist = t.before;
        size_t undo = g_undoStack.size();
        ASSERT_TRUE(clickItem({"##twt_on"}));
        EXPECT_EQ(L.lfxEnabled, 0x08);
        // An amount of 0 would make the ticked effect do nothing, so ticking supplies a start
        // value. A non-zero amount is the user's and stays.
        EXPECT_EQ(L.lfxTwist, t.after);
        ASSERT_TRUE(clickItem({"##twt_on"}));
        EXPECT_EQ(L.lfxEnabled, 0);
        EXPECT_EQ(L.lfxTwist, t.after);
        EXPECT_EQ(g_undoStack.size(), undo + 2);
    }
    ASSERT_TRUE(clickItem({"##rip_on"}));
    // Ripple follows the same rule with a start value of its own, 0.3.
    EXPECT_EQ(L.lfxRipple, 0.3f);
    const std::string text = cardText();
    EXPECT_TRUE(has(text, "Twist")) << "an unticked row shows its name\n" << text;

    // The reset: depth, scales and rings back to their starting values.
    L.mobiusType = 4;
    L.mobiusFalloff = 3;
    L.lfxEnabled = 0x7f;
    L.lfxSphereDepth = 9;
    L.lfxCurlScale = 0.5f;
    // All of these differ from the values expected after the reset, so a field that it skips
    // cannot pass by chance.
    L.lfxGlassScale = 20;
    L.lfxRippleRings = 1;
    L.lfxBarrelExpo = 7;
    size_t undo = g_undoStack.size();
    ASSERT_TRUE(clickItem({SPATIAL_TITLE, "X"}));
    EXPECT_EQ(g_undoStack.size(), undo + 1);
    EXPECT_EQ(L.mobiusType, 0);
    EXPECT_EQ(L.mobiusStrength, 0.0f);
    EXPECT_EQ(L.mobiusFalloff, 1.0f);
    // All the bits go at once, and the ripple amount left by the tick above returns to 0 with
    // them.
    EXPECT_EQ(L.lfxEnabled, 0);
    EXPECT_EQ(L.lfxSphereDepth, 3.0f);
    EXPECT_EQ(L.lfxCurlScale, 3.0f);
    EXPECT_EQ(L.lfxGlassScale, 3.0f);
    EXPECT_EQ(L.lfxRippleRings, 10.0f);
    EXPECT_EQ(L.lfxBarrelExpo, 2.0f);
    EXPECT_EQ(L.lfxRipple, 0.0f);
}

} // namespace

namespace {

TEST_F(CardFxUi, WaveformShapingCombosCountAndReset)
{
    fresh(11);
    LayerState& L = layers[0];
    waveOpen(L);
    ASSERT_TRUE(clickItem({"OT##otenable"}));
    EXPECT_TRUE(L.overtoneEnabled);
    ASSERT_TRUE(pickCombo("##otshape", "Spectral"));
    EXPECT_EQ(L.otShape, 1);
    // A drag over the harmonic count is one undo entry and stays in 1..16.
    ImVec2 p;
    ASSERT_TRUE(find({"##otharmo"}, &p));
    size_t undo = g_undoStack.size();
    // The drag goes far past the end of the range, so the count has to stop at 16. It changes over
    // many frames but must leave one undo entry, not one for each frame.
    ui.drag(p, ImVec2(p.x + 400, p.y), 20, body);
    EXPECT_EQ(L.otHarmonics, 16);
    EXPECT_EQ(g_undoStack.size(), undo + 1);

    L.otDecay = 2.5f;
    L.audioDrive = 0.8f;
    undo = g_undoStack.size();
    ASSERT_TRUE(clickItem({"\xef\xa0\xbe Waveform Shaping", "X"}));
    EXPECT_EQ(g_undoStack.size(), undo + 1);
    // Unlike the FT reset, which spares the fuse values and the chain, this one also clears the
    // settings below the switch, including the audio drive.
    EXPECT_FALSE(L.overtoneEnabled);
    EXPECT_EQ(L.otShape, 0);
    EXPECT_EQ(L.otHarmonics, 4);
    EXPECT_EQ(L.otDecay, 0.5f);
    EXPECT_EQ(L.otSpeed, 0.0f);
    EXPECT_EQ(L.audioDrive, 0.0f);
}

TEST_F(CardFxUi, DanceSwitchStartsMotionOnTheProgramClockAndOffRestoresTheBase)
{
    fresh(11);
    LayerState& L = layers[0];
    motionOpen(L);
    // The dance runs on scene time, so a pause left on would keep the layer still and fail the
    // movement check.
    paused = 0;
    L.rotation = 0.5f;
    L.amp = 0.8f;
    // Full amount, to make the movement easy to tell from rounding.
    L.danceAmt = 1.0f;
    size_t undo = g_undoStack.size();
    ASSERT_TRUE(clickItem({"Dance##danceEnable"}));
    EXPECT_EQ(L.dance, 1);
    // Switching on captures the base straight away, before a dance step has altered the rotation
    // or the amplitude.
    ASSERT_TRUE(g_danceState[0].valid);
    EXPECT_EQ(g_danceState[0].baseRotation, 0.5f);
    EXPECT_EQ(g_danceState[0].baseAmp, 0.8f);
    EXPECT_EQ(g_undoStack.size(), undo + 1);
    EXPECT_EQ(g_undoStack.back().layers[0].dance, 0) << "the entry holds the layer before the switch";

    // The frame loop's dance step, on the harness's clock.
    float moved = 0.0f;
    // 120 steps of 1/60 second. The body only draws the card, so the dance step is called by hand
    // after each frame.
    for (int f = 0; f < 120; f++) {
        ui.frame(body);
        danceProcess(0, &L, sceneTimeNow(), 1.0f / 60.0f);
        // The largest deviation is kept, because a swinging motion may be close to its base again
        // on the last frame.
        moved = std::max(moved, std::fabs(L.rotation - 0.5f) + std::fabs(L.offX));
    }
    EXPECT_GT(moved, 0.01f) << "dance moves the layer";

    undo = g_undoStack.size();
    ASSERT_TRUE(clickItem({"Dance##danceEnable"}));
    EXPECT_EQ(L.dance, 0);
    // Exact equality is right here: switching off copies the saved base back and does not work it
    // out from the moved value.
    EXPECT_EQ(L.rotation, 0.5f);
    EXPECT_EQ(L.amp, 0.8f);
    EXPECT_EQ(L.offX, 0.0f);
    EXPECT_EQ(g_undoStack.size(), undo + 1);
    // Undo takes the switch back.
    ASSERT_TRUE(::undo());
    // The function is called as `::undo` because the local count of the same name hides it.
    EXPECT_EQ(layers[0].dance, 1);

    // Off on a flame IFS layer clears the flame picture.
    fresh(27);
    layers[0].ifsFlame = 1;
    dancing(layers[0]);
    // Gives the dance a valid base, so that the click takes the normal path for switching off.
    danceInit(0, layers[0]);
    // Cleared just before the click, so only the click can have set it.
    g_flameNeedsClear = false;
    ASSERT_TRUE(clickItem({"Dance##danceEnable"}));
    EXPECT_TRUE(g_flameNeedsClear);
}

TEST_F(CardFxUi, DancePatternReseedAndSetBaseReinitialiseTheDance)
{
    fresh(11);
    LayerState& L = layers[0];
    dancing(L);
    L.dancePat = 2;
    danceInit(0, L);
    // Picking the pattern already chosen restarts it (the base is taken again).
    g_danceState[0].baseRotation = 99.0f;
    // 99 is a false base that the layer never had. It can only disappear if picking the same
    // pattern captures the base again.
    ASSERT_TRUE(pickCombo("##dancePat", "Breathe"));
    EXPECT_EQ(L.dancePat, 2);
    EXPECT_EQ(g_danceState[0].baseRotation, L.rotation);
    // A damaged pattern number shows a name from the list.
    L.dancePat = -1;
    EXPECT_TRUE(has(cardText(), "--"));
    L.dancePat = 7;
    // A negative number reads "--", but one past the end of the list still maps to an existing
    // name: 7 reads "Breathe".
    EXPECT_TRUE(has(cardText(), "Breathe"));

    L.rotation = 1.25f;
    // 40000 lies above the limit of 0x7FFF, which is 32767, so the check fails unless a new seed
    // was really stored.
    L.danceSeed = 40000;
    const size_t undo = g_undoStack.size();
    ASSERT_TRUE(clickItem({"Reseed##dance"}));
    EXPECT_GE(L.danceSeed, 0);
    EXPECT_LE(L.danceSeed, 0x7FFF);
    EXPECT_TRUE(g_danceState[0].valid);
    // Reseeding captures the base again too, here the rotation that was set after the dance began.
    EXPECT_EQ(g_danceState[0].baseRotation, 1.25f);
    L.amp = 0.33f;
    ASSERT_TRUE(clickItem({"Set Base##dance"}));
    EXPECT_EQ(g_danceState[0].baseAmp, 0.33f);
    EXPECT_EQ(g_undoStack.size(), undo) << "pattern, reseed and set base are not undo steps";
}

TEST_F(CardFxUi, PerspectiveControlsAndTheMotionReset)
{
    fresh(11);
    LayerState& L = layers[0];
    motionOpen(L);
    size_t undo = g_undoStack.size();
    ASSERT_TRUE(clickItem({"AUTO##pm"}));
    EXPECT_EQ(L.perspMode, 2);
    ASSERT_TRUE(pickCombo("##autopm", "Orbit"));
    EXPECT_EQ(L.perspAutoMode, 2);
    ASSERT_TRUE(pickCombo("SKY##pm", "MIRROR"));
    EXPECT_EQ(L.perspSky, 2);
    // One entry each for the camera mode, the automatic pattern and the sky.
    EXPECT_EQ(g_undoStack.size(), undo + 3);
    EXPECT_EQ(probe("GAP##pm").seen, 1);
    // Values from a damaged scene show no name from outside the lists.
    L.perspAutoMode = 9;
    L.perspSky = -2;
    const std::string text = cardText();
    // ImGui logs a combo's preview between braces, so this matches a combo that shows "--" and not
    // some other text.
    EXPECT_TRUE(has(text, "{ -- }")) << text;

    // The camera reset is tried in manual mode, with pan and yaw written directly as if the user
    // had moved the view.
    ASSERT_TRUE(clickItem({"MANUAL##pm"}));
    L.perspPanX = 2;
    L.perspYaw = 1;
    ASSERT_TRUE(clickItem({"Reset Camera##pm"}));
    EXPECT_EQ(L.perspPanX, 0.0f);
    EXPECT_EQ(L.perspYaw, 0.0f);

    // The reset (no undo entry): dance off with its base restored, the
    // camera back to OFF with its defaults.
    L.dance = 1;
    L.rotation = 0.75f;
    danceInit(0, L);
    // The base was captured at 0.75, and 2.0 stands for where the dance has moved the layer since.
    // The reset must bring back 0.75.
    L.rotation = 2.0f;
    L.danceAmt = 0.9f;
    L.perspGap = 15;
    undo = g_undoStack.size();
    ASSERT_TRUE(clickItem({"\xef\x82\x85 Motion Automation", "X"}));
    EXPECT_EQ(g_undoStack.size(), undo);
    EXPECT_EQ(L.dance, 0);
    EXPECT_EQ(L.rotation, 0.75f);
    EXPECT_EQ(L.danceAmt, 0.5f);
    EXPECT_EQ(L.perspMode, 0);
    EXPECT_EQ(L.perspSky, 0);
    // The gap was raised to 15 above, so 6 can only come from the reset.
    EXPECT_EQ(L.perspGap, 6.0f);
    EXPECT_EQ(L.perspDepth, 3.0f);
    EXPECT_EQ(L.perspSpeed, 0.5f);
}

} // namespace

namespace {

#define CREATURE_TITLE "\xee\x81\x99 Creature"

// Follows the creature section from off to on and back through its reset. `crNeedsInit` is the
// card's request for a new seeding, so the test clears it before each action that should raise it.
TEST_F(CardFxUi, CreatureOffIsShownDisabledAndItsSwitchesTakeNoUndoEntry)
{
    fresh(11);
    LayerState& L = layers[0];
    creatureOn(L);
    // The section stays open while the creature itself is off.
    L.crEnabled = 0;
    L.crNeedsInit = false;
    std::string text = cardText();
    EXPECT_TRUE(has(text, "Creature")) << text;
    EXPECT_FALSE(has(text, "Creature (")) << "nothing counted while off";
    // Visible, but a drag does nothing while the creature is off.
    ASSERT_EQ(probe("GLOW##cr").seen, 1);
    dragTo("GLOW##cr", 1.0f);
    // 0.5 is the default, so the attempted drag to 1.0 left no trace.
    EXPECT_EQ(L.crGlow, 0.5f);

    // This count is compared only after the enable, reseed and infect clicks and both combo picks,
    // so an entry from any of them fails the test.
    size_t undo = g_undoStack.size();
    ASSERT_TRUE(clickItem({"Enable##creature"}));
    EXPECT_EQ(L.crEnabled, 1);
    EXPECT_TRUE(L.crNeedsInit);
    EXPECT_TRUE(has(cardText(), "Creature (1)"));
    L.crNeedsInit = false;
    ASSERT_TRUE(clickItem({"Reseed##cr"}));
    EXPECT_TRUE(L.crNeedsInit);
    ASSERT_TRUE(clickItem({"Infect##cr"}));
    EXPECT_EQ(L.crInfect, 1);
    ASSERT_TRUE(pickCombo("##crseed", "Ring"));
    EXPECT_EQ(L.crSeedPattern, 3);
    ASSERT_TRUE(pickCombo("##crappearance", "Melt"));
    EXPECT_EQ(L.crAppearance, 5);
    EXPECT_EQ(g_undoStack.size(), undo);
    // Damaged values read "--" and pick up a valid item.
    L.crInteraction = 12;
    L.crAppearance = -1;
    text = cardText();
    EXPECT_TRUE(has(text, "{ -- }")) << text;
    // A pick must work from a damaged value too, replacing 12 with a number from the list.
    ASSERT_TRUE(pickCombo("##crinteraction", "Feedback"));
    EXPECT_EQ(L.crInteraction, 3);

    // The reset: Scattered seeding, the teal colour, a re-seed; no undo entry.
    L.crColorR = L.crColorG = L.crColorB = 0.0f;
    L.crSize = 7.0f;
    L.crDensity = 1.0f;
    L.crNeedsInit = false;
    ASSERT_TRUE(clickItem({CREATURE_TITLE, "X"}));
    EXPECT_EQ(L.crEnabled, 0);
    // The starting pattern is 4, not 0, so clearing the fields to zero would not be a correct
    // reset.
    EXPECT_EQ(L.crSeedPattern, 4);
    EXPECT_EQ(L.crColorR, 0.2f);
    EXPECT_EQ(L.crColorG, 0.8f);
    EXPECT_EQ(L.crColorB, 0.9f);
    EXPECT_EQ(L.crSize, 2.0f);
    EXPECT_EQ(L.crDensity, 0.45f);
    EXPECT_EQ(L.crAppearance, 0);
    EXPECT_EQ(L.crInteraction, 0);
    // The request is raised even though the reset leaves the creature switched off.
    EXPECT_TRUE(L.crNeedsInit);
    EXPECT_EQ(g_undoStack.size(), undo);
}

TEST_F(CardFxUi, TraceRowShapesAndGlowReadout)
{
    fresh(11);
    LayerState& L = layers[0];
    ImVec2 p;
    EXPECT_FALSE(find({"##tracefill"}, &p)) << "Field mode hides the rest of the row";
    ASSERT_TRUE(pickCombo("##tracemode", "Contour"));
    EXPECT_EQ(L.traceMode, 2);
    ASSERT_TRUE(pickCombo("##tracefill", "Bands"));
    EXPECT_EQ(L.traceFill, 3);
    // An old scene's shape 1 reads "Sine"; picking Sine stores 0.
    L.traceShape = 1;
    // 1 and 0 share the name "Sine", but a pick writes only 0.
    EXPECT_TRUE(has(cardText(), "{ Sine }"));
    size_t undo = g_undoStack.size();
    ASSERT_TRUE(pickCombo("##traceshape", "Sine"));
    EXPECT_EQ(L.traceShape, 0);
    ASSERT_TRUE(pickCombo("##traceshape", "Saw"));
    EXPECT_EQ(L.traceShape, 4);
    // Going from 1 to 0 counts as a change although the name shown stays "Sine", so both picks
    // leave an entry.
    EXPECT_EQ(g_undoStack.size(), undo + 2);
    L.traceRepeat = 1;
    ASSERT_TRUE(clickItem({"Repeat"}));
    EXPECT_EQ(L.traceRepeat, 0);
    EXPECT_EQ(g_undoStack.size(), undo + 3);

    L.inverseGlow = 0.0005f;
    // The readout says "off" for a value that is merely tiny, not just for 0.
    EXPECT_STREQ(probe("GLOW").text, "off");
    L.inverseGlow = 1.5f;
    EXPECT_STREQ(probe("GLOW").text, "1.50");
}

// Needs two windows in each frame and a card other than layer 0, so it installs its own body and
// its own click helper. Samples are compared at index 17, which stands for the whole waveform.
TEST_F(CardFxUi, TracePenOpensTheWaveformEditorAndAnEditThereReachesTheLayer)
{
    fresh(11);
    layerCount = 2;
    LayerState& L = layers[1];
    L.enabled = true;
    L.traceMode = 1;
    L.collapsed = false;
    // A flat 0.25 is easily told from the editor's own shapes and shows whose samples were copied.
    for (int i = 0; i < CUSTOM_WAVEFORM_SIZE; i++)
        L.customWaveform[i] = 0.25f;
    showWaveformEditor = false;
    waveformEditingLayer = -1;
    // The editor is placed to the right of the card so that neither window covers an item the test
    // has to click.
    body = [this] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(cardWidth, 1100));
        ImGui::Begin("L", nullptr,
                     ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoResize |
                         ImGuiWindowFlags_NoSavedSettings);
        DrawLayerCard(1);
        ImGui::End();
        ImGui::SetNextWindowPos(ImVec2(cardWidth + 10, 20));
        DrawWaveformEditor();
    };
    // The windows must have been drawn before they can be found by name and their rectangles read.
    ui.frames(3, body);
    // Clicks an item in a given window, since the target may be the card, a combo's popup or the
    // editor. It returns false when the item is not found there, so the caller's assertion fails
    // at that step.
    auto clickIn = [&](ImGuiWindow* w, std::initializer_list<const char*> path) {
        ImVec2 at;
        ImVec2 a = uiWindowMin(w), b = uiWindowMax(w);
        if (!uiLocate(ui, uiItemId(w, path), a, b, 4.0f, body, &at))
            return false;
        ui.click(at, body);
        return true;
    };

    // Custom: one undo entry, the editor shows the layer's samples.
    size_t undo = g_undoStack.size();
    ASSERT_TRUE(clickIn(uiFindWindow("L/card_"), {"##traceshape"}));
    // The popup exists only from the frame after the click, and its entries live in a window of
    // their own.
    ui.frame(body);
    ASSERT_TRUE(clickIn(uiFindWindow("##Combo_"), {"Custom"}));
    EXPECT_EQ(L.traceShape, 99);
    EXPECT_TRUE(L.customWaveformDirty);
    EXPECT_TRUE(showWaveformEditor);
    EXPECT_EQ(waveformEditingLayer, 1);
    // The flat 0.25 has arrived, so the editor took the layer's samples on opening.
    EXPECT_EQ(customWaveformData[17], 0.25f);
    EXPECT_EQ(g_undoStack.size(), undo + 1);

    // An edit there reaches the layer's waveform.
    ui.frames(2, body);
    ImGuiWindow* editor = uiFindWindow("Waveform Editor");
    ASSERT_NE(editor, nullptr);
    ASSERT_TRUE(clickIn(editor, {"Square"}));
    ASSERT_TRUE(clickIn(editor, {"Apply"}));
    EXPECT_NE(L.customWaveform[17], 0.25f);
    // The layer must hold exactly what the editor holds, and the check before this one rules out
    // that both still have the old 0.25.
    EXPECT_EQ(L.customWaveform[17], customWaveformData[17]);

    // Closed, the pen opens it again on the layer's samples, leaving the
    // dirty flag alone; Custom again re-copies without an undo entry.
    showWaveformEditor = false;
    // Written to the layer alone, so the editor shows -0.5 only if the pen copies the samples
    // again.
    L.customWaveform[17] = -0.5f;
    L.customWaveformDirty = false;
    undo = g_undoStack.size();
    ASSERT_TRUE(clickIn(uiFindWindow("L/card_"), {ICON_PEN "##wedit"}));
    EXPECT_TRUE(showWaveformEditor);
    EXPECT_EQ(customWaveformData[17], -0.5f);
    // Opening the editor reads the waveform and does not change it, so it must not mark it as
    // changed.
    EXPECT_FALSE(L.customWaveformDirty);
    L.customWaveform[17] = 0.75f;
    ASSERT_TRUE(clickIn(uiFindWindow("L/card_"), {"##traceshape"}));
    ui.frame(body);
    ASSERT_TRUE(clickIn(uiFindWindow("##Combo_"), {"Custom"}));
    EXPECT_EQ(customWaveformData[17], 0.75f);
    // The shape was already 99, so picking Custom again changes no layer field worth an undo
    // entry, although it does refresh the editor.
    EXPECT_EQ(g_undoStack.size(), undo);
}

} // namespace

namespace {

TEST_F(CardFxUi, SolidNamesAndTheModulationRowOfAnUpperLayer)
{
    fresh(11);
    solid(layers[0]);
    struct {
        float param3;
        const char* name;
    } solids[] = {{6.4f, "{ Superquadric }"}, {12.0f, "{ Cylinder }"}, {-3.0f, "{ Sphere }"}, {2.6f, "{ Octahedron }"}};
    // Fractions, a number whose name is Cylinder and a negative one: every value must give a name
    // from the list, and -3 falls back to Sphere.
    for (const auto& s : solids) {
        layers[0].shapeParam3 = s.param3;
        EXPECT_TRUE(has(cardText(), s.name)) << s.param3;
    }
    const size_t undo = g_undoStack.size();
    ASSERT_TRUE(pickCombo("##s3dtype", "Cone"));
    // The pick stores a whole number, replacing the 2.6 left by the loop.
    EXPECT_EQ(layers[0].shapeParam3, 8.0f);
    EXPECT_EQ(g_undoStack.size(), undo) << "the shape pick is plain";

    // Layer 1 shows the row; AM is one undo entry; MOD reads a percentage.
    layerCount = 2;
    layers[1].enabled = true;
    layers[1].collapsed = false;
    // From here on the probes, drags and combo picks act on layer 1's card.
    body = [this] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(cardWidth, 1100));
        ImGui::Begin("L", nullptr,
                     ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoResize |
                         ImGuiWindowFlags_NoSavedSettings);
        DrawLayerCard(1);
        ImGui::End();
    };
    ui.frames(3, body);
    KestaUI::JogProbe p = probe("MOD");
    ASSERT_EQ(p.seen, 1);
    // Comparing the address proves that the slider is bound to layer 1 and not to the same field
    // of layer 0.
    EXPECT_EQ(p.v, &layers[1].modStrength);
    EXPECT_EQ(p.min, 0.0f);
    EXPECT_EQ(p.max, 100.0f);
    layers[1].modStrength = 37.0f;
    // The strength is stored as 0 to 100, so the readout adds the sign without scaling.
    EXPECT_STREQ(probe("MOD").text, "37%");
    const size_t before = g_undoStack.size();
    ASSERT_TRUE(pickCombo("##modmode", "AM"));
    EXPECT_EQ(layers[1].modMode, 2);
    ASSERT_TRUE(pickCombo("##modmode", "AM"));
    EXPECT_EQ(g_undoStack.size(), before + 1) << "the same pick again changes nothing";
    ASSERT_TRUE(pickCombo("##modmode", "Domain"));
    // The stored number is the mode's own code, which the shader-facing field `modMode` keeps as
    // 10 for Domain.
    EXPECT_EQ(layers[1].modMode, 10);
    dragTo("MOD", 150.0f);
    // 150 is past the end, so the slider stops at 100.
    EXPECT_EQ(layers[1].modStrength, 100.0f);
    // A physics card shows no row.
    layers[1].blendMode = 4;
    // Only the blend mode has changed since the row was last seen, so that alone must hide it.
    EXPECT_EQ(probe("MOD").seen, 0);
}

} // namespace

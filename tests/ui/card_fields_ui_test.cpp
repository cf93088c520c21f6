// The layer card's static, 2D shape and vector field sections on a headless
// UI: sliders on their fields and ranges, the threshold texts, the grid
// rows by mode, the field styles and the advection re-seed request, the
// copies and damaged enum values.
#include "render/sim_passes.h"
#include "ui/card_section_test.h"

namespace {

using CardFieldsUi = CardSectionUi;

// Pairs a slider with the layer state in which the card draws it. The setup changes only the
// fields that choose the row, so the slider check itself stays the same for the whole table.
struct FieldCase {
    CardSliderCase s;
    void (*setup)(LayerState&);
};

void none(LayerState&) {}
// With stDist 1 and stGrid 1 the card shows one RESOLUTION row where the other grid modes show an
// X and Y pair.
void gaussDiscrete(LayerState& L) { L.stDist = 1, L.stGrid = 1; }
// One setup serves three rows of the table: stDist 2 for LAMBDA, stGrid 2 for GRID X and GRID Y.
void expAniso(LayerState& L) { L.stDist = 2, L.stGrid = 2; }
void pmod(LayerState& L) { L.stGrid = 3; }
// shapeInner 3 is field style 4. shapeSkew must be 0.01 or more here, because below that CLOSE
// edits a copy and the field check would not see its own field.
void hair(LayerState& L) { L.shapeInner = 3.0f, L.shapeSkew = 2.0f; }
void advect(LayerState& L) { L.shapeInner = 4.0f; }

// Several labels share a field, so the setup decides which row is found: stGridX appears as
// RESOLUTION, GRID X or CELL X, and CURL edits softness under hair but advCurl under advect. A new
// row needs a setup that really draws its label.
const FieldCase FIELD_SLIDERS[] = {
    {{48, "LAMBDA##st", CARD_FIELD(stLambda), 0.1f, 50.0f, false}, expAniso},
    {{48, "RESOLUTION##st", CARD_FIELD(stGridX), 0.001f, 10000.0f, false}, gaussDiscrete},
    {{48, "GRID X##st", CARD_FIELD(stGridX), 0.001f, 10000.0f, false}, expAniso},
    {{48, "GRID Y##st", CARD_FIELD(stGridY), 0.001f, 10000.0f, false}, expAniso},
    {{48, "CELL X##st", CARD_FIELD(stGridX), 0.001f, 10000.0f, false}, pmod},
    {{48, "CELL Y##st", CARD_FIELD(stGridY), 0.001f, 10000.0f, false}, pmod},
    {{48, "QUANTIZE##st", CARD_FIELD(stQuantSteps), 0.0f, 256.0f, false}, none},
    {{48, "PAL GAMMA##st", CARD_FIELD(stPalGamma), 0.1f, 20.0f, false}, none},
    {{48, "DRIFT X##st", CARD_FIELD(stAdvectX), -500.0f, 500.0f, false}, none},
    {{48, "DRIFT Y##st", CARD_FIELD(stAdvectY), -500.0f, 500.0f, false}, none},
    {{48, "AXIS X##st", CARD_FIELD(stStretchX), -1000.0f, 1000.0f, false}, none},
    {{48, "AXIS Y##st", CARD_FIELD(stStretchY), -1000.0f, 1000.0f, false}, none},
    {{48, "GLITCH##st", CARD_FIELD(stGlitch), 0.0f, 50.0f, false}, none},
    {{48, "SLICE##st", CARD_FIELD(stGlitchSlice), 0.001f, 2.0f, false}, none},
    {{48, "PRISM##st", CARD_FIELD(stPrism), 0.0f, 100.0f, false}, none},
    {{0, "INNER", CARD_FIELD(shapeInner), 0.0f, 1.0f, false}, none},
    {{0, "SQUISH", CARD_FIELD(shapeSquish), 0.1f, 3.0f, false}, none},
    {{45, "CLOSE", CARD_FIELD(shapeSkew), 0.05f, 20.0f, false}, hair},
    {{45, "CHAOS", CARD_FIELD(softness), 0.0f, 10.0f, false}, none},
    {{45, "CURL", CARD_FIELD(softness), 0.0f, 5.0f, false}, hair},
    {{45, "WIND", CARD_FIELD(shapeSquish), -20.0f, 20.0f, false}, none},
    {{45, "PERSIST", CARD_FIELD(advPersist), 0.9f, 0.999f, false}, advect},
    {{45, "TEXTURE", CARD_FIELD(advInject), 0.01f, 0.5f, false}, advect},
    {{45, "SPEED", CARD_FIELD(advSpeed), 0.1f, 20.0f, false}, advect},
    {{45, "SCALE", CARD_FIELD(advNoiseScale), 0.1f, 50.0f, false}, advect},
    {{45, "CURL", CARD_FIELD(advCurl), 0.0f, 20.0f, false}, advect},
};

TEST_F(CardFieldsUi, EverySliderEditsItsFieldOverItsRangeAndResetsToTheDefault)
{
    for (const FieldCase& fc : FIELD_SLIDERS) {
        const CardSliderCase& c = fc.s;
        SCOPED_TRACE(testing::Message() << "type " << c.type << " " << c.label);
        // The setup runs after useType, so its values are the last ones written before the slider
        // is looked up.
        useType(c.type);
        fc.setup(layers[0]);
        // The last two arguments are a target one full range past the maximum and the maximum
        // itself, for LAMBDA 50 + 49.9 = 99.9 and 50. A fatal failure inside the helper only
        // leaves the helper, so the macro is needed to stop the test.
        ASSERT_NO_FATAL_FAILURE(
            checkSliderEditsAndResets(c.label, c.offset, c.min, c.max, c.max + (c.max - c.min), c.max));
    }
}

TEST_F(CardFieldsUi, StaticTextsAndTheGridRowsByMode)
{
    useType(48);
    LayerState& L = layers[0];
    // Each row writes through its pointer and reads the text drawn for that value. Nothing is
    // restored between rows: stStretchX is still -3 when AXIS Y is read.
    struct {
        const char* label;
        float* field;
        float value;
        const char* text;
    } texts[] = {
        {"QUANTIZE##st", &L.stQuantSteps, 0.5f, "off"},
        {"QUANTIZE##st", &L.stQuantSteps, 1.5f, "1-bit"},
        {"QUANTIZE##st", &L.stQuantSteps, 16.0f, "16 steps"},
        {"AXIS X##st", &L.stStretchX, -3.0f, "lock"},
        {"AXIS Y##st", &L.stStretchY, 0.004f, "lock"},
        {"PAL GAMMA##st", &L.stPalGamma, 1.005f, "linear"},
        {"PAL GAMMA##st", &L.stPalGamma, 2.0f, "2.00"},
        {"GLITCH##st", &L.stGlitch, 0.0005f, "off"},
        {"PRISM##st", &L.stPrism, 3.0f, "3.00"},
    };
    for (auto t : texts) {
        *t.field = t.value;
        EXPECT_STREQ(probe(t.label).text, t.text) << t.label << " at " << t.value;
    }

    // Gaussian and Discrete: SAMPLES (a rounded copy) and RESOLUTION, which
    // moves Y with X; the Anisotropic grid then shows that Y.
    L.stDist = 1;
    L.stGrid = 1;
    // 4.5 tells rounding from truncation, which would store 4.
    typeInto("SAMPLES##st", "4.5");
    EXPECT_EQ(L.stGaussSamples, 5);
    EXPECT_FALSE(menuItem("SAMPLES##st", "Control"));
    typeInto("RESOLUTION##st", "300");
    EXPECT_EQ(L.stGridX, 300.0f);
    EXPECT_EQ(L.stGridY, 300.0f);
    // The mode is set directly, so the 300 shown by GRID Y can only be what RESOLUTION stored in
    // stGridY.
    L.stGrid = 2;
    EXPECT_STREQ(probe("GRID Y##st").text, "300.0");
    EXPECT_EQ(probe("RESOLUTION##st").seen, 0);
    L.stGrid = 0;
    EXPECT_EQ(probe("GRID X##st").seen + probe("CELL X##st").seen + probe("RESOLUTION##st").seen, 0);
    ASSERT_TRUE(pickCombo("##st_grid", "Pmod"));
    EXPECT_EQ(L.stGrid, 3);
    EXPECT_EQ(probe("CELL Y##st").seen, 1);
}

TEST_F(CardFieldsUi, VectorFieldStylesStreakAndAdvection)
{
    // The style read from shapeInner, including values no style stores.
    struct {
        // The style index is not the stored number: 0, 0.5, 1, 2, 3 and 4 are styles 0 to 5.
        // Values outside that span take the nearest end, so -2 gives 0 and 99 gives 5.
        float inner;
        int style;
    } styles[] = {{0.0f, 0}, {0.5f, 1}, {0.7f, 2}, {1.0f, 2}, {2.0f, 3}, {3.0f, 4}, {4.0f, 5}, {-2.0f, 0}, {99.0f, 5}};
    for (auto s : styles)
        EXPECT_EQ(cardFieldStyle(s.inner), s.style) << s.inner;

    useType(45);
    LayerState& L = layers[0];
    struct {
        // The text shows half of iter, held to 4..256: 300 gives 150, 5 gives 4 and 900 gives 256.
        // Styles 0 and 0.5 say "steps" at 100 but "SLOW" at 150 and above, while 2 and 3 show a
        // plain "x".
        float inner;
        int iter;
        const char* text;
    } streaks[] = {{0.0f, 300, "150 SLOW"},  {3.0f, 300, "150x"}, {0.0f, 5, "4 steps"},
                   {0.0f, 200, "100 steps"}, {2.0f, 900, "256x"}, {0.5f, 900, "256 SLOW"}};
    for (auto s : streaks) {
        L.shapeInner = s.inner;
        L.iter = s.iter;
        EXPECT_STREQ(probe("STREAK").text, s.text) << s.inner << " " << s.iter;
    }
    typeInto("STREAK", "1000");
    EXPECT_EQ(L.iter, 1000) << "stored as typed, beyond the slider's range";
    EXPECT_FALSE(menuItem("STREAK", "Control"));

    // Picking Advect stores 4 and asks for a re-seed; the current style
    // again changes nothing.
    L.shapeInner = 0.7f;
    // The flag is cleared by hand before each action, so a true value afterwards must come from
    // that action.
    advectNeedsInit = false;
    size_t undo = g_undoStack.size();
    // 0.7 already reads as Fur, so the pick must neither tidy it to 1.0 nor add an undo entry.
    ASSERT_TRUE(pickCombo("##fieldmode", "Fur"));
    EXPECT_EQ(L.shapeInner, 0.7f);
    EXPECT_EQ(g_undoStack.size(), undo);
    ASSERT_TRUE(pickCombo("##fieldmode", "Advect"));
    EXPECT_EQ(L.shapeInner, 4.0f);
    EXPECT_TRUE(advectNeedsInit);
    EXPECT_EQ(g_undoStack.size(), undo + 1);
    advectNeedsInit = false;
    ASSERT_TRUE(clickItem({"Reset##adv"}));
    EXPECT_TRUE(advectNeedsInit);
    advectNeedsInit = false;

    // BLUR: negative values with an X, 0 off; a copy without slot.
    struct {
        // The sign is part of the setting: -5 is drawn as X5, and a typed -40 keeps its minus.
        int blur;
        const char* text;
    } blurs[] = {{-5, "X5"}, {0, "off"}, {7, "7"}};
    for (auto b : blurs) {
        L.advBlur = b.blur;
        EXPECT_STREQ(probe("BLUR").text, b.text);
    }
    typeInto("BLUR", "-40");
    EXPECT_EQ(L.advBlur, -40);

    // CLOSE: a stored value below 0.01 reads as 1 (a copy, no slot); a real
    // closeness is edited in place and can be driven.
    L.shapeSkew = 0.0f;
    EXPECT_STREQ(probe("CLOSE").text, "1.00");
    EXPECT_FALSE(menuItem("CLOSE", "Control"));
    L.shapeSkew = 2.0f;
    ASSERT_TRUE(menuItem("CLOSE", "Control", true));
    // An assertion and not an expectation, because the next line reads element 0. The slot must
    // hold the address of the layer's own field, since a copy would be gone after the frame.
    ASSERT_EQ(g_controlSlots.size(), 1u);
    EXPECT_EQ(g_controlSlots[0].target, &L.shapeSkew);
}

TEST_F(CardFieldsUi, DamagedEnumValuesDrawWithoutReadingOutsideATable)
{
    for (int type : {0, 45, 48}) {
        // Values just below zero, a small one past the styles, and both ends of int. The lowest is
        // written as a subtraction because 2147483648 does not fit an int.
        for (int bad : {-7, -1, 12, 1 << 30, -(1 << 30), 2147483647, -2147483647 - 1}) {
            SCOPED_TRACE(testing::Message() << "type " << type << " value " << bad);
            useType(type);
            LayerState& L = layers[0];
            L.stEngine = L.stDist = L.stGrid = L.stGaussSamples = L.shapeVariant = L.shapeSides = bad;
            L.attractorType = L.iter = L.advBlur = L.advSubSteps = bad;
            // Type 45 gets the Advect style so that its rows are drawn with the damaged advBlur
            // and advSubSteps; the other types get a NaN as a damaged float.
            L.shapeInner = type == 45 ? 4.0f : NAN;
            // Drawing is the real test here: a damaged index must survive two frames, and the
            // checks below add that it is not corrected in the layer.
            ui.frames(2, body);
            EXPECT_EQ(L.stGrid, bad) << "drawing stores nothing";
            EXPECT_EQ(L.attractorType, bad);
        }
    }
}

} // namespace

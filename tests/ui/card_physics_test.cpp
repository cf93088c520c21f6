// The physics section's grid table: label, field and range of each of the six
// slots for every physics blend on an ordinary type, for every engine type
// with a grid (with the labels LED, Rain and ASCII put on them and the
// lattice kernels' own), and the section titles.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "state/layer_state.h"
#include "ui/layer_card_parts.h"

namespace {

// Gives the byte offset of a LayerState field, so the tables below can name fields without a layer
// instance and compare them with the offset the grid table returns.
#define F(f) offsetof(LayerState, f)

// What one slot of the grid should be. The tables fill it by position, so the member order (label,
// field, min, max) must stay in step with them.
struct Slot {
    const char* label;
    size_t field;
    float min, max;
};

// The fields behind the six slots in slot order: index 0 is slot 1, index 5 is slot 6. Both the
// ordinary and the star-field tests pair their labels and ranges with this array by index, so
// reordering it shifts the expected field of every slot it touches.
const size_t PHYS[6] = {F(friction), F(threshold), F(refract), F(reflect), F(dispersion), F(fade)};

// Asks the table for the six slots of one blend, type and kernel and compares label, field and
// range. The parameter is a reference to an array of exactly six, so a shorter row does not
// compile. A missing slot trips the ASSERT, which leaves this helper only: the rest of that row is
// skipped, but the calling test goes on with its next row.
void expectRow(int blend, int type, int kernel, const Slot (&row)[6])
{
    for (int s = 0; s < 6; s++) {
        // The trace counts slots from 1, as the comments and the names min3 and min6 do, while the
        // lookup takes them from 0.
        SCOPED_TRACE(testing::Message() << "blend " << blend << " type " << type << " kernel " << kernel << " slot "
                                        << s + 1);
        CardPhysicsSlot got;
        ASSERT_TRUE(cardPhysicsSlot(blend, type, kernel, s, &got));
        // Compares the text including any ## suffix, so "LIGHT" alone would not match
        // "LIGHT##terrain".
        EXPECT_STREQ(got.label, row[s].label);
        EXPECT_EQ(got.offset, row[s].field);
        EXPECT_FLOAT_EQ(got.min, row[s].min);
        EXPECT_FLOAT_EQ(got.max, row[s].max);
    }
}

TEST(CardPhysicsTable, OrdinaryTypesTakeTheBlendsLabelsOnTheSixPhysicsParameters)
{
    // Only slots 3 and 6 can start anywhere but at 0 here, so a row stores just those two minimums
    // beside the six maximums.
    struct Row {
        int blend;
        const char* label[6];
        float max[6];
        float min3;
        float min6;
    };
    const Row rows[] = {
        {3, {"GRIP", "PERM", "REFRACT", "REFLECT", "DISP", "FADE"}, {1, 1, 5, 1, 10, 1}, 0, 0},
        {4, {"GRIP", "PERM", "STRENGTH", "REFLECT", "DISP", "FADE"}, {1, 1, 5, 1, 10, 1}, 0, 0},
        {5, {"TENSION", "SHARP", "WARP", "ECHO", "DISP", "FADE"}, {1, 1, 5, 1, 10, 1}, 0, 0},
        {6, {"FOCUS", "DEPTH", "INTENS", "SHIMMER", "DISP", "FADE"}, {1, 1, 5, 1, 10, 1}, 0, 0},
        {7, {"THICK", "IOR", "CAUSTIC", "FRESNEL", "PRISM", "TINT"}, {1, 1, 3, 1, 5, 1}, 0, 0},
        {8, {"HEIGHT", "ELEV", "LIGHT##terrain", "GLOSS", "AO", "SHADOW"}, {1, 1, 1, 2, 1, 1}, 0, 0},
        {9, {"ORBIT", "DENSITY", "LENGTH", "THICK", "SCATTER", "BRIGHT"}, {1, 1, 5, 1, 4, 1}, 0, 0},
        {10, {"FLOW", "SCALE", "DETAIL", "WISP", "TURB", "BRIGHT"}, {1, 2, 5, 1, 8, 1}, 0, 0},
        {11, {"CELLS", "MORTAR", "GLASS", "LEAD", "FACET", "BRIGHT"}, {1, 1, 1, 1, 2, 1}, 0, 0},
        {12, {"FILM", "LAYERS", "ANGLE", "WISP", "CHROMA", "BRIGHT"}, {1, 1, 3, 1, 1, 1}, 0, 0},
        {15, {"PITCH", "GATE", "BRIGHT", "RADIUS", "SOFT", "BLOOM"}, {1, 1, 5, 1, 10, 1}, 0, 0},
        {16, {"PITCH", "PERM", "REFRACT", "REFLECT", "DISP", "COLOR"}, {1, 1, 5, 1, 10, 1}, 0, 0},
        {17, {"SCALE", "AGITATE", "REFRACT", "SHARP", "OCTAVES", "GRAVITY"}, {1, 5, 0.2f, 1, 1, 4}, 0.001f, -4},
    };
    // Both types must give identical grids: having its own section elsewhere on the card must not
    // change what a family gets from the blend.
    for (int type : {10, 64}) // a plain pattern and a family with a section of its own
        for (const Row& r : rows) {
            Slot s[6];
            // Index 2 takes min3, index 5 takes min6 and the others start at 0. For blend 17 that
            // makes REFRACT run from 0.001 to 0.2 and GRAVITY from -4 to 4, while AGITATE runs
            // from 0 to 5.
            for (int i = 0; i < 6; i++)
                s[i] = {r.label[i], PHYS[i], i == 2 ? r.min3 : (i == 5 ? r.min6 : 0.0f), r.max[i]};
            expectRow(r.blend, type, 0, s);
        }
    // Blends that name no physics parameters give an ordinary type no grid.
    CardPhysicsSlot got;
    // Together with the rows above, these five cover blends 0 to 17. Asking for slot 0 is enough
    // to see that the lookup refuses.
    for (int blend : {0, 1, 2, 13, 14})
        EXPECT_FALSE(cardPhysicsSlot(blend, 10, 0, 0, &got)) << blend;
}

// Runs each row under blends 0 to 17 and builds the expected slots by laying the blend's changes
// over the type's own row. A blend may rename slots, but the fields stay those of the type, and
// the one range that moves is slot 6 of types 90 to 92 under blend 17.
TEST(CardPhysicsTable, EngineTypesKeepTheirFieldsAndRangesUnderEveryBlend)
{
    struct Row {
        int type, kernel;
        Slot s[6];
    };
    // The rows for 90 and 91 also pin what the kernel changes in slot 2: kernel 1 calls it CHAOS
    // and lets it reach 0, kernel 3 raises its maximum from 5 to 12. Type 92 is listed with kernel
    // 1 to show that it keeps GLOW POW and 0.5 to 5 regardless.
    const Row rows[] = {
        {90,
         0,
         {{"SPEED", F(volSpeed), 0.1f, 5},
          {"GLOW POW", F(volGlowPow), 0.5f, 5},
          {"FOV", F(volFOV), 0.1f, 10},
          {"DENSITY", F(volFeatureN), 0.01f, 12},
          {"STEPS", F(iter), 20, 200},
          {"FADE", F(fade), 0, 1}}},
        {91,
         1,
         {{"SPEED", F(volSpeed), 0.1f, 5},
          {"CHAOS", F(volGlowPow), 0, 5},
          {"FOV", F(volFOV), 0.1f, 10},
          {"DENSITY", F(volFeatureN), 0.01f, 12},
          {"STEPS", F(iter), 20, 200},
          {"FADE", F(fade), 0, 1}}},
        {90,
         3,
         {{"SPEED", F(volSpeed), 0.1f, 5},
          {"GLOW POW", F(volGlowPow), 0.5f, 12},
          {"FOV", F(volFOV), 0.1f, 10},
          {"DENSITY", F(volFeatureN), 0.01f, 12},
          {"STEPS", F(iter), 20, 200},
          {"FADE", F(fade), 0, 1}}},
        {92,
         1,
         {{"SPEED", F(volSpeed), 0.1f, 5},
          {"GLOW POW", F(volGlowPow), 0.5f, 5},
          {"FOV", F(volFOV), 0.1f, 10},
          {"PETALS", F(volFeatureN), 0.01f, 12},
          {"STEPS", F(iter), 20, 200},
          {"FADE", F(fade), 0, 1}}},
        {93,
         0,
         {{"FREQ X", F(hyperFx), 1, 500},
          {"FREQ Y", F(hyperFy), 1, 500},
          {"Z DEPTH", F(hyperZDepth), 0, 1.5f},
          {"W DEPTH", F(hyperWDepth), 0, 1.5f},
          {"DRIFT", F(hyperDrift), 0, 5},
          {"ROTATE", F(hyperRotSpeed), -10, 10}}},
        {94,
         0,
         {{"N", F(maurerN), 1, 100},
          {"D", F(maurerD), 0, 3600},
          {"Z DEPTH", F(maurer4dZDepth), 0, 1.5f},
          {"W DEPTH", F(maurer4dWDepth), 0, 1.5f},
          {"DRIFT", F(maurer4dDrift), 0, 5},
          {"ROTATE", F(maurer4dRotSpeed), -10, 10}}},
        {95,
         0,
         {{"P1 FREQ", F(harmoFreq0), 0.01f, 50},
          {"P3 FREQ", F(harmoFreq2), 0.01f, 50},
          {"Z AMP", F(harmo4dZAmp), 0, 2},
          {"W AMP", F(harmo4dWAmp), 0, 2},
          {"DRIFT", F(harmo4dDrift), 0, 5},
          {"ROTATE", F(harmo4dRotSpeed), -10, 10}}},
        {96,
         0,
         {{"NZ", F(spiro4dNz), 1, 20},
          {"NW", F(spiro4dNw), 1, 20},
          {"Z DEPTH", F(spiro4dZDepth), 0, 1.5f},
          {"W DEPTH", F(spiro4dWDepth), 0, 1.5f},
          {"DRIFT", F(spiro4dDrift), 0, 5},
          {"ROTATE", F(spiro4dRotSpeed), -10, 10}}},
        {98,
         0,
         {{"MZ", F(guillo4dMz), 1, 100},
          {"MW", F(guillo4dMw), 1, 100},
          {"Z DEPTH", F(guillo4dZDepth), 0, 1.5f},
          {"W DEPTH", F(guillo4dWDepth), 0, 1.5f},
          {"DRIFT", F(guillo4dDrift), 0, 5},
          {"ROTATE", F(guillo4dRotSpeed), -10, 10}}},
    };
    const char* const LED[6] = {"PITCH", "GATE", "BRIGHT", "RADIUS", "SOFT", "BLOOM"};
    const char* const RAIN[6] = {"SCALE", "AGITATE", "REFRACT", "SHARP", "OCTAVES", "GRAVITY"};
    // Indexed by blend, so it needs one entry for each of 0 to 17. The entries equal the slot 6
    // labels of the ordinary table, with FADE for the blends that have no row there.
    const char* const SLOT6[18] = {"FADE",   "FADE",   "FADE",   "FADE",   "FADE", "FADE", "FADE",  "TINT",  "SHADOW",
                                   "BRIGHT", "BRIGHT", "BRIGHT", "BRIGHT", "FADE", "FADE", "BLOOM", "COLOR", "GRAVITY"};
    for (const Row& r : rows)
        for (int blend = 0; blend <= 17; blend++) {
            // A fresh copy for each blend, so that a label or range changed for one blend does not
            // carry over to the next.
            Slot s[6];
            for (int i = 0; i < 6; i++)
                s[i] = r.s[i];
            const bool volume = r.type >= 90 && r.type <= 92;
            // Types 90 to 92 keep the layer's fade in slot 6, so that slot follows the blend's
            // label, and under blend 17 its range as well: 0 to 1 becomes -4 to 4. Type 94 has its
            // rotation speed there and keeps -10 to 10 even when the label reads GRAVITY.
            if (volume) {
                s[5].label = SLOT6[blend];
                if (blend == 17)
                    s[5].min = -4, s[5].max = 4;
            }
            // Blends 15 and 17 rename all six slots on every type in the table. Type 93 under
            // blend 15 shows PITCH in slot 1, still on hyperFx from 1 to 500.
            for (int i = 0; i < 6; i++) {
                if (blend == 15)
                    s[i].label = LED[i];
                if (blend == 17)
                    s[i].label = RAIN[i];
            }
            // Blend 16 renames only the two end slots. On type 93, FREQ X becomes PITCH and ROTATE
            // becomes COLOR, while the four between keep their own names.
            if (blend == 16)
                s[0].label = "PITCH", s[5].label = "COLOR";
            expectRow(blend, r.type, r.kernel, s);
        }
    CardPhysicsSlot got;
    // Blend 7 gives an ordinary type a grid, so a refusal here comes from the type and not from
    // the blend.
    for (int type : {97, 99, 100})
        EXPECT_FALSE(cardPhysicsSlot(7, type, 0, 0, &got)) << type;
    // Whole-number slots: STEPS is truncated, the counts are rounded.
    ASSERT_TRUE(cardPhysicsSlot(0, 90, 0, 4, &got));
    EXPECT_TRUE(got.isInt && got.truncate);
    for (int type : {94, 96, 98}) {
        ASSERT_TRUE(cardPhysicsSlot(0, type, 0, 0, &got));
        EXPECT_TRUE(got.isInt && !got.truncate) << type;
        ASSERT_TRUE(cardPhysicsSlot(0, type, 0, 1, &got));
        // Slot 2 is a whole number for 96 and 98, but D of type 94 is not.
        EXPECT_EQ(got.isInt, type != 94) << type;
    }
}

// Type 83 uses the same six fields as an ordinary type but has a grid on blend 0 too. It keeps its
// own labels except under blends 15 and 17, which put theirs on all six slots.
TEST(CardPhysicsTable, StarFieldLabelsWithTheBlendsRanges)
{
    // Ranges by blend (slot 3 differs from the ordinary table).
    struct Row {
        int blend;
        float max[6];
        float min3, min6;
    };
    // Slot 3 ends at 2 in these rows except for blends 12, 15 and 17, which keep the ordinary 3, 5
    // and 0.2. So blend 7 drops from 3 to 2 and blend 8 rises from 1 to 2.
    const Row rows[] = {
        {0, {1, 1, 2, 1, 10, 1}, 0, 0},          {3, {1, 1, 2, 1, 10, 1}, 0, 0}, {7, {1, 1, 2, 1, 5, 1}, 0, 0},
        {8, {1, 1, 2, 2, 1, 1}, 0, 0},           {9, {1, 1, 2, 1, 4, 1}, 0, 0},  {10, {1, 2, 2, 1, 8, 1}, 0, 0},
        {11, {1, 1, 2, 1, 2, 1}, 0, 0},          {12, {1, 1, 3, 1, 1, 1}, 0, 0}, {15, {1, 1, 5, 1, 10, 1}, 0, 0},
        {17, {1, 5, 0.2f, 1, 1, 4}, 0.001f, -4},
    };
    const char* const OWN[6] = {"TWINKLE", "PARALLAX", "NEAR SIZE", "AUDIO BAND", "SHAPE", "BRIGHT"};
    const char* const LED[6] = {"PITCH", "GATE", "BRIGHT", "RADIUS", "SOFT", "BLOOM"};
    const char* const RAIN[6] = {"SCALE", "AGITATE", "REFRACT", "SHARP", "OCTAVES", "GRAVITY"};
    for (const Row& r : rows) {
        Slot s[6];
        // Blend 12 gives NEAR SIZE on refract from 0 to 3; blend 17 gives REFRACT on the same
        // field from 0.001 to 0.2.
        for (int i = 0; i < 6; i++)
            s[i] = {r.blend == 15 ? LED[i] : (r.blend == 17 ? RAIN[i] : OWN[i]), PHYS[i],
                    i == 2 ? r.min3 : (i == 5 ? r.min6 : 0.0f), r.max[i]};
        expectRow(r.blend, 83, 0, s);
    }
}

TEST(CardPhysicsTable, TitlesColoursAndHints)
{
    struct Case {
        int blend, type, kernel;
        const char* title;
        ImVec4 colour;
        const char* hint; // null: none
    };
    const ImVec4 amber(0.961f, 0.62f, 0.043f, 1.0f);
    // Several cases pin which of type and blend wins. Type 93 keeps its own title on blend 7 but
    // takes CAUSTICS on blend 6; type 83 is STAR FIELD on blend 0 and PARTICLE FIELD on blend 9.
    // For 90 and 91 the kernel picks the title, and kernels 6 and 9 share one.
    const Case cases[] = {
        {7, 93, 0, "LISSAJOUS 4D", ImVec4(0.6f, 0.3f, 0.8f, 1), " * stack above other layers"},
        {6, 93, 0, "CAUSTICS", ImVec4(0.8f, 0.3f, 1, 1), " * stack above other layers"},
        {7, 10, 0, "RAYMARCH OPTICS", ImVec4(0.6f, 0.3f, 0.8f, 1), " * stack above other layers"},
        {5, 64, 0, "TENSION FIELD", amber, " * stack above other layers"},
        {7, 66, 0, "PARAM FIELD", ImVec4(0.6f, 0.3f, 0.8f, 1), " * stack above other layers"},
        {3, 10, 0, "SHOAL PHYSICS", ImVec4(0.204f, 0.827f, 0.6f, 1), " * lower amplitude on layer below to see shoal"},
        {9, 83, 0, "PARTICLE FIELD", ImVec4(0.8f, 0.3f, 0.6f, 1), nullptr},
        {17, 10, 0, "RAIN SCREEN", ImVec4(0.3f, 0.75f, 1, 1), " * refracts layers below through rain droplets"},
        {0, 83, 0, "STAR FIELD", ImVec4(0.7f, 0.85f, 1, 1), nullptr},
        {0, 90, 1, "FOLD LATTICE", ImVec4(0.4f, 0.7f, 1, 1), nullptr},
        {1, 91, 5, "SCHERK", ImVec4(0.4f, 0.7f, 1, 1), nullptr},
        {0, 90, 6, "PRISM", ImVec4(0.4f, 0.7f, 1, 1), nullptr},
        {0, 90, 9, "PRISM", ImVec4(0.4f, 0.7f, 1, 1), nullptr},
        {13, 92, 0, "GALAXY LAYERS", ImVec4(0.4f, 0.7f, 1, 1), nullptr},
        {14, 97, 0, "SIERPINSKI GASKET", ImVec4(0.3f, 0.9f, 0.6f, 1), " * spatial remap of layers below"},
        {0, 99, 0, "ATTRACTOR 4D", ImVec4(0.2f, 0.9f, 0.85f, 1), nullptr},
        {2, 100, 0, "MONKEY TREE", ImVec4(0.3f, 0.9f, 0.3f, 1), nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "blend " << c.blend << " type " << c.type << " kernel " << c.kernel);
        const CardPhysicsTitle t = cardPhysicsTitle(c.blend, c.type, c.kernel);
        EXPECT_STREQ(t.title, c.title);
        EXPECT_FLOAT_EQ(t.colour.x, c.colour.x);
        EXPECT_FLOAT_EQ(t.colour.y, c.colour.y);
        EXPECT_FLOAT_EQ(t.colour.z, c.colour.z);
        // No hint means a null pointer; an empty string would fail here.
        if (c.hint)
            EXPECT_STREQ(t.hint, c.hint);
        else
            EXPECT_EQ(t.hint, nullptr);
    }
}

} // namespace

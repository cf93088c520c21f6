// Per-type defaults and resetting a layer while keeping its kind.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engines/flame.h"
#include "state/layer_defaults.h"
#include "state/layer_fields.h"
#include "state/layer_state.h"

namespace {

// Checks the values that per-type defaults and the layer resets leave in the global layers array.
// Expectations are plain data: fields are looked up by name in the LAYER_FIELDS table, which also
// lets one loop compare whole records. The helpers build a record and pass it through slot 3,
// since applyTypeDefaults works on an index, not on a record. The tests share layers and
// g_flameNeedsClear, so each sets what it depends on before acting.
struct FieldValue {
    const char* name;
    double value;
};

// The list is partial: a field that is not named here is not checked by the table-driven test.
struct TypeCase {
    int type;
    std::vector<FieldValue> expect;
};

// A few fields per type as the per-type defaults set them.
const TypeCase TYPE_CASES[] = {
    {0, {{"freq", 2.64}, {"homeFreq", 2.64}, {"size", 3}}},
    {14, {{"freq", 5}, {"homeFreq", 1}, {"fill", 1}, {"iter", 8}, {"shapeSquish", 0}}},
    {15, {{"homeFreq", 1}, {"size", 0}}},
    {16, {{"iter", 1}, {"shapeSquish", 0.5}, {"shapeSkew", 0}}},
    {17, {{"iter", 1}, {"shapeSquish", 0}, {"shapeSkew", 0.5}}},
    {19, {{"homeFreq", 1}, {"fill", 1}}},
    {20, {{"freq", 1.0}, {"homeFreq", 3.3}, {"invert", 0}, {"iter", 349}}},
    {23, {{"homeFreq", 3.3}}},
    {24,
     {{"fractalPalette", 1},
      {"paletteMode", 2},
      {"dcCImag", -2.54},
      {"dcGridOn", 1},
      {"dcIter", 2},
      {"dcInnerFunc", 2}}},
    {25, {{"fractalPalette", 34}, {"nbEdgeStrength", 8.7}, {"shapeVariant", 6}}},
    {27, {{"homeFreq", 5}, {"size", 0.65}, {"ifsFlame", 1}}},
    {28, {{"freq", 1.62}, {"homeFreq", 1}, {"paletteMode", 2}}},
    {33, {{"size", 4.5}, {"videoVolume", 0.8}, {"videoSpeed", 1}}},
    {41, {{"freq", 2.7}, {"fill", 0}, {"invert", 1}}},
    {45, {{"iter", 260}, {"shapeSkew", 3}, {"softness", 0}}},
    {48, {{"fill", 0}, {"stGaussSamples", 4}, {"stGridX", 64}}},
    {49, {{"size", 3.5}, {"oscGain", 0.4}, {"oscWaveShape", 16}, {"oscTrigger", 1}}},
    {62, {{"freq", 1.62}, {"impEquation", 1}, {"impLineWidth", 2}, {"optFringes", 5}}},
    {63, {{"freq", 2.07}, {"homeFreq", 2.07}, {"size", 5}, {"impBands", 0.339}, {"inverseGlow", 0.23}}},
    {64, {{"polarMode", 2}, {"polarCopies", 65}, {"invert", 1}}},
    {80, {{"freq", 1}, {"shapeParam2", 0.8}, {"shapeRotX", 0.5}, {"shapeSpinY", 0.12}}},
    {81, {{"shapeLighting", 0.7}, {"shapeParam1", 2}, {"shapeRotX", 0}}}, // shared part only
    {82, {{"shapeParam1", 0.35}, {"shapeRotX", 0.9}, {"shapeFresnel", 0.4}}},
    {83, {{"size", 1.73}, {"dispersion", 1}, {"starTravel", 1}}},
    {91, {{"volFOV", 7.24}, {"iter", 97}, {"fade", 0.3}}},
    {92, {{"freq", 2}, {"fractalPalette", 0}, {"iter", 40}}},
    {93, {{"freq", 0.298}, {"hyperColorMode", 1}, {"inverseGlow", 0.95}}},
    {96, {{"petals", 3.0 / 7.0}, {"spiro4dNumPasses", 5}, {"spiro4dSpread", 1.8}, {"spiroGeomDirty", 1}}},
    {98, {{"guilloPoints", 20000}, {"paletteSpan", 1}, {"guillo4dFM", 1}}},
    {99, {{"attr4dRotSpeed", -1.13}, {"amp", 1.5}, {"attr4dBasinDepth", 0.53}}},
    {100, {{"homeFreq", 5}, {"sierpTess", 6}, {"branchSpread", 60}, {"branchTrunks", 1}, {"sierpAsymC", 0}}},
};

// Every type with an entry of its own, plus types without one.
const int ALL_TYPES[] = {0,  10, 11, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27,
                         28, 30, 31, 33, 41, 42, 45, 48, 49, 50, 53, 60, 61, 62, 63, 64, 65,
                         80, 81, 82, 83, 90, 91, 92, 93, 94, 95, 96, 97, 98, 99, 100};

// An unknown name records a failure and yields 0.0 instead of dereferencing null, so the remaining
// fields still get checked.
double fieldValue(const LayerState& l, const char* name)
{
    const LayerFieldDesc* d = layerFieldFind(name);
    EXPECT_NE(d, nullptr) << name;
    return d ? layerFieldGet(l, *d) : 0.0;
}

// A record whose every numeric field holds `v` (bools and flags: `b`).
LayerState filled(double v, double b, int type)
{
    LayerState l;
    // Zeroes the padding bytes as well as the fields, which byte-wise comparisons of records
    // depend on.
    std::memset(&l, 0, sizeof l);
    for (const LayerFieldDesc& d : LAYER_FIELDS) {
        // Text and GL names stay zero, so the record never carries an invented texture name.
        if (d.kind == LFK_TEXT || d.kind == LFK_GLNAME)
            continue;
        for (int k = 0; k < d.count; k++)
            layerFieldSet(l, d, d.kind == LFK_BOOL || d.kind == LFK_FLAG ? b : v, k);
    }
    // Set after the loop, which has just overwritten type with v like the other numeric fields.
    l.type = type;
    return l;
}

LayerState afterTypeDefaults(const LayerState& in)
{
    layers[3] = in;
    applyTypeDefaults(3);
    return layers[3];
}

} // namespace

TEST(LayerDefaults, TypeDefaultsSetTheFieldsOfEachType)
{
    for (const TypeCase& c : TYPE_CASES) {
        SCOPED_TRACE(c.type);
        initDefaultLayer(3);
        layers[3].type = c.type;
        applyTypeDefaults(3);
        // Both sides are narrowed to float because a decimal such as 2.64 has different nearest
        // values in float and double.
        for (const FieldValue& fv : c.expect)
            EXPECT_FLOAT_EQ((float)fieldValue(layers[3], fv.name), (float)fv.value) << fv.name;
    }
}

TEST(LayerDefaults, TypeWithoutEntryChangesOnlyFreqAndHomeFreq)
{
    for (int type : {11, 50, 53, 97}) {
        SCOPED_TRACE(type);
        initDefaultLayer(3);
        layers[3].type = type;
        // 9 and 3 differ from the expected 5 and 1, so the checks below pass only if both fields
        // are really written.
        layers[3].freq = 9.0f;
        layers[3].homeFreq = 3.0f;
        LayerState before = layers[3];
        applyTypeDefaults(3);
        EXPECT_EQ(layers[3].freq, 5.0f);
        EXPECT_EQ(layers[3].homeFreq, 1.0f);
        before.freq = 5.0f;
        before.homeFreq = 1.0f;
        // The earlier copy was patched with just the two expected changes, so equal bytes mean
        // that nothing else in the record moved.
        EXPECT_EQ(std::memcmp(&before, &layers[3], sizeof(LayerState)), 0);
    }
}

TEST(LayerDefaults, TypeDefaultsAreIdempotentAndDependOnlyOnType)
{
    for (int type : ALL_TYPES) {
        SCOPED_TRACE(type);
        initDefaultLayer(3);
        layers[3].type = type;
        const LayerState once = afterTypeDefaults(layers[3]);
        const LayerState twice = afterTypeDefaults(once);
        EXPECT_EQ(std::memcmp(&once, &twice, sizeof(LayerState)), 0) << "not idempotent";

        // Two records that differ in every field: a field the type writes comes
        // out equal in both (and as on a fresh layer); any other field is left
        // alone in both.
        const LayerState a0 = filled(123.0, 0.0, type), b0 = filled(321.0, 1.0, type);
        // The inputs hold 123 and 321 in number fields, 0 and 1 in bools and flags, so equal
        // results point to a write by the type defaults.
        const LayerState a = afterTypeDefaults(a0), b = afterTypeDefaults(b0);
        initDefaultLayer(3);
        layers[3].type = type;
        const LayerState fresh0 = layers[3];
        for (const LayerFieldDesc& d : LAYER_FIELDS) {
            // Text and GL names are zero in both inputs and type is the same in both, so equality
            // there would say nothing about a write.
            if (d.kind == LFK_TEXT || d.kind == LFK_GLNAME || std::strcmp(d.name, "type") == 0)
                continue;
            for (int k = 0; k < d.count; k++) {
                const double va = layerFieldGet(a, d, k), vb = layerFieldGet(b, d, k);
                // For type 50, freq comes out as 5 from both inputs and must also be 5 on the
                // fresh layer. An untouched float stays 123 and 321 and takes the other branch,
                // where each side must match its own input. A default computed from the field's
                // old value would differ from both and fail there.
                if (va == vb) {
                    EXPECT_EQ(layerFieldGet(once, d, k), va) << d.name;
                } else {
                    EXPECT_EQ(va, layerFieldGet(a0, d, k)) << d.name;
                    EXPECT_EQ(vb, layerFieldGet(b0, d, k)) << d.name;
                    EXPECT_EQ(layerFieldGet(once, d, k), layerFieldGet(fresh0, d, k)) << d.name;
                }
            }
        }
    }
}

TEST(LayerDefaults, ResetKeepsKindBlendEnabledAndCollapsed)
{
    initDefaultLayer(6);
    // A reference into the array, so the checks after the reset read the new contents.
    LayerState& l = layers[6];
    l.type = 24;
    l.blendMode = 5;
    l.enabled = true; // not the default for layer 6
    l.collapsed = true;
    l.freq = 9.0f;
    l.r = 0.9f;
    l.dcCReal = 4.0f;
    l.iter = 3;
    std::strcpy(l.textContent, "HELLO");

    resetLayerKeepType(6);

    EXPECT_EQ(l.type, 24);
    EXPECT_EQ(l.blendMode, 5);
    EXPECT_TRUE(l.enabled);
    EXPECT_TRUE(l.collapsed);

    // Everything else is a fresh layer of that type.
    LayerState want;
    // Padding must be zero too, since the expected record is later compared with memcmp.
    std::memset(&want, 0, sizeof want);
    layerApplyFieldDefaults(want);
    want.type = 24;
    want.blendMode = 5;
    want.enabled = true;
    want.collapsed = true;
    // Slot 7 is borrowed to run applyTypeDefaults on the expected record, then gets its own
    // contents back.
    LayerState saved = layers[7];
    layers[7] = want;
    applyTypeDefaults(7);
    want = layers[7];
    layers[7] = saved;
    EXPECT_EQ(std::memcmp(&want, &l, sizeof(LayerState)), 0);
    EXPECT_STREQ(l.textContent, "KESTA");
    EXPECT_EQ(l.dcCReal, 0.99f);

    // A disabled, expanded layer stays that way too.
    l.enabled = false;
    l.collapsed = false;
    // The second reset starts from false for both flags, which rules out a reset that simply
    // forces them to true.
    resetLayerKeepType(6);
    EXPECT_FALSE(l.enabled);
    EXPECT_FALSE(l.collapsed);
}

TEST(LayerDefaults, ResetOfAnIfsLayerAsksForAFlameClear)
{
    initDefaultLayer(2);
    layers[2].type = 27;
    layers[2].ifsFlame = 1;
    // Cleared first, so a true value afterwards can only come from the reset.
    g_flameNeedsClear = false;
    resetLayerKeepType(2);
    EXPECT_TRUE(g_flameNeedsClear);
    EXPECT_EQ(layers[2].ifsFlame, 1);

    // ifsFlame is still 1 from the reset above, as just checked, yet no clear may be requested:
    // with type 20 the leftover field must not count.
    layers[2].type = 20;
    g_flameNeedsClear = false;
    resetLayerKeepType(2);
    EXPECT_FALSE(g_flameNeedsClear);
}

TEST(LayerDefaults, KeepMediaResetKeepsLoadedMediaOnly)
{
    initDefaultLayer(4);
    LayerState& l = layers[4];
    l.type = 30;
    l.freq = 12.0f;
    std::strcpy(l.imagePath, "pics/a.png");
    std::strcpy(l.skinPath, "pics/skin.png");
    l.imageWidth = 640;
    l.skinHeight = 200;

    initDefaultLayerKeepMedia(4);

    // Unlike resetLayerKeepType, this reset does not keep the kind: type 30 returns to 11 and freq
    // 12 to 5, while the paths and sizes stay.
    EXPECT_EQ(l.type, 11);
    EXPECT_EQ(l.freq, 5.0f);
    EXPECT_FALSE(l.enabled);
    EXPECT_STREQ(l.imagePath, "pics/a.png");
    EXPECT_STREQ(l.skinPath, "pics/skin.png");
    EXPECT_EQ(l.imageWidth, 640);
    EXPECT_EQ(l.skinHeight, 200);
}

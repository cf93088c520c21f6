// Randomize, mutate and the visibility guard.
#include "state/randomize.h"

#include <cmath>

#include "state/ubo.h"
#include "state/layer_defaults.h"
#include "state/layer_state.h"
#include "state/pattern_types.h"
#include "state/random.h"

float g_mutateIntensity = 0.15f;
bool g_labKeepTypes = false;
bool g_labKeepBlends = false;
bool g_labKeepPalettes = false;
bool g_labKeepColors = false;

static bool validLayer(int i) { return i >= 0 && i < MAX_LAYERS; }

// ---- draws ----------------------------------------------------------------------

// A uniform value in [lo, hi] from one draw.
static float U(float lo, float hi) { return lo + (hi - lo) * kestaRandUnit(); }
// One draw modulo k.
static int N(int k) { return kestaRand() % k; }

static float clampf(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }

// A saturated hue channel lifted to at least 0.2.
static float hueChannel(float x) { return x < 0.0f ? 0.2f : std::fmin(x, 1.0f) * 0.8f + 0.2f; }

// ---- randomize ------------------------------------------------------------------

void randomizeLayer(int i, bool baseLayer)
{
    // An index out of range leaves before any draw, so the random sequence does not move.
    if (!validLayer(i))
        return;
    LayerState& L = layers[i];

    // What the keep flags may bring back. The loaded media (image, skin,
    // rendered text) survive through initDefaultLayerKeepMedia.
    const int type = L.type, blendMode = L.blendMode;
    const int fractalPalette = L.fractalPalette;
    const float paletteSpan = L.paletteSpan, paletteCycle = L.paletteCycle;
    const float r = L.r, g = L.g, b = L.b, r2 = L.r2, g2 = L.g2, b2 = L.b2;
    const bool useGradient = L.useGradient;
    const float gradientMix = L.gradientMix;

    // The copies above must come before this reset, which overwrites them. Fields that nothing
    // below draws keep what the reset gave them.
    initDefaultLayerKeepMedia(i);
    L.enabled = true;

    // A kept type takes no draw, so the same seed gives different values from here on when the
    // flag changes. The other keep flags shift the sequence in the same way.
    L.type = g_labKeepTypes ? type : RAND_SAFE_TYPES[N(RAND_SAFE_TYPE_COUNT)];

    if (g_labKeepBlends) {
        L.blendMode = blendMode;
    } else if (baseLayer) {
        L.blendMode = 0;
    } else {
        // Ten near-equal outcomes: 0 to 3 give mode 0, 4 and 5 mode 1, 6 mode 2. The outcomes 7 to
        // 9 take a second draw for one of the modes 3 to 7.
        int t = N(10);
        if (t < 4)
            L.blendMode = 0;
        else if (t < 6)
            L.blendMode = 1;
        else if (t == 6)
            L.blendMode = 2;
        else
            L.blendMode = 3 + N(5);
    }

    L.freq = U(1.0f, 15.0f);
    L.amp = U(0.5f, 1.5f);
    L.size = U(0.2f, 0.8f);
    L.rotation = U(0.0f, 6.28f);
    L.alpha = U(0.5f, 1.0f);

    if (g_labKeepPalettes) {
        L.fractalPalette = fractalPalette;
        L.paletteSpan = paletteSpan;
        L.paletteCycle = paletteCycle;
    } else {
        // Draws 1 to 52, the same limits mutateLayer clamps to; 0 is not drawn here.
        L.fractalPalette = 1 + N(52);
        L.paletteSpan = U(1.0f, 15.0f);
        L.paletteCycle = U(-0.3f, 0.3f);
        // About one layer in five gets a gradient. Kept colours overwrite this choice below.
        if (N(5) == 0) {
            L.useGradient = true;
            L.gradientMix = U(0.3f, 1.0f);
        }
    }

    // Runs after the palette step so that a kept gradient switch and mix win over the ones just
    // drawn.
    if (g_labKeepColors) {
        L.r = r;
        L.g = g;
        L.b = b;
        L.r2 = r2;
        L.g2 = g2;
        L.b2 = b2;
        L.useGradient = useGradient;
        L.gradientMix = gradientMix;
    } else {
        // One hue draw feeds three ramps offset around a circle of length 6. For h = 1 the ramps
        // give 1, 1 and -1, and hueChannel turns these into red 1, green 1 and blue 0.2. The
        // second colour is not drawn.
        float h = U(0.0f, 6.0f);
        L.r = hueChannel(std::fabs(h - 3.0f) - 1.0f);
        L.g = hueChannel(2.0f - std::fabs(h - 2.0f));
        L.b = hueChannel(2.0f - std::fabs(h - 4.0f));
    }

    // Extras by type.
    if (L.type >= LT_MANDELBROT && L.type <= LT_NEWTON_BASIN) {
        L.iter = 32 + N(97);
        // Replaces the wider frequency drawn above, so these types end with 1 to 5 instead of 1 to
        // 15.
        L.freq = U(1.0f, 5.0f);
    } else if (L.type == LT_2D_SHAPE) {
        L.shapeVariant = N(6);
        L.shapeSides = 3 + N(6);
        L.shapeInner = U(0.0f, 0.6f);
    } else if (L.type >= LT_ROSE_CURVE && L.type <= LT_CURVE_FIELD) {
        L.petals = U(2.0f, 8.0f);
        L.curveType = N(6);
    } else if (L.type == LT_GUILLOCHE_4D) {
        L.guilloR = U(0.3f, 0.9f);
        // The inner radius takes its upper limit from the outer one, so guilloR must be drawn
        // first: an outer radius of 0.5 allows 0.05 to 0.45.
        L.guilloR2 = U(0.05f, 0.9f * L.guilloR);
        L.guilloM = 20 + N(131);
        L.guilloP = U(0.005f, 0.08f);
        L.guilloLobes = 1 + N(8);
        L.guilloPoints = 3000 + N(5001);
        L.guillo4dMz = 3 + N(18);
        L.guillo4dMw = 4 + N(17);
        L.guillo4dZDepth = U(0.2f, 1.2f);
        L.guillo4dWDepth = U(0.0f, 0.8f);
        L.guillo4dDrift = U(0.05f, 0.5f);
        L.guillo4dColorMode = 1;
        L.guillo4dNumPasses = 10 + N(51);
        L.guillo4dSpread = U(0.5f, 6.28f);
    }

    // This draw is made for each type. About one layer in six gets a type from 1 to 6, and the
    // rest keep the value from the reset.
    if (N(6) == 0) {
        L.mobiusType = 1 + N(6);
        L.mobiusStrength = U(0.3f, 1.5f);
        L.mobiusSpeed = U(0.05f, 0.4f);
    }
    if (N(7) == 0) {
        L.geometryType = 1 + N(3);
        L.latticeParam = U(0.5f, 2.0f);
    }
    // Packs last, once all fields are final. The packer may still correct a few fields of the
    // layer itself for certain types.
    syncLayerToUBO(i);
}

// ---- mutate ---------------------------------------------------------------------

// An integer field stepped by a float amount, clamped, truncated.
static int stepInt(int v, float delta, float lo, float hi) { return (int)clampf((float)v + delta, lo, hi); }

// Steps start from the current values, so repeated calls walk away from the starting look.
// Frequency and palette span are scaled by a factor, and the other fields are moved by a sum.
void mutateLayer(int i)
{
    if (!validLayer(i))
        return;
    LayerState& L = layers[i];
    const float k = g_mutateIntensity;

    // A factor moves low and high frequencies by the same proportion: with k = 0.15, a frequency
    // of 10 lands between 8.5 and 11.5.
    L.freq = clampf(L.freq * U(1.0f - k, 1.0f + k), 0.5f, 50.0f);
    L.amp = clampf(L.amp + U(-k, k), 0.1f, 2.0f);
    L.size = clampf(L.size + U(-0.7f * k, 0.7f * k), 0.05f, 1.0f);
    // Rotation has no limits here, and neither do the two offsets below, so their steps can add up
    // over many calls.
    L.rotation += U(-2.0f * k, 2.0f * k);
    L.alpha = clampf(L.alpha + U(-0.7f * k, 0.7f * k), 0.3f, 1.0f);
    L.offX += U(-k, k);
    L.offY += U(-k, k);

    if (!g_labKeepPalettes) {
        // The draw comes before the palette test, so it is used up even for palette 0, which stays
        // 0. Otherwise the index moves by -3 to 3, and the clamp keeps it from reaching 0: 51 + 6
        // - 3 = 54 becomes 52.
        if (N(4) == 0 && L.fractalPalette > 0) {
            int p = L.fractalPalette + N(7) - 3;
            L.fractalPalette = p < 1 ? 1 : (p > 52 ? 52 : p);
        }
        L.paletteSpan = clampf(L.paletteSpan * U(1.0f - k, 1.0f + k), 1.0f, 30.0f);
        L.paletteCycle += U(-0.3f * k, 0.3f * k);
    }

    if (!g_labKeepColors) {
        L.r = clampf(L.r + U(-0.7f * k, 0.7f * k), 0.0f, 1.0f);
        L.g = clampf(L.g + U(-0.7f * k, 0.7f * k), 0.0f, 1.0f);
        L.b = clampf(L.b + U(-0.7f * k, 0.7f * k), 0.0f, 1.0f);
        // Without a gradient the mix stays as it is and no draw is used.
        if (L.useGradient)
            L.gradientMix = clampf(L.gradientMix + U(-0.7f * k, 0.7f * k), 0.0f, 1.0f);
    }

    if (L.type >= LT_MANDELBROT && L.type <= LT_NEWTON_BASIN) {
        // With k = 0.15 the step lies within 15 either way. The sum is clamped as a float and then
        // loses its fraction, so 64 - 3.4 = 60.6 is stored as 60.
        L.iter = stepInt(L.iter, U(-100.0f * k, 100.0f * k), 16.0f, 256.0f);
    } else if (L.type == LT_2D_SHAPE) {
        L.shapeInner = clampf(L.shapeInner + U(-0.7f * k, 0.7f * k), 0.0f, 0.9f);
        L.shapeSquish = clampf(L.shapeSquish + U(-0.7f * k, 0.7f * k), 0.3f, 2.0f);
    } else if (L.type >= LT_ROSE_CURVE && L.type <= LT_CURVE_FIELD) {
        L.petals = clampf(L.petals + U(-3.0f * k, 3.0f * k), 1.0f, 12.0f);
    } else if (L.type == LT_GUILLOCHE_4D) {
        // The unclamped sum is kept because the inner limit is taken from it: a step to 1.05
        // stores an outer radius of 1 but allows an inner one up to 0.9975.
        float radius = L.guilloR + U(-0.15f * k, 0.15f * k);
        L.guilloR = clampf(radius, 0.1f, 1.0f);
        // The inner radius stays below 0.95 of the outer one as stepped
        // (0.095 when the step took it below 0.1).
        float r2Max = 0.95f * (radius < 0.1f ? 0.1f : radius);
        L.guilloR2 = clampf(L.guilloR2 + U(-0.1f * k, 0.1f * k), 0.01f, r2Max);
        L.guilloM = stepInt(L.guilloM, U(-30.0f * k, 30.0f * k), 1.0f, 200.0f);
        L.guilloP = clampf(L.guilloP + U(-0.02f * k, 0.02f * k), 0.0f, 0.5f);
        if (N(4) == 0)
            L.guilloLobes = stepInt(L.guilloLobes, U(-3.0f * k, 3.0f * k), 1.0f, 20.0f);
        if (N(3) == 0)
            L.guillo4dMz = stepInt(L.guillo4dMz, U(-5.0f * k, 5.0f * k), 1.0f, 100.0f);
        if (N(3) == 0)
            L.guillo4dMw = stepInt(L.guillo4dMw, U(-5.0f * k, 5.0f * k), 1.0f, 100.0f);
        L.guillo4dZDepth = clampf(L.guillo4dZDepth + U(-0.3f * k, 0.3f * k), 0.0f, 1.5f);
        L.guillo4dWDepth = clampf(L.guillo4dWDepth + U(-0.2f * k, 0.2f * k), 0.0f, 1.5f);
        L.guillo4dDrift = clampf(L.guillo4dDrift + U(-0.2f * k, 0.2f * k), 0.0f, 5.0f);
        L.guillo4dSpread = clampf(L.guillo4dSpread + U(-k, k), 0.0f, 6.28f);
    }

    // Only a transform that is already on is varied; mutation does not switch one on.
    if (L.mobiusType > 0) {
        L.mobiusStrength = clampf(L.mobiusStrength + U(-k, k), 0.1f, 3.0f);
        L.mobiusPhase += U(-1.3f * k, 1.3f * k);
    }
    syncLayerToUBO(i);
}

// ---- visibility guard ----------------------------------------------------------------

void ensureVisibility()
{
    // The clamp makes layer 0 take part even when the count is 0 or negative, and keeps the loops
    // inside the arrays.
    int count = layerCount < 1 ? 1 : (layerCount > MAX_LAYERS ? MAX_LAYERS : layerCount);
    bool changed[MAX_LAYERS] = {};
    bool anyEnabled = false;
    for (int i = 0; i < count; i++)
        anyEnabled = anyEnabled || layers[i].enabled;
    // Comes before the blend and alpha checks so that they also see a layer switched on here.
    if (!anyEnabled) {
        layers[0].enabled = true;
        changed[0] = true;
    }
    bool anyAdd = false;
    for (int i = 0; i < count; i++)
        if (layers[i].enabled && layers[i].blendMode == 0)
            anyAdd = true;
    if (!anyAdd) {
        layers[0].blendMode = 0;
        changed[0] = true;
    }
    for (int i = 0; i < count; i++) {
        // A faint layer jumps to 0.4, well clear of the limit, while exactly 0.2 is left alone.
        // Disabled layers keep their alpha.
        if (layers[i].enabled && layers[i].alpha < 0.2f) {
            layers[i].alpha = 0.4f;
            changed[i] = true;
        }
    }
    // Packing waits until the end so that a layer with several changes is packed once, with its
    // final values.
    for (int i = 0; i < MAX_LAYERS; i++)
        if (changed[i])
            syncLayerToUBO(i);
}

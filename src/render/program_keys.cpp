// Program keys, runs and the post key.
#include "render/program_keys.h"

#include <cmath>
#include <cstdio>

#include "state/ubo.h"
#include "state/post_params.h"

int g_varyingComponents = PROGRAM_FLAT_COMPONENTS; // (what llvmpipe and the desktop drivers carry)

const ProgramSwitchInfo PROGRAM_SWITCHES[PS_COUNT] = {
    {"KS_TYPE", "ksType(i)", LB_TYPE, SLOT_ROUNDED, 0, 0},
    {"KS_BLEND", "ksBlend(i)", LB_BLEND_MODE, SLOT_INT, 0, 0},
    {"KS_MOD", "ksModMode(i)", LB_MOD_MODE, SLOT_INT, 0, 0},
    {"KS_GATE", "ksGateMode(i)", LB_GATE, SLOT_ROUNDED, 0, 8},
    {"KS_GHOST", "ksGhost(i)", LB_GHOST_FEED, SLOT_BITS, 1, 2},
    {"KS_INVERT", "ksInvert(i)", LB_INVERT, SLOT_BITS, 0, 1},
    {"KS_FILL", "ksFill(i)", LB_FILL, SLOT_INT, 0, 0},
    {"KS_GEOMETRY", "ksGeometry(i)", LB_GEOMETRY_TYPE, SLOT_INT, 0, 0},
    {"KS_SYMMETRY", "ksSymmetry(i)", LB_SYMMETRY_TYPE, SLOT_INT, 0, 0},
    {"KS_FLIP", "ksFlip(i)", LB_MIRROR_FLIP, SLOT_ROUNDED, 0, 0},
    {"KS_MOBIUS", "ksMobius(i)", LB_MOBIUS_TYPE, SLOT_INT, 0, 0},
    {"KS_PERSP", "ksPersp(i)", LB_PERSP_MODE, SLOT_ROUNDED, 0, 0},
    {"KS_TRACE", "ksTraceMode(i)", LB_TRACE_MODE, SLOT_INT, 0, 0},
    {"KS_WAVE", "ksWaveShape(i)", LB_TRACE_SHAPE, SLOT_INT, 0, 0},
    {"KS_VARIANT", "ksShapeVariant(i)", LB_SHAPE_VARIANT, SLOT_INT, 0, 0},
    {"KS_MEDIA", "ksMedia(i)", LB_MEDIA, SLOT_INT, 0, 0},
    {"KS_SKIN", "ksSkin(i)", LB_SKIN, SLOT_INT, 0, 0},
    {"KS_PALMODE", "ksPaletteMode(i)", LB_PALETTE_MODE, SLOT_BITS, 0, 2},
    {"KS_METRIC", "ksMetric(i)", LB_SPIRAL_METRIC, SLOT_BITS, 8, 2},
    {"KS_PALETTE", "ksPalette(i)", LB_FRACTAL_PALETTE, SLOT_POSITIVE, 0, 0},
    {"KS_FT", "ksFt(i)", LB_FT_BITS, SLOT_BITS, 0, 7},
    {"KS_VOLKERNEL", "ksVolKernel(i)", LB_VOL_KERNEL, SLOT_ROUNDED, 0, 0},
    {"KS_SIERSHAPE", "ksSierShape(i)", LB_SIERP_SHAPE, SLOT_INT, 0, 0},
    {"KS_SOLID", "ksSolidShape(i)", LB_SHAPE_PARAM3, SLOT_ROUNDED, 0, 0},
    {"KS_POLARMODE", "ksPolarMode(i)", LB_POLAR_MODE, SLOT_INT, 0, 0},
    {"KS_FIELDFAM", "ksFieldFamily(i)", LB_PFLD_FAMILY, SLOT_INT, 0, 0},
    {"KS_CURVE", "ksCurveType(i)", LB_CURVE_TYPE, SLOT_BITS, 0, 5},
    {"KS_DOMAIN", "ksDomainMode(i)", LB_PALETTE_BITS, SLOT_BITS, 10, 5},
    {"KS_LEVELS", "ksLevels(i)", LB_LEVELS, SLOT_INT, 0, 0},
    {"KS_FIELDKIND", "ksFieldKind(i)", LB_ATTRACTOR_TYPE, SLOT_INT, 0, 0},
};

namespace {

// Whether a layer of a type drawn by a family reads a switch: the mode
// choices of single families are read only by them (family numbers as in
// ShaderKey::type). The solid's shape is a free parameter of the family's
// other types, so only the solid type reads it as a switch; the curve type,
// the domain colouring's mode and the noise's and binary's loop counts
// likewise belong to the types that draw them.
bool familyReads(const ShaderKey& f, int type, int sw)
{
    switch (sw) {
    case PS_VOLKERNEL: return f.type == 9;
    case PS_SIERSHAPE: return f.type >= 18 && f.type <= 21;
    case PS_SOLID: return f.type == 6 && type == LT_3D_SOLID;
    case PS_POLARMODE: return f.type == 23;
    case PS_FIELDFAM: return f.type == 24 || f.type == 25;
    case PS_CURVE: return f.type == 2 && (type == LT_ROSE_CURVE || type == LT_ROSE_FIELD);
    case PS_DOMAIN: return f.type == 1 && type == LT_DOMAIN;
    case PS_LEVELS: return type == LT_NOISE || type == LT_BINARY;
    case PS_FIELDKIND: return type == LT_VECTOR_FIELD;
    default: return true;
    }
}

} // namespace

const char* const PROGRAM_FEATURE_NAMES[PROGRAM_FEATURE_COUNT] = {
    "KF_TILES",   "KF_MIRRORS",   "KF_SPHERE",  "KF_BARREL",   "KF_PINCH",  "KF_TWIST", "KF_CURL",    "KF_GLASS",
    "KF_RIPPLE",  "KF_OVERTONES", "KF_PALETTE", "KF_GRADIENT", "KF_GLOW",   "KF_AUDIO", "KF_CARRY",   "KF_CREATURE",
    "KF_BELOW",   "KF_STATE",     "KF_FAR",     "KF_DITHER",   "KF_MULTI",  "KF_SKEW",  "KF_REFLECT", "KF_DISPERSION",
    "KF_REFRACT", "KF_NARROW",    "KF_TURN",    "KF_CYCLE",    "KF_JITTER", "KF_MORPH", "KF_ECHO",    "KF_CHAOS",
};
static_assert(KF_NONZERO_FIRST + NONZERO_SLOT_COUNT + 1 == PROGRAM_FEATURE_COUNT, "a name for every feature bit");

const char* const POST_FEATURE_NAMES[POST_FEATURE_COUNT] = {
    "KP_MIRROR",      "KP_KALEIDO",   "KP_BARREL",   "KP_SPHERE",    "KP_CURL",    "KP_RIPPLE",     "KP_GLASS",
    "KP_CHAOS",       "KP_CREATURES", "KP_FLUID",    "KP_JITTER",    "KP_GLITCH",  "KP_PIXELATE",   "KP_CHROMA",
    "KP_RADIAL",      "KP_BLUR",      "KP_SHARPEN",  "KP_GLOW",      "KP_BLEED",   "KP_FEEDBACK",   "KP_HUE",
    "KP_ZONE",        "KP_POSTERIZE", "KP_HALFTONE", "KP_SCANLINES", "KP_GRAIN",   "KP_VIGNETTE",   "KP_FB_TAPS",
    "KP_FB_DISPLACE", "KP_FB_BLUR",   "KP_FB_HUE",   "KP_GLOW_WIDE", "KP_FB_TURN", "KP_FB_ISOLATE", "KP_ALPHA",
};

namespace {

// The GLSL's int(floor(x + 0.5)), kept inside the int range.
int32_t roundedSlot(float f)
{
    if (!(f == f))
        return 0;
    double r = std::floor((double)f + 0.5);
    if (r < -2147483647.0)
        return -2147483647;
    if (r > 2147483647.0)
        return 2147483647;
    return (int32_t)r;
}

int32_t switchValue(const LayerBlock& b, const ProgramSwitchInfo& s)
{
    const LayerSlot& slot = b.s[s.slot];
    switch (s.read) {
    case SLOT_INT: return slot.i;
    case SLOT_ROUNDED: {
        int32_t v = roundedSlot(slot.f);
        return s.bits > 0 ? (v & ((1 << s.bits) - 1)) : v;
    }
    case SLOT_BITS: return (slot.i >> s.shift) & ((1 << s.bits) - 1);
    case SLOT_POSITIVE: return slot.i > 0 ? 1 : 0;
    }
    return 0;
}

// Each bit mirrors the GLSL's own test for the code it guards, with the
// same single-precision arithmetic.
uint32_t featuresOf(const LayerBlock& b)
{
    const LayerSlot* s = b.s;
    uint32_t f = 0;
    if (s[LB_TILES].f > 1.001f)
        f |= KF_TILES;
    if (std::floor(s[LB_MIRRORS].f + 0.5f) >= 1.5f)
        f |= KF_MIRRORS;
    const struct {
        int slot;
        uint32_t bit;
    } WARPS[] = {{LB_LFX_SPHERE, KF_SPHERE}, {LB_LFX_BARREL, KF_BARREL}, {LB_LFX_PINCH, KF_PINCH},
                 {LB_LFX_TWIST, KF_TWIST},   {LB_LFX_CURL, KF_CURL},     {LB_LFX_GLASS, KF_GLASS},
                 {LB_LFX_RIPPLE, KF_RIPPLE}};
    for (const auto& w : WARPS)
        if (s[w.slot].f != 0.0f)
            f |= w.bit;
    if (s[LB_OVERTONE_ENABLED].i & 1)
        f |= KF_OVERTONES;
    if (s[LB_FRACTAL_PALETTE].i > 0)
        f |= KF_PALETTE;
    if (s[UBO_SLOT_USE_GRADIENT].i != 0)
        f |= KF_GRADIENT;
    if (s[LB_INVERSE_GLOW].f > 0.001f)
        f |= KF_GLOW;
    if (s[LB_AUDIO_DRIVE].f > 0.0f)
        f |= KF_AUDIO;
    if (s[LB_PALETTE_DITHER].i & 4)
        f |= KF_DITHER;
    for (int k = 0; k < NONZERO_SLOT_COUNT; k++)
        if (s[NONZERO_SLOTS[k]].f != 0.0f)
            f |= 1u << (KF_NONZERO_FIRST + k);
    if (roundedSlot(s[LB_TYPE].f) == LT_VECTOR_FIELD && s[LB_SOFTNESS].f != 0.0f)
        f |= KF_CHAOS;
    return f;
}

// The GLSL's exact phase path runs only when the view centre is beyond
// 4096 cycles of the pattern from the layer's offset; the margin covers the
// single-precision view centre.
bool farOut(const LayerBlock& b, const ProgramFrameInputs& frame)
{
    const double dx = frame.centerX - (double)b.s[LB_OFF_X].f, dy = frame.centerY - (double)b.s[LB_OFF_Y].f;
    const double df = std::fabs((double)b.s[LB_FREQ_REL].f);
    const double d = std::sqrt(dx * dx + dy * dy) * df;
    return !(d <= 4000.0); // NaN counts as far
}

bool visible(const LayerBlock& b) { return b.s[LB_VISIBLE].f >= 0.5f; }

bool sameLayerKey(ProgramKey a, const ProgramKey& b)
{
    a.features = (a.features & ~KF_RUN_BITS) | (b.features & KF_RUN_BITS);
    return a == b;
}

} // namespace

bool operator==(const ProgramKey& a, const ProgramKey& b)
{
    if (a.family.type != b.family.type || a.family.ext != b.family.ext || a.features != b.features)
        return false;
    for (int k = 0; k < PS_COUNT; k++)
        if (a.value[k] != b.value[k])
            return false;
    if (a.drawn != b.drawn || a.graded != b.graded)
        return false;
    for (int i = 0; i < PROGRAM_KEY_LAYERS; i++)
        if ((a.drawn >> i) & 1)
            for (int k = 0; k < PS_COUNT; k++)
                if (a.layerValue[i][k] != b.layerValue[i][k])
                    return false;
    if (a.families != b.families || a.cuts != b.cuts)
        return false;
    if (a.families)
        for (int i = 0; i < PROGRAM_KEY_LAYERS; i++)
            if (((a.drawn >> i) & 1) && a.layerFamily[i] != b.layerFamily[i])
                return false;
    return true;
}

uint64_t programKeyHash(const ProgramKey& key)
{
    uint64_t h = 0xcbf29ce484222325ull;
    auto mix = [&h](uint32_t v) {
        for (int k = 0; k < 4; k++) {
            h ^= (v >> (8 * k)) & 0xffu;
            h *= 0x100000001b3ull;
        }
    };
    mix((uint32_t)key.family.type);
    mix(key.family.ext ? 1u : 0u);
    for (int k = 0; k < PS_COUNT; k++)
        mix((uint32_t)key.value[k]);
    mix(key.features);
    if (key.graded)
        mix(0x9a7ed00u | key.graded); // (keys that are not graded hash as before)
    if (key.drawn) {
        mix(key.drawn);
        for (int i = 0; i < PROGRAM_KEY_LAYERS; i++)
            if ((key.drawn >> i) & 1)
                for (int k = 0; k < PS_COUNT; k++)
                    mix((uint32_t)key.layerValue[i][k]);
    }
    if (key.families || key.cuts) { // (keys of one pass hash as before)
        mix(0xfa0000u);
        mix(key.families);
        mix(key.cuts);
        for (int i = 0; i < PROGRAM_KEY_LAYERS; i++)
            if ((key.drawn >> i) & 1)
                mix(key.layerFamily[i]);
    }
    return h;
}

ProgramKey programKeyOfLayer(const LayerBlock& block, int index, const ShaderKey& family,
                             const ProgramFrameInputs& frame)
{
    ProgramKey key;
    key.family = family;
    for (int k = 0; k < PS_COUNT; k++)
        key.value[k] = switchValue(block, PROGRAM_SWITCHES[k]);
    for (int k = PS_VOLKERNEL; k < PS_COUNT; k++)
        if (!familyReads(family, key.value[PS_TYPE], k))
            key.value[k] = 0;
    // The tessellation's object and view count only while it is on.
    if (!(key.value[PS_FT] & 1))
        key.value[PS_FT] = 0;
    key.features = featuresOf(block);
    if (frame.creatureMask && frame.creatureLayer == index)
        key.features |= KF_CREATURE;
    if (farOut(block, frame))
        key.features |= KF_FAR;
    return key;
}

ProgramKey programKeyJoin(const ProgramKey& a, const ProgramKey& b)
{
    ProgramKey key = a;
    for (int k = 0; k < PS_COUNT; k++)
        if (a.value[k] != b.value[k])
            key.value[k] = KS_RUNTIME;
    key.features = a.features | b.features;
    return key;
}

ProgramKey programKeyGeneric(const ShaderKey& family)
{
    ProgramKey key;
    key.family = family;
    for (int k = 0; k < PS_COUNT; k++)
        key.value[k] = KS_RUNTIME;
    key.features = ~0u >> (32 - PROGRAM_FEATURE_COUNT);
    return key;
}

bool programKeyIsGeneric(const ProgramKey& key) { return key == programKeyGeneric(key.family); }

namespace {

// The two slots a drawn layer of a program that names its layers takes
// from the vertex stage beside the five every layer reads
// (tools/common_core.glsl, "flat slots"): ones its pattern or its blend
// reads in every pixel, or -1. A slot left out here is read from the block:
// slower, never wrong. (flatColumn there lists the slots this may name.)
int flatExtraSlot(const ProgramKey& key, int i, int which)
{
    const int32_t type = key.value[PS_TYPE] == KS_RUNTIME ? key.layerValue[i][PS_TYPE] : key.value[PS_TYPE];
    const int32_t blend = key.value[PS_BLEND] == KS_RUNTIME ? key.layerValue[i][PS_BLEND] : key.value[PS_BLEND];
    int slots[3] = {-1, -1, -1};
    int n = 0;
    switch (type) {
    case LT_RADIAL: // its view origin (and its wave gain from the block)
        slots[n++] = LB_VIEW_ORIGIN_X;
        slots[n++] = LB_VIEW_ORIGIN_Y;
        break;
    case LT_SINE: slots[n++] = LB_VIEW_WAVE_GAIN; break;
    case LT_BINARY:
        slots[n++] = LB_SHAPE_SQUISH;
        slots[n++] = LB_SHAPE_SKEW;
        break;
    case LT_2D_SHAPE:
        slots[n++] = LB_SIZE;
        slots[n++] = LB_SOFTNESS;
        break;
    case LT_LINEAR: slots[n++] = LB_SIZE; break;
    default: break;
    }
    if (blend == 4) // Fusion: its threshold
        slots[n++] = LB_THRESHOLD;
    return which < 2 ? slots[which] : -1;
}

} // namespace

std::string programKeyDefines(const ProgramKey& key)
{
    std::string s = "#define KS_SPEC\n";
    char line[96];
    for (int k = 0; k < PS_COUNT; k++) {
        if (key.value[k] == KS_RUNTIME)
            continue;
        snprintf(line, sizeof(line), "#define %s %d\n", PROGRAM_SWITCHES[k].define, (int)key.value[k]);
        s += line;
    }
    snprintf(line, sizeof(line), "#define KS_FEATURES 0x%06x\n", (unsigned)key.features);
    s += line;
    if (key.graded) {
        s += "#define KS_GRADED\n";
        if (key.graded & GRADED_COLOUR)
            s += "#define KS_GRADE_COLOUR\n";
        if (key.graded & GRADED_ALPHA)
            s += "#define KS_GRADE_ALPHA\n";
    }
    if (!key.drawn)
        return s;
    int last = PROGRAM_KEY_LAYERS - 1;
    while (last > 0 && !((key.drawn >> last) & 1))
        last--;
    if (g_varyingComponents >= PROGRAM_FLAT_COMPONENTS) {
        // Every layer index is a constant: the slots every layer reads come
        // from the vertex stage (tools/common_core.glsl, "flat slots"), the
        // view's from the first drawn layer's block.
        int first = 0;
        while (first < PROGRAM_KEY_LAYERS - 1 && !((key.drawn >> first) & 1))
            first++;
        snprintf(line, sizeof(line), "#define KS_FLAT %d\n", first);
        s += line;
        // each drawn layer's own two flat slots, -1 for a layer not drawn
        s += "#define KS_FLAT_EXTRAS";
        for (int i = 0; i < PROGRAM_KEY_LAYERS; i++)
            for (int which = 0; which < 2; which++) {
                const int slot = (key.drawn >> i) & 1 ? flatExtraSlot(key, i, which) : -1;
                snprintf(line, sizeof(line), "%s %d", i || which ? "," : "", slot);
                s += line;
            }
        s += "\n";
    }
    // Composite: each layer's own value where the layers differ. The last
    // drawn layer's value closes the chain (every drawn layer is named).
    for (int k = 0; k < PS_COUNT; k++) {
        if (key.value[k] != KS_RUNTIME)
            continue;
        snprintf(line, sizeof(line), "#define %s_OF(i) (", PROGRAM_SWITCHES[k].define);
        s += line;
        for (int i = 0; i < last; i++) {
            if (!((key.drawn >> i) & 1))
                continue;
            snprintf(line, sizeof(line), "(i) == %d ? %d : ", i, (int)key.layerValue[i][k]);
            s += line;
        }
        snprintf(line, sizeof(line), "%d)\n", (int)key.layerValue[last][k]);
        s += line;
    }
    if (key.families) {
        // each layer's family, for the family-value dispatcher
        s += "#define KS_FAMILY_OF(i) (";
        for (int i = 0; i < last; i++) {
            if (!((key.drawn >> i) & 1))
                continue;
            snprintf(line, sizeof(line), "(i) == %d ? %d : ", i, (int)key.layerFamily[i]);
            s += line;
        }
        snprintf(line, sizeof(line), "%d)\n", (int)key.layerFamily[last]);
        s += line;
    }
    // A cut rounds the lens state (warp, dispersion) only after a batch
    // that may change it, one with a Fusion layer: otherwise it holds what
    // the cut below or the target of the pass below stored, which rounding
    // leaves as it is.
    s += "#define KS_LAYERS";
    bool lens = false;
    for (int i = 0; i < PROGRAM_KEY_LAYERS; i++) {
        if ((key.cuts >> i) & 1) {
            s += lens ? " KS_CUT_LENS" : " KS_CUT";
            lens = false;
        }
        if (!((key.drawn >> i) & 1))
            continue;
        const int32_t blend = key.value[PS_BLEND] == KS_RUNTIME ? key.layerValue[i][PS_BLEND] : key.value[PS_BLEND];
        lens = lens || blend == KS_RUNTIME || blend == 4; // Fusion
        snprintf(line, sizeof(line), " KS_DRAW(%d)", i);
        s += line;
    }
    s += "\n";
    return s;
}

std::string programKeyName(const ProgramKey& key)
{
    std::string s = shaderFamilyName(key.family);
    if (key.families) { // "pat+frac+fx"
        ShaderKey fam[32];
        const int nf = programKeyFamilies(key, fam, 32);
        s.clear();
        for (int f = 0; f < nf; f++) {
            s += f ? "+" : "";
            s += shaderFamilyName(fam[f]);
        }
    }
    // In the order of the switches (a name left out would shift the rest).
    static const char* const SHORT[] = {"t",   "b",  "m",  "g",  "gh",  "inv", "f",  "geo", "sym", "fl",
                                        "mob", "p",  "tr", "w",  "v",   "md",  "sk", "pm",  "mt",  "pal",
                                        "ft",  "vk", "ss", "so", "pol", "ff",  "cv", "dm",  "lv",  "fk"};
    static_assert(sizeof(SHORT) / sizeof(SHORT[0]) == PS_COUNT, "a short name for every program switch");
    char part[32];
    for (int k = 0; k < PS_COUNT; k++) {
        if (key.value[k] == KS_RUNTIME)
            snprintf(part, sizeof(part), ":%s*", SHORT[k]);
        else if (key.value[k] == 0 && k > PS_BLEND)
            continue; // the usual "off" values are left out of the name
        else
            snprintf(part, sizeof(part), ":%s%d", SHORT[k], (int)key.value[k]);
        s += part;
    }
    snprintf(part, sizeof(part), ":%x", (unsigned)key.features);
    s += part;
    if (key.drawn) {
        // the layers drawn, and a digest of their own values
        snprintf(part, sizeof(part), ":c%04x.%04x", (unsigned)key.drawn, (unsigned)(programKeyHash(key) & 0xffff));
        s += part;
    }
    if (key.graded) {
        snprintf(part, sizeof(part), ":vp%d", (int)key.graded);
        s += part;
    }
    return s;
}

ShaderKey familyOfPass(int pass)
{
    ShaderKey k;
    switch (pass) {
    case 1: k.type = 1; break;
    case 2: k.type = 2; break;
    case 4: k.type = 4; break;
    case 5: k.type = 5; break;
    case 6: k.type = 6; break;
    case 7: k.type = 7; break;
    case 8: k.type = 8; break;
    case 9: k.type = 9; break;
    case 10: k.type = 10; break;
    case 15: k.type = 14; break;
    case 16:
        k.type = 0;
        k.ext = true;
        break;
    case 17: k.type = 15; break;
    case 18: k.type = 16; break;
    case 19: k.type = 17; break;
    case 20:
    case 21:
    case 22:
    case 23: k.type = 18 + (pass - 20); break;
    case 24: k.type = 22; break;
    case 25: k.type = 23; break;
    case 26: k.type = 24; break;
    case 27: k.type = 25; break;
    case 28: k.type = 12; break;
    case 29: k.type = 26; break;
    default: k.type = 0; break; // 0, 3, 11 (never built), 12, 13, 14
    }
    return k;
}

namespace {

// The visible layers of a run.
int visibleLayers(const LayerBlock* blocks, const ProgramRun& r)
{
    int n = 0;
    for (int i = r.start; i <= r.end && i < PROGRAM_KEY_LAYERS; i++)
        n += visible(blocks[i]) ? 1 : 0;
    return n;
}

// Runs [first, last] of one batch become one composite run: one pass, each
// visible layer with its own switch values; the joined values and or-ed
// features serve the code the layers share. The first run's place in the
// frame (what it reads from below) is the composite's.
ProgramRun compositeOf(const ProgramRun* runs, int first, int last, const LayerBlock* blocks,
                       const ProgramFrameInputs& frame)
{
    ProgramRun r = runs[first];
    r.end = runs[last].end;
    const uint32_t runBits = runs[first].key.features & (KF_CARRY | KF_BELOW);
    ProgramKey& key = r.key;
    bool any = false;
    for (int i = r.start; i <= r.end && i < PROGRAM_KEY_LAYERS; i++) {
        if (!visible(blocks[i]))
            continue;
        const ProgramKey own = programKeyOfLayer(blocks[i], i, key.family, frame);
        const uint16_t drawn = key.drawn;
        key = any ? programKeyJoin(key, own) : own;
        key.drawn = (uint16_t)(drawn | (1u << i));
        for (int k = 0; k < PS_COUNT; k++)
            key.layerValue[i][k] = own.value[k];
        any = true;
    }
    key.features = (key.features & ~KF_RUN_BITS) | runBits;
    return r;
}

} // namespace

int buildProgramRuns(const LayerBlock* blocks, const LayerBatch* batches, int batchCount,
                     const ProgramFrameInputs& frame, const ShaderKey* passFamily, ProgramRun* out, bool composite)
{
    int n = 0;
    int runBatch[PROGRAM_KEY_LAYERS]; // the batch of each run
    bool fusionBelow = false;         // a visible Fusion layer below the current layer
    for (int b = 0; b < batchCount; b++) {
        const LayerBatch& batch = batches[b];
        const ShaderKey family = passFamily[batch.pass >= 0 && batch.pass < PASS_COUNT ? batch.pass : 0];
        bool open = false;        // the last run of out is still being extended
        bool stencilOpen = false; // ... and holds a stencil layer
        for (int i = batch.start; i <= batch.end; i++) {
            const LayerBlock& block = blocks[i];
            if (!visible(block)) {
                if (open && stencilOpen)
                    out[n - 1].end = i; // drawn over (skipped by the GLSL) to keep the stencil
                else
                    open = false;
                continue;
            }
            // The run bits belong to the run (what it reads from below, what
            // it leaves), so layer keys are compared without them.
            ProgramKey key = programKeyOfLayer(block, i, family, frame);
            if (open && stencilOpen) {
                ProgramRun& r = out[n - 1];
                const uint32_t runBits = r.key.features & KF_RUN_BITS;
                r.key = programKeyJoin(r.key, key);
                r.key.features = (r.key.features & ~KF_RUN_BITS) | runBits;
                r.end = i;
            } else if (open && sameLayerKey(out[n - 1].key, key)) {
                out[n - 1].end = i;
            } else {
                if (fusionBelow)
                    key.features |= KF_CARRY;
                if (n > 0)
                    key.features |= KF_BELOW;
                runBatch[n < PROGRAM_KEY_LAYERS ? n : PROGRAM_KEY_LAYERS - 1] = b;
                out[n++] = ProgramRun{i, i, batch.pass, key};
                open = true;
            }
            const int gate = key.value[PS_GATE];
            if (gate >= 1 && gate <= 3)
                stencilOpen = true;
            if (key.value[PS_BLEND] == 4)
                fusionBelow = true;
        }
    }
    if (composite) {
        int m = 0;
        for (int k = 0; k < n;) {
            // The runs k..last of one batch, as many as keep the composite
            // within COMPOSITE_MAX_LAYERS visible layers (a run of more
            // stays a run of its own).
            int last = k, layers = visibleLayers(blocks, out[k]);
            while (last + 1 < n && runBatch[last + 1] == runBatch[k] &&
                   layers + visibleLayers(blocks, out[last + 1]) <= COMPOSITE_MAX_LAYERS)
                layers += visibleLayers(blocks, out[++last]);
            // Several runs, or one run whose layers were joined (a
            // stencil's batch): each layer gets its own values.
            bool joined = false;
            for (int v = 0; v < PS_COUNT; v++)
                joined = joined || out[k].key.value[v] == KS_RUNTIME;
            const bool fits = layers <= COMPOSITE_MAX_LAYERS;
            out[m++] = (last > k || joined) && fits ? compositeOf(out, k, last, blocks, frame) : out[k];
            k = last + 1;
        }
        n = m;
    }
    // A run leaves the frame state when the run right above it reads it (a
    // run with no Fusion layer below starts from none, so the runs under the
    // first Fusion layer's run leave nothing). A run of one layer names its
    // layer (as a composite of one), so the program reads that layer's block
    // at a constant index.
    bool nextReads = false;
    for (int k = n - 1; k >= 0; k--) {
        ProgramKey& key = out[k].key;
        if (out[k].end > out[k].start) {
            key.features |= KF_MULTI;
        } else if (!key.drawn && out[k].start >= 0 && out[k].start < PROGRAM_KEY_LAYERS) {
            key.drawn = (uint16_t)(1u << out[k].start);
            for (int v = 0; v < PS_COUNT; v++)
                key.layerValue[out[k].start][v] = key.value[v];
        }
        if (nextReads)
            out[k].key.features |= KF_STATE;
        nextReads = (out[k].key.features & KF_CARRY) != 0;
    }
    return n;
}

// ---------------------------------------------------------------------------
// Cross-family runs
// ---------------------------------------------------------------------------

bool familyDrawsAcross(const ShaderKey& f)
{
    // main, frac, fx, cym, vol, frac2, frac3, polar, pfield, pfield2,
    // branch. (The "pat-bext" programs draw blends the main family leaves
    // out; spiro, alg and spiro2 bind their engines' targets per batch; lic
    // has a field pass; sier and pat-b need code the main family's lines
    // leave out; sym is drawn by no pass.)
    if (f.ext)
        return false;
    switch (f.type) {
    case 0:
    case 1:
    case 2:
    case 8:
    case 9:
    case 10:
    case 14:
    case 23:
    case 24:
    case 25:
    case 26: return true;
    default: return false;
    }
}

int programKeyFamilies(const ProgramKey& key, ShaderKey* out, int capacity)
{
    if (!key.families) {
        if (capacity > 0)
            out[0] = key.family;
        return capacity > 0 ? 1 : 0;
    }
    int n = 0;
    for (int t = 0; t < 32 && n < capacity; t++)
        if ((key.families >> t) & 1)
            out[n++] = ShaderKey{t, false};
    return n;
}

namespace {

// Families whose programs are built without the conformal maps (no
// HAS_DROSTE_COMPLEX): their layers ignore geometries 4..6 and the Moebius
// maps, which a program with another family's lines would draw.
bool withoutConformalMaps(const ShaderKey& f) { return f.type == 1 || f.type == 10 || f.type == 14; }

// Whether a visible layer (its key of its own family) can draw in a
// cross-family pass; above: it is not in the pass's first run, so the
// batches below its own are drawn in the same pass.
bool crossFamilyJoins(const ProgramKey& own, bool above)
{
    const int blend = own.value[PS_BLEND];
    if (blend < 0 || blend > 9)
        return false; // the main family's lines leave out the other blends
    if (above && (blend == 3 || blend == 5 || own.value[PS_GATE] != 0))
        return false; // Shoal and Adjoint read the batches below; stencils stay in one pass
    if (withoutConformalMaps(own.family)) {
        const int geo = own.value[PS_GEOMETRY];
        if ((geo >= 4 && geo <= 6) || own.value[PS_MOBIUS] != 0)
            return false;
    }
    return true;
}

// Every visible layer of a run joins; counts them into *layers.
bool runJoins(const LayerBlock* blocks, const ProgramRun& r, const ProgramFrameInputs& frame, bool above, int* layers)
{
    if (!familyDrawsAcross(r.key.family) || r.key.families)
        return false;
    for (int i = r.start; i <= r.end && i < PROGRAM_KEY_LAYERS; i++) {
        if (!visible(blocks[i]))
            continue;
        if (!crossFamilyJoins(programKeyOfLayer(blocks[i], i, r.key.family, frame), above))
            return false;
        (*layers)++;
    }
    return true;
}

// Runs [first, last] as one run: each visible layer with its own family and
// switch values; the first run's place below, the last run's state above.
ProgramRun crossRunOf(const ProgramRun* runs, int first, int last, const LayerBlock* blocks,
                      const ProgramFrameInputs& frame)
{
    ProgramRun r = runs[first];
    r.end = runs[last].end;
    ProgramKey& key = r.key;
    key = ProgramKey();
    bool any = false;
    for (int k = first; k <= last; k++) {
        for (int i = runs[k].start; i <= runs[k].end && i < PROGRAM_KEY_LAYERS; i++) {
            if (!visible(blocks[i]))
                continue;
            const ProgramKey own = programKeyOfLayer(blocks[i], i, runs[k].key.family, frame);
            ProgramKey joined = any ? key : own;
            if (any) {
                for (int v = 0; v < PS_COUNT; v++)
                    if (joined.value[v] != own.value[v])
                        joined.value[v] = KS_RUNTIME;
                joined.features |= own.features;
            }
            joined.drawn = (uint16_t)(key.drawn | (1u << i));
            for (int v = 0; v < PS_COUNT; v++)
                joined.layerValue[i][v] = own.value[v];
            joined.families = key.families | (1u << own.family.type);
            joined.layerFamily[i] = (uint8_t)own.family.type;
            key = joined;
            any = true;
        }
    }
    // (keys of one family stay plain composites)
    if ((key.families & (key.families - 1)) == 0)
        key.families = 0;
    for (int k = first + 1; k <= last; k++)
        if (runs[k].start >= 0 && runs[k].start < PROGRAM_KEY_LAYERS)
            key.cuts = (uint16_t)(key.cuts | (1u << runs[k].start));
    const uint32_t below = runs[first].key.features & (KF_CARRY | KF_BELOW);
    const uint32_t above = runs[last].key.features & KF_STATE;
    key.features = (key.features & ~KF_RUN_BITS) | below | above | KF_MULTI;
    return r;
}

} // namespace

int buildCrossFamilyRuns(const LayerBlock* blocks, const ProgramRun* runs, int n, const ProgramFrameInputs& frame,
                         ProgramRun* out, int* covered)
{
    int m = 0;
    for (int k = 0; k < n;) {
        int layers = 0;
        int last = k;
        if (runJoins(blocks, runs[k], frame, false, &layers)) {
            while (last + 1 < n) {
                int more = 0;
                if (!runJoins(blocks, runs[last + 1], frame, true, &more) || layers + more > CROSS_RUN_MAX_LAYERS)
                    break;
                layers += more;
                last++;
            }
        }
        out[m] = last > k ? crossRunOf(runs, k, last, blocks, frame) : runs[k];
        covered[m++] = last - k + 1;
        k = last + 1;
    }
    return m;
}

// ---------------------------------------------------------------------------
// Post
// ---------------------------------------------------------------------------

uint64_t postKeyOf(const PostParams& p, int creatureCount)
{
    uint64_t k = 0;
    auto on = [&k](bool cond, uint64_t bit) {
        if (cond)
            k |= bit;
    };
    on(p.mirrorX > 0.5f || p.mirrorY > 0.5f, KP_MIRROR);
    on(p.kaleidoscope >= 1.0f, KP_KALEIDO);
    on(p.barrel != 0.0f, KP_BARREL);
    on(p.sphere != 0.0f, KP_SPHERE);
    on(p.postCurl > 0.0f, KP_CURL);
    on(p.ripple > 0.0f, KP_RIPPLE);
    on(p.glassWarp > 0.0f, KP_GLASS);
    on(p.postChaos > 0.0f, KP_CHAOS);
    on(creatureCount > 0, KP_CREATURES);
    on(p.fluidMix > 0.001f, KP_FLUID);
    on(p.vhsJitter > 0.0f, KP_JITTER);
    on(p.glitch > 0.0f || p.audioGlitch != 0.0f, KP_GLITCH);
    on(p.pixelate > 0.0f, KP_PIXELATE);
    on(p.chromaAb > 0.0f || p.audioChromaAb != 0.0f, KP_CHROMA);
    on(p.radialBlur > 0.0f || p.audioRadialBlur != 0.0f, KP_RADIAL);
    on(p.blur > 0.0f, KP_BLUR);
    on(p.sharpen > 0.0f || p.highpass > 0.0f, KP_SHARPEN);
    const bool glow = p.glow > 0.0f || p.audioGlow != 0.0f;
    on(glow, KP_GLOW);
    on(glow && (p.glow >= 1.0f || p.audioGlow != 0.0f), KP_GLOW_WIDE);
    on(p.vhsBleed > 0.0f, KP_BLEED);
    const bool feedback = p.feedback > 0.0f || p.audioFeedback != 0.0f;
    on(feedback, KP_FEEDBACK);
    on(feedback && (p.fbTap2Zoom != 0.0f || p.fbTap2Rotate != 0.0f || p.fbTap3Zoom != 0.0f || p.fbTap3Rotate != 0.0f),
       KP_FB_TAPS);
    on(feedback && p.feedbackDisplace > 0.0f, KP_FB_DISPLACE);
    on(feedback && p.feedbackBlur > 0.0f, KP_FB_BLUR);
    on(feedback && p.feedbackHue != 0.0f, KP_FB_HUE);
    on(feedback && (p.feedbackRotate != 0.0f || p.fbTap2Rotate != 0.0f || p.fbTap3Rotate != 0.0f), KP_FB_TURN);
    on(feedback && p.feedbackLayer >= 0, KP_FB_ISOLATE);
    on(p.hueShift != 0.0f || p.audioHueShift != 0.0f, KP_HUE);
    on(p.zoneTintStrength > 0.0f, KP_ZONE);
    on(p.posterize > 0.0f, KP_POSTERIZE);
    on(p.halftone > 0.0f, KP_HALFTONE);
    on(p.scanlines > 0.0f, KP_SCANLINES);
    on(p.grain > 0.0f || p.audioGrain != 0.0f, KP_GRAIN);
    on(p.vignette > 0.0f, KP_VIGNETTE);
    on(p.alphaMode > 0.5f, KP_ALPHA);
    return k;
}

std::string postKeyDefines(uint64_t key)
{
    char s[96];
    snprintf(s, sizeof(s), "#define KS_SPEC\n#define KS_POST 0x%07x\n#define KS_POST_HI 0x%x\n",
             (unsigned)(key & 0xffffffffu), (unsigned)(key >> 32));
    return s;
}

std::string postKeyName(uint64_t key)
{
    char s[32];
    snprintf(s, sizeof(s), "post:%llx", (unsigned long long)key);
    return s;
}

uint8_t gradedBitsOf(const PostParams& p)
{
    // The colour grade is always compiled in, also at its neutral values
    // (where it leaves the picture as it is): a few operations a pixel,
    // where a key that changed as a slider leaves 1.0 would build a new
    // program at the first touch (a minute for a program of 16 layers), and
    // the frames meanwhile would draw without it.
    uint8_t bits = GRADED_PICTURE | GRADED_COLOUR;
    if (p.alphaMode > 0.5f)
        bits |= GRADED_ALPHA;
    return bits;
}

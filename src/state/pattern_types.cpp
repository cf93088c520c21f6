// KESTA: pattern types, blend modes and beat divisions.
#include "state/pattern_types.h"

#include <cstdio>

// Holds the fixed tables of pattern types, blend modes and beat divisions, and the lookups that
// turn an id or index into a name or a length. Pattern types are found by id with a linear search,
// since picker order is independent of the id values; blend modes and divisions are indexed
// directly after a range check. The pattern name lookups build on patternTypeIndex and differ in
// what they give for an id outside the picker table: null, "unknown" or a fallback name.
const PatternTypeInfo PATTERN_TYPES[PATTERN_TYPE_COUNT] = {
    {"2d shape", LT_2D_SHAPE},
    {"3d solid", LT_3D_SOLID},
    {"3d ring", LT_3D_RING},
    {"sine", LT_SINE},
    {"radial", LT_RADIAL},
    {"noise", LT_NOISE},
    {"cellular", LT_CELLULAR},
    {"binary", LT_BINARY},
    {"spiral", LT_SPIRAL},
    {"truchet", LT_TRUCHET},
    {"gyroid", LT_GYROID},
    {"checker", LT_CHECKER},
    {"energy", LT_ENERGY},
    {"turing", LT_TURING},
    {"strings", LT_STRINGS},
    {"rose curve", LT_ROSE_CURVE},
    {"vector field", LT_VECTOR_FIELD},
    {"static", LT_STATIC},
    {"mandelbrot", LT_MANDELBROT},
    {"domain", LT_DOMAIN},
    {"newton basin", LT_NEWTON_BASIN},
    {"fractal lab", LT_FRACTAL_LAB},
    {"ifs", LT_IFS},
    {"cymatic", LT_CYMATIC},
    {"sierpinski", LT_SIERPINSKI},
    {"image", LT_IMAGE},
    {"text", LT_TEXT},
    {"linear", LT_LINEAR},
    {"video", LT_VIDEO},
    {"implicit", LT_IMPLICIT},
    {"optics", LT_OPTICS},
    {"tonal topography", LT_TONAL_TOPOGRAPHY},
    {"de bruijn", LT_DE_BRUIJN},
    {"polar field", LT_POLAR_FIELD},
    {"param field", LT_PARAM_FIELD},
    {"shadertoy", LT_SHADERTOY},
    {"milkdrop", LT_MILKDROP},
    {"starfield", LT_STARFIELD},
    {"laser lattice", LT_LASER_LATTICE},
    {"sphere tunnel", LT_SPHERE_TUNNEL},
    {"galaxy layers", LT_GALAXY_LAYERS},
    {"oscilloscope", LT_OSCILLOSCOPE},
    {"lissajous 4d", LT_LISSAJOUS_4D},
    {"maurer rose 4d", LT_MAURER_ROSE_4D},
    {"harmonograph 4d", LT_HARMONOGRAPH_4D},
    {"spirolattice 4d", LT_SPIROLATTICE_4D},
    {"guilloche 4d", LT_GUILLOCHE_4D},
    {"attractor 4d", LT_ATTRACTOR_4D},
    {"monkey tree", LT_MONKEY_TREE},
};

// The position is the value a layer stores, so reordering would change the mode an existing index
// names. A row removed without lowering BLEND_MODE_COUNT would leave a null pointer at the end,
// which blendModeName would return.
const char* const BLEND_MODES[BLEND_MODE_COUNT] = {
    "Add",      "Multiply", "Replace", "Shoal",    "Fusion",   "Adjoint", "Caustics", "Raymarch", "Terrain",
    "Particle", "Smoke",    "Glass",   "Diffract", "Subtract", "Graft",   "LED",      "ASCII",    "Rain",
};

// Divisions are identified by position, not by label: "1/2" appears twice, as 2 beats at index 3
// and as 0.5 beats at index 5.
const BeatDiv BEAT_DIVS[BEAT_DIV_COUNT] = {
    {"4 bar", 16.0f},     {"2 bar", 8.0f}, {"1 bar", 4.0f},      {"1/2", 2.0f}, // half note
    {"1 beat", 1.0f},     {"1/2", 0.5f},                                        // half beat
    {"1/4", 0.25f},       {"1/8", 0.125f}, {"1/16", 0.0625f},    {"1/3", 1.0f / 3.0f},
    {"2/3", 2.0f / 3.0f}, {"3/4", 0.75f},  {"1/6", 1.0f / 6.0f}, {"dotted", 1.5f},
};

// Some entries, such as LT_ROSE_FIELD and LT_PENROSE, have no row in PATTERN_TYPES. For those
// patternTypeIndex gives -1 and getPatternName gives "unknown", while patternDisplayName still
// finds a name.
const int RAND_SAFE_TYPES[RAND_SAFE_TYPE_COUNT] = {
    LT_2D_SHAPE,     LT_SINE,          LT_RADIAL,        LT_NOISE,        LT_CELLULAR,       LT_BINARY,
    LT_SPIRAL,       LT_TRUCHET,       LT_GYROID,        LT_CHECKER,      LT_ENERGY,         LT_MANDELBROT,
    LT_DOMAIN,       LT_NEWTON_BASIN,  LT_FRACTAL_LAB,   LT_IFS,          LT_LINEAR,         LT_TURING,
    LT_STRINGS,      LT_ROSE_CURVE,    LT_ROSE_FIELD,    LT_CURVE_FIELD,  LT_VECTOR_FIELD,   LT_PENROSE,
    LT_CURVE_LAYER,  LT_CURVE_LAYER_2, LT_CURVE_LAYER_3, LT_LISSAJOUS_4D, LT_MAURER_ROSE_4D, LT_HARMONOGRAPH_4D,
    LT_GUILLOCHE_4D, LT_POLAR_FIELD,
};

int patternTypeIndex(int id)
{
    for (int i = 0; i < PATTERN_TYPE_COUNT; ++i)
        if (PATTERN_TYPES[i].id == id)
            return i;
    return -1;
}

const char* findPatternName(int id)
{
    int i = patternTypeIndex(id);
    return i < 0 ? nullptr : PATTERN_TYPES[i].name;
}

const char* getPatternName(int id)
{
    const char* name = findPatternName(id);
    return name ? name : "unknown";
}

// Types the engines render that the picker does not offer.
static const PatternTypeInfo UNLISTED_TYPES[] = {
    {"julia", LT_JULIA},
    {"burning ship", LT_BURNING_SHIP},
    {"escape fractal", LT_ESCAPE_FRACTAL},
    {"rose field", LT_ROSE_FIELD},
    {"curve field", LT_CURVE_FIELD},
    {"penrose", LT_PENROSE},
    {"curve layer", LT_CURVE_LAYER},
    {"param field 2", LT_PARAM_FIELD_2},
    {"curve layer 2", LT_CURVE_LAYER_2},
    {"curve layer 3", LT_CURVE_LAYER_3},
    {"3d ring 2", LT_3D_RING_2},
};

const char* patternDisplayName(int id)
{
    // The picker table is searched first, so its name wins if an id is ever listed in both tables.
    if (const char* name = findPatternName(id))
        return name;
    for (const PatternTypeInfo& t : UNLISTED_TYPES)
        if (t.id == id)
            return t.name;
    // One buffer serves every unnamed id, so the next such call overwrites the text; a caller that
    // keeps it must copy it. "type " plus the longest 32-bit int, 11 characters, and the
    // terminator need 17 of the 24 bytes.
    static char other[24]; // UI thread only
    snprintf(other, sizeof(other), "type %d", id);
    return other;
}

const char* blendModeName(int index)
{
    if (index < 0 || index >= BLEND_MODE_COUNT)
        return "unknown";
    return BLEND_MODES[index];
}

float beatDivBeats(int index)
{
    // The fallback equals the "1 beat" row. As every row is positive too, the result is never zero
    // and can be used as a divisor.
    if (index < 0 || index >= BEAT_DIV_COUNT)
        return 1.0f;
    return BEAT_DIVS[index].beats;
}

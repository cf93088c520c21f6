// KESTA: pattern types, blend modes and beat divisions.
#include "state/pattern_types.h"

#include <cstdio>

const PatternTypeInfo PATTERN_TYPES[PATTERN_TYPE_COUNT] = {
    {"2d shape", 0},
    {"3d solid", 80},
    {"3d ring", 82},
    {"sine", 10},
    {"radial", 11},
    {"noise", 12},
    {"cellular", 13},
    {"binary", 14},
    {"spiral", 15},
    {"truchet", 16},
    {"gyroid", 17},
    {"checker", 18},
    {"energy", 19},
    {"turing", 40},
    {"strings", 41},
    {"rose curve", 42},
    {"vector field", 45},
    {"static", 48},
    {"mandelbrot", 20},
    {"domain", 24},
    {"newton basin", 25},
    {"fractal lab", 26},
    {"ifs", 27},
    {"cymatic", 28},
    {"sierpinski", 97},
    {"image", 30},
    {"text", 31},
    {"linear", 32},
    {"video", 33},
    {"implicit", 60},
    {"optics", 61},
    {"tonal topography", 62},
    {"de bruijn", 63},
    {"polar field", 64},
    {"param field", 65},
    {"shadertoy", 50},
    {"milkdrop", 53},
    {"starfield", 83},
    {"laser lattice", 90},
    {"sphere tunnel", 91},
    {"galaxy layers", 92},
    {"oscilloscope", 49},
    {"lissajous 4d", 93},
    {"maurer rose 4d", 94},
    {"harmonograph 4d", 95},
    {"spirolattice 4d", 96},
    {"guilloche 4d", 98},
    {"attractor 4d", 99},
    {"monkey tree", 100},
};

const char* const BLEND_MODES[BLEND_MODE_COUNT] = {
    "Add", "Multiply", "Replace", "Shoal", "Fusion", "Adjoint",
    "Caustics", "Raymarch", "Terrain", "Particle", "Smoke", "Glass",
    "Diffract", "Subtract", "Graft", "LED", "ASCII", "Rain",
};

const BeatDiv BEAT_DIVS[BEAT_DIV_COUNT] = {
    {"4 bar", 16.0f},
    {"2 bar", 8.0f},
    {"1 bar", 4.0f},
    {"1/2", 2.0f},      // half note
    {"1 beat", 1.0f},
    {"1/2", 0.5f},      // half beat
    {"1/4", 0.25f},
    {"1/8", 0.125f},
    {"1/16", 0.0625f},
    {"1/3", 1.0f / 3.0f},
    {"2/3", 2.0f / 3.0f},
    {"3/4", 0.75f},
    {"1/6", 1.0f / 6.0f},
    {"dotted", 1.5f},
};

const int RAND_SAFE_TYPES[RAND_SAFE_TYPE_COUNT] = {
    0, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 24, 25, 26, 27,
    32, 40, 41, 42, 43, 44, 45, 46, 51, 70, 71, 93, 94, 95, 98, 64,
};

int patternTypeIndex(int id)
{
    for (int i = 0; i < PATTERN_TYPE_COUNT; ++i)
        if (PATTERN_TYPES[i].id == id) return i;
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
    {"julia", 21},       {"burning ship", 22}, {"escape fractal", 23}, {"rose field", 43},
    {"curve field", 44}, {"penrose", 46},      {"curve layer", 51},    {"param field 2", 66},
    {"curve layer 2", 70}, {"curve layer 3", 71}, {"3d ring 2", 81},
};

const char* patternDisplayName(int id)
{
    if (const char* name = findPatternName(id)) return name;
    for (const PatternTypeInfo& t : UNLISTED_TYPES)
        if (t.id == id) return t.name;
    static char other[24]; // UI thread only
    snprintf(other, sizeof(other), "type %d", id);
    return other;
}

const char* blendModeName(int index)
{
    if (index < 0 || index >= BLEND_MODE_COUNT) return "unknown";
    return BLEND_MODES[index];
}

float beatDivBeats(int index)
{
    if (index < 0 || index >= BEAT_DIV_COUNT) return 1.0f;
    return BEAT_DIVS[index].beats;
}

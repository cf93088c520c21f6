// Palettes: built-in rules, user palette files and the palette image.
#include "state/palettes.h"
#include "core/log.h"
#include "core/scene_io.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>

// Indexed by category number. The enum below names 0 to 4; User is written as a plain 5 in
// scanUserPalettes, so the order here must hold.
const char* const CAT_NAMES[6] = {"Smooth", "Science", "Banded", "Art", "Algo", "User"};
// Owns the palettes of the last scan. Their rows run upward from PALETTE_USER_FIRST without gaps,
// since a rejected file uses up no row.
std::vector<UserPalette> g_userPalettes;
// scanUserPalettes makes one entry per element of g_userPalettes, in the same order. The name
// pointers borrow the strings held there, so changing that vector can leave them dangling until
// this list is rebuilt.
std::vector<PaletteInfo> g_userPalInfos;

enum { CAT_SMOOTH = 0, CAT_SCIENCE = 1, CAT_BANDED = 2, CAT_ART = 3, CAT_ALGO = 4 };

// The id is both the row in the palette image and the number paletteColor picks its rule by, so an
// entry cannot be renumbered without moving its rule too.
const PaletteInfo PALETTES[PALETTE_BUILTIN_COUNT] = {
    {1, "Rainbow", CAT_SMOOTH},    {2, "Fire", CAT_SMOOTH},        {3, "Ice", CAT_SMOOTH},
    {4, "Neon", CAT_SMOOTH},       {5, "Ocean", CAT_SMOOTH},       {6, "Lava", CAT_SMOOTH},
    {7, "Electric", CAT_SMOOTH},   {8, "Forest", CAT_SMOOTH},      {9, "Sunset", CAT_SMOOTH},
    {10, "Toxic", CAT_SMOOTH},     {11, "Midnight", CAT_SMOOTH},   {12, "Candy", CAT_SMOOTH},
    {13, "Classic", CAT_SMOOTH},   {14, "Ultra", CAT_SMOOTH},      {15, "Spectral", CAT_BANDED},
    {16, "Visceral", CAT_BANDED},  {17, "Viridis", CAT_SCIENCE},   {18, "Plasma", CAT_SCIENCE},
    {19, "Inferno", CAT_SCIENCE},  {20, "Magma", CAT_SCIENCE},     {21, "Turbo", CAT_SCIENCE},
    {22, "CoolWarm", CAT_SCIENCE}, {23, "Copper", CAT_SCIENCE},    {24, "Gray", CAT_SCIENCE},
    {25, "Zebra", CAT_BANDED},     {26, "NeonZeb", CAT_BANDED},    {27, "OrbTrap", CAT_ALGO},
    {28, "DistEst", CAT_ALGO},     {29, "BinDec", CAT_ALGO},       {30, "Cividis", CAT_SCIENCE},
    {31, "Twilight", CAT_SCIENCE}, {32, "Cubehelix", CAT_SCIENCE}, {33, "Hot", CAT_SCIENCE},
    {34, "Cool", CAT_SCIENCE},     {35, "Bone", CAT_SCIENCE},      {36, "Pink", CAT_SCIENCE},
    {37, "Jet", CAT_SCIENCE},      {38, "HSV", CAT_SCIENCE},       {39, "Parula", CAT_SCIENCE},
    {40, "Fork", CAT_ART},         {41, "Ghost", CAT_ART},         {42, "Apparats", CAT_ART},
    {43, "Grinder", CAT_ART},      {44, "Castle", CAT_ART},        {45, "Maelstrm", CAT_ART},
    {46, "Tarvel", CAT_ART},       {47, "Escalator", CAT_ART},     {48, "Cobra", CAT_ART},
    {49, "Synapse", CAT_ART},      {50, "Thatch", CAT_ART},        {51, "Shopping", CAT_ART},
    {52, "Belts", CAT_ART},
};

namespace {

const float TAU = 6.28318f;

struct Col {
    float r, g, b;
};

// Maps 0..1 to a byte by truncation, so 0.5 gives 127. The clamps matter because some rules leave
// the range: the twelfth cosine row reaches 0.8 + 0.4 = 1.2, and 306 cast to a byte would wrap to
// 50.
unsigned char quantise(float c)
{
    if (c < 0.0f)
        return 0;
    if (c > 1.0f)
        return 255;
    return (unsigned char)(int)(c * 255.0f);
}

// Hue is in turns, with 1 the same as 0. In each of six sectors one channel sits at v, one at p,
// and the third falls as q or rises as r. For h = 0.25, s = 1, v = 1: x = 1.5, sector 1, f = 0.5,
// giving (0.5, 1, 0).
Col hsv(float h, float s, float v)
{
    float x = 6.0f * h;
    int k = (int)x;
    float f = x - (float)k;
    float p = v * (1 - s), q = v * (1 - s * f), r = v * (1 - s * (1 - f));
    // The double modulo keeps the sector in 0..5 for a negative k too, where a single % would give
    // a negative result.
    switch (((k % 6) + 6) % 6) {
    case 0: return {v, r, p};
    case 1: return {q, v, p};
    case 2: return {p, v, r};
    case 3: return {p, q, v};
    case 4: return {r, p, v};
    default: return {v, p, q};
    }
}

// Uses floor rather than truncation, so a negative x wraps upward: -0.25 gives 0.75.
float fract(float x) { return x - std::floor(x); }

// Takes hue in degrees and the other two in percent, as the SWATCHES rows hold them. C is the
// spread between strongest and weakest channel, X the middle channel, and m the lift that sets the
// lightness. {0, 0, 87} has C = 0, so each channel is 0.87, byte 221.
Col hsl(float hue, float sat, float light)
{
    float H = fract(hue / 360.0f), S = sat / 100.0f, L = light / 100.0f;
    float C = (1 - std::fabs(2 * L - 1)) * S;
    float X = C * (1 - std::fabs(std::fmod(6 * H, 2.0f) - 1));
    float m = L - C / 2;
    Col c;
    if (H < 0.16666667f)
        c = {C, X, 0};
    else if (H < 0.33333334f)
        c = {X, C, 0};
    else if (H < 0.5f)
        c = {0, C, X};
    else if (H < 0.6666667f)
        c = {0, X, C};
    else if (H < 0.8333333f)
        c = {X, 0, C};
    else
        c = {C, 0, X};
    return {c.r + m, c.g + m, c.b + m};
}

// One channel's wave, a + b * cos(TAU * (f * t + p)): a is the mid level, b the swing, f the
// cycles across the palette and p the phase in cycles.
struct Cosine {
    float a, b, f, p;
};
// Row id - 1 holds the red, green and blue waves of palettes 1 to 14. A frequency of 0 gives a
// constant: blue in the sixth row is 0.2 * cos(TAU * 0.25), about 0.
const Cosine COSINE[14][3] = {
    {{0.5f, 0.5f, 1, 0}, {0.5f, 0.5f, 1, 0.33f}, {0.5f, 0.5f, 1, 0.67f}},
    {{0.5f, 0.5f, 1, 0}, {0.2f, 0.3f, 0.8f, 0.1f}, {0.1f, 0.2f, 0.4f, 0.2f}},
    {{0.2f, 0.3f, 0.8f, 0}, {0.4f, 0.3f, 1, 0.1f}, {0.6f, 0.4f, 1, 0.2f}},
    {{0.5f, 0.5f, 1, 0.8f}, {0.5f, 0.5f, 1, 0.9f}, {0.5f, 0.5f, 0.5f, 0.3f}},
    {{0, 0.2f, 0.5f, 0}, {0.3f, 0.4f, 0.8f, 0.25f}, {0.5f, 0.5f, 1, 0.5f}},
    {{0.8f, 0.2f, 2, 0}, {0.3f, 0.4f, 1, 0.25f}, {0, 0.2f, 0, 0.25f}},
    {{0, 0.5f, 1, 0}, {0, 0.5f, 1, 0.15f}, {0.4f, 0.6f, 0.8f, 0.35f}},
    {{0.2f, 0.3f, 0.8f, 0.1f}, {0.4f, 0.4f, 1.2f, 0.2f}, {0.1f, 0.2f, 0.5f, 0}},
    {{0.5f, 0.5f, 1, 0}, {0.3f, 0.4f, 0.8f, 0.1f}, {0.4f, 0.3f, 0.6f, 0.3f}},
    {{0.1f, 0.4f, 0.8f, 0.3f}, {0.5f, 0.5f, 1, 0.2f}, {0.2f, 0.3f, 0.6f, 0.4f}},
    {{0.1f, 0.3f, 0.5f, 0.1f}, {0, 0.2f, 0.4f, 0.2f}, {0.2f, 0.5f, 1, 0.4f}},
    {{0.8f, 0.4f, 1.2f, 0}, {0.5f, 0.3f, 0.8f, 0.3f}, {0.8f, 0.4f, 1, 0.5f}},
    {{0.5f, 0.5f, 1, 0}, {0.5f, 0.5f, 1, 0.1f}, {0.5f, 0.5f, 1, 0.2f}},
    {{0.6f, 0.6f, 2, 0}, {0.6f, 0.6f, 2, 0.15f}, {0.6f, 0.6f, 2, 0.3f}},
};

// Four-stop palettes (segments at 0.33 and 0.66).
struct Stops4 {
    int id;
    Col s[4];
};
// Searched by id, as the ids have gaps. An id that also had a returning case in paletteColor's
// switch would never reach this table.
const Stops4 STOPS4[8] = {
    {17, {{0.267f, 0.004f, 0.329f}, {0.282f, 0.14f, 0.458f}, {0.127f, 0.566f, 0.551f}, {0.993f, 0.906f, 0.144f}}},
    {18, {{0.05f, 0.03f, 0.527f}, {0.798f, 0.28f, 0.47f}, {0.988f, 0.652f, 0.118f}, {0.94f, 0.975f, 0.131f}}},
    {19, {{0.001f, 0, 0.014f}, {0.526f, 0.128f, 0.42f}, {0.929f, 0.411f, 0.145f}, {0.988f, 0.998f, 0.645f}}},
    {20, {{0.001f, 0, 0.014f}, {0.502f, 0.11f, 0.502f}, {0.929f, 0.387f, 0.453f}, {0.987f, 0.991f, 0.749f}}},
    {21, {{0.19f, 0.072f, 0.232f}, {0.085f, 0.532f, 0.827f}, {0.565f, 0.912f, 0.318f}, {0.976f, 0.367f, 0.148f}}},
    {23, {{0, 0, 0}, {0.5f, 0.25f, 0.1f}, {0.8f, 0.5f, 0.2f}, {1, 0.85f, 0.55f}}},
    {30, {{0, 0.135f, 0.304f}, {0.322f, 0.373f, 0.42f}, {0.651f, 0.608f, 0.384f}, {0.995f, 0.906f, 0.144f}}},
    {39, {{0.208f, 0.166f, 0.529f}, {0.079f, 0.475f, 0.757f}, {0.172f, 0.726f, 0.545f}, {0.855f, 0.879f, 0.098f}}},
};

Col lerpStop(const Col& a, const Col& b, float u)
{
    // The difference is taken in single precision, then stop + diff * u.
    float dr = b.r - a.r, dg = b.g - a.g, db = b.b - a.b;
    return {a.r + dr * u, a.g + dg * u, a.b + db * u};
}

// Hard-edged bands of hsl colours. Only the first n rows of e count, the rest being zero-filled,
// and n must stay within 13.
struct Swatch {
    int id;
    int n;
    float e[13][3];
};
const Swatch SWATCHES[13] = {
    {40,
     10,
     {{172, 96, 73},
      {162, 43, 58},
      {79, 51, 36},
      {194, 96, 73},
      {169, 43, 58},
      {245, 68, 41},
      {187, 96, 73},
      {263, 43, 58},
      {202, 78, 38},
      {281, 96, 73}}},
    {41,
     13,
     {{126, 73, 67},
      {119, 55, 38},
      {126, 38, 38},
      {166, 36, 50},
      {209, 36, 50},
      {176, 73, 67},
      {245, 73, 67},
      {176, 55, 38},
      {241, 65, 54},
      {187, 36, 50},
      {230, 36, 50},
      {202, 73, 67},
      {216, 73, 67}}},
    {42,
     13,
     {{356, 72, 86},
      {353, 100, 76},
      {0, 100, 78},
      {184, 69, 70},
      {180, 59, 68},
      {205, 84, 72},
      {245, 100, 83},
      {338, 100, 82},
      {212, 24, 64},
      {0, 0, 87},
      {0, 0, 50},
      {270, 50, 76},
      {338, 100, 94}}},
    {43,
     11,
     {{266, 84, 76},
      {191, 83, 82},
      {349, 81, 90},
      {281, 90, 92},
      {65, 90, 77},
      {151, 85, 77},
      {137, 81, 91},
      {266, 76, 90},
      {25, 81, 70},
      {11, 86, 65},
      {101, 83, 53}}},
    {44,
     11,
     {{346, 48, 68},
      {349, 31, 35},
      {202, 31, 50},
      {223, 48, 68},
      {209, 31, 35},
      {194, 31, 50},
      {353, 48, 68},
      {328, 21, 35},
      {328, 31, 50},
      {317, 48, 68},
      {320, 21, 35}}},
    {45,
     11,
     {{310, 40, 50},
      {346, 59, 59},
      {112, 50, 59},
      {191, 50, 59},
      {68, 30, 39},
      {151, 30, 39},
      {230, 50, 59},
      {310, 50, 59},
      {191, 50, 59},
      {310, 50, 59},
      {68, 30, 39}}},
    {46,
     8,
     {{331, 52, 62},
      {353, 63, 63},
      {338, 46, 54},
      {0, 0, 95},
      {324, 65, 83},
      {324, 44, 52},
      {353, 53, 53},
      {338, 36, 44}}},
    {47,
     11,
     {{220, 100, 83},
      {205, 100, 71},
      {187, 80, 58},
      {173, 100, 83},
      {155, 100, 71},
      {140, 80, 58},
      {122, 100, 83},
      {108, 100, 71},
      {94, 80, 58},
      {76, 100, 83},
      {61, 100, 71}}},
    {48,
     11,
     {{331, 67, 63},
      {342, 77, 73},
      {349, 67, 63},
      {0, 57, 53},
      {65, 67, 63},
      {72, 77, 73},
      {83, 67, 63},
      {94, 57, 53},
      {180, 67, 63},
      {191, 77, 73},
      {202, 67, 63}}},
    {49,
     11,
     {{349, 65, 81},
      {353, 76, 88},
      {7, 65, 81},
      {18, 53, 73},
      {130, 65, 81},
      {137, 76, 88},
      {144, 65, 81},
      {151, 53, 73},
      {248, 65, 81},
      {256, 76, 88},
      {263, 65, 81}}},
    {50,
     13,
     {{281, 70, 78},
      {104, 74, 94},
      {302, 54, 92},
      {137, 72, 83},
      {328, 72, 82},
      {158, 53, 91},
      {353, 53, 93},
      {191, 59, 59},
      {11, 43, 68},
      {223, 43, 71},
      {36, 57, 58},
      {256, 50, 88},
      {72, 50, 87}}},
    {51,
     10,
     {{220, 83, 83},
      {353, 71, 68},
      {259, 79, 94},
      {101, 82, 86},
      {299, 82, 87},
      {101, 95, 94},
      {338, 78, 94},
      {158, 80, 87},
      {338, 68, 80},
      {220, 79, 94}}},
    {52,
     13,
     {{14, 75, 75},
      {11, 63, 51},
      {22, 63, 51},
      {7, 51, 63},
      {29, 51, 63},
      {4, 75, 75},
      {32, 75, 75},
      {4, 63, 51},
      {29, 63, 51},
      {7, 51, 63},
      {25, 51, 63},
      {14, 75, 75},
      {18, 75, 75}}},
};

// Colour of a built-in palette at t in 0..1, not yet clamped. Ids 1 to 14 use the cosine table;
// others go through the switch, then the four-stop table, then the swatches. t must not be
// negative, or the swatch index could turn negative with it.
Col paletteColor(int id, float t)
{
    if (id >= 1 && id <= 14) {
        const Cosine* c = COSINE[id - 1];
        return {c[0].a + c[0].b * std::cos(TAU * (c[0].f * t + c[0].p)),
                c[1].a + c[1].b * std::cos(TAU * (c[1].f * t + c[1].p)),
                c[2].a + c[2].b * std::cos(TAU * (c[2].f * t + c[2].p))};
    }
    // Sixteen equal bands. The modulo folds t = 1, which would be band 16, back to band 0.
    const int band = ((int)(16.0f * t)) % 16;
    switch (id) {
    case 15: return hsv(fract(band * 0.0625f), 0.9f, 1);
    // Hue climbs by 1/48 a band, to 15/48 at most, while brightness alternates between 0.5 and 0.8
    // to set neighbours apart.
    case 16: return hsv((float)band / 48.0f, 0.7f, 0.5f + 0.3f * (float)(band % 2));
    case 26: return (band % 2) ? hsv(fract(band * 0.0625f), 1, 1) : Col{1, 1, 1};
    case 38: return hsv(fract(t), 1, 1);
    case 22: {
        static const Col s[3] = {{0.23f, 0.299f, 0.754f}, {0.865f, 0.865f, 0.865f}, {0.706f, 0.016f, 0.15f}};
        // Both halves meet in the middle stop: u nears 1 in the first as t nears 0.5, and starts
        // from 0 in the second.
        return t < 0.5f ? lerpStop(s[0], s[1], 2 * t) : lerpStop(s[1], s[2], 2 * (t - 0.5f));
    }
    case 31: {
        static const Col s[5] = {{0.886f, 0.851f, 0.898f},
                                 {0.259f, 0.306f, 0.576f},
                                 {0.169f, 0.086f, 0.173f},
                                 {0.569f, 0.278f, 0.322f},
                                 {0.886f, 0.851f, 0.898f}};
        // Five stops make four equal segments, and the first and last stops are equal, so the
        // palette closes into a loop. t = 0.6 takes k = 2 and u = 4 * (0.6 - 0.5) = 0.4.
        int k = t < 0.25f ? 0 : (t < 0.5f ? 1 : (t < 0.75f ? 2 : 3));
        float start = 0.25f * (float)k;
        return lerpStop(s[k], s[k + 1], 4 * (t - start));
    }
    case 24: return {t, t, t};
    case 25: return (((int)(16.0f * t)) % 2 == 0) ? Col{1, 1, 1} : Col{0, 0, 0};
    case 27: return {1 - t, 0.8f * t, 0.5f * t + 0.2f};
    case 28: {
        float s = 0.3f * t;
        return {s + 0.2f, s + 0.5f, 1 - s};
    }
    case 29: return (((int)(8.0f * t)) % 2 == 0) ? Col{0.9f, 0.3f, 0.3f} : Col{0.3f, 0.3f, 0.9f};
    case 32: {
        float phi = TAU * (0.16666667f - 1.5f * t);
        // A scales the colour swing around the grey ramp t. It is 0 at both ends, so the palette
        // begins at black and ends at white whatever phi is.
        float A = 0.5f * t * (1 - t);
        float c = std::cos(phi), s = std::sin(phi);
        return {t + A * (-0.14861f * c + 1.78277f * s), t + A * (-0.29227f * c - 0.90649f * s), t + A * 1.97294f * c};
    }
    case 33:
        // Red, green and blue fill one after another over 0.4, 0.4 and 0.2 of the range, each
        // reaching 1 where the next starts.
        if (t < 0.4f)
            return {t / 0.4f, 0, 0};
        if (t < 0.8f)
            return {1, (t - 0.4f) / 0.4f, 0};
        return {1, 1, (t - 0.8f) / 0.2f};
    case 34: return {t, 1 - t, 1};
    case 35:
        if (t < 0.375f)
            return {0.75f * t / 0.375f, 0.75f * t / 0.375f, 0.875f * t / 0.375f};
        if (t < 0.75f) {
            float d = t - 0.375f;
            return {0.25f + 0.75f * d / 0.375f, 0.75f + 0.25f * d / 0.375f, 0.875f + 0.125f * d / 0.375f};
        }
        return {0.75f + (t - 0.75f) * 4 * 0.25f, 1, 1};
    case 36: {
        float r = std::sqrt(2 * t / 3);
        // Below 0.5 green comes to sqrt(t) while red and blue are both sqrt(2t/3). Above it
        // green's extra share stays at 0.5 and blue gains the growing t - 0.5.
        float g = std::sqrt((std::min(t, 0.5f) + 2 * t) / 3);
        float b = t <= 0.5f ? std::sqrt(2 * t / 3) : std::sqrt((t - 0.5f + 2 * t) / 3);
        return {r, g, b};
    }
    case 37:
        if (t < 0.125f)
            return {0, 0, 4 * t + 0.5f};
        if (t < 0.375f)
            return {0, 4 * (t - 0.125f), 1};
        if (t < 0.625f) {
            float r = 4 * (t - 0.375f);
            return {r, 1, 1 - r};
        }
        if (t < 0.875f)
            return {1, 1 - 4 * (t - 0.625f), 0};
        return {1 - 4 * (t - 0.875f) * 0.5f, 0, 0};
    default: break;
    }
    for (const Stops4& s : STOPS4) {
        if (s.id != id)
            continue;
        // Segments start at 0, 0.33 and 0.66 while u grows by 3 per unit of t, so u ends near 0.99
        // in the first two and at 1.02 for t = 1. It is not clamped here; quantise clips any
        // channel this carries out of range.
        int k = t < 0.33f ? 0 : (t < 0.66f ? 1 : 2);
        float start = k == 0 ? 0.0f : (k == 1 ? 0.33f : 0.66f);
        return lerpStop(s.s[k], s.s[k + 1], 3 * (t - start));
    }
    for (const Swatch& s : SWATCHES) {
        if (s.id != id)
            continue;
        // The whole part of n * t picks the band, wrapped so that t = 1 stays inside the table:
        // with n = 10, t = 0.95 gives 9 and t = 1 gives 10 % 10 = 0.
        int k = ((int)((float)s.n * t)) % s.n;
        return hsl(s.e[k][0], s.e[k][1], s.e[k][2]);
    }
    // Mid grey for an id without a rule; ids 1 to 52 each have one above.
    return {0.5f, 0.5f, 0.5f};
}

void trim(std::string& s)
{
    const char* blanks = " \t\r\n";
    size_t a = s.find_first_not_of(blanks);
    // A blank string has no first position, and substr from npos would throw, so it is emptied
    // here.
    if (a == std::string::npos) {
        s.clear();
        return;
    }
    size_t b = s.find_last_not_of(blanks);
    s = s.substr(a, b - a + 1);
}

} // namespace

// row must hold PALETTE_ROW_BYTES bytes, three to a pixel. An id out of range gives a flat 127,
// the byte quantise makes of 0.5, instead of leaving old contents.
void generatePaletteRow(int id, unsigned char* row)
{
    if (id < 1 || id > PALETTE_BUILTIN_COUNT) {
        memset(row, 127, PALETTE_ROW_BYTES);
        return;
    }
    for (int i = 0; i < PALETTE_TEX_WIDTH; i++) {
        // Pixel 0 gets t = 0 and pixel 255 exactly t = 1, so the rules have to cope with both
        // ends.
        float t = (float)i / 255.0f;
        Col c = paletteColor(id, t);
        row[3 * i + 0] = quantise(c.r);
        row[3 * i + 1] = quantise(c.g);
        row[3 * i + 2] = quantise(c.b);
    }
}

// Spreads the colours evenly over the row and blends between neighbours. Without colours the row
// is left as it was, which in buildPaletteImage means its grey fill stays.
void writeUserPaletteRow(const UserPalette& palette, unsigned char* row)
{
    // Taking the smaller count keeps a colorCount larger than the vector from causing a read past
    // its end.
    const int n = (int)palette.colors.size() < palette.colorCount ? (int)palette.colors.size() : palette.colorCount;
    if (n <= 0)
        return;
    for (int i = 0; i < PALETTE_TEX_WIDTH; i++) {
        RGB c;
        if (n == 1) {
            c = palette.colors[0];
        } else {
            // With n = 3, pixel 51 gives x = 0.2 * 2 = 0.4, a mix of 60% colour 0 and 40% colour
            // 1. Pixel 255 gives x = 2, k = 2, f = 0, where the neighbour index is held at n - 1.
            float x = ((float)i / 255.0f) * (float)(n - 1);
            int k = (int)std::floor(x);
            if (k > n - 1)
                k = n - 1;
            float f = x - (float)k;
            const RGB& c0 = palette.colors[k];
            const RGB& c1 = palette.colors[std::min(k + 1, n - 1)];
            c = {c0.r + (c1.r - c0.r) * f, c0.g + (c1.g - c0.g) * f, c0.b + (c1.b - c0.b) * f};
        }
        row[3 * i + 0] = quantise(c.r);
        row[3 * i + 1] = quantise(c.g);
        row[3 * i + 2] = quantise(c.b);
    }
}

// The text of a palette file, PALETTE_FILE_MAX_BYTES at most: false when it
// cannot be read, is empty, or (logged) holds more.
static bool readPaletteText(const char* path, std::string& text)
{
    const FileReadResult r = fileReadWhole(path, PALETTE_FILE_MAX_BYTES, text);
    if (r == FILE_READ_BAD_SIZE) {
        std::error_code ec;
        const auto size = std::filesystem::file_size(path, ec);
        // Only a size above 0 is worth a warning; an empty file is passed over silently.
        if (!ec && size > 0)
            logWarn(LOG_CH_PALETTES,
                    "User palettes: skipping %s: %llu bytes, more than the %lld a palette file may hold\n", path,
                    (unsigned long long)size, PALETTE_FILE_MAX_BYTES);
    }
    return r == FILE_READ_OK;
}

// The next line of text from `at`, as a read into a buffer of `size` bytes
// takes it: up to and with its line feed, at most size - 1 characters (a
// longer line takes several reads), and no further than a zero byte. The
// line feed is looked for only as far as the read goes: a file of one long
// line is read in pieces, not searched to its end for every piece.
static bool nextRead(const std::string& text, size_t& at, size_t size, std::string& line)
{
    if (at >= text.size())
        return false;
    // size must be at least 2: with 1 a read would take nothing and a caller's loop would never
    // end.
    const size_t most = std::min(text.size() - at, size - 1);
    const void* feed = memchr(text.data() + at, '\n', most);
    const size_t n = feed ? (size_t)((const char*)feed - (text.data() + at)) + 1 : most;
    line.assign(text, at, n);
    // Cuts the line at a zero byte, while the position still moves on by the whole read, so what
    // follows the zero byte in that read is dropped.
    line.resize(strlen(line.c_str()));
    at += n;
    return true;
}

// A GIMP palette's text into palette.name/colors/colorCount; true with >= 1
// colour.
static bool parseGPLText(const std::string& text, UserPalette& palette)
{
    palette.name.clear();
    palette.colors.clear();
    palette.colorCount = 0;
    std::string line;
    size_t at = 0;
    while (nextRead(text, at, 512, line)) {
        trim(line);
        // The header is skipped when met but not required: a file without it still gives its
        // colours.
        if (line.empty() || line == "GIMP Palette")
            continue;
        if (line.compare(0, 5, "Name:") == 0) {
            palette.name = line.substr(5);
            trim(palette.name);
            continue;
        }
        if (line[0] == '#' || line.compare(0, 8, "Columns:") == 0)
            continue;
        int r, g, b;
        // Three leading integers are enough; a colour name after them is ignored, and a line with
        // fewer is skipped. Values are not limited here: 300 becomes about 1.18, which quantise
        // later clips to 255.
        if (sscanf(line.c_str(), "%d %d %d", &r, &g, &b) == 3)
            palette.colors.push_back({(float)r / 255.0f, (float)g / 255.0f, (float)b / 255.0f});
    }
    palette.colorCount = (int)palette.colors.size();
    return palette.colorCount > 0;
}

// Clears the palette first, so a failed read leaves no colours from an earlier use. row and path
// are not set, and the name stays empty without a Name: line; scanUserPalettes, which calls
// parseGPLText itself, fills these in.
bool parseGPL(const char* path, UserPalette& palette)
{
    palette.name.clear();
    palette.colors.clear();
    palette.colorCount = 0;
    std::string text;
    return readPaletteText(path, text) && parseGPLText(text, palette);
}

// Reads six hex digits after an optional # and ignores what follows them: #ff8000 and ff8000cc
// both give about (1, 0.502, 0). out is written only on success.
bool parseHexColor(const std::string& text, RGB& out)
{
    std::string line = text;
    trim(line);
    if (line.empty())
        return false;
    if (line[0] == '#')
        line.erase(0, 1);
    if (line.size() < 6)
        return false;
    unsigned v = 0;
    for (int k = 0; k < 6; k++) {
        char c = line[k];
        unsigned d;
        if (c >= '0' && c <= '9')
            d = (unsigned)(c - '0');
        else if (c >= 'a' && c <= 'f')
            d = (unsigned)(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            d = (unsigned)(c - 'A' + 10);
        else
            return false;
        v = v * 16 + d;
    }
    out = {(float)((v >> 16) & 255) / 255.0f, (float)((v >> 8) & 255) / 255.0f, (float)(v & 255) / 255.0f};
    return true;
}

// Drops the folder, with either kind of slash, and the last extension: pal/warm-sun_2.hex becomes
// "warm sun 2".
std::string filenameToName(const std::string& path)
{
    size_t slash = path.find_last_of("/\\");
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    size_t dot = name.find_last_of('.');
    if (dot != std::string::npos)
        name = name.substr(0, dot);
    for (char& c : name)
        if (c == '-' || c == '_')
            c = ' ';
    return name;
}

// A ".hex" file's text (read from path) into palette; true with >= 1 colour.
static bool parseHexText(const std::string& text, const std::string& path, UserPalette& palette)
{
    palette.colors.clear();
    std::string line;
    size_t at = 0;
    while (nextRead(text, at, 256, line)) { // each read takes at most 255 characters
        RGB c;
        // A line that does not begin with a colour, such as a blank one, is passed over without
        // failing the file.
        if (parseHexColor(line, c))
            palette.colors.push_back(c);
    }
    palette.colorCount = (int)palette.colors.size();
    palette.name = filenameToName(path);
    return palette.colorCount > 0;
}

// The extension of a path in lower case (".gpl"), "" when it has none.
static std::string lowerExtension(const std::string& path)
{
    std::string ext;
    size_t dot = path.find_last_of('.');
    // The last dot of the whole path counts. A file without extension in a dotted folder gives
    // something like .d/file, which isPaletteExtension turns down.
    if (dot != std::string::npos) {
        ext = path.substr(dot);
        for (char& c : ext)
            if (c >= 'A' && c <= 'Z')
                c = (char)(c - 'A' + 'a');
    }
    return ext;
}

static bool isPaletteExtension(const std::string& ext) { return ext == ".gpl" || ext == ".hex"; }

// Rebuilds both lists: collects the paths, sorts them, reads and parses up to the limits, then
// makes the info list. A folder that cannot be opened leaves both lists empty. The image is not
// touched, so buildPaletteImage has to run afterwards for new rows to show.
void scanUserPalettes(const char* dir)
{
    g_userPalettes.clear();
    g_userPalInfos.clear();
    std::vector<std::string> paths;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        // A separate error code, so that an entry whose type cannot be found out does not end the
        // walk through ec.
        std::error_code fe;
        if (it->is_directory(fe))
            continue;
        paths.push_back(std::string(dir) + "/" + it->path().filename().string());
    }
    // Directory order is unspecified; sorting gives an unchanged set of files the same rows on
    // each scan.
    std::sort(paths.begin(), paths.end()); // plain byte order: capitals first

    int row = PALETTE_USER_FIRST;
    int filesRead = 0;
    long long bytesRead = 0;
    std::string text;
    for (size_t p = 0; p < paths.size(); p++) {
        if (row >= PALETTE_TEX_ROWS) {
            logWarn(LOG_CH_PALETTES, "User palettes: max %d slots filled, skipping remaining files\n",
                    PALETTE_USER_MAX);
            break;
        }
        const std::string& path = paths[p];
        const std::string ext = lowerExtension(path);
        if (!isPaletteExtension(ext))
            continue;
        // Tested before the read, so the last file may carry the byte total past its limit. Files
        // that fail to read or parse count toward the file limit too.
        if (filesRead >= PALETTE_SCAN_MAX_FILES || bytesRead >= PALETTE_SCAN_MAX_BYTES) {
            int unread = 0;
            // Starts at p, as the current file has not been read either.
            for (size_t q = p; q < paths.size(); q++)
                unread += isPaletteExtension(lowerExtension(paths[q]));
            logWarn(LOG_CH_PALETTES,
                    "User palettes: %d file(s) left unread: this scan read %d files and %lld bytes, the most "
                    "one scan reads is %d files or %lld bytes\n",
                    unread, filesRead, bytesRead, PALETTE_SCAN_MAX_FILES, PALETTE_SCAN_MAX_BYTES);
            break;
        }
        filesRead++;
        // The buffer is shared between files; emptying it keeps a failed read from counting the
        // previous file's bytes again.
        text.clear();
        const bool read = readPaletteText(path.c_str(), text);
        bytesRead += (long long)text.size();
        if (!read)
            continue;
        UserPalette palette;
        if (ext == ".gpl") {
            if (!parseGPLText(text, palette))
                continue;
            if (palette.name.empty())
                palette.name = filenameToName(path);
        } else if (!parseHexText(text, path, palette)) {
            continue;
        }
        // The row is assigned only once the file has given a colour. The log line must stay ahead
        // of the move below, which takes the name away.
        palette.row = row;
        palette.path = path;
        logInfo(LOG_CH_PALETTES, "  Loaded user palette [%d]: %s (%d colors) from %s\n", row, palette.name.c_str(),
                palette.colorCount, path.c_str());
        g_userPalettes.push_back(std::move(palette));
        row++;
    }
    // Built after the loop because growing g_userPalettes can move its elements, and with them the
    // characters c_str points to; names taken earlier could dangle.
    g_userPalInfos.reserve(g_userPalettes.size());
    for (const UserPalette& u : g_userPalettes)
        g_userPalInfos.push_back({u.row, u.name.c_str(), 5});
    logInfo(LOG_CH_PALETTES, "User palettes: loaded %d from %s\n", (int)g_userPalettes.size(), dir);
}

// image must hold PALETTE_TEX_ROWS rows, with row n starting at byte n * PALETTE_ROW_BYTES. User
// rows are written last, so they would win over a built-in one with the same number.
void buildPaletteImage(unsigned char* image)
{
    // Rows that no palette writes keep this grey.
    memset(image, 128, (size_t)PALETTE_ROW_BYTES * PALETTE_TEX_ROWS);
    for (const PaletteInfo& p : PALETTES)
        if (p.id >= 1 && p.id < PALETTE_TEX_ROWS)
            generatePaletteRow(p.id, image + p.id * PALETTE_ROW_BYTES);
    for (const UserPalette& u : g_userPalettes)
        if (u.row >= 0 && u.row < PALETTE_TEX_ROWS)
            writeUserPaletteRow(u, image + u.row * PALETTE_ROW_BYTES);
}

// The pattern library through the real tool files, at 256x160 with the scene
// clock paused:
// - the gallery: every pattern type picked as the card's type combo picks it,
//   with the content a performer gives its engine, and every blend mode
//   over a fixed two-layer background, kept as PNG files under
//   "test-pictures/library" with one labelled contact sheet of them all;
// - the parameter-response table: per row, a type at its defaults (plus the
//   row's settings), then one parameter moved to a second value inside its
//   range: the picture must change, stay finite and keep content. A row may
//   instead record that the parameter changes nothing for that type, with the
//   reason; the test then checks that it indeed changes nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <SDL_image.h>
#include <SDL_ttf.h>

#include "engines/images.h"
#include "engines/msdf_text.h"
#include "engines/penrose.h"
#include "platform/platform.h"
#include "render/picture_tools.h"
#include "support/msdf_atlas.h"
#include "render/render_fixture.h"
#include "scene/factory_presets.h"
#include "engines/scope.h"
#include "engines/code_layer.h"
#include "input/video.h"
#include "input/video_fixtures.h"
#include "state/layer_fields.h"
#include "state/pattern_types.h"
#include "state/post_params.h"
#include "ui/layer_card_parts.h"

using namespace render_test;

namespace {

// Every pattern type id, in id order.
const int ALL_TYPES[] = {0,  10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28,
                         30, 31, 32, 33, 40, 41, 42, 43, 44, 45, 46, 48, 49, 50, 51, 53, 60, 61, 62, 63,
                         64, 65, 66, 70, 71, 80, 81, 82, 83, 90, 91, 92, 93, 94, 95, 96, 97, 98, 99, 100};

// One row of the response table.
struct ResponseRow {
    // Besides choosing the pattern, the type decides which shard runs the row, through type %
    // RESPONSE_SHARDS. With six shards, type 27 runs in shard 3 and type 100 in shard 4, so the
    // rows of one type stay together and can share a base picture.
    int type;
    // setField resolves this name on layer 0. A plain name means element 0, and an index outside
    // the field's element count stops the test as an unknown field.
    const char* field;   // LayerState field: "name", or "name[k]" for an array element
    // It has to differ from what the base picture already uses, counting both the type's defaults
    // and the row's settings. The same value again would give the same picture, and the row would
    // fail as not answering.
    double value;        // the second value, inside the card's range
    // The string is also part of the key under which the base picture is kept. Rows of one type
    // with exactly the same text share one base, while "a=1;b=2" and "b=2;a=1" are rendered
    // separately. Nothing trims spaces, so a space would become part of a field name.
    const char* with;    // settings of both pictures before the change ("field=v;field=v"), or nullptr
    // A text here turns the check round: the difference must stay below MIN_CHANGE, and the
    // content check after the change is skipped. The text is printed when the parameter turns out
    // to do something after all.
    const char* nothing; // not null: the parameter changes nothing for this type, and why
};

// Rows are grouped by family; each group is kept by the people who write
// that family's GLSL. Threshold of a change: mean absolute difference per
// channel above MIN_CHANGE.
constexpr float MIN_CHANGE = 0.004f;

// Rows are independent, since each starts again from the type's defaults. Their position only
// matters for the optional PNG files, which are numbered by index in this table, so a row inserted
// in the middle renumbers the later ones. The same parameter may appear twice with opposite
// expectations: stPrism on type 48 must change the picture with fractalPalette=19 and must change
// nothing without it.
const ResponseRow RESPONSE_ROWS[] = {
    // ---- main program: 0, 10-14, 32 -------------------------------------------------
    {0, "freq", 6.0, nullptr, nullptr},
    {0, "size", 1.5, nullptr, nullptr},
    {0, "shapeVariant", 2, nullptr, nullptr},
    {0, "shapeSides", 3, "shapeVariant=1", nullptr},
    {0, "shapeInner", 0.8, "shapeVariant=2", nullptr},
    {0, "shapeSquish", 2.0, nullptr, nullptr},
    {0, "rotation", 0.7, "shapeVariant=1", nullptr},
    {0, "fill", 0, nullptr, nullptr},
    {0, "r", 1.0, nullptr, nullptr},
    {0, "fractalPalette", 19, nullptr, nullptr},
    {10, "freq", 9.0, nullptr, nullptr},
    {10, "amp", 0.3, nullptr, nullptr},
    {10, "rotation", 0.8, nullptr, nullptr},
    {10, "traceMode", 1, nullptr, nullptr},
    {10, "tiles", 3, nullptr, nullptr},
    {10, "mirrors", 4, nullptr, nullptr},
    {10, "fractalPalette", 19, nullptr, nullptr},
    {10, "invert", 1, nullptr, nullptr},
    {11, "freq", 9.0, nullptr, nullptr},
    {11, "amp", 0.3, nullptr, nullptr},
    {11, "shapeVariant", 4, nullptr, nullptr},
    {11, "spiralMetric", 1, nullptr, nullptr},
    {11, "shapeSkew", 6, nullptr, nullptr},
    {11, "shapeSquish", 3, "shapeSkew=6", nullptr},
    {11, "offX", 0.5, nullptr, nullptr},
    {11, "fractalPalette", 19, nullptr, nullptr},
    {12, "freq", 9.0, nullptr, nullptr},
    {12, "amp", 0.3, nullptr, nullptr},
    {12, "rotation", 0.8, nullptr, nullptr},
    {12, "fill", 0, nullptr, nullptr},
    {12, "fractalPalette", 19, nullptr, nullptr},
    {13, "freq", 9.0, nullptr, nullptr},
    {13, "amp", 0.3, nullptr, nullptr},
    {13, "fill", 0, nullptr, nullptr},
    {13, "fractalPalette", 19, nullptr, nullptr},
    {14, "freq", 9.0, nullptr, nullptr},
    {14, "iter", 3, nullptr, nullptr},
    {14, "shapeSquish", 0.8, nullptr, nullptr},
    {14, "fractalPalette", 19, nullptr, nullptr},
    {32, "freq", 9.0, nullptr, nullptr},
    {32, "rotation", 0.8, nullptr, nullptr},
    {32, "fractalPalette", 19, nullptr, nullptr},

    // ---- fractal program: 20-25 ------------------------------------------------------
    {20, "freq", 2.0, nullptr, nullptr},
    {20, "fractalPalette", 19, nullptr, nullptr},
    {20, "fill", 0, nullptr, nullptr},
    {21, "freq", 1.5, nullptr, nullptr},
    {22, "freq", 1.5, nullptr, nullptr},
    {23, "freq", 1.5, nullptr, nullptr},
    {24, "freq", 3.0, nullptr, nullptr},
    {24, "shapeVariant", 5, nullptr, nullptr},
    {24, "dcInnerFunc", 0, nullptr, nullptr},
    {24, "dcCReal", -1.0, nullptr, nullptr},
    {24, "dcCImag", 1.0, nullptr, nullptr},
    {24, "dcGridOn", 0, nullptr, nullptr},
    {24, "dcGridDensity", 4.0, nullptr, nullptr},
    {24, "dcGridMix", 1.0, nullptr, nullptr},
    {24, "dcIter", 1, nullptr, nullptr},
    {25, "freq", 3.0, nullptr, nullptr},
    {25, "shapeVariant", 0, nullptr, nullptr},
    {25, "nbColorMode", 1, nullptr, nullptr},
    {25, "iter", 12, nullptr, nullptr},
    {25, "nbGain", 1.2, nullptr, nullptr},
    {25, "nbAngle", 2.0, nullptr, nullptr},
    {25, "nbGainRamp", 1.0, nullptr, nullptr},
    {25, "nbRadius", 1.0, nullptr, nullptr},
    {25, "nbEccentricity", 0.0, nullptr, nullptr},
    {25, "nbRootRotation", 1.0, nullptr, nullptr},
    {25, "nbHarmonic", 0.0, nullptr, nullptr},
    {25, "nbHarmonicOrder", 2, nullptr, nullptr},

    // ---- effects program: 40-43 ------------------------------------------------------
    {40, "freq", 9.0, nullptr, nullptr},
    {40, "amp", 0.3, nullptr, nullptr},
    {40, "fractalPalette", 19, nullptr, nullptr},
    {41, "freq", 5.0, nullptr, nullptr},
    {41, "amp", 0.2, nullptr, nullptr},
    {41, "stroke", 3.0, nullptr, nullptr},
    {41, "r", 1.0, nullptr, nullptr},
    {42, "petals", 7, nullptr, nullptr},
    {42, "roseD", 3, nullptr, nullptr},
    {42, "curveType", 1, nullptr, nullptr},
    {42, "roseOffset", 1.0, nullptr, nullptr},
    {42, "size", 1.5, nullptr, nullptr},
    {42, "fill", 0, nullptr, nullptr},
    {43, "petals", 7, nullptr, nullptr},
    {43, "curveType", 3, nullptr, nullptr},

    // ---- patterns b and the extension programs: 15-19, 83 ---------------------------
    {15, "freq", 9.0, nullptr, nullptr},
    {15, "amp", 0.4, nullptr, nullptr},
    {15, "rotation", 1.0, nullptr, nullptr},
    {15, "size", 0.4, nullptr, nullptr},
    {15, "softness", 0.6, "size=0.4", nullptr},
    {15, "softness", 3.0, nullptr, nullptr},
    {15, "spiralLag", 8.0, nullptr, nullptr},
    {15, "spiralWings", 3, nullptr, nullptr},
    {15, "spiralTension", 4.0, nullptr, nullptr},
    {15, "spiralUnroll", 1, "fractalPalette=19;paletteMode=2", nullptr},
    {15, "spiralMetric", 1, nullptr, nullptr},
    {15, "spiralMetric", 2, nullptr, nullptr},
    {15, "spiralTilt", 0.5, "spiralMetric=1", nullptr},
    {15, "spiralTight", 1.0, nullptr, nullptr},
    {15, "fill", 0, nullptr, nullptr},
    {15, "fractalPalette", 19, nullptr, nullptr},
    {16, "freq", 9.0, nullptr, nullptr},
    {16, "iter", 4, "trSubdivide=0.6", nullptr},
    {16, "shapeSquish", 0.9, nullptr, nullptr},
    {16, "shapeSkew", 0.8, nullptr, nullptr},
    {16, "trMottle", 1.0, nullptr, nullptr},
    {16, "trDepthHue", 1.0, "iter=4;trSubdivide=0.6", nullptr},
    {16, "trRings", 5.0, nullptr, nullptr},
    {16, "trSubdivide", 0.6, "iter=4", nullptr},
    {16, "fractalPalette", 19, nullptr, nullptr},
    {16, "fill", 1, nullptr, "every sync forces fill off for the truchet"},
    {17, "freq", 9.0, nullptr, nullptr},
    {17, "iter", 4, nullptr, nullptr},
    {17, "shapeSquish", 0.8, nullptr, nullptr},
    {17, "shapeSkew", 0.2, nullptr, nullptr},
    {17, "gyRings", 8.0, nullptr, nullptr},
    {17, "gyDepthHue", 1.0, "iter=4", nullptr},
    {17, "gyIso", 1, nullptr, nullptr},
    {17, "fill", 0, nullptr, nullptr},
    {17, "fractalPalette", 19, nullptr, nullptr},
    {18, "freq", 9.0, nullptr, nullptr},
    {18, "amp", 0.4, nullptr, nullptr},
    {18, "shapeVariant", 1, nullptr, nullptr},
    {18, "shapeVariant", 2, nullptr, nullptr},
    {18, "shapeVariant", 3, nullptr, nullptr},
    {18, "shapeVariant", 4, "iter=8", nullptr},
    {18, "iter", 6, "shapeVariant=4;iter=2", nullptr},
    {18, "ckRatio", 0.9, nullptr, nullptr},
    {18, "ckBorder", 0.2, nullptr, nullptr},
    {18, "ckWarp", 0.8, nullptr, nullptr},
    {18, "ckSoft", 1, "fractalPalette=19", nullptr},
    {18, "ckOctaves", 0, "ckSoft=1;fractalPalette=19", nullptr},
    {18, "ckDepthHue", 1.0, "shapeVariant=4;iter=8;fractalPalette=19;paletteMode=2", nullptr},
    {18, "fill", 0, nullptr, nullptr},
    {19, "freq", 9.0, nullptr, nullptr},
    {19, "amp", 0.4, nullptr, nullptr},
    {19, "size", 2.0, nullptr, nullptr},
    {19, "fill", 0, nullptr, nullptr},
    {19, "fractalPalette", 19, nullptr, nullptr},
    {83, "freq", 9.0, nullptr, nullptr},
    {83, "size", 4.0, nullptr, nullptr},
    {83, "friction", 0.2, nullptr, nullptr},
    {83, "threshold", 0.9, "starTravel=0", nullptr},
    {83, "refract", 1.5, nullptr, nullptr},
    {83, "dispersion", 6.0, nullptr, nullptr},
    {83, "fade", 1.0, nullptr, nullptr},
    {83, "starSeed", 0.1, nullptr, nullptr},
    {83, "twinkAmp", 1.0, nullptr, nullptr},
    {83, "starTravel", 0, nullptr, nullptr},
    {83, "fractalPalette", 19, nullptr, nullptr},
    {83, "reflect", 1.0, nullptr, "picks the audio band; the test has no audio"},
    {83, "audioScale", 10.0, nullptr, "scales the audio band; the test has no audio"},
    {83, "pulseStr", 1.0, nullptr, "scales the beat pulse; the test has no audio"},
    {83, "fill", 1, nullptr, "every sync forces fill off for the star field"},

    // ---- fractal programs 2 and 3: 26, 27 ---------------------------------------------
    {26, "freq", 8.0, nullptr, nullptr},
    {26, "iter", 20, nullptr, nullptr},
    {26, "flPower", 3.0, nullptr, nullptr},
    {26, "flRotation", 0.4, nullptr, nullptr},
    {26, "flJuliaMode", 1, nullptr, nullptr},
    {26, "flJuliaReal", 0.3, "flJuliaMode=1", nullptr},
    {26, "flJuliaImag", 0.2, "flJuliaMode=1", nullptr},
    {26, "flPreFoldX", 1, nullptr, nullptr},
    {26, "flPreFoldY", 1, nullptr, nullptr},
    {26, "flPreConj", 1, nullptr, nullptr},
    {26, "flPreSwap", 1, nullptr, nullptr},
    {26, "flPostFoldX", 1, nullptr, nullptr},
    {26, "flPostFoldY", 1, nullptr, nullptr},
    {26, "flPostConj", 1, nullptr, nullptr},
    {26, "flPostSwap", 1, nullptr, nullptr},
    {26, "flMarkovEnabled", 1, nullptr, nullptr},
    {26, "flMkv00", 0.3, "flMarkovEnabled=1", nullptr},
    {26, "flMkv01", 0.6, "flMarkovEnabled=1;flMkv00=0.3", nullptr},
    {26, "flMkv10", 0.9, "flMarkovEnabled=1", nullptr},
    {26, "flMkv11", 0.05, "flMarkovEnabled=1", nullptr},
    {26, "flMkv20", 0.9, "flMarkovEnabled=1", nullptr},
    {26, "flMkv21", 0.05, "flMarkovEnabled=1", nullptr},
    {26, "flMkvOp1", 5, "flMarkovEnabled=1", nullptr},
    {26, "flMkvOp2", 5, "flMarkovEnabled=1;flMkv00=0.3", nullptr},
    {26, "fill", 0, nullptr, nullptr},
    {26, "fractalPalette", 19, nullptr, nullptr},
    {27, "ifsFlame", 0, nullptr, nullptr},
    {27, "freq", 8.0, "ifsFlame=0", nullptr},
    {27, "size", 1.0, "ifsFlame=0", nullptr},
    {27, "iter", 12, "ifsFlame=0", nullptr},
    {27, "ifsNumT", 2, "ifsFlame=0", nullptr},
    {27, "ifsVar", 3, "ifsFlame=0", nullptr},
    {27, "ifsVar", 16, "ifsFlame=0", nullptr},
    {27, "ifsJPow", 5, "ifsFlame=0;ifsVar=9", nullptr},
    {27, "ifsCurlC1", 0.7, "ifsFlame=0;ifsVar=12", nullptr},
    {27, "ifsCurlC2", 0.7, "ifsFlame=0;ifsVar=12", nullptr},
    {27, "ifsR2Val", 1.2, "ifsFlame=0;ifsVar=13", nullptr},
    {27, "ifsF2Size", 1.2, "ifsFlame=0;ifsVar=14", nullptr},
    {27, "ifsNgSides", 7, "ifsFlame=0;ifsVar=15", nullptr},
    {27, "ifsNgPower", 3.0, "ifsFlame=0;ifsVar=15", nullptr},
    {27, "ifsNgCircle", 1.5, "ifsFlame=0;ifsVar=15", nullptr},
    {27, "ifsNgCorners", 4.0, "ifsFlame=0;ifsVar=15", nullptr},
    {27, "ifsColMode", 1, "ifsFlame=0", nullptr},
    {27, "ifsColMode", 2, "ifsFlame=0", nullptr},
    {27, "ifsSym", 5, "ifsFlame=0", nullptr},
    {27, "ifsRot[0]", 1.0, "ifsFlame=0", nullptr},
    {27, "ifsScl[1]", 0.3, "ifsFlame=0", nullptr},
    {27, "ifsTx[2]", 0.4, "ifsFlame=0", nullptr},
    {27, "ifsTy[0]", 0.2, "ifsFlame=0", nullptr},
    {27, "fractalPalette", 19, "ifsFlame=0", nullptr},

    // ---- cymatics 28, vector field 45 --------------------------------------------------
    {28, "freq", 3.0, nullptr, nullptr},
    {28, "cymLayers", 3, nullptr, nullptr},
    {28, "cymColorMode", 0, "cymLayers=3", nullptr},
    {28, "cymColorMode", 2, nullptr, nullptr},
    {28, "cymColorMode", 3, nullptr, nullptr},
    {28, "cymColorMode", 4, "cymLayers=3", nullptr},
    {28, "cymColorMode", 5, "cymLayers=3", nullptr},
    {28, "cymSharpness", 5.0, nullptr, nullptr},
    {28, "cymFreqScale", 4.0, "cymLayers=3", nullptr},
    {28, "cymTuning", 1.5, "cymLayers=3", nullptr},
    {28, "cymDecay", 0.2, "cymLayers=3", nullptr},
    {28, "cymHierarchy", 1, "cymLayers=3", nullptr},
    {28, "cymModeN", 9.0, nullptr, nullptr},
    {28, "cymModeM", 7.0, nullptr, nullptr},
    {28, "cymEnableZ", 1, nullptr, nullptr},
    {28, "cymModeZ", 3.0, "cymEnableZ=1", nullptr},
    {28, "cymEnableA", 1, nullptr, nullptr},
    {28, "cymModeA", 5.0, "cymEnableA=1", nullptr},
    {28, "cymEnableB", 1, nullptr, nullptr},
    {28, "cymModeB", 6.0, "cymEnableB=1", nullptr},
    {28, "cymFluidMode", 1, nullptr, nullptr},
    {28, "cymFreqGain", 200.0, nullptr, nullptr},
    {28, "cymFadeEdges", 1.0, nullptr, nullptr},
    {28, "cymBoundaryMode", 1, nullptr, nullptr},
    {28, "cymBoundaryMode", 13, nullptr, nullptr},
    {28, "fill", 0, nullptr, nullptr},
    {28, "fractalPalette", 19, nullptr, nullptr},
    {45, "freq", 8.0, nullptr, nullptr},
    {45, "amp", 0.4, nullptr, nullptr},
    {45, "rotation", 1.0, nullptr, nullptr},
    {45, "attractorType", 1, nullptr, nullptr},
    {45, "attractorType", 2, nullptr, nullptr},
    {45, "attractorType", 3, nullptr, nullptr},
    {45, "attractorType", 4, nullptr, nullptr},
    {45, "attractorType", 5, nullptr, nullptr},
    {45, "attractorType", 6, nullptr, nullptr},
    {45, "attractorType", 7, nullptr, nullptr},
    {45, "shapeInner", 0.5, nullptr, nullptr},
    {45, "shapeInner", 1.0, nullptr, nullptr},
    {45, "shapeInner", 2.0, nullptr, nullptr},
    {45, "shapeInner", 3.0, nullptr, nullptr},
    {45, "shapeInner", 3.0, "shapeInner=2", nullptr},
    {45, "shapeSkew", 8.0, nullptr, nullptr},
    {45, "softness", 3.0, nullptr, nullptr},
    {45, "softness", 2.0, "shapeInner=3", nullptr},
    {45, "shapeSquish", 6.0, nullptr, nullptr},
    {45, "iter", 40, nullptr, nullptr},
    {45, "iter", 40, "shapeInner=2", nullptr},
    {45, "fill", 0, nullptr, nullptr},
    {45, "fractalPalette", 19, nullptr, nullptr},

    // ---- algebraic 60-63 ---------------------------------------------------------------
    {60, "freq", 8.0, nullptr, nullptr},
    {60, "size", 0.3, nullptr, nullptr},
    {60, "impEquation", 1, nullptr, nullptr},
    {60, "impEquation", 2, nullptr, nullptr},
    {60, "impEquation", 3, nullptr, nullptr},
    {60, "impEquation", 4, nullptr, nullptr},
    {60, "impRenderMode", 1, nullptr, nullptr},
    {60, "impRenderMode", 2, nullptr, nullptr},
    {60, "impRenderMode", 3, nullptr, nullptr},
    {60, "impRenderMode", 4, nullptr, nullptr},
    {60, "impParamA", 1.6, nullptr, nullptr},
    {60, "impParamB", 0.5, nullptr, nullptr},
    {60, "impLineWidth", 0.2, nullptr, nullptr},
    {60, "impBands", 3.0, "impRenderMode=1", nullptr},
    {60, "impBands", 3.0, "impRenderMode=2", nullptr},
    {60, "impGlow", 30.0, nullptr, nullptr},
    {60, "impGlow", 0.0, "impRenderMode=1", nullptr},
    {60, "fill", 0, "impEquation=4", nullptr},
    {60, "amp", 0.4, nullptr, nullptr},
    {60, "fractalPalette", 19, "impRenderMode=1", nullptr},
    {61, "freq", 3.0, nullptr, nullptr},
    {61, "size", 0.3, nullptr, nullptr},
    {61, "optRenderMode", 1, nullptr, nullptr},
    {61, "optRenderMode", 2, nullptr, nullptr},
    {61, "optFringes", 25.0, nullptr, nullptr},
    {61, "optDefocus", 3.0, nullptr, nullptr},
    {61, "optAstig", 3.0, nullptr, nullptr},
    {61, "optComa", 3.0, nullptr, nullptr},
    {61, "optTrefoil", 3.0, nullptr, nullptr},
    {61, "optSpherical", 3.0, nullptr, nullptr},
    {61, "optShape", 2.0, nullptr, nullptr},
    {61, "optPetals", 5.0, nullptr, nullptr},
    {61, "optPetalsN", 6, "optPetals=5", nullptr},
    {61, "optGridX", 30.0, nullptr, nullptr},
    {61, "optGridY", 30.0, nullptr, nullptr},
    {61, "fill", 0, nullptr, nullptr},
    {62, "freq", 3.0, nullptr, nullptr},
    {62, "impEquation", 3, nullptr, nullptr},
    {62, "impRenderMode", 1, nullptr, nullptr},
    {62, "impRenderMode", 2, nullptr, nullptr},
    {62, "impRenderMode", 3, nullptr, nullptr},
    {62, "impParamA", 2.0, nullptr, nullptr},
    {62, "impParamB", 2.0, "impEquation=2", nullptr},
    {62, "impBands", 7, nullptr, nullptr},
    {62, "optFringes", 9.0, nullptr, nullptr},
    {62, "impLineWidth", 6.0, nullptr, nullptr},
    {62, "impLineWidth", 0.0, nullptr, nullptr},
    {62, "impGlow", 4.0, nullptr, nullptr},
    {62, "fill", 1, nullptr, nullptr},
    {63, "freq", 4.0, nullptr, nullptr},
    {63, "size", 8, nullptr, nullptr},
    {63, "amp", 0.4, nullptr, nullptr},
    {63, "impLineWidth", 0.3, nullptr, nullptr},
    {63, "impBands", 0.8, nullptr, nullptr},
    {63, "impParamA", 1.0, nullptr, nullptr},
    {63, "impParamB", 1.0, nullptr, nullptr},
    {63, "impGlow", 1.0, nullptr, nullptr},
    {63, "softness", 1.0, nullptr, nullptr},
    {63, "fade", 1.0, nullptr, nullptr},
    {63, "fractalPalette", 19, nullptr, nullptr},

    // ---- monkey tree 100 ---------------------------------------------------------------
    {100, "freq", 8.0, nullptr, nullptr},
    {100, "size", 0.5, nullptr, nullptr},
    {100, "amp", 0.4, nullptr, nullptr},
    {100, "rotation", 0.6, nullptr, nullptr},
    {100, "branchMode", 1, nullptr, nullptr},
    {100, "branchShape", 2, nullptr, nullptr},
    {100, "branchShape", 5, "branchCurl=1", nullptr},
    {100, "sierpTess", 9, nullptr, nullptr},
    {100, "branchChildren", 3, nullptr, nullptr},
    {100, "branchChildren", 4, "branchMode=1", nullptr},
    {100, "branchTrunks", 3, nullptr, nullptr},
    {100, "branchSpread", 140, nullptr, nullptr},
    {100, "branchSpread", 360, nullptr, nullptr},
    {100, "branchSpread", 140, "perspMode=1", nullptr}, // (the camera's patch leaves the spread)
    {100, "sierpRot", 25, nullptr, nullptr},
    {100, "branchScale", 0.5, nullptr, nullptr},
    {100, "branchScale", 0.5, "branchMode=1", nullptr},
    {100, "sierpAsymC", -0.8, nullptr, nullptr},
    {100, "branchGap", 0.3, nullptr, nullptr},
    {100, "branchGap", 0.2, "branchMode=1", nullptr},
    {100, "branchAspect", 1.2, nullptr, nullptr},
    {100, "sierpAsymA", 0.7, nullptr, nullptr},
    {100, "sierpAsymB", 0.6, nullptr, nullptr},
    {100, "branchCurl", 1.2, nullptr, nullptr},
    {100, "branchCurlMode", 2, "branchCurl=1", nullptr},
    {100, "sierpHSL", 0, nullptr, nullptr},
    {100, "fractalPalette", 19, "sierpHSL=0", nullptr},
    {100, "sierpBaseHue", 300, nullptr, nullptr},
    {100, "sierpColorChord", 150, nullptr, nullptr},
    {100, "sierpDrift", 0.0, nullptr, nullptr},
    {100, "sierpTopL", 40, nullptr, nullptr},
    {100, "sierpBotL", 60, nullptr, nullptr},
    {100, "sierpDepth", 1.0, nullptr, nullptr},
    {100, "fill", 1, nullptr, "the node shapes (SHAPE) decide solid or outline"},
    {100, "branchOverlap", 1, "branchGap=0;branchAspect=0.6", nullptr},
    {100, "branchOverlap", 1, "sierpHSL=0;branchGap=0;branchSpread=200;branchAspect=0.6", nullptr},
    {100, "branchOverlap", 1, "branchChildren=3;branchSpread=120;branchAspect=0.8;branchGap=0", nullptr},
    {100, "branchOverlap", 1, "branchMode=1", "Subdivision's cells never overlap"},

    // ---- volumetric 90-92 ---------------------------------------------------------------
    {90, "volSpeed", 2.5, nullptr, nullptr},
    {90, "volGlowPow", 4.5, nullptr, nullptr}, // FOLD: the fold's chaos
    {90, "volFOV", 4.0, nullptr, nullptr},
    {90, "volFeatureN", 5.0, nullptr, nullptr},
    {90, "iter", 30, nullptr, nullptr},
    {90, "fade", 0.8, nullptr, nullptr},
    {90, "volKernel", 2, nullptr, nullptr},
    {90, "volKernel", 4, nullptr, nullptr},
    {90, "volKernel", 6, nullptr, nullptr},
    {90, "volMotion", 1, nullptr, nullptr},
    {90, "volHashAmt", 1.0, nullptr, nullptr},
    {90, "volEcho", 1.0, nullptr, nullptr},
    {90, "volMorph", 0.6, nullptr, nullptr},
    {90, "fill", 1, nullptr, nullptr},
    {90, "size", 2.5, nullptr, nullptr},
    {90, "volGlowPow", 4.0, "volKernel=0", nullptr}, // GLOW falloff of the other kernels
    {91, "volSpeed", 2.0, nullptr, nullptr},
    {91, "volGlowPow", 4.0, nullptr, nullptr},
    {91, "volFOV", 2.0, nullptr, nullptr},
    {91, "volFeatureN", 4.0, nullptr, nullptr},
    {91, "iter", 30, nullptr, nullptr},
    {91, "fade", 1.0, nullptr, nullptr},
    {91, "volKernel", 3, nullptr, nullptr},
    {91, "volHashAmt", 0.8, nullptr, nullptr},
    {91, "fill", 0, nullptr, nullptr},
    {91, "size", 3.0, "volMotion=1", nullptr},
    {92, "freq", 6.0, nullptr, nullptr},
    {92, "size", 1.5, nullptr, nullptr},
    {92, "volSpeed", 3.0, nullptr, nullptr},
    {92, "volGlowPow", 3.0, nullptr, nullptr},
    {92, "volFOV", 3.0, nullptr, nullptr},
    {92, "volFeatureN", 2.0, nullptr, nullptr},
    {92, "iter", 120, nullptr, nullptr},
    {92, "fade", 1.0, nullptr, nullptr},
    {92, "fill", 0, nullptr, nullptr},


    // ---- spiro and 3D: 48, 80-82 ----------------------------------------------------------
    {48, "stEngine", 0, nullptr, nullptr},
    {48, "stEngine", 3, nullptr, nullptr},
    {48, "stDist", 1, nullptr, nullptr},
    {48, "stDist", 2, nullptr, nullptr},
    {48, "stGaussSamples", 8, "stDist=1", nullptr},
    {48, "stLambda", 20, "stDist=2", nullptr},
    {48, "stGrid", 1, nullptr, nullptr},
    {48, "stGrid", 2, nullptr, nullptr},
    {48, "stGrid", 3, nullptr, nullptr},
    {48, "stGridX", 8, "stGrid=1", nullptr},
    {48, "stGridY", 4, "stGrid=2", nullptr},
    {48, "stQuantSteps", 2, nullptr, nullptr},
    {48, "stAdvectX", 100, nullptr, nullptr},
    {48, "stAdvectY", -100, nullptr, nullptr},
    {48, "stStretchX", 0.0, nullptr, nullptr},
    {48, "stStretchY", 0.3, nullptr, nullptr},
    {48, "stGlitch", 10, nullptr, nullptr},
    {48, "stGlitchSlice", 0.05, "stGlitch=10", nullptr},
    {48, "stPrism", 40, "fractalPalette=19", nullptr},
    {48, "stPalGamma", 8, nullptr, nullptr},
    {48, "amp", 0.4, nullptr, nullptr},
    {48, "size", 3.0, nullptr, nullptr},
    {48, "stPrism", 40, nullptr, "prism splits the palette; without one there is nothing to split"},
    {80, "shapeParam3", 0, nullptr, nullptr},
    {80, "shapeParam3", 4, nullptr, nullptr},
    {80, "shapeParam3", 8, nullptr, nullptr},
    {80, "shapeParam2", 2.0, nullptr, nullptr},
    {80, "shapeParam1", 5.0, "shapeParam3=6", nullptr},
    {80, "shapeRotX", 1.5, nullptr, nullptr},
    {80, "shapeRotY", 2.0, nullptr, nullptr},
    {80, "shapeLighting", 0.0, nullptr, nullptr},
    {80, "shapeFresnel", 2.0, nullptr, nullptr},
    {80, "shapeDepthTint", 2.0, nullptr, nullptr},
    {80, "shapeLightX", 3.0, nullptr, nullptr},
    {80, "shapeLightY", -1.2, nullptr, nullptr},
    {80, "shapeScrollU", 1.0, nullptr, nullptr},
    {80, "shapeScrollV", 1.0, nullptr, nullptr},
    {80, "shapeSpinX", 1.0, nullptr, nullptr},
    {80, "shapeSpinY", -1.0, nullptr, nullptr},
    {80, "size", 1.5, nullptr, nullptr},
    {80, "shapeScrollU", 1.0, "blendMode=14", nullptr},
    {80, "r", 1.0, "blendMode=14", nullptr},
    {82, "shapeParam1", 0.8, nullptr, nullptr},
    {82, "shapeParam2", 5.0, nullptr, nullptr},
    {82, "shapeRotX", 0.2, nullptr, nullptr},
    {82, "shapeFresnel", 2.0, nullptr, nullptr},
    {82, "shapeSpinX", 1.0, nullptr, nullptr},


    // ---- sierpinski 97 ------------------------------------------------------------------
    {97, "sierpShape", 1, nullptr, nullptr},
    {97, "sierpShape", 2, nullptr, nullptr},
    {97, "sierpShape", 3, nullptr, nullptr},
    {97, "sierpShape", 4, nullptr, nullptr},
    {97, "sierpShape", 5, nullptr, nullptr},
    {97, "sierpShape", 6, nullptr, nullptr},
    {97, "sierpShape", 7, nullptr, nullptr},
    {97, "sierpShape", 8, nullptr, nullptr},
    {97, "sierpShape", 9, nullptr, nullptr},
    {97, "sierpShape", 10, nullptr, nullptr},
    {97, "sierpShape", 11, nullptr, nullptr},
    {97, "freq", 2.5, nullptr, nullptr},
    {97, "size", 1.5, nullptr, nullptr},
    {97, "sierpTess", 3, nullptr, nullptr},
    {97, "sierpDrift", 0.3, nullptr, nullptr},
    {97, "sierpInvOffset", 50, "sierpTopL=60", nullptr},
    {97, "sierpTopL", 50, nullptr, nullptr},
    {97, "sierpBotL", 60, nullptr, nullptr},
    {97, "sierpDepth", 0.8, nullptr, nullptr},
    {97, "sierpRot", 20, nullptr, nullptr},
    {97, "sierpAsymA", 3, nullptr, nullptr},
    {97, "sierpAsymB", 3, nullptr, nullptr},
    {97, "sierpAsymC", 3, nullptr, nullptr},
    {97, "sierpAsymD", 3, nullptr, nullptr},
    {97, "sierpDecay", 0.3, "sierpAsymB=3", nullptr},
    {97, "sierpSplit", 0.3, nullptr, nullptr},
    {97, "sierpSplit", 0.3, "sierpShape=5", nullptr},
    {97, "sierpFold", 0.6, nullptr, nullptr},
    {97, "sierpFold", 0.6, "sierpShape=8", nullptr},
    {97, "sierpHSL", 0, nullptr, nullptr},
    {97, "sierpBaseHue", 90, nullptr, nullptr},
    {97, "sierpColorChord", 40, nullptr, nullptr},
    {97, "fractalPalette", 19, "sierpHSL=0", nullptr},


    // ---- polar 64, param fields 65, 66 ----------------------------------------------------
    {64, "polarMode", 0, nullptr, nullptr},
    {64, "polarMode", 1, nullptr, nullptr},
    {64, "polarMode", 3, nullptr, nullptr},
    {64, "polarMode", 4, nullptr, nullptr},
    {64, "polarMode", 5, nullptr, nullptr},
    {64, "polarN", 2.5, nullptr, nullptr},
    {64, "polarA", 0.6, nullptr, nullptr},
    {64, "polarB", 1.5, "polarMode=1", nullptr},
    {64, "polarM", 0.2, "polarMode=5;polarCopies=3", nullptr},
    {64, "polarPhase", 1.0, nullptr, nullptr},
    {64, "polarPower", 2.0, "polarMode=0;polarCopies=3", nullptr},
    {64, "polarWarp", 0.8, nullptr, nullptr},
    {64, "polarK", 6, "polarWarp=0.8", nullptr},
    {64, "polarClip", 0.2, "polarMode=3", nullptr},
    {64, "polarWidth", 5.0, nullptr, nullptr},
    {64, "polarCopies", 20, nullptr, nullptr},
    {64, "polarAngle", 1.0, nullptr, nullptr},
    {64, "size", 1.0, nullptr, nullptr},
    {65, "pfldRenderMode", 1, nullptr, nullptr},
    {65, "pfldRenderMode", 2, nullptr, nullptr},
    {65, "pfldFamily", 1, nullptr, nullptr},
    {65, "pfldFamily", 2, nullptr, nullptr},
    {65, "pfldFamily", 3, nullptr, nullptr},
    {65, "pfldFamily", 4, nullptr, nullptr},
    {65, "pfldFamily", 5, nullptr, nullptr},
    {65, "pfldShape", 0.9, nullptr, nullptr},
    {65, "pfldShapeR", 0.9, "pfldFamily=1", nullptr},
    {65, "pfldWarp", 1.0, nullptr, nullptr},
    {65, "pfldPowerL", 0.5, nullptr, nullptr},
    {65, "pfldPowerR", 3.0, "pfldFamily=1", nullptr},
    {65, "pfldCross", 1.0, "pfldFamily=2", nullptr},
    {65, "pfldOuterFold", 1.0, "pfldFamily=3", nullptr},
    {65, "pfldScale", 0.9, "pfldFamily=4", nullptr},
    {65, "pfldOffset", 0.5, "pfldFamily=1", nullptr},
    {65, "pfldWidth", 0.5, nullptr, nullptr},
    {65, "pfldGlow", 0.0, nullptr, nullptr},
    {65, "pfldShapeR", 0.9, nullptr, "Mirror Law uses one operator (SHAPE) on both sides"},
    {66, "pfldScale", 1.2, nullptr, nullptr},
    {66, "pfldRenderMode", 1, nullptr, nullptr},

    // ---- fractal tessellation, shared by every program --------------------------------------
    {11, "ftEnabled", 1, nullptr, nullptr},
    {11, "ftQuantize", 5, nullptr, "the tessellation is off"},
    {11, "ftQuantize", 4, "ftEnabled=1", nullptr},
    {11, "ftScale", 2.5, "ftEnabled=1", nullptr},
    {11, "ftScale", 0.4, "ftEnabled=1", nullptr},
    {11, "ftVizMode", 1, "ftEnabled=1", nullptr},
    {11, "ftVizMode", 2, "ftEnabled=1", nullptr},
    {11, "ftVizMode", 3, "ftEnabled=1", nullptr},
    {11, "ftVizMode", 4, "ftEnabled=1", nullptr},
    {11, "ftObjectType", 1, "ftEnabled=1", nullptr},
    {11, "ftObjectType", 2, "ftEnabled=1", nullptr},
    {11, "ftObjectType", 3, "ftEnabled=1", nullptr},
    {11, "flPower", 3, "ftEnabled=1", nullptr},
    {11, "flJuliaMode", 1, "ftEnabled=1", nullptr},
    {11, "ftQuantize", 6, "ftEnabled=1;ftObjectType=1", nullptr},
    {11, "ftScale", 2.5, "ftEnabled=1;ftObjectType=1", nullptr},
    {11, "ftVizMode", 2, "ftEnabled=1;ftObjectType=1", "the view shades Field and Fuse only (the card dims it)"},
    {11, "ftQuantize", 3, "ftEnabled=1;ftObjectType=2", nullptr},
    {11, "ftScale", 2.5, "ftEnabled=1;ftObjectType=2", nullptr},
    {11, "fuseWidth", 1.5, "ftEnabled=1;ftObjectType=3", nullptr},
    {11, "fuseCenter", 0.4, "ftEnabled=1;ftObjectType=3", nullptr},
    {11, "fuseMix", 0.7, "ftEnabled=1;ftObjectType=3", nullptr},
    {11, "fuseObjSize", 1.5, "ftEnabled=1;ftObjectType=3;fuseMix=1", nullptr},
    {11, "ftQuantize", 2, "ftEnabled=1;ftObjectType=3;fuseMix=0.5", nullptr},
    {11, "ftVizMode", 4, "ftEnabled=1;ftObjectType=3", nullptr},

    // ---- layer symmetries shared by every program: Mandala and Architect -----------------
    {10, "mandalaDepth", 2.5, "symmetryType=9;mirrors=6", nullptr},
    {10, "mandalaDepth", 1.4, "symmetryType=9;mirrors=6", nullptr},
    {10, "mandalaSides", 5, "symmetryType=9;mirrors=6", nullptr},
    {10, "mandalaSides", 3, "symmetryType=9;mirrors=6;mandalaDepth=3", nullptr},
    {10, "symmetryType", 13, "symmetryType=9;mirrors=6", "the Architect at its defaults grows as the Mandala"},
    {10, "archBleed", 2.0, "symmetryType=13;mirrors=6", nullptr},
    {10, "archBleed", -3.0, "symmetryType=13;mirrors=6", nullptr},
    {10, "archCouple", 0.7, "symmetryType=13;mirrors=6", nullptr},
    {10, "archVary", 0.8, "symmetryType=13;mirrors=6", nullptr},
    {10, "archBranch", 0.6, "symmetryType=13;mirrors=6", nullptr},
    {10, "archBranch", 0.6, "symmetryType=13;mirrors=6;mandalaDepth=2", nullptr},
    {10, "archMode", 1, "symmetryType=13;mirrors=6", nullptr},
    {10, "archMode", 2, "symmetryType=13;mirrors=6", nullptr},
    {10, "archMode", 3, "symmetryType=13;mirrors=6", nullptr},
    {10, "archMode", 4, "symmetryType=13;mirrors=6", nullptr},
    {10, "archMode", 5, "symmetryType=13;mirrors=6", nullptr},
    {10, "archMode", 2, "symmetryType=13;mirrors=6;mandalaDepth=2.5", nullptr},


    // ---- engine-backed types: 44, 46, 49, 51, 63 bake, 70, 71, 93-96, 98, 99 ------------
    // 44: a polar curve stroked in the curve-view frame
    {44, "petals", 6, nullptr, nullptr},
    {44, "curveType", 2, nullptr, nullptr},
    {44, "curveType", 5, nullptr, nullptr},
    {44, "freq", 9.0, nullptr, nullptr},
    {44, "size", 1.0, nullptr, nullptr},
    {44, "stroke", 0.15, nullptr, nullptr},
};

// ---- shared environment: one context and one shader build per test program ----------

std::unique_ptr<RenderEnv> g_env;

// The environment is static and outlives a single test, while SetUp puts back only the post
// settings and the view. Layers are not reset there, so each test has to build its own with
// single() or pickType() before it renders, or it would draw what the test before it left.
class PatternLibrary : public ::testing::Test {
protected:
    // GoogleTest calls this once per test suite, not once per test. PatternLibraryResponse
    // inherits it and counts as a suite of its own, so a process that runs both suites builds the
    // environment for one, tears it down, and builds it again for the other.
    static void SetUpTestSuite()
    {
        g_env = std::make_unique<RenderEnv>(PW, PH);
        // A void suite set-up cannot hand a failure back, so it just returns. The check at the top
        // of SetUp then fails each test with a clear cause instead of letting it render without a
        // context.
        if (!g_env->ok())
            return;
        // The tool files are read before the shaders are built, because the tests are meant to
        // draw with the real tools. Whether the build worked is not judged here: SetUp looks at
        // shaderError and the main program.
        g_env->tools.loadFromDirectory(std::string(KESTA_SOURCE_DIR) + "/tools");
        reloadShaders();
    }
    static void TearDownTestSuite()
    {
        // The font slots are globals that live longer than the context. prepareEngineLayer loads
        // the atlas only when slot 0 is not marked as loaded, so a slot left over from this
        // context would make a later suite in the same process draw with a texture that no longer
        // exists.
        for (MsdfFont& f : g_msdfFonts)
            f = MsdfFont(); // their textures go with the context
        g_useMSDF = false;
        // The environment goes last, after the globals that refer to things in its context have
        // been emptied.
        g_env.reset();
    }

    // A fatal assertion in SetUp makes GoogleTest skip the test body, so the tests can use the
    // context and the programs without checking them again.
    void SetUp() override
    {
        // The pointer is tested before ok() is called, which covers an environment that was never
        // created as well as one that failed to start.
        ASSERT_TRUE(g_env && g_env->ok());
        ASSERT_FALSE(shaderError) << shaderErrorMsg;
        ASSERT_NE(g_programs.mainProgram, 0u);
        // Post settings and view are global and take part in the picture. Without this reset, the
        // outcome of a test could depend on which one ran before it.
        post = g_defaultPost;
        zoom = 1.0f;
        centerX = centerY = 0.0;
    }

    // A layer made here can be rendered at once, as the lattice test does. Once a test edits
    // fields of the layer afterwards, it has to call syncLayerToUBO again before rendering, or the
    // shader still sees the earlier values.
    static void single(int type) { singleLayer(type); }

    // Draws one frame and returns the shown picture, with the composite of that same frame when
    // the caller asks for it. pictureFault needs both: it looks for non-finite pixels in the
    // composite and for brightness and colour in the shown picture.
    static Picture render(Picture* composite = nullptr)
    {
        // The clock is set for each render, not once per test, because some tests move it. Two
        // pictures taken through this method therefore differ by their settings and not by their
        // moment in time.
        pausedTime = 1.0f;
        renderToViewport(PW, PH);
        if (composite)
            *composite = grabComposite();
        return grab();
    }
};

// "name" or "name[k]" set to v on layer 0; false when the field is unknown.
bool setField(const std::string& spec, double v)
{
    // The text is split by hand into a name and an index. For "ifsScl[1]" the bracket is found at
    // position 6, which gives the name "ifsScl" and, from position 7 on, the index 1. Without a
    // bracket the whole text is the name and the index stays 0.
    std::string name = spec;
    int index = 0;
    size_t br = spec.find('[');
    if (br != std::string::npos) {
        name = spec.substr(0, br);
        // atoi stops at the closing bracket by itself, so "1]" reads as 1. Text that is not a
        // number reads as 0, which means the first element.
        index = std::atoi(spec.c_str() + br + 1);
    }
    const LayerFieldDesc* d = layerFieldFind(name.c_str());
    // Text fields are refused because the table carries numbers only. The index is checked against
    // the field's own count before anything is written, so "ifsTx[2]" needs a field of at least
    // three elements. On false the layer is left as it was.
    if (!d || d->kind == LFK_TEXT || index < 0 || index >= d->count)
        return false;
    // This writes the layer's state on the CPU side only. The caller has to follow it with
    // syncLayerToUBO before the next render for the picture to show the value.
    layerFieldSet(layers[0], *d, v, index);
    return true;
}

// "a=1;b=2.5" applied to layer 0.
bool applySettings(const char* with)
{
    // No settings is a valid case and counts as success: the row is then measured from the plain
    // defaults of its type.
    if (!with)
        return true;
    std::string s = with;
    size_t at = 0;
    // Cuts the text at each semicolon. For "shapeVariant=4;iter=2" the first item ends at 14, the
    // next starts at 15 and runs to the end at 21, and the position then becomes 22, which ends
    // the loop.
    while (at < s.size()) {
        size_t end = s.find(';', at);
        // The last item has no semicolon behind it, so it ends where the text ends. A semicolon at
        // the very end does no harm, because the loop stops before an empty item is read.
        if (end == std::string::npos)
            end = s.size();
        std::string item = s.substr(at, end - at);
        size_t eq = item.find('=');
        // An item without "=", an empty item between two semicolons, or a field that setField
        // refuses ends the parsing. Items before it have already been applied, so after false the
        // layer is partly changed and should not be rendered; the caller asserts on the result for
        // that reason. A value that is not a number is read as 0.
        if (eq == std::string::npos || !setField(item.substr(0, eq), std::atof(item.c_str() + eq + 1)))
            return false;
        at = end + 1;
    }
    return true;
}

std::string typeLabel(int type) { return std::to_string(type) + " " + patternDisplayName(type); }

// What makes a picture unusable, or "" when it has content.
std::string pictureFault(const Picture& shown, const Picture& composite)
{
    char buf[160];
    // Non-finite pixels are looked for first, so that a picture with broken values is reported as
    // such and not under whatever brightness or colour happens to come out of the later
    // measurements.
    if (int bad = nonFinitePixels(composite)) {
        snprintf(buf, sizeof(buf), "%d pixels are not finite", bad);
        return buf;
    }
    // This has to come before the colour test. A black picture has no range of colours either, and
    // the gallery expects exactly the text "all black" for type 53.
    if (brightest(shown) < 0.02f)
        return "all black";
    // Catches a flat fill: bright enough to pass the test above, but without any pattern in it.
    if (colourRange(shown) < 0.02f)
        return "one colour";
    return "";
}

// ---- engine-fed types of the gallery: their content, as a performer gives it ----

// A picture for the image layer: bands of colour with a dark disc and a
// light square, written by SDL_image.
std::string galleryPicture()
{
    // The file is kept in the environment's own directory and written once. A second call finds it
    // there and returns the same path, so callers need not remember whether it exists.
    const std::string path = (g_env->dir().path() / "gallery.png").string();
    if (std::filesystem::exists(path))
        return path;
    // On a little-endian machine this format lies in memory as red, green, blue, alpha, which is
    // the order in which the four bytes are written below.
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, 160, 120, 32, SDL_PIXELFORMAT_ABGR8888);
    for (int y = 0; y < 120; y++)
        for (int x = 0; x < 160; x++) {
            // The row offset uses the surface's pitch instead of 160 * 4, because SDL may pad
            // rows. Counting in pixels would shear the picture on a padded surface.
            uint8_t* px = (uint8_t*)s->pixels + y * s->pitch + x * 4;
            const float dx = x - 56.0f, dy = y - 60.0f;
            // The disc has radius 30 (30 * 30 = 900) around 56, 60. The square covers x from 101
            // to 139 and y from 21 to 59, since both comparisons are strict. The disc ends before
            // x = 86, so the two shapes never overlap.
            const bool disc = dx * dx + dy * dy<900.0f, square = x> 100 && x < 140 && y > 20 && y < 60;
            // Outside the shapes red rises from left to right and blue falls by the same amount:
            // at x = 80 red is 80 * 255 / 160 = 127 and blue is 128. Green rises from the top row
            // to the bottom one, so a picture that is flipped or mirrored can be told by eye.
            px[0] = disc ? 30 : (square ? 240 : (uint8_t)(x * 255 / 160));
            px[1] = disc ? 20 : (square ? 240 : (uint8_t)(y * 255 / 120));
            px[2] = disc ? 60 : (square ? 200 : (uint8_t)(255 - x * 255 / 160));
            px[3] = 255;
        }
    IMG_SavePNG(s, path.c_str());
    SDL_FreeSurface(s);
    return path;
}

// A clip for the video layer: colour bars, made by the ffmpeg program.
std::string galleryClip()
{
    // As with the picture, an existing file is reused, so the ffmpeg program runs once for an
    // environment.
    const std::string path = (g_env->dir().path() / "gallery.mp4").string();
    if (std::filesystem::exists(path))
        return path;
    // One second at 10 frames per second gives ten frames of 160 by 100, small enough to encode
    // and decode quickly. An empty result means that no clip was made, which the caller checks
    // before opening it.
    return makeClip(g_env->dir(), "gallery.mp4",
                    "-f lavfi -i testsrc2=s=160x100:r=10:d=1 -c:v libx264 -preset ultrafast");
}

// Fresh layers as at start-up, and layer 0 turned into `type` through the
// card's type combo (type defaults, blend fix-ups, a code layer's template).
void pickType(int type)
{
    // All layers are reset, not just layer 0, so that nothing an earlier type left on any of them
    // takes part in the next picture.
    for (int i = 0; i < MAX_LAYERS; i++)
        initDefaultLayer(i);
    layerCount = 1;
    // The card's own function is called instead of writing the type into the layer, because the
    // gallery is meant to show what a performer gets from the combo. It runs after the reset, as
    // it works on the layer that is there.
    cardChangeType(0, type);
    syncLayerToUBO(0);
}

// Layer 0 of the given type gets what its engine needs before it renders.
void prepareEngineLayer(int type)
{
    // A failed ASSERT leaves only this helper. The gallery then still renders the type, records
    // what it shows and goes on with the next one, so one missing engine does not cost the
    // remaining pictures.
    if (type == 33) {
        const std::string clip = galleryClip();
        ASSERT_FALSE(clip.empty()) << "the ffmpeg program made no clip";
        // The video system is started only when a video layer needs it. The gallery looks at the
        // same flag after its type loop to decide whether there is anything to shut down.
        if (!g_videoSystemInit)
            videoSystemInit();
        ASSERT_TRUE(videoOpenNow(0, clip.c_str()));
        // The render pulls the first frame in whenever the decode thread has it.
        ASSERT_TRUE(untilDecoded(0, [] {
            pausedTime = 1.0f;
            renderToViewport(PW, PH);
            return videoGetTexture(0) != 0;
        }));
        // Playback stops after the first frame has arrived. Pausing sooner could leave the wait
        // above without the frame it is waiting for.
        videoPause(0);
    } else if (type == 30) {
        layerImageLoad(0, galleryPicture().c_str());
        layerPicturesWait(); // decoded off the frame loop
    } else if (type == 31) {
        std::string why;
        const std::string atlas = testMsdfAtlasDir(&why);
        // The folder is scanned only when the test atlas could be had and slot 0 is still empty,
        // so preparing a second text layer does not load the font again.
        if (!atlas.empty() && !g_msdfFonts[0].loaded) {
            // The font folder is a global of the application. It points at the test atlas for the
            // length of the scan and is then set back to its usual name, so later code does not go
            // on looking in the test's directory.
            g_fontDir = atlas;
            scanFontFolder();
            g_fontDir = "fonts";
        }
        // The text layer has to show something even where no atlas can be had, so the test falls
        // back to a TrueType font of the platform. The reason is printed and not raised as a
        // failure.
        if (!g_msdfFonts[0].loaded) {
            printf("[gallery] text through the TrueType font: %s\n", why.c_str());
            // Both SDL_ttf and the default font are shared by the process, so each is set up only
            // if nobody has done so yet. The library must be initialised before a font can be
            // opened.
            if (!TTF_WasInit())
                TTF_Init();
            if (!g_defaultFont)
                g_defaultFont = TTF_OpenFont(PLATFORM_FONT_PATHS[1], 200);
        }
        // The layer is pointed at slot 0, the one that the scan above fills and that the check for
        // the fallback looks at.
        layers[0].textFontIdx = 0;
        layers[0].r = 1.0f;
        layers[0].g = 0.8f;
        layers[0].b = 0.3f;
        layers[0].textBorderWidth = 0.6f;
        layers[0].textBorderR = 0.1f;
        layers[0].textBorderG = 0.3f;
        layers[0].textBorderB = 0.9f;
        // The texture is brought up to date last, once font, colours and border are all in the
        // layer, so that it is made from the final settings.
        updateTextLayerTexture(0);
    } else if (type == 46) {
        // Grown to the end at once, then baked by the frame step.
        penCheckAndUpdate();
        // The growth normally takes place over many frames; here it is run in one go. The limit of
        // 2000 steps keeps the test from hanging if the state never reaches PEN_DONE, in which
        // case the picture shows however much has grown by then.
        for (int k = 0; k < 2000 && g_pen.state != PEN_DONE; k++)
            penStep();
        // The tiling was advanced by hand and not by the frame step. The flag marks it as changed,
        // so that the call after it bakes the grown tiling and not the one from before the loop.
        g_pen.dirty = true;
        penCheckAndUpdate();
    }
    // pickType has already synced the layer, but the branches above may have changed its fields
    // since then. This second sync carries those changes to the shader.
    syncLayerToUBO(0);
}

} // namespace

// The table runs in shards (types spread by id), which CTest runs side by
// side as separate test programs.
constexpr int RESPONSE_SHARDS = 6;

// The int parameter is the shard number, from 0 to RESPONSE_SHARDS - 1. The class adds no state of
// its own: environment, SetUp and render() come from PatternLibrary.
class PatternLibraryResponse : public PatternLibrary, public ::testing::WithParamInterface<int> {};

// For each row of its shard the test builds the defaults plus settings, takes or renders the base
// picture, changes the one field, renders again and compares. A misspelt field stops the shard at
// once, because the table itself is then wrong. A picture that does not behave as expected is only
// noted, so that one run lists all such rows.
TEST_P(PatternLibraryResponse, EveryParameterChangesThePicture)
{
    // Base pictures are kept for the length of one shard, because many rows start from the same
    // state. The 17 rows of type 15 that share its plain defaults, for example, would otherwise
    // render that picture again and again.
    std::map<std::string, Picture> bases; // by type and settings
    for (const ResponseRow& row : RESPONSE_ROWS) {
        if (row.type % RESPONSE_SHARDS != GetParam())
            continue;
        char what[160];
        // The text names the row in each failure message, for example "type 15, softness -> 0.6
        // with size=0.4". snprintf cuts off a longer text at the buffer's size, which only
        // shortens the message.
        snprintf(what, sizeof(what), "type %d, %s -> %g%s%s", row.type, row.field, row.value, row.with ? " with " : "",
                 row.with ? row.with : "");
        SCOPED_TRACE(what);
        // The bar keeps type and settings apart: "15|" is type 15 at its plain defaults and
        // "15|size=0.4" is the same type with one setting, and each has its own base picture.
        const std::string key = std::to_string(row.type) + "|" + (row.with ? row.with : "");
        // The layer is rebuilt for each row, even when the base picture is already known. It still
        // carries the previous row's change, and the difference has to come from this row's field
        // alone.
        single(row.type);
        ASSERT_TRUE(applySettings(row.with)) << "unknown field in the settings";
        syncLayerToUBO(0);
        auto base = bases.find(key);
        // The base picture is rendered and checked for content only the first time its key turns
        // up. A fault in it is thus reported once, under the first row that uses it, and not again
        // for the rows that follow.
        if (base == bases.end()) {
            Picture comp;
            Picture p = render(&comp);
            EXPECT_EQ(pictureFault(p, comp), "") << "at its defaults";
            base = bases.emplace(key, std::move(p)).first;
        }
        // The change goes on top of the defaults and the row's settings that are still in the
        // layer, so the base and the changed picture differ in this one field.
        ASSERT_TRUE(setField(row.field, row.value)) << "unknown field";
        syncLayerToUBO(0);
        Picture comp;
        Picture changed = render(&comp);
        const float d = difference(base->second, changed);
        // The variable only has to exist; its value is not looked at, so even "0" turns the
        // pictures on. The number in the file name is the row's index in the whole table, not
        // within the shard, so shards running side by side write different files.
        if (std::getenv("KESTA_RESPONSE_PICTURES")) {
            // both pictures of every row, to look at: "row<n>_a.png" and "row<n>_b.png"
            const std::string name = "row" + std::to_string(&row - RESPONSE_ROWS);
            savePng(base->second, name + "_a", "response");
            savePng(changed, name + "_b", "response");
        }
        // These rows end here, whether the check passed or not. The two checks below ask for the
        // opposite and would fail a parameter that is known to change nothing.
        if (row.nothing) {
            EXPECT_LT(d, MIN_CHANGE) << "documented as changing nothing (" << row.nothing << ") but it does";
            continue;
        }
        // A large difference alone is not enough: a parameter that turns the picture black changes
        // it a great deal too. The content is therefore checked before the size of the change.
        EXPECT_EQ(pictureFault(changed, comp), "") << "after the change";
        EXPECT_GT(d, MIN_CHANGE) << "the picture does not answer";
    }
}

// Range leaves out its upper end, so six shards get the parameters 0 to 5, which are just the
// remainders that the modulo in the test can produce. Changing RESPONSE_SHARDS moves both
// together, and no row is dropped or run twice.
INSTANTIATE_TEST_SUITE_P(Shard, PatternLibraryResponse, ::testing::Range(0, RESPONSE_SHARDS));

// This is one long test because the contact sheet needs all its pictures together. A bad picture
// is noted and still goes on the sheet, where it can be seen next to its neighbours.
TEST_F(PatternLibrary, GalleryOfEveryTypeAndBlendMode)
{
    // The two lists run side by side, picture i with label i. Whatever adds to one of them has to
    // add to the other, or the labels on the sheet slip to the wrong pictures.
    std::vector<Picture> sheet;
    std::vector<std::string> labels;
    for (int type : ALL_TYPES) {
        SCOPED_TRACE(typeLabel(type));
        // pickType is used here in place of single(), so that the type's defaults and fix-ups
        // arrive by the same way as in the application. The engine's content comes second, since
        // it is attached to a layer that already has its type.
        pickType(type);
        prepareEngineLayer(type);
        Picture comp;
        Picture p = render(&comp);
        char name[32];
        // Three digits with leading zeros keep the files in id order when they are sorted by name:
        // type_010 comes before type_100.
        snprintf(name, sizeof(name), "type_%03d", type);
        savePng(p, name, "library");
        // MilkDrop layers need the projectM renderer, which this build lacks:
        // they draw nothing. Every other type shows a picture.
        EXPECT_EQ(pictureFault(p, comp), type == 53 ? "all black" : "");
        // A code layer whose shader does not compile could still leave some picture behind, so the
        // compile result is checked by itself, with the compiler's message in the failure.
        if (type == 50) {
            EXPECT_TRUE(g_shadertoy[0].compiled) << g_shadertoy[0].errorText;
        }
        // The clip is closed as soon as its picture has been taken, before layer 0 is turned into
        // the next type.
        if (type == 33)
            videoClose(0);
        // The picture is moved and not copied, which is possible because it has been saved and
        // checked by now. It must not be read after this line.
        sheet.push_back(std::move(p));
        labels.push_back(typeLabel(type));
    }
    // None of the types that follow needs video any more. The flag guards the call for the case
    // that the system was never started.
    if (g_videoSystemInit)
        videoSystemShutdown();
    // Cleaning up comes first and setting up second, so the blend pictures start from fresh state
    // and not from what the type loop left behind.
    stCleanupAll();
    stInitAll();

    // Blend modes: a rings layer over a coloured noise field with relief,
    // each blend chosen as on the card (its physics settings with it). Each
    // must keep a readable picture (not black, not washed out to white) and
    // look clearly unlike Add.
    Picture added;
    // The loop has to begin with mode 0, which is Add: its picture is the reference that the later
    // modes are compared with.
    for (int m = 0; m < BLEND_MODE_COUNT; m++) {
        // The scene is built anew for each mode, because choosing a blend may change other
        // settings of the layer too, and a mode must not be judged with those of the one before
        // it.
        single(12);
        layers[0].fractalPalette = 9;
        layers[0].paletteMode = 2;
        layers[0].amp = 1.0f;
        layers[0].fill = true;
        layerCount = 2;
        layers[1].enabled = true;
        layers[1].type = 11;
        // The order counts: the defaults depend on the type, so the type is written first, and the
        // colours come after the defaults, which could otherwise overwrite them.
        applyTypeDefaults(1);
        layers[1].r = 1.0f;
        layers[1].g = 0.85f;
        layers[1].b = 0.6f;
        cardChangeBlend(1, m);
        // a lens bends only what lies above it: Fusion gets a fine sine on top
        if (m == 4) {
            layerCount = 3;
            layers[2].enabled = true;
            layers[2].type = 10;
            applyTypeDefaults(2);
            layers[2].freq = 8.0f;
            layers[2].r = 0.1f;
            layers[2].g = 0.35f;
            layers[2].b = 0.5f;
        }
        // The number of layers is two, or three for mode 4. Going by layerCount makes sure that
        // the extra sine layer reaches the shader as well.
        for (int i = 0; i < layerCount; i++)
            syncLayerToUBO(i);
        Picture comp;
        Picture p = render(&comp);
        char name[48];
        snprintf(name, sizeof(name), "blend_%02d_%s", m, BLEND_MODES[m]);
        savePng(p, name, "library");
        EXPECT_EQ(pictureFault(p, comp), "") << BLEND_MODES[m];
        // The mean level of the whole picture over all three channels. Each value is first limited
        // to 0 to 1, so a few very bright pixels cannot hide a dark picture: the values 3.0 and
        // 0.0 count as 1.0 and 0.0 and give 0.5, not 1.5.
        double level = 0.0;
        for (float c : p.rgb)
            level += std::min(std::max(c, 0.0f), 1.0f);
        level /= (double)p.rgb.size();
        EXPECT_GT(level, 0.12) << BLEND_MODES[m] << " darkens the picture to near black";
        EXPECT_LT(level, 0.85) << BLEND_MODES[m] << " washes the picture out";
        // Here the picture is copied, not moved, because the same picture is also put on the
        // contact sheet below. The limit for the other modes is 0.03, more than seven times
        // MIN_CHANGE: a blend should be told from Add at a glance, not just by measurement.
        if (m == 0)
            added = p;
        else
            EXPECT_GT(difference(added, p), 0.03f) << BLEND_MODES[m] << " looks like Add";
        sheet.push_back(std::move(p));
        labels.push_back(std::string("blend ") + std::to_string(m) + " " + BLEND_MODES[m] +
                         (m == 4 ? " (sine above)" : ""));
    }
    // Drawn once both loops are done, so the sheet has the types in id order first and then the
    // blends by number.
    saveContactSheet(sheet, labels, "contact_sheet", "library", 8);
}

// A 3D solid on Graft wraps the picture below around itself: the object's
// middle shows that picture (not the layer's own colours), and the pixels it
// misses follow the out-of-bounds mode (black, or the picture left as it is).
// Type 81 is the ring drawn by the extended-blend program.
TEST_F(PatternLibrary, SolidOnGraftWrapsThePictureBelow)
{
    // The picture is one row after another with three values per pixel. At a width of 256, the
    // pixel 4, 4 starts at (4 * 256 + 4) * 3 = 3084.
    auto pixel = [](const Picture& p, int x, int y) {
        const float* c = &p.rgb[((size_t)y * PW + x) * 3];
        return std::array<float, 3>{c[0], c[1], c[2]};
    };
    // Builds the two layers from nothing and renders them, so the calls do not influence each
    // other. Layer 0 has to be the same as in the picture "below" further down, because the test
    // compares pixels of the two directly.
    auto scene = [&](int type, int oob) {
        single(12);
        layers[0].fractalPalette = 9;
        layers[0].paletteMode = 2;
        layers[0].fill = true;
        layerCount = 2;
        layers[1].enabled = true;
        layers[1].type = type;
        applyTypeDefaults(1);
        // The blend is chosen before the out-of-bounds mode and the colour are written. Choosing
        // it brings settings of its own, which could overwrite values that were set earlier.
        cardChangeBlend(1, 14);
        layers[1].graftOOBMode = oob;
        layers[1].r = 0.0f; // the layer's own colour: pure blue, so the wrap is told apart
        layers[1].g = 0.0f;
        layers[1].b = 1.0f;
        syncLayerToUBO(0);
        syncLayerToUBO(1);
        return render();
    };
    // The lower layer drawn alone, with the same type, palette and fill as in the scene. It shows
    // what a pixel looks like where the solid has left it untouched.
    single(12);
    layers[0].fractalPalette = 9;
    layers[0].paletteMode = 2;
    layers[0].fill = true;
    syncLayerToUBO(0);
    const Picture below = render();
    for (int type : {80, 81, 82}) {
        SCOPED_TRACE(type);
        // The two pictures differ only in the out-of-bounds mode: 0 paints a miss black and 1
        // leaves it as it was. Both are needed, because either result alone could come about by
        // chance where the picture below is dark.
        const Picture black = scene(type, 0);
        const Picture clear = scene(type, 1);
        // a corner the object does not reach
        auto corner = pixel(black, 4, 4);
        // The sum of the three channels is tested, so a miss that still carries a tint of the
        // layer's own blue fails as well.
        EXPECT_LT(corner[0] + corner[1] + corner[2], 0.01f) << "a miss is black";
        auto keep = pixel(clear, 4, 4), under = pixel(below, 4, 4);
        // The channels are compared one by one, so that a shift in colour is found even when the
        // brightness stays the same.
        for (int c = 0; c < 3; c++)
            EXPECT_NEAR(keep[c], under[c], 0.02f) << "a miss leaves the picture below";
        // the object's surface (81, 82: on the ring, left of the hole) carries the
        // picture below, lit: red and green that the blue layer colour has not
        const int sx = type != 80 ? PW / 2 - 36 : PW / 2, sy = PH / 2;
        // The patch is 9 pixels wide and 5 high, 45 in all, so dividing each term by 45 gives the
        // mean of red plus green. For the two rings it lies around x = 128 - 36 = 92, y = 80. A
        // single pixel could fall on a dark line of the pattern, which the mean evens out.
        float surf = 0.0f; // red and green over a small patch there
        for (int y = sy - 2; y <= sy + 2; y++)
            for (int x = sx - 4; x <= sx + 4; x++) {
                auto c = pixel(black, x, y);
                surf += (c[0] + c[1]) / 45.0f;
            }
        EXPECT_GT(surf, 0.05f) << "the surface shows the picture below";
        // Guards against a solid that is not drawn at all, in which case the whole picture would
        // equal the one below.
        EXPECT_GT(difference(black, below), MIN_CHANGE);
        EXPECT_EQ(nonFinitePixels(black), 0);
    }
}

// The oscilloscope layer shows the trace its engine draws, centred on the
// view: an XY circle from the generator is a round ring about the centre
// (not stretched to the view's shape), and the default layer (a turning wire
// dodecahedron with a colour cycle) is lit, coloured and moves with the clock.
TEST_F(PatternLibrary, OscilloscopeShowsItsTarget)
{
    // A plain mean of the three channels without weights. The ring is drawn in white, so any one
    // channel would do, but the default layer is coloured and needs all three.
    auto luma = [](const Picture& p, int x, int y) {
        const float* c = &p.rgb[((size_t)y * PW + x) * 3];
        return (c[0] + c[1] + c[2]) / 3.0f;
    };
    // The settings take away what would blur the measurement: no glow, so that the inside and the
    // corner can be tested for darkness, and plain white, so that brightness does not depend on a
    // colour. The thick line keeps the ring visible on each ray.
    single(49);
    layers[0].oscWaveShape = 4; // Circle
    layers[0].oscGain = 0.9f;
    layers[0].oscGlow = 0.0f;
    layers[0].oscColorMode = 0;
    layers[0].oscThickness = 8.0f;
    layers[0].r = layers[0].g = layers[0].b = 1.0f;
    syncLayerToUBO(0);
    Picture comp;
    const Picture ring = render(&comp);
    // This is fatal because the measurements that follow make no sense when the engine has drawn
    // nothing.
    ASSERT_TRUE(g_scopeFBOs[0].valid && g_scopeFBOs[0].fbo != 0) << "the engine drew into its own target";
    EXPECT_EQ(pictureFault(ring, comp), "");
    // Along 16 rays from the centre, the brightest pixel: the same radius on
    // every ray, well inside the view.
    float rmin = 1e9f, rmax = 0.0f, dimmest = 1.0f;
    // 0.3927 is a sixteenth of a full turn in radians, so the rays are spread evenly and include
    // both axes. Those matter most: on a 256 by 160 view, a circle stretched to the view's shape
    // would be 1.6 times as wide as it is high.
    for (int k = 0; k < 16; k++) {
        const float a = (float)k * 0.3927f;
        float best = 0.0f, at = 0.0f;
        // The rays end just short of half the view's height. That keeps the upright ones inside
        // the picture, and pixels are read without any check of the bounds. Steps of half a pixel
        // make sure that none is skipped along the way.
        for (float rad = 0.0f; rad < PH / 2 - 1; rad += 0.5f) {
            const float v = luma(ring, (int)std::lround(PW / 2 + rad * std::cos(a)),
                                 (int)std::lround(PH / 2 + rad * std::sin(a)));
            // Strictly greater, so among equally bright pixels the one nearest to the centre
            // counts. A thick line with a flat top is then measured at its inner edge on each ray,
            // and the radii stay comparable.
            if (v > best)
                best = v, at = rad;
        }
        // A ray that meets nothing leaves its radius at 0 and its brightness at 0. That pulls the
        // minimum down, so a gap in the ring fails the test and is not passed over.
        rmin = std::min(rmin, at);
        rmax = std::max(rmax, at);
        dimmest = std::min(dimmest, best);
    }
    EXPECT_GT(dimmest, 0.15f) << "the ring is lit on every ray";
    // The allowance of 3 pixels covers rounding to whole pixels and the softness of the line. With
    // a radius of 50, a stretch to the view's shape would give a difference of about 30.
    EXPECT_LT(rmax - rmin, 3.0f) << "round, not stretched to the view";
    // With a height of 160, the radius has to lie between 24 and 76.8 pixels: large enough to be a
    // ring and not a dot, and inside the view's edge.
    EXPECT_GT(rmin, PH * 0.15f);
    EXPECT_LT(rmax, PH * 0.48f);
    // A filled disc would have passed the tests along the rays, since they only look for the
    // brightest pixel. The dark centre rules it out.
    EXPECT_LT(luma(ring, PW / 2, PH / 2), 0.02f) << "dark inside the ring";
    EXPECT_LT(luma(ring, 2, 2), 0.02f) << "dark in the corner";

    // The default layer turns with the scene clock.
    single(49);
    // The method render() cannot be used here, because it puts the clock back to 1.0 each time,
    // and this part is about what changes when the clock moves.
    auto at = [&](float t) {
        pausedTime = t;
        renderToViewport(PW, PH);
        return grab();
    };
    const Picture a = at(1.0f);
    at(1.5f); // (the turn of a frame step shows in the next frame)
    const Picture b = at(2.0f);
    EXPECT_EQ(pictureFault(a, grabComposite()), "");
    // The number of moved pixels is judged against the number of lit ones, because a thin wire
    // covers only a small part of the view. A share of the whole picture would hardly show its
    // motion.
    int lit = 0, moved = 0;
    for (int y = 0; y < PH; y++)
        for (int x = 0; x < PW; x++) {
            const float va = luma(a, x, y), vb = luma(b, x, y);
            // The comparison gives 0 or 1, which is added up as a count. A pixel counts as moved
            // both where the trace has left and where it has arrived, so there can be more moved
            // pixels than lit ones.
            lit += va > 0.05f;
            moved += std::fabs(va - vb) > 0.05f;
        }
    EXPECT_GT(lit, 100) << "a visible trace";
    // With 400 lit pixels, more than 100 must have changed. A trace that only flickers a little
    // stays below the step of 0.05 and does not count as turning.
    EXPECT_GT(moved, lit / 4) << "the solid turns";
    EXPECT_EQ(nonFinitePixels(b), 0);
}

// The Sierpinski layer on the extended blends (drawn by another program than
// on the base blends) draws its own shapes: two shapes give two pictures.
TEST_F(PatternLibrary, SierpinskiOnTheExtendedBlendsDrawsItsShapes)
{
    for (int blend : {10, 11, 12, 15, 16}) { // Subtract over nothing is black
        SCOPED_TRACE(blend);
        // Each blend starts from the type's defaults, so the first picture shows the default shape
        // again and not the one set at the end of the previous round.
        single(97);
        cardChangeBlend(0, blend);
        syncLayerToUBO(0);
        const Picture triangle = render();
        // Only the shape changes between the two pictures; the blend stays as chosen. A program
        // that ignored the shape field would draw the same picture twice and fail the comparison
        // below.
        layers[0].sierpShape = 9;
        syncLayerToUBO(0);
        const Picture gosper = render();
        EXPECT_GT(difference(triangle, gosper), MIN_CHANGE);
        EXPECT_EQ(nonFinitePixels(gosper), 0);
    }
}

// Layers built from factory rows (every field the row does not name is 0) and
// structure finer than a pixel: each case failed by eye before.
TEST_F(PatternLibrary, FactoryRowsAndFineStructureDrawCleanly)
{
    // layer 0 of a factory preset's row, alone
    auto fromRow = [](const char* preset) {
        // Gives the layer a known state first, and the row is then written over it. The name has
        // to match the preset's exactly: if none does, the plain layer of type 11 stays and is
        // what gets tested.
        single(11);
        for (int k = 0; k < FACTORY_PRESET_COUNT; k++)
            if (strcmp(FACTORY_PRESETS[k].name, preset) == 0)
                factoryLayerToState(FACTORY_PRESETS[k].layers[0], layers[0]);
        syncLayerToUBO(0);
    };
    // Returns the part of the picture whose brightness lies from lo up to, but not including, hi.
    // Bands that share a limit therefore never count a pixel twice. The weights are the usual ones
    // for luma, with green counting most. An upper limit such as 9.0 takes in values above 1 as
    // well.
    auto share = [](const Picture& p, float lo, float hi) {
        int n = 0;
        const int all = PW * PH;
        for (int k = 0; k < all; k++) {
            const float* c = &p.rgb[(size_t)k * 3];
            const float l = 0.299f * c[0] + 0.587f * c[1] + 0.114f * c[2];
            n += (l >= lo && l < hi) ? 1 : 0;
        }
        return (float)n / (float)all;
    };
    {
        SCOPED_TRACE("rings finer than a pixel settle to an even tone, not moire");
        fromRow("Radial Rings");
        // Two frequencies beyond what the pixels can show, one far higher than the other. Rings
        // that fine have to average out, so the spread must be small; the brightness is tested
        // too, because a black picture would be just as even.
        for (float freq : {120.0f, 1000.0f}) {
            layers[0].freq = freq;
            syncLayerToUBO(0);
            const Picture p = render();
            EXPECT_LT(spread(p), 0.03f) << freq;
            EXPECT_GT(brightest(p), 0.05f) << freq;
        }
    }
    {
        SCOPED_TRACE("Newton runs that land exactly on a root stop there");
        fromRow("Newton Basin");
        layers[0].nbColorMode = 1; // by speed: a run that never arrives is black
        syncLayerToUBO(0);
        // At 256 by 160 there are 40960 pixels, so fewer than 0.5 percent allows at most 204 dark
        // ones. A few are tolerated, while a whole region of runs that never arrive is not.
        EXPECT_LT(share(render(), 0.0f, 0.02f), 0.005f);
    }
    {
        SCOPED_TRACE("a checker without fill keeps its board under thin grout lines");
        fromRow("Checkerboard");
        const Picture p = render();
        // The three bands together describe a board: under half of the picture bright as lines,
        // over a quarter dark and over a fifth of medium brightness. Any one of them alone would
        // also be met by a picture without squares.
        EXPECT_LT(share(p, 0.6f, 9.0f), 0.5f) << "grout lines cover the cells";
        EXPECT_GT(share(p, 0.0f, 0.1f), 0.25f) << "dark squares";
        EXPECT_GT(share(p, 0.2f, 0.55f), 0.2f) << "light squares";
    }
    {
        SCOPED_TRACE("noise at its home frequency is a broad swell, not one flat tone");
        fromRow("Leopard");
        // The reverse of the test for the fine rings, with the same limit: here the picture has to
        // vary by more than 0.03.
        EXPECT_GT(spread(render()), 0.03f);
    }
    {
        SCOPED_TRACE("an unset lattice PARAM (0) draws the tiles at 1");
        fromRow("Chromatic Default");
        const Picture unset = render();
        // The second picture has the value 1 written in explicitly. The allowed difference is
        // 0.0001, forty times smaller than MIN_CHANGE, because the two are meant to be the same
        // picture and not merely alike.
        layers[0].latticeParam = 1.0f;
        syncLayerToUBO(0);
        EXPECT_LT(difference(unset, render()), 1e-4f);
    }
}

// The lattice's glow keeps its width on a large viewport: the app's viewport
// shows the grid of the small gallery picture, not faint wisps.
TEST_F(PatternLibrary, LaserLatticeKeepsItsGlowOnALargeViewport)
{
    single(90);
    // Renders at the given size and returns the mean level, with each value limited to 0 to 1. A
    // mean does not depend on the number of pixels, which makes views of different size
    // comparable. The target is read at that same size, since the fixture's grab() takes none.
    auto level = [](int w, int h) {
        pausedTime = 1.0f;
        renderToViewport(w, h);
        const Picture p = grabTarget(g_renderTargets.fboViewport, GL_COLOR_ATTACHMENT0, w, h);
        double sum = 0.0;
        for (float c : p.rgb)
            sum += std::min(std::max(c, 0.0f), 1.0f);
        return sum / (double)p.rgb.size();
    };
    const double small = level(PW, PH);
    // The first size is four times the gallery's in both directions and has the same shape, so
    // only the resolution changes. The second is nearly square and tests another shape of view as
    // well.
    for (const auto& size : {std::array<int, 2>{PW * 4, PH * 4}, std::array<int, 2>{1050, 866}}) {
        const double large = level(size[0], size[1]);
        printf("level %dx%d %f against %f\n", size[0], size[1], large, small);
        // The two limits mirror each other, as 1.25 is 1 / 0.8: the large view may be neither much
        // dimmer nor much brighter than the small one.
        EXPECT_GT(large, small * 0.8) << size[0] << "x" << size[1];
        EXPECT_LT(large, small * 1.25) << size[0] << "x" << size[1];
    }
    // Puts the viewport back to the size that the other tests work with.
    renderToViewport(PW, PH);
}

// Truchet tubes run on from tile to tile: no tile, even one turning over,
// shows arcs that end at its edge against a neighbour's background. A break
// shows as a straight cut: a long run of pixels along one row or column with
// a hard step across it (an arc's edge is curved and soft).
TEST_F(PatternLibrary, TruchetArcsJoinAtEveryTileEdge)
{
    // Larger than the gallery's pictures, so that the tiles are big enough for a straight cut to
    // be told from the short steps along a curved edge.
    const int W = 1024, H = 640;
    single(16);
    layers[0].freq = 2.5f; // tiles of about 110 pixels
    syncLayerToUBO(0);
    int cuts = 0;
    // Looks at twelve moments from 1.0 to 19.7 seconds, so that tiles are met at different stages
    // of turning over. The loop ends after the first frame with a cut, because one is enough to
    // fail and more would only repeat the message.
    for (int k = 0; k < 12 && cuts == 0; k++) {
        pausedTime = 1.0f + 1.7f * (float)k;
        renderToViewport(W, H);
        const Picture p = grabTarget(g_renderTargets.fboViewport, GL_COLOR_ATTACHMENT0, W, H);
        // The brightest channel is used and not a weighted sum, so an edge in a strong blue or red
        // counts as much as one in white.
        auto lum = [&](int x, int y) {
            const float* c = &p.rgb[((size_t)y * W + x) * 3];
            return std::max(c[0], std::max(c[1], c[2]));
        };
        // The step is measured against the brightest pixel of the same frame: if that is 0.8,
        // neighbours have to differ by more than 0.48. The test then does not depend on how bright
        // the palette happens to be.
        const float step = 0.6f * brightest(p);
        // vertical cuts (a step between columns x-1 and x) and horizontal ones
        for (int axis = 0; axis < 2; axis++) {
            const int along = axis == 0 ? H : W, across = axis == 0 ? W : H;
            for (int a = 1; a < across; a++) {
                // The run is counted afresh for each line, so a hard step at the end of one column
                // is not joined to one at the start of the next.
                int run = 0;
                for (int b = 0; b < along; b++) {
                    const float d = axis == 0 ? lum(a, b) - lum(a - 1, b) : lum(b, a) - lum(b, a - 1);
                    // Only unbroken runs count: a single pixel below the step sets the count back
                    // to 0. The sign is dropped, so a cut that changes from bright against dark to
                    // dark against bright stays one run.
                    run = std::fabs(d) > step ? run + 1 : 0;
                    // Equal and not greater-or-equal, so a cut is counted once, however long it
                    // goes on. 24 pixels is well below the tile size of about 110, so a cut along
                    // only part of a tile's edge is found too.
                    if (run == 24) {
                        cuts++;
                        // A picture is saved for the first cut only, which is the one to look at.
                        // Further cuts in the same frame would write the same picture again.
                        if (cuts == 1)
                            savePng(grabTarget(g_renderTargets.fboViewport, GL_COLOR_ATTACHMENT0), "truchet_cut",
                                    "library");
                        // The run reached 24 at this position, so it began 23 pixels earlier: a
                        // count completed at 123 started at 100. Together with the time this is
                        // enough to find the place in the saved picture.
                        printf("cut at t=%g %s %d from %d\n", pausedTime, axis == 0 ? "x" : "y", a, b - 23);
                    }
                }
            }
        }
    }
    EXPECT_EQ(cuts, 0) << "tiles whose arcs do not join their neighbours'";
    // The tests after this one expect the usual view size, so the large one is not left in place.
    renderToViewport(PW, PH);
}

// Morph engine: carries the live scene to a target snapshot, field by field.
#include "perform/morph.h"

#include <SDL.h>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "state/ubo.h"
#include "state/layer_fields.h"
#include "state/undo.h"
#include "state/view_state.h"

// Glides the live scene from a source snapshot to a target one. A start function puts both
// snapshots in place and beginMorph arms the run; after that processMorph turns clock time into a
// raw progress from 0 to 1, or the caller of morphBeginExternal hands it in through
// morphSetProgress. Both end in applyProgress, which eases the value, writes view, post and layers
// from the two snapshots, and at 1 copies the target whole and disarms the run. Layer fields move
// by rules listed by name, matched once to a table of byte offsets that each step walks.
bool g_morphActive = false;
// Raw progress, before easing. It is back at 0 once the end copy is done, so a finished morph
// shows in g_morphActive and not as a 1 here; after morphStop it keeps the last value.
float g_morphProgress = 0.0f;
// Taken from s_clock when a morph begins and compared with the same clock in processMorph. A run
// whose progress the caller sets records it too but makes no use of it.
float g_morphStartTime = 0.0f;
// The engine's own copies of the two ends. beginMorph zeroes their layers past the layer count,
// and every step reads both again, so a write to either during a run changes the rest of that run.
MorphSnapshot g_morphSource;
MorphSnapshot g_morphTarget;

namespace {

float defaultMorphClock() { return sceneClockSeconds(); }
MorphClockFn s_clock = defaultMorphClock;
float s_fixedDuration = -1.0f; // >= 0: this morph's own length, else g_morphDuration
bool s_external = false;       // the caller sets the progress (morphSetProgress)

// ---- the field rules ----------------------------------------------------------------
// Every LayerState field not named here is left alone during a morph and
// reaches its target value with the end copy (modes of engines with their
// own state, media paths, lens and creature settings, run-time caches).

const char* const MORPH_GEOMETRIC_FIELDS[] = {"freq", "homeFreq"};
// Blended as plain numbers, element by element: size from 1 to 3 at eased position 0.25 gives 1.5.
// Angles get no wrap-around, so rotation from 350 to 10 passes through 180 rather than taking the
// short way. A name belongs here only if its field is stored as a float.
const char* const MORPH_LINEAR_FIELDS[] = {"amp",
                                           "audioDrive",
                                           "size",
                                           "tiles",
                                           "mirrors",
                                           "rotation",
                                           "offX",
                                           "offY",
                                           "r",
                                           "g",
                                           "b",
                                           "r2",
                                           "g2",
                                           "b2",
                                           "gradientMix",
                                           "alpha",
                                           "alpha2",
                                           "paletteSpan",
                                           "paletteCycle",
                                           "paletteRotate",
                                           "nbGain",
                                           "nbAngle",
                                           "nbRadius",
                                           "nbEccentricity",
                                           "nbRootRotation",
                                           "nbGainRamp",
                                           "nbEdgeStrength",
                                           "nbHarmonic",
                                           "dcCReal",
                                           "dcCImag",
                                           "dcGridDensity",
                                           "dcGridMix",
                                           "impLineWidth",
                                           "impBands",
                                           "impParamA",
                                           "impParamB",
                                           "impGlow",
                                           "optDefocus",
                                           "optAstig",
                                           "optComa",
                                           "optTrefoil",
                                           "optSpherical",
                                           "optFringes",
                                           "optPetals",
                                           "optGridX",
                                           "optGridY",
                                           "optShape",
                                           "stroke",
                                           "softness",
                                           "spacing",
                                           "friction",
                                           "threshold",
                                           "refract",
                                           "reflect",
                                           "dispersion",
                                           "fade",
                                           "modStrength",
                                           "graftMix",
                                           "spiralLag",
                                           "spiralWings",
                                           "spiralTension",
                                           "spiralTilt",
                                           "shapeParam1",
                                           "shapeParam2",
                                           "shapeParam3",
                                           "shapeRotX",
                                           "shapeRotY",
                                           "shapeLighting",
                                           "shapeFresnel",
                                           "shapeDepthTint",
                                           "shapeLightX",
                                           "shapeLightY",
                                           "shapeScrollU",
                                           "shapeScrollV",
                                           "shapeSpinX",
                                           "shapeSpinY",
                                           "mobiusStrength",
                                           "mobiusPhase",
                                           "mobiusSpeed",
                                           "mobiusCenterX",
                                           "mobiusCenterY",
                                           "mobiusRadius",
                                           "mobiusFalloff",
                                           "latticeParam",
                                           "perturbation",
                                           "mirrorSpin",
                                           "mandalaOrbit",
                                           "mandalaSatR",
                                           "mandalaDepth",
                                           "mandalaSides",
                                           "archBleed",
                                           "archCouple",
                                           "archVary",
                                           "archBranch",
                                           "shapeInner",
                                           "shapeSquish",
                                           "shapeSkew",
                                           "trMottle",
                                           "trDepthHue",
                                           "trRings",
                                           "trSubdivide",
                                           "gyRings",
                                           "gyDepthHue",
                                           "ckSoft",
                                           "ckRatio",
                                           "ckOctaves",
                                           "ckDepthHue",
                                           "ckBorder",
                                           "ckWarp",
                                           "spiralTight",
                                           "petals",
                                           "roseOffset",
                                           "trochoidD",
                                           "spiroThickness",
                                           "spiroSoftness",
                                           "spiroPhase",
                                           "spiroSpeed",
                                           "wheelShapeAmt",
                                           "ringShapeAmt",
                                           "pen2",
                                           "subWheelRatio",
                                           "subWheelPen",
                                           "spiroGlow",
                                           "otSpread",
                                           "otDecay",
                                           "otPurity",
                                           "otSpeed",
                                           "otSoftness",
                                           "textBorderWidth",
                                           "textBorderR",
                                           "textBorderG",
                                           "textBorderB",
                                           "textBorderSoftness",
                                           "textBorder2Width",
                                           "textBorder2R",
                                           "textBorder2G",
                                           "textBorder2B",
                                           "videoSpeed",
                                           "videoInPoint",
                                           "videoOutPoint",
                                           "videoVolume",
                                           "videoChromaR",
                                           "videoChromaG",
                                           "videoChromaB",
                                           "videoChromaRange",
                                           "videoChromaSoft",
                                           "gateParam",
                                           "ifsRot",
                                           "ifsScl",
                                           "ifsTx",
                                           "ifsTy",
                                           "ifsCurlC1",
                                           "ifsCurlC2",
                                           "ifsR2Val",
                                           "ifsF2Size",
                                           "ifsNgPower",
                                           "ifsNgCircle",
                                           "ifsNgCorners",
                                           "ifsGamma",
                                           "ifsBright",
                                           "ifsDecay",
                                           "ifsW",
                                           "ifsCR",
                                           "ifsCG",
                                           "ifsCB",
                                           "danceSpd",
                                           "danceAmt",
                                           "danceAud",
                                           "oscGain",
                                           "oscTimeWindow",
                                           "oscThreshold",
                                           "oscHysteresis",
                                           "oscHoldoff",
                                           "oscThickness",
                                           "oscGlow",
                                           "oscPersistence",
                                           "oscWaveFreq",
                                           "oscShapeA",
                                           "oscShapeB",
                                           "oscRotSpeed",
                                           "harmoAmp0",
                                           "harmoAmp1",
                                           "harmoAmp2",
                                           "harmoAmp3",
                                           "harmoFreq0",
                                           "harmoFreq1",
                                           "harmoFreq2",
                                           "harmoFreq3",
                                           "harmoPhase0",
                                           "harmoPhase1",
                                           "harmoPhase2",
                                           "harmoPhase3",
                                           "harmoDampCenterX",
                                           "harmoDampCenterY",
                                           "harmoDampSpreadX",
                                           "harmoDampSpreadY",
                                           "harmoDt",
                                           "harmoDecayThresh",
                                           "maurerD",
                                           "guilloR",
                                           "guilloP",
                                           "cymSharpness",
                                           "cymFreqScale",
                                           "cymTuning",
                                           "cymDecay",
                                           "cymFreqGain",
                                           "cymModeN",
                                           "cymModeM",
                                           "cymModeZ",
                                           "cymModeA",
                                           "cymModeB",
                                           "cymFadeEdges",
                                           "twinkAmp",
                                           "pulseStr",
                                           "audioScale",
                                           "volSpeed",
                                           "volGlowPow",
                                           "volFOV",
                                           "volFeatureN",
                                           "volHashAmt",
                                           "volMorph",
                                           "volEcho",
                                           "polarN",
                                           "polarA",
                                           "polarB",
                                           "polarM",
                                           "polarPhase",
                                           "polarPower",
                                           "polarWarp",
                                           "polarK",
                                           "polarClip",
                                           "polarWidth",
                                           "polarAngle",
                                           "stLambda",
                                           "stGridX",
                                           "stGridY",
                                           "stQuantSteps",
                                           "stAdvectX",
                                           "stAdvectY",
                                           "stStretchX",
                                           "stStretchY",
                                           "stGlitch",
                                           "stGlitchSlice",
                                           "stPrism",
                                           "stPalGamma",
                                           "inverseGlow",
                                           "lpAngularScale",
                                           "perspDepth",
                                           "perspSpeed",
                                           "perspGap",
                                           "perspPanX",
                                           "perspPanY",
                                           "perspYaw",
                                           "perspPitch",
                                           "hyperFx",
                                           "hyperFy",
                                           "hyperFz",
                                           "hyperFw",
                                           "hyperZDepth",
                                           "hyperWDepth",
                                           "hyperDrift",
                                           "hyperRotSpeed",
                                           "hyperDensity",
                                           "hyperLineWidth",
                                           "hyperDepthExp",
                                           "hyperDepthFloor",
                                           "hyperSpread",
                                           "maurer4dZDepth",
                                           "maurer4dWDepth",
                                           "maurer4dDrift",
                                           "maurer4dRotSpeed",
                                           "maurer4dLineWidth",
                                           "maurer4dDepthExp",
                                           "maurer4dDepthFloor",
                                           "maurer4dSpread",
                                           "harmo4dZAmp",
                                           "harmo4dWAmp",
                                           "harmo4dDrift",
                                           "harmo4dRotSpeed",
                                           "harmo4dLineWidth",
                                           "harmo4dDepthExp",
                                           "harmo4dDepthFloor",
                                           "harmo4dSpread",
                                           "spiro4dZDepth",
                                           "spiro4dWDepth",
                                           "spiro4dDrift",
                                           "spiro4dRotSpeed",
                                           "spiro4dLineWidth",
                                           "spiro4dDepthExp",
                                           "spiro4dDepthFloor",
                                           "spiro4dSpread",
                                           "guillo4dP2",
                                           "guillo4dPhase0",
                                           "guillo4dEccentric",
                                           "guillo4dMesh",
                                           "guillo4dZDepth",
                                           "guillo4dWDepth",
                                           "guillo4dDrift",
                                           "guillo4dRotSpeed",
                                           "guillo4dLineWidth",
                                           "guillo4dDepthExp",
                                           "guillo4dDepthFloor",
                                           "guillo4dSpread",
                                           "sierpDrift",
                                           "sierpTopL",
                                           "sierpBotL",
                                           "sierpBaseHue",
                                           "sierpColorChord",
                                           "sierpRot",
                                           "sierpDepth",
                                           "sierpAsymA",
                                           "sierpAsymB",
                                           "sierpAsymC",
                                           "sierpAsymD",
                                           "sierpDecay",
                                           "sierpSplit",
                                           "sierpFold",
                                           "attr4dThreshold",
                                           "attr4dLineSoft",
                                           "attr4dBifParam",
                                           "attr4dReseedRate",
                                           "attr4dLineWidth",
                                           "attr4dDepthExp",
                                           "attr4dDepthFloor",
                                           "attr4dRotSpeed",
                                           "attr4dMagX",
                                           "attr4dMagY",
                                           "attr4dMagZ",
                                           "attr4dMagStr",
                                           "attr4dMagRad",
                                           "attr4dMagOrbitSpeed",
                                           "attr4dMagOrbitRadius",
                                           "attr4dRingRadius",
                                           "attr4dRingZ",
                                           "attr4dRingStr",
                                           "attr4dRingRad",
                                           "attr4dRingRandom",
                                           "attr4dRibbonWidth",
                                           "attr4dFocal4D",
                                           "attr4dFocal3D",
                                           "attr4dBasinDepth",
                                           "pfldShape",
                                           "pfldShapeR",
                                           "pfldWarp",
                                           "pfldPowerL",
                                           "pfldPowerR",
                                           "pfldCross",
                                           "pfldOuterFold",
                                           "pfldScale",
                                           "pfldOffset",
                                           "pfldWidth",
                                           "pfldGlow",
                                           "branchSpread",
                                           "branchScale",
                                           "branchGap",
                                           "branchCurl",
                                           "branchAspect"};
// Int fields that count through the values between the two ends, where the switch lists would jump
// from one to the other. Other storage kinds are refused by ruleFitsKind.
const char* const MORPH_INTEGER_FIELDS[] = {
    "hyperNumPasses",   "maurer4dNz", "maurer4dNw", "maurer4dNumPasses", "harmo4dNumPasses",  "spiro4dNz",  "spiro4dNw",
    "spiro4dNumPasses", "guillo4dM2", "guillo4dMz", "guillo4dMw",        "guillo4dNumPasses", "attr4dSeeds"};
// These have no meaningful value between the ends, so they jump from source to target in one step.
// The new value is already in place at an eased position of exactly 0.5.
const char* const MORPH_SWITCH_HALF_FIELDS[] = {"dcInnerFunc",
                                                "dcGridOn",
                                                "dcIter",
                                                "spiralUnroll",
                                                "spiralMetric",
                                                "archMode",
                                                "mirrorFlip",
                                                "gyIso",
                                                "trochoidEpi",
                                                "wheelShape",
                                                "ringShape",
                                                "spiroCycles",
                                                "spiroSubOn",
                                                "spiroColorMode",
                                                "spiroPaletteIdx",
                                                "spiroCycleLen",
                                                "spiroSym",
                                                "overtoneEnabled",
                                                "otHarmonics",
                                                "otShape",
                                                "videoLoopMode",
                                                "videoChromaOn",
                                                "videoBeatSync",
                                                "ifsNgSides",
                                                "oscMode",
                                                "oscSource",
                                                "oscTrigger",
                                                "oscTriggerEdge",
                                                "oscPersistMode",
                                                "oscColorMode",
                                                "oscPaletteIdx",
                                                "oscCycleLen",
                                                "oscWaveShape",
                                                "oscLoop",
                                                "harmoWave0",
                                                "harmoWave1",
                                                "harmoWave2",
                                                "harmoWave3",
                                                "harmoConfig",
                                                "harmoFreqMode",
                                                "harmoCircular",
                                                "maurerN",
                                                "maurerPoints",
                                                "guilloM",
                                                "guilloLobes",
                                                "guilloPoints",
                                                "cymLayers",
                                                "cymEnableZ",
                                                "cymHierarchy",
                                                "cymColorMode",
                                                "cymBoundaryMode",
                                                "volKernel",
                                                "volMotion",
                                                "polarMode",
                                                "polarCopies",
                                                "polarNSnap",
                                                "stEngine",
                                                "stDist",
                                                "stGrid",
                                                "stGaussSamples",
                                                "perspMode",
                                                "perspAutoMode",
                                                "perspSky",
                                                "hyperColorMode",
                                                "hyperDimMode",
                                                "maurer4dSnapRot",
                                                "maurer4dDimMode",
                                                "maurer4dColorMode",
                                                "harmo4dSnapRot",
                                                "harmo4dDimMode",
                                                "harmo4dColorMode",
                                                "spiro4dSnapRot",
                                                "spiro4dDimMode",
                                                "spiro4dColorMode",
                                                "guillo4dEngine",
                                                "guillo4dFM",
                                                "guillo4dSnapRot",
                                                "guillo4dDimMode",
                                                "guillo4dColorMode",
                                                "sierpTess",
                                                "sierpInvOffset",
                                                "sierpShape",
                                                "sierpHSL",
                                                "attr4dFamily",
                                                "attr4dColorMode",
                                                "attr4dDimMode",
                                                "attr4dRingCount",
                                                "pfldFamily",
                                                "pfldRenderMode",
                                                "branchChildren",
                                                "branchShape",
                                                "branchMode",
                                                "branchTrunks",
                                                "branchCurlMode",
                                                "branchOverlap"};
// The fields that turn over together with the layer's type. They change in the same step, once the
// eased position is past 0.5, so that a layer does not show its new type with the old shapeSides
// or blendMode. At exactly 0.5 they still hold the source.
const char* const MORPH_TYPE_BLOCK_FIELDS[] = {
    "enabled",       "type",           "blendMode",     "alphaSoft",       "fill",
    "invert",        "ghostFeed",      "useGradient",   "fractalPalette",  "paletteMode",
    "paletteSpiral", "paletteRotLock", "iter",          "nbHarmonicOrder", "nbColorMode",
    "impEquation",   "impRenderMode",  "optPetalsN",    "optRenderMode",   "traceMode",
    "traceFill",     "traceShape",     "particleSweep", "modMode",         "graftOOBMode",
    "mobiusType",    "geometryType",   "latticeType",   "symmetryType",    "shapeVariant",
    "shapeSides",    "attractorType",  "curveType",     "roseD",           "gateMode",
    "gateTarget",    "ifsNumT",        "ifsVar",        "ifsColMode",      "ifsSym",
    "ifsJPow",       "ifsFlame",       "ifsPtsK"};
// The source value of these is not used: the live layer keeps what it holds through the first half
// and takes the target's value past 0.5.
const char* const MORPH_LATE_SWITCH_FIELDS[] = {"graftPreserveLuma", "dance", "dancePat", "danceSeed"};
// Takes the target's value from the first step on, without waiting for the middle.
const char* const MORPH_TARGET_FIELDS[] = {"starTravel"};
// Blended like the linear fields; morphLayer then holds the result below guilloR.
const char* const MORPH_CAPPED_FIELDS[] = {"guilloR2"};

// Post fields that glide; the rest wait for the end copy.
const char* const MORPH_POST_FIELDS[] = {
    "brightness",
    "contrast",
    "saturation",
    "temperature",
    "hueShift",
    "vignette",
    "glow",
    "chromaAb",
    "sharpen",
    "grain",
    "scanlines",
    "pixelate",
    "posterize",
    "glitch",
    "invert",
    "feedback",
    "feedbackDecay",
    "feedbackZoom",
    "feedbackRotate",
    "feedbackBlur",
    "feedbackHue",
    "feedbackDisplace",
    "glassWarp",
    "ripple",
    "radialBlur",
    "barrel",
    "kaleidoscope",
    "mirrorX",
    "mirrorY",
    "alphaMode",
    "audioChromaAb",
    "audioGlow",
    "audioGrain",
    "audioGlitch",
    "audioHueShift",
    "audioFeedback",
    "audioRadialBlur",
};
constexpr int MORPH_POST_COUNT = (int)(sizeof(MORPH_POST_FIELDS) / sizeof(MORPH_POST_FIELDS[0]));

// Ties one rule to its array of names, so that the lookup and the name check can walk all the
// lists in the same way.
struct RuleList {
    MorphRule rule;
    const char* const* names;
    int count;
};
// The count comes from sizeof, so arr must be the array itself; with a pointer the division would
// give a wrong length.
#define MORPH_LIST(rule, arr)                                                                                          \
    {                                                                                                                  \
        rule, arr, (int)(sizeof(arr) / sizeof(arr[0]))                                                                 \
    }
// listedRule searches these in order and stops at the first match, so a name placed in two lists
// gets the rule of the earlier one. A new list has an effect only once it is entered here, and a
// new rule also needs its case in morphLayer.
const RuleList MORPH_RULE_LISTS[] = {
    MORPH_LIST(MORPH_GEOMETRIC, MORPH_GEOMETRIC_FIELDS),   MORPH_LIST(MORPH_LINEAR, MORPH_LINEAR_FIELDS),
    MORPH_LIST(MORPH_INTEGER, MORPH_INTEGER_FIELDS),       MORPH_LIST(MORPH_SWITCH_HALF, MORPH_SWITCH_HALF_FIELDS),
    MORPH_LIST(MORPH_TYPE_BLOCK, MORPH_TYPE_BLOCK_FIELDS), MORPH_LIST(MORPH_LATE_SWITCH, MORPH_LATE_SWITCH_FIELDS),
    MORPH_LIST(MORPH_TARGET, MORPH_TARGET_FIELDS),         MORPH_LIST(MORPH_CAPPED, MORPH_CAPPED_FIELDS),
};
#undef MORPH_LIST

// One field's work in a step, built once from the field table.
struct MorphOp {
    uint32_t offset; // byte offset in LayerState
    uint16_t bytes;  // the whole field (all elements)
    uint16_t count;  // elements
    MorphRule rule;
};

// Filled by buildOps with at most one entry for each field description, which is why
// LAYER_FIELD_COUNT is room enough. Only the first s_opCount entries are in use.
MorphOp s_ops[LAYER_FIELD_COUNT];
int s_opCount = 0;
int s_postOffset[MORPH_POST_COUNT]; // byte offsets in PostParams, -1 unknown
// Set after the first build and not cleared again: the field tables and name lists are taken as
// fixed for the whole run of the program.
bool s_built = false;

// A rule applies only to the storage it can handle: interpolations to float
// fields, the integer rule to int fields; switches copy any kind but text
// and GL names.
bool ruleFitsKind(MorphRule rule, LayerFieldKind kind)
{
    // The kind decides how the bytes may be read. LFK_WHOLE goes through loadF like LFK_FLOAT, so
    // such a field passes through fractions during a morph: from 3 to 4 it is 3.5 at the middle.
    // An int field under a linear rule would have its bits read as a float, and so it is refused.
    switch (rule) {
    case MORPH_GEOMETRIC:
    case MORPH_LINEAR:
    case MORPH_CAPPED: return kind == LFK_FLOAT || kind == LFK_WHOLE;
    case MORPH_INTEGER: return kind == LFK_INT;
    case MORPH_UNTOUCHED: return false;
    default: return kind != LFK_TEXT && kind != LFK_GLNAME;
    }
}

// Compares the name with every listed one, which is slow but happens only while the table is built
// or a rule is asked for, not in the steps of a morph. The name must match exactly, case included.
MorphRule listedRule(const char* name)
{
    for (const RuleList& list : MORPH_RULE_LISTS)
        for (int k = 0; k < list.count; k++)
            if (strcmp(list.names[k], name) == 0)
                return list.rule;
    return MORPH_UNTOUCHED;
}

// Joins the name lists with the field table, so that a step works with offsets and compares no
// strings. applyProgress calls it each time; after the first call it returns at once.
void buildOps()
{
    if (s_built)
        return;
    s_opCount = 0;
    for (const LayerFieldDesc& d : LAYER_FIELDS) {
        MorphRule rule = listedRule(d.name);
        // Drops both the fields on no list and those whose storage does not suit their rule.
        // Neither is an error here: such a field keeps its live value until the end copy.
        // morphUnknownRuleNames is the way to find the listed names that were dropped.
        if (!ruleFitsKind(rule, d.kind))
            continue;
        // The interpolating rules walk count elements in strides of 4 bytes, while the switching
        // rules copy all the bytes in one go: 3 floats give a count of 3 and 12 bytes. Both
        // numbers are narrowed to 16 bits, so a field has to stay below 65536 bytes.
        s_ops[s_opCount++] = MorphOp{d.offset, (uint16_t)(d.count * d.elemSize), d.count, rule};
    }
    for (int k = 0; k < MORPH_POST_COUNT; k++) {
        int idx = postFieldIndex(MORPH_POST_FIELDS[k]);
        // Only float fields are accepted, because the step reads and writes 4 bytes as a float at
        // this offset. A name that is not found, or a field of another kind, gets -1 and is passed
        // over.
        s_postOffset[k] = (idx >= 0 && POST_FIELDS[idx].kind == POST_FLOAT) ? (int)POST_FIELDS[idx].offset : -1;
    }
    s_built = true;
}

// Copying through memcpy makes no demand on alignment and breaks no aliasing rule, which a cast of
// the byte pointer to float* could do.
inline float loadF(const unsigned char* p)
{
    float v;
    memcpy(&v, p, sizeof v);
    return v;
}
inline void storeF(unsigned char* p, float v) { memcpy(p, &v, sizeof v); }
inline int loadI(const unsigned char* p)
{
    int v;
    memcpy(&v, p, sizeof v);
    return v;
}
inline void storeI(unsigned char* p, int v) { memcpy(p, &v, sizeof v); }

// Layer counts come from snapshots and are used as array bounds, so they are forced into 0 to
// MAX_LAYERS: -2 becomes 0.
int clampCount(int n) { return n < 0 ? 0 : (n > MAX_LAYERS ? MAX_LAYERS : n); }

// Clears the records from the given index to the end of the array. A snapshot may still hold old
// layers past its count, and a morph between different counts reads those records; zeroed, a new
// layer grows from nothing instead of from leftovers.
void zeroLayersFrom(MorphSnapshot& s, int from)
{
    for (int i = clampCount(from); i < MAX_LAYERS; i++)
        memset(&s.layers[i], 0, sizeof(LayerState));
}

// Live layer `live` at eased position t between S and T.
void morphLayer(LayerState& live, const LayerState& S, const LayerState& T, float t)
{
    // The operations hold byte offsets, so the three records are addressed as bytes. The same
    // offset means the same field in all of them.
    const unsigned char* s = reinterpret_cast<const unsigned char*>(&S);
    const unsigned char* e = reinterpret_cast<const unsigned char*>(&T);
    unsigned char* l = reinterpret_cast<unsigned char*>(&live);
    // No operation reads a live value, so their order does not matter. The two adjustments after
    // the loop do read live values and have to stay behind it.
    for (int k = 0; k < s_opCount; k++) {
        const MorphOp& op = s_ops[k];
        const size_t o = op.offset;
        switch (op.rule) {
        case MORPH_GEOMETRIC:
            for (size_t j = 0; j < op.count; j++) {
                // The logarithm needs a positive number, so zero and negative values are raised to
                // 0.001. A layer missing from the source has freq 0 and so starts from 0.001.
                float a = std::fmax(loadF(s + o + 4 * j), 0.001f);
                float b = std::fmax(loadF(e + o + 4 * j), 0.001f);
                // Blending the logarithms makes equal steps multiply by equal factors: from 2 to 8
                // the middle is 4, where a linear blend would give 5.
                float lg = (1.0f - t) * std::log(a) + t * std::log(b);
                storeF(l + o + 4 * j, (float)std::exp((double)lg));
            }
            break;
        case MORPH_LINEAR:
        case MORPH_CAPPED:
            for (size_t j = 0; j < op.count; j++) {
                float a = loadF(s + o + 4 * j), b = loadF(e + o + 4 * j);
                storeF(l + o + 4 * j, a + (b - a) * t);
            }
            break;
        case MORPH_INTEGER:
            for (size_t j = 0; j < op.count; j++) {
                float a = (float)loadI(s + o + 4 * j), b = (float)loadI(e + o + 4 * j);
                // The cast cuts towards zero, so rising from 3 to 8 the middle is 5.5 and gives 5.
                // A rising value therefore reaches its target only at the very end, while a
                // falling one leaves its start at once: from 8 to 3 at 0.1 is 7.5 and gives 7.
                storeI(l + o + 4 * j, (int)(a + (b - a) * t));
            }
            break;
        case MORPH_SWITCH_HALF: memcpy(l + o, (t < 0.5f ? s : e) + o, op.bytes); break;
        // The comparison differs from the one above on purpose of the rule alone: at exactly 0.5
        // this block still holds the source, while the half switch has already taken the target.
        case MORPH_TYPE_BLOCK: memcpy(l + o, (t <= 0.5f ? s : e) + o, op.bytes); break;
        case MORPH_LATE_SWITCH:
            // Nothing is written up to and including 0.5, and a copied value stays: moving the
            // progress back below the middle does not bring the earlier one back.
            if (t > 0.5f)
                memcpy(l + o, e + o, op.bytes);
            break;
        case MORPH_TARGET: memcpy(l + o, e + o, op.bytes); break;
        case MORPH_UNTOUCHED: break;
        }
    }
    // A change of pattern type or blend mode dims the layer through the switch.
    if (S.type != T.type || S.blendMode != T.blendMode) {
        // The distance from the middle sets the dimming: amp is multiplied by 0.3 at an eased
        // position of 0.5, by about 0.53 at 0.45, and by 1 from 0.15 away, so the dip joins the
        // normal level without a jump. In raw progress it lasts from about 0.444 to 0.556, some
        // 1.1 seconds of a 10 second morph. It relies on amp being on the linear list: the loop
        // above writes it anew each step, and without that the factor would pile up from frame to
        // frame.
        float d = std::fabs(t - 0.5f);
        if (d < 0.15f)
            live.amp *= 0.3f + 0.7f * d / 0.15f;
    }
    // The inner guilloche radius stays inside the outer one.
    float cap = 0.95f * live.guilloR;
    // Both radii are blended on their own, so the inner one could reach the outer one on the way.
    // With guilloR at 100 the inner one is held at 95. The check uses the live values just written
    // and runs for every layer, whatever its type.
    if (live.guilloR2 >= cap)
        live.guilloR2 = cap;
}

// The live scene at raw progress p; the end copy when p reaches 1.
void applyProgress(float p)
{
    buildOps();
    if (!(p > 0.0f)) // also NaN
        p = 0.0f;
    // With both limits applied here, morphEase gets a value it is made for, whatever a caller
    // passed in.
    if (p > 1.0f)
        p = 1.0f;
    g_morphProgress = p;
    // The view, post and layer blends below all use the eased value, so they move in step; only
    // the test for the end uses the raw one.
    const float t = morphEase(p);
    const MorphSnapshot& S = g_morphSource;
    const MorphSnapshot& T = g_morphTarget;

    zoom = S.zoom + (T.zoom - S.zoom) * t;
    gain = S.gain + (T.gain - S.gain) * t;
    // A double factor makes the compiler do the blend of the centre in double precision.
    const double td = (double)t;
    centerX = S.centerX + (T.centerX - S.centerX) * td;
    centerY = S.centerY + (T.centerY - S.centerY) * td;

    // With the lock on, the post record is left alone here and in the end copy as well, so a morph
    // passes without touching it.
    if (!g_lockPostFX) {
        const unsigned char* ps = reinterpret_cast<const unsigned char*>(&S.post);
        const unsigned char* pt = reinterpret_cast<const unsigned char*>(&T.post);
        unsigned char* pl = reinterpret_cast<unsigned char*>(&post);
        for (int k = 0; k < MORPH_POST_COUNT; k++) {
            if (s_postOffset[k] < 0)
                continue;
            const size_t o = (size_t)s_postOffset[k];
            float a = loadF(ps + o), b = loadF(pt + o);
            storeF(pl + o, a + (b - a) * t);
        }
    }

    // The larger of the two counts, so that layers being added or removed take part for the whole
    // run. From 3 layers to 5, all 5 are live from the first step: layers 3 and 4 have a zeroed
    // source, so their amp and alpha rise from 0, and enabled, being in the type block, stays 0
    // until past the middle. Going from 5 to 3, the same two sink towards 0 and are switched off
    // past the middle.
    const int n = clampCount(S.layerCount > T.layerCount ? S.layerCount : T.layerCount);
    layerCount = n;
    for (int i = 0; i < n; i++) {
        morphLayer(layers[i], S.layers[i], T.layers[i], t);
        // Sent right after the blend, so that the uniform data holds the values of this step.
        syncLayerToUBO(i);
    }

    // The blend above has just run at an eased position of 1, but it covers only the fields with a
    // rule. This copy brings the others, such as text, to the target and replaces the capped inner
    // radius with the target's own value.
    if (p >= 1.0f) {
        // The end copy: the target's records whole, while each live layer
        // keeps the engine objects it owns (the engines rebuild what the new
        // settings need).
        for (int i = 0; i < n; i++)
            layerAssignLive(i, T.layers[i]);
        if (!g_lockPostFX)
            post = T.post;
        centerX = T.centerX;
        centerY = T.centerY;
        zoom = T.zoom;
        gain = T.gain;
        // The copy loop above ran over the larger count, so layers the target does not have got
        // zeroed records before the count drops. They need no further sync, as they are no longer
        // among the live layers.
        layerCount = clampCount(T.layerCount);
        for (int i = 0; i < layerCount; i++)
            syncLayerToUBO(i);
        // The run ends itself here: processMorph and morphSetProgress do nothing from now on until
        // a new start. Clearing s_external returns control to the clock.
        g_morphActive = false;
        g_morphProgress = 0.0f;
        s_external = false;
    }
}

// Scratch for a source or target handed in from the engine's own snapshots.
MorphSnapshot s_scratch;

// Starts the morph whose source and target snapshots are in place.
void beginMorph(float fixedDuration, bool external)
{
    // Both snapshots are the engine's own copies, so zeroing the spare layers leaves the caller's
    // scene as it was. It has to happen before the first step, which blends up to the larger of
    // the two counts.
    zeroLayersFrom(g_morphTarget, g_morphTarget.layerCount);
    zeroLayersFrom(g_morphSource, g_morphSource.layerCount);
    // Set on every start, so a length given to an earlier morph does not carry over. A negative
    // value selects g_morphDuration.
    s_fixedDuration = fixedDuration;
    s_external = external;
    g_morphActive = true;
    g_morphProgress = 0.0f;
    // Read last, after the snapshots are copied and cleared, so that this work does not count as
    // morph time.
    g_morphStartTime = s_clock();
}

} // namespace

// A null pointer brings back the scene clock. The start time of a morph under way is not
// converted, so the clock should be changed between morphs: otherwise processMorph subtracts a
// time taken from one clock from that of another.
void morphSetClock(MorphClockFn clock) { s_clock = clock ? clock : defaultMorphClock; }

float morphEase(float x)
{
    if (x < 0.5f)
        return 4.0f * x * x * x;
    return (float)(1.0 - std::pow(-2.0 * (double)x + 2.0, 3.0) / 2.0);
}

// Copies every layer record, also those past layerCount, so that morphApplyScene can put back the
// layers that were not in use when the scene was captured. The live scene is only read. Besides
// the start functions, the cue slots and the A/B compare capture their scenes with it.
void snapshotMorphSource(MorphSnapshot& out)
{
    for (int i = 0; i < MAX_LAYERS; i++)
        out.layers[i] = layers[i];
    out.layerCount = layerCount;
    out.post = post;
    out.centerX = centerX;
    out.centerY = centerY;
    out.zoom = zoom;
    out.gain = gain;
}

// Replaces the live scene in one call, without source, easing or clock. Unlike a morph it writes
// all MAX_LAYERS records and takes the post record even when g_lockPostFX is set. It goes through
// layerAssignLive so that each live layer keeps its own engine objects.
void morphApplyScene(const MorphSnapshot& s)
{
    for (int i = 0; i < MAX_LAYERS; i++)
        layerAssignLive(i, s.layers[i]);
    // Set before the sync loop, which sends only the layers in use.
    layerCount = clampCount(s.layerCount);
    post = s.post;
    centerX = s.centerX;
    centerY = s.centerY;
    zoom = s.zoom;
    gain = s.gain;
    for (int i = 0; i < layerCount; i++)
        syncLayerToUBO(i);
}

// Starts from whatever is live at this moment. Called during a morph it therefore continues from
// the blended scene without a jump, with the new target and a full new duration. The first change
// to the live scene comes with the next processMorph.
void startMorph(const MorphSnapshot& target)
{
    // The target first: it may be the engine's own source snapshot.
    if (&target != &g_morphTarget)
        g_morphTarget = target;
    snapshotMorphSource(g_morphSource);
    // The -1 leaves the length to g_morphDuration, which is read again at every step.
    beginMorph(-1.0f, false);
}

void startMorphTimed(const MorphSnapshot& target, float seconds)
{
    if (&target != &g_morphTarget)
        g_morphTarget = target;
    snapshotMorphSource(g_morphSource);
    // Zero, a negative length and NaN all become 0, which completes the morph at the next
    // processMorph. The value must not stay negative, because beginMorph would then fall back to
    // g_morphDuration.
    beginMorph(seconds > 0.0f ? seconds : 0.0f, false);
}

// Prepares a run between two given scenes whose position the caller sets, as with a fader. The
// live scene is neither captured nor changed until the first morphSetProgress.
void morphBeginExternal(const MorphSnapshot& from, const MorphSnapshot& to)
{
    const MorphSnapshot* src = &from;
    // Either argument may be one of the engine's own snapshots. Here the source lies in
    // g_morphTarget, which the next copy overwrites, so it is set aside first. This also makes a
    // swap work: with from as the old target and to as the old source, the two end up exchanged.
    if (&from == &g_morphTarget && &to != &g_morphTarget) {
        s_scratch = from;
        src = &s_scratch;
    }
    if (&to != &g_morphTarget)
        g_morphTarget = to;
    // The source is written after the target, because to may be g_morphSource itself and has to be
    // read before it is overwritten.
    if (src != &g_morphSource)
        g_morphSource = *src;
    beginMorph(-1.0f, true);
}

// The caller may move the progress forwards and backwards, as each step is worked out from the two
// snapshots. Reaching 1 completes the run, however: the calls after it do nothing until a new
// morph begins, even with a smaller value.
void morphSetProgress(float p)
{
    if (!g_morphActive)
        return;
    applyProgress(p);
}

// The step for morphs run by the clock. With a duration of 4 seconds, a start at 10 and the clock
// at 11, the raw progress is 0.25 and the eased one 0.0625, so a size going from 1 to 3 stands at
// 1.125. Externally driven runs are left alone, or the clock would overwrite the caller's
// position.
void processMorph()
{
    if (!g_morphActive || s_external)
        return;
    // The shared duration is read anew each time, so changing it acts on a morph under way: 2
    // seconds into a length of 4 the progress is 0.5, and setting the length to 8 puts it back to
    // 0.25.
    float duration = s_fixedDuration >= 0.0f ? s_fixedDuration : g_morphDuration;
    float p = 1.0f;
    // With a duration of 0 the division is skipped and p stays 1, so the scene arrives in this one
    // step.
    if (duration > 0.0f) {
        p = (s_clock() - g_morphStartTime) / duration;
        if (p > 1.0f)
            p = 1.0f;
    }
    applyProgress(p);
}

// Leaves the live scene as the last step made it. There is no end copy, so fields without a rule
// keep the values they had, and the layer count stays at the larger of the two scenes once a step
// has run.
void morphStop()
{
    g_morphActive = false;
    s_external = false;
}

// Gives the rule a morph really applies to the field, through the same list search and storage
// check as buildOps. A null or unknown name, a field on no list and one whose storage does not fit
// its rule all give MORPH_UNTOUCHED. It works before the first morph, as it does not need the
// built table.
MorphRule morphFieldRule(const char* field)
{
    const LayerFieldDesc* d = field ? layerFieldFind(field) : nullptr;
    if (!d)
        return MORPH_UNTOUCHED;
    MorphRule rule = listedRule(d->name);
    return ruleFitsKind(rule, d->kind) ? rule : MORPH_UNTOUCHED;
}

// Counts the listed names that have gone out of step with the field tables, for instance after a
// field was renamed, since buildOps passes over them in silence. A layer name counts when no such
// field exists or its storage does not suit the rule. The result is 0 when all names match.
int morphUnknownRuleNames(const char** first)
{
    int unknown = 0;
    for (const RuleList& list : MORPH_RULE_LISTS)
        for (int k = 0; k < list.count; k++) {
            const LayerFieldDesc* d = layerFieldFind(list.names[k]);
            if (!d || !ruleFitsKind(list.rule, d->kind)) {
                // Only the first such name is handed out, layer lists before post fields. The
                // pointer may be null, and without a mismatch the caller's variable is not
                // written, so it should be set beforehand.
                if (first && unknown == 0)
                    *first = list.names[k];
                unknown++;
            }
        }
    for (int k = 0; k < MORPH_POST_COUNT; k++)
        if (postFieldIndex(MORPH_POST_FIELDS[k]) < 0) {
            if (first && unknown == 0)
                *first = MORPH_POST_FIELDS[k];
            unknown++;
        }
    return unknown;
}

// Tells whether the post field is on the list of those that glide; the others change only with the
// end copy. The answer comes from the list alone and does not depend on g_lockPostFX. A null name
// gives false, as the test stands before strcmp.
bool morphPostFieldBlends(const char* field)
{
    for (const char* name : MORPH_POST_FIELDS)
        if (field && strcmp(name, field) == 0)
            return true;
    return false;
}

// The layer record: every field with its kind and fresh default, the field
// table against the record, and the fresh-record rules of initDefaultLayer.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "state/layer_defaults.h"
#include "state/layer_fields.h"
#include "state/layer_state.h"

namespace {

// Every field of the layer record in declaration order, with its kind and the
// value a fresh layer holds, written out independently of the field table.
// Kinds: bool, flag (byte), int, float, whole (float saved rounded), text,
// gl (GL object name). Arrays list one value per element.
struct Expected {
    const char* name;
    const char* kind;
    std::vector<double> values;
    const char* text = nullptr;   // text fields
    bool sinePeriod = false;      // the custom waveform
};

const Expected EXPECTED[] = {
    {"enabled", "bool", {1}},
    {"type", "int", {11}},
    {"blendMode", "int", {0}},
    {"collapsed", "bool", {0}},
    {"freq", "float", {5}},
    {"homeFreq", "float", {1}},
    {"freqLinked", "bool", {0}},
    {"homeEnabled", "bool", {0}},
    {"autoFreq", "bool", {0}},
    {"amp", "float", {1}},
    {"audioDrive", "float", {0}},
    {"size", "float", {0.5}},
    {"tiles", "float", {1}},
    {"mirrors", "float", {1}},
    {"rotation", "float", {0}},
    {"offX", "float", {0}},
    {"offY", "float", {0}},
    {"r", "float", {0.2}},
    {"g", "float", {0.5}},
    {"b", "float", {1}},
    {"r2", "float", {1}},
    {"g2", "float", {0.3}},
    {"b2", "float", {0.5}},
    {"gradientMix", "float", {0}},
    {"alpha", "float", {1}},
    {"alpha2", "float", {1}},
    {"alphaSoft", "bool", {0}},
    {"fill", "bool", {1}},
    {"invert", "bool", {0}},
    {"ghostFeed", "int", {0}},
    {"useGradient", "bool", {0}},
    {"fractalPalette", "int", {0}},
    {"paletteMode", "int", {0}},
    {"paletteSpan", "float", {5}},
    {"paletteDither", "bool", {0}},
    {"paletteCycle", "float", {0}},
    {"paletteRotate", "float", {0}},
    {"paletteSpiral", "bool", {0}},
    {"paletteRotLock", "bool", {0}},
    {"iter", "int", {64}},
    {"nbGain", "float", {0.62}},
    {"nbAngle", "float", {0.6318}},
    {"nbRadius", "float", {0.13}},
    {"nbEccentricity", "float", {0.77}},
    {"nbRootRotation", "float", {0}},
    {"nbGainRamp", "float", {2.83}},
    {"nbEdgeStrength", "float", {8.7}},
    {"nbHarmonic", "float", {0.5}},
    {"nbHarmonicOrder", "int", {4}},
    {"nbColorMode", "int", {0}},
    {"dcCReal", "float", {0}},
    {"dcCImag", "float", {0}},
    {"dcGridDensity", "float", {1}},
    {"dcGridMix", "float", {0.5}},
    {"dcInnerFunc", "int", {0}},
    {"dcGridOn", "flag", {0}},
    {"dcIter", "whole", {1}},
    {"impEquation", "int", {0}},
    {"impRenderMode", "int", {0}},
    {"impLineWidth", "float", {0.02}},
    {"impBands", "float", {8}},
    {"impParamA", "float", {1}},
    {"impParamB", "float", {1}},
    {"impGlow", "float", {3}},
    {"optDefocus", "float", {1}},
    {"optAstig", "float", {0}},
    {"optComa", "float", {0}},
    {"optTrefoil", "float", {0}},
    {"optSpherical", "float", {0}},
    {"optFringes", "float", {10}},
    {"optPetals", "float", {0}},
    {"optPetalsN", "int", {4}},
    {"optGridX", "float", {0}},
    {"optGridY", "float", {0}},
    {"optShape", "float", {0}},
    {"optRenderMode", "int", {0}},
    {"flPower", "float", {2}},
    {"flRotation", "float", {0}},
    {"flJuliaReal", "float", {-0.4}},
    {"flJuliaImag", "float", {0.6}},
    {"flPreFoldX", "flag", {0}},
    {"flPreFoldY", "flag", {0}},
    {"flPreConj", "flag", {0}},
    {"flPreSwap", "flag", {0}},
    {"flPostFoldX", "flag", {0}},
    {"flPostFoldY", "flag", {0}},
    {"flPostConj", "flag", {0}},
    {"flPostSwap", "flag", {0}},
    {"flJuliaMode", "flag", {0}},
    {"flMarkovEnabled", "flag", {0}},
    {"flMkv00", "float", {0.8}},
    {"flMkv01", "float", {0.15}},
    {"flMkv10", "float", {0.5}},
    {"flMkv11", "float", {0.3}},
    {"flMkv20", "float", {0.5}},
    {"flMkv21", "float", {0.2}},
    {"flMkvOp1", "int", {0}},
    {"flMkvOp2", "int", {3}},
    {"stroke", "float", {0.05}},
    {"softness", "float", {0.1}},
    {"spacing", "float", {0.2}},
    {"traceMode", "int", {0}},
    {"traceFill", "int", {0}},
    {"traceShape", "int", {0}},
    {"traceRepeat", "int", {1}},
    {"customWaveform", "float", {}, nullptr, true},
    {"customWaveformDirty", "bool", {0}},
    {"friction", "float", {0.5}},
    {"threshold", "float", {0.5}},
    {"refract", "float", {0}},
    {"reflect", "float", {0}},
    {"dispersion", "float", {0}},
    {"fade", "float", {0}},
    {"particleSweep", "int", {0}},
    {"modMode", "int", {0}},
    {"modStrength", "float", {0}},
    {"graftOOBMode", "int", {0}},
    {"graftMix", "float", {1}},
    {"graftPreserveLuma", "flag", {0}},
    {"spiralLag", "float", {0}},
    {"spiralWings", "float", {1}},
    {"spiralTension", "float", {0}},
    {"spiralUnroll", "flag", {0}},
    {"spiralMetric", "int", {0}},
    {"spiralTilt", "float", {0}},
    {"shapeParam1", "float", {2}},
    {"shapeParam2", "float", {1}},
    {"shapeParam3", "float", {2}},
    {"shapeRotX", "float", {0}},
    {"shapeRotY", "float", {0}},
    {"shapeLighting", "float", {0.5}},
    {"shapeFresnel", "float", {0}},
    {"shapeDepthTint", "float", {0}},
    {"shapeLightX", "float", {0.7854}},
    {"shapeLightY", "float", {0.7854}},
    {"shapeScrollU", "float", {0}},
    {"shapeScrollV", "float", {0}},
    {"shapeSpinX", "float", {0}},
    {"shapeSpinY", "float", {0}},
    {"mobiusType", "int", {0}},
    {"mobiusStrength", "float", {1}},
    {"mobiusPhase", "float", {0}},
    {"mobiusSpeed", "float", {0.2}},
    {"mobiusCenterX", "float", {0}},
    {"mobiusCenterY", "float", {0}},
    {"mobiusRadius", "float", {0}},
    {"mobiusFalloff", "float", {1}},
    {"geometryType", "int", {0}},
    {"latticeType", "int", {0}},
    {"latticeParam", "float", {1}},
    {"symmetryType", "int", {0}},
    {"perturbation", "float", {0}},
    {"mirrorSpin", "float", {0}},
    {"mandalaOrbit", "float", {0.8}},
    {"mandalaSatR", "float", {1}},
    {"mandalaDepth", "float", {1}},
    {"mandalaSides", "float", {0}},
    {"archBleed", "float", {0}},
    {"archCouple", "float", {0}},
    {"archVary", "float", {0}},
    {"archBranch", "float", {0}},
    {"archMode", "int", {0}},
    {"mirrorFlip", "int", {0}},
    {"shapeVariant", "int", {0}},
    {"shapeSides", "int", {6}},
    {"shapeInner", "float", {0.4}},
    {"shapeSquish", "float", {1}},
    {"shapeSkew", "float", {0}},
    {"trMottle", "float", {0}},
    {"trDepthHue", "float", {0}},
    {"trRings", "float", {0}},
    {"trSubdivide", "float", {0}},
    {"gyRings", "float", {0}},
    {"gyDepthHue", "float", {0}},
    {"gyIso", "flag", {0}},
    {"ckSoft", "float", {0}},
    {"ckRatio", "float", {0.5}},
    {"ckOctaves", "float", {1}},
    {"ckDepthHue", "float", {0}},
    {"ckBorder", "float", {0}},
    {"ckWarp", "float", {0}},
    {"spiralTight", "float", {0}},
    {"attractorType", "int", {0}},
    {"petals", "float", {3}},
    {"curveType", "int", {0}},
    {"roseD", "int", {1}},
    {"roseOffset", "float", {0}},
    {"spiroRatioMode", "int", {0}},
    {"spiroNativeRender", "int", {0}},
    {"trochoidD", "float", {0.75}},
    {"trochoidEpi", "flag", {0}},
    {"spiroThickness", "float", {0.13}},
    {"spiroSoftness", "float", {0.5}},
    {"spiroPhase", "float", {0}},
    {"spiroSpeed", "float", {0}},
    {"spiroLoop", "flag", {0}},
    {"spiroShowGear", "flag", {1}},
    {"harmonicGears", "int", {1}},
    {"harmonicFalloff", "float", {0.5}},
    {"harmonicSpread", "float", {2}},
    {"harmonicAlt", "bool", {0}},
    {"latticeCount", "float", {1}},
    {"latticePhase", "float", {1}},
    {"latticeDrift", "float", {0}},
    {"latticePenDrift", "float", {0}},
    {"wheelShape", "int", {0}},
    {"wheelShapeAmt", "float", {0}},
    {"ringShape", "int", {0}},
    {"ringShapeAmt", "float", {0}},
    {"spiroCycles", "int", {1}},
    {"pen2", "float", {0}},
    {"subWheelRatio", "float", {0.35}},
    {"subWheelPen", "float", {0.7}},
    {"spiroSubOn", "flag", {0}},
    {"spiroPenCount", "int", {0}},
    {"spiroGeomDirty", "bool", {1}},
    {"spiroBoundR", "float", {1}},
    {"curveViewRadius", "float", {1}},
    {"curveViewCenterX", "float", {0}},
    {"curveViewCenterY", "float", {0}},
    {"spiroColorMode", "int", {0}},
    {"spiroPaletteIdx", "int", {1}},
    {"spiroCycleLen", "int", {30}},
    {"spiroGlow", "float", {0}},
    {"spiroSym", "int", {8}},
    {"renderDirty", "bool", {0}},
    {"overtoneEnabled", "bool", {0}},
    {"otHarmonics", "int", {8}},
    {"otSpread", "float", {1}},
    {"otDecay", "float", {0.2}},
    {"otPurity", "float", {0}},
    {"otSpeed", "float", {1}},
    {"otShape", "int", {0}},
    {"otSoftness", "float", {0}},
    {"textContent", "text", {}, "KESTA"},
    {"textPixelSize", "int", {200}},
    {"textTexture", "gl", {0}},
    {"textDirty", "bool", {1}},
    {"textFontIdx", "int", {0}},
    {"textUseMSDF", "bool", {0}},
    {"textBorderWidth", "float", {0}},
    {"textBorderR", "float", {1}},
    {"textBorderG", "float", {1}},
    {"textBorderB", "float", {1}},
    {"textBorderSoftness", "float", {0}},
    {"textBorder2Width", "float", {0}},
    {"textBorder2R", "float", {0.5}},
    {"textBorder2G", "float", {0.5}},
    {"textBorder2B", "float", {0.5}},
    {"imageTexture", "gl", {0}},
    {"imagePath", "text", {}, ""},
    {"imageWidth", "int", {0}},
    {"imageHeight", "int", {0}},
    {"videoSpeed", "float", {1}},
    {"videoLoopMode", "int", {0}},
    {"videoInPoint", "float", {0}},
    {"videoOutPoint", "float", {0}},
    {"videoVolume", "float", {0.8}},
    {"videoChromaR", "float", {0}},
    {"videoChromaG", "float", {1}},
    {"videoChromaB", "float", {0}},
    {"videoChromaRange", "float", {0.3}},
    {"videoChromaSoft", "float", {0.1}},
    {"videoChromaOn", "bool", {0}},
    {"videoBeatSync", "int", {0}},
    {"videoScrubPos", "float", {0}},
    {"videoScrubLast", "float", {-1}},
    {"skinTexture", "gl", {0}},
    {"skinPath", "text", {}, ""},
    {"skinWidth", "int", {0}},
    {"skinHeight", "int", {0}},
    {"skinScale", "float", {1}},
    {"skinOffX", "float", {0}},
    {"skinOffY", "float", {0}},
    {"skinRotation", "float", {0}},
    {"skinWrap", "int", {0}},
    {"skinFilter", "int", {0}},
    {"stZoom", "float", {1}},
    {"stPanX", "float", {0}},
    {"stPanY", "float", {0}},
    {"stVFlip", "float", {0}},
    {"mdAudioGain", "float", {1}},
    {"mdTimeScale", "float", {1}},
    {"mdBeatSensitivity", "float", {1.5}},
    {"mdTransitionTime", "float", {3}},
    {"mdPresetLock", "bool", {0}},
    {"mdTimeFrozen", "bool", {0}},
    {"prBoundaryMode", "int", {0}},
    {"prZoomLock", "bool", {1}},
    {"gateMode", "int", {0}},
    {"gateTarget", "int", {1}},
    {"gateParam", "float", {0.5}},
    {"ftEnabled", "flag", {0}},
    {"ftQuantize", "float", {0}},
    {"ftScale", "float", {1}},
    {"ftObjectType", "int", {0}},
    {"ftVizMode", "int", {0}},
    {"fuseWidth", "float", {0.5}},
    {"fuseCenter", "float", {-0.5}},
    {"fuseObjSize", "float", {0.5}},
    {"fuseMix", "float", {0}},
    {"ifsRot", "float", {0, 0, 0}},
    {"ifsScl", "float", {0.5, 0.5, 0.5}},
    {"ifsTx", "float", {-0.5, 0.5, 0}},
    {"ifsTy", "float", {-0.29, -0.29, 0.58}},
    {"ifsNumT", "int", {3}},
    {"ifsVar", "int", {0}},
    {"ifsColMode", "int", {0}},
    {"ifsSym", "int", {1}},
    {"ifsJPow", "int", {3}},
    {"ifsCurlC1", "float", {0.5}},
    {"ifsCurlC2", "float", {0}},
    {"ifsR2Val", "float", {0.5}},
    {"ifsF2Size", "float", {0.5}},
    {"ifsNgSides", "int", {4}},
    {"ifsNgPower", "float", {2}},
    {"ifsNgCircle", "float", {1}},
    {"ifsNgCorners", "float", {1}},
    {"ifsFlame", "flag", {0}},
    {"ifsPtsK", "int", {100}},
    {"ifsGamma", "float", {2.2}},
    {"ifsBright", "float", {4}},
    {"ifsDecay", "float", {0.98}},
    {"ifsW", "float", {1, 1, 1}},
    {"ifsCR", "float", {1, 0.1, 0.1}},
    {"ifsCG", "float", {0.2, 0.3, 1}},
    {"ifsCB", "float", {0.1, 1, 0.3}},
    {"dance", "flag", {0}},
    {"dancePat", "int", {0}},
    {"danceSpd", "float", {1}},
    {"danceAmt", "float", {0.3}},
    {"danceAud", "float", {0}},
    {"danceSeed", "int", {42}},
    {"showOffsets", "bool", {0}},
    {"advPersist", "float", {0.97}},
    {"advInject", "float", {0.05}},
    {"advSpeed", "float", {2}},
    {"advNoiseScale", "float", {3}},
    {"advCurl", "float", {0}},
    {"advBlur", "int", {0}},
    {"advSubSteps", "int", {3}},
    {"fxOpen", "bool", {0}},
    {"fxTessellationOpen", "bool", {0}},
    {"fxSpatialOpen", "bool", {0}},
    {"fxWaveShapingOpen", "bool", {0}},
    {"fxMotionOpen", "bool", {0}},
    {"lfxEnabled", "int", {0}},
    {"lfxSphere", "float", {0}},
    {"lfxSphereDepth", "float", {3}},
    {"lfxBarrel", "float", {0}},
    {"lfxBarrelExpo", "float", {2}},
    {"lfxPinch", "float", {0}},
    {"lfxPinchWarp", "float", {0}},
    {"lfxTwist", "float", {0}},
    {"lfxTwistTight", "float", {0}},
    {"lfxCurl", "float", {0}},
    {"lfxCurlScale", "float", {3}},
    {"lfxCurlChaos", "float", {0}},
    {"lfxGlass", "float", {0}},
    {"lfxGlassScale", "float", {3}},
    {"lfxGlassChaos", "float", {0}},
    {"lfxRipple", "float", {0}},
    {"lfxRippleRings", "float", {10}},
    {"lfxRippleChaos", "float", {0}},
    {"fxCreatureOpen", "bool", {0}},
    {"crEnabled", "flag", {0}},
    {"crVisMode", "int", {0}},
    {"crMotility", "float", {0.25}},
    {"crConsumption", "float", {0.29}},
    {"crMetabolism", "float", {0.3}},
    {"crReproduction", "float", {0.55}},
    {"crLifespan", "float", {0.6}},
    {"crDensity", "float", {0.45}},
    {"crWormy", "float", {0}},
    {"crAppearance", "int", {0}},
    {"crInteraction", "int", {0}},
    {"crSeedPattern", "int", {4}},
    {"crGlow", "float", {0.5}},
    {"crSize", "float", {2}},
    {"crColorR", "float", {0.2}},
    {"crColorG", "float", {0.8}},
    {"crColorB", "float", {0.9}},
    {"crOpacity", "float", {0.7}},
    // creature run-time block: zero, crNeedsInit true
    {"crInfect", "int", {0}},
    {"crPrevFbo", "gl", {0}}, {"crPrevTex", "gl", {0}},
    {"crMaskFboA", "gl", {0}}, {"crMaskTexA", "gl", {0}},
    {"crMaskFboB", "gl", {0}}, {"crMaskTexB", "gl", {0}},
    {"crRdFboA", "gl", {0}}, {"crRdTexA", "gl", {0}},
    {"crRdFboB", "gl", {0}}, {"crRdTexB", "gl", {0}},
    {"crFoodFbo", "gl", {0}}, {"crFoodTex", "gl", {0}},
    {"crRdPing", "int", {0}}, {"crMaskPing", "int", {0}},
    {"crNeedsInit", "bool", {1}},
    {"crWidth", "int", {0}}, {"crHeight", "int", {0}},
    {"crRdWidth", "int", {0}}, {"crRdHeight", "int", {0}},
    {"oscMode", "int", {0}},
    {"oscSource", "int", {0}},
    {"oscGain", "float", {1}},
    {"oscTimeWindow", "float", {0.02}},
    {"oscTrigger", "flag", {1}},
    {"oscThreshold", "float", {0}},
    {"oscHysteresis", "float", {0.05}},
    {"oscTriggerEdge", "int", {0}},
    {"oscHoldoff", "float", {0}},
    {"oscThickness", "float", {3}},
    {"oscGlow", "float", {0.5}},
    {"oscPersistence", "float", {0}},
    {"oscPersistMode", "int", {0}},
    {"oscColorMode", "int", {0}},
    {"oscPaletteIdx", "int", {1}},
    {"oscCycleLen", "int", {500}},
    {"oscWaveShape", "int", {0}},
    {"oscWaveFreq", "float", {440}},
    {"oscShapeA", "float", {3}},
    {"oscShapeB", "float", {2}},
    {"oscRotSpeed", "float", {0.3}},
    {"oscFilePath", "text", {}, ""},
    {"oscPlaying", "bool", {0}},
    {"oscLoop", "flag", {1}},
    {"oscSeekPos", "float", {0}},
    {"oscFileDuration", "float", {0}},
    {"oscLoadRequest", "bool", {0}},
    {"oscSeekRequest", "bool", {0}},
    {"harmoAmp0", "float", {1}},
    {"harmoAmp1", "float", {0.5}},
    {"harmoAmp2", "float", {1}},
    {"harmoAmp3", "float", {0.5}},
    {"harmoFreq0", "float", {2}},
    {"harmoFreq1", "float", {3}},
    {"harmoFreq2", "float", {3}},
    {"harmoFreq3", "float", {2}},
    {"harmoPhase0", "float", {0}},
    {"harmoPhase1", "float", {0}},
    {"harmoPhase2", "float", {1.5708}},
    {"harmoPhase3", "float", {0}},
    {"harmoDampCenterX", "float", {0.005}},
    {"harmoDampCenterY", "float", {0.005}},
    {"harmoDampSpreadX", "float", {0.003}},
    {"harmoDampSpreadY", "float", {0.003}},
    {"harmoWave0", "int", {0}},
    {"harmoWave1", "int", {0}},
    {"harmoWave2", "int", {0}},
    {"harmoWave3", "int", {0}},
    {"harmoConfig", "int", {2}},
    {"harmoFreqMode", "int", {1}},
    {"harmoDt", "float", {0.02}},
    {"harmoDecayThresh", "float", {0.001}},
    {"harmoCircular", "flag", {1}},
    {"maurerN", "int", {6}},
    {"maurerD", "float", {71}},
    {"maurerPoints", "int", {360}},
    {"guilloR", "float", {0.75}},
    {"guilloR2", "float", {0.25}},
    {"guilloM", "int", {50}},
    {"guilloP", "float", {0.02}},
    {"guilloLobes", "int", {1}},
    {"guilloPoints", "int", {5000}},
    {"cymLayers", "int", {1}},
    {"cymSharpness", "float", {0.195}},
    {"cymFreqScale", "float", {2.23607}},
    {"cymTuning", "float", {0.618034}},
    {"cymDecay", "float", {0.75}},
    {"cymFreqGain", "float", {0}},
    {"cymModeN", "float", {14}},
    {"cymModeM", "float", {4}},
    {"cymModeZ", "float", {7}},
    {"cymModeA", "float", {11}},
    {"cymModeB", "float", {3}},
    {"cymEnableZ", "bool", {0}},
    {"cymEnableA", "bool", {0}},
    {"cymEnableB", "bool", {0}},
    {"cymFluidMode", "bool", {0}},
    {"cymFadeEdges", "float", {0.09}},
    {"cymHierarchy", "flag", {0}},
    {"cymColorMode", "int", {1}},
    {"cymBoundaryMode", "int", {0}},
    {"starSeed", "float", {0}},
    {"twinkAmp", "float", {0.3}},
    {"pulseStr", "float", {0}},
    {"audioScale", "float", {4}},
    {"starTravel", "flag", {0}},
    {"volSpeed", "float", {1}},
    {"volGlowPow", "float", {1.3}},
    {"volFOV", "float", {0.5}},
    {"volFeatureN", "float", {5}},
    {"volKernel", "int", {0}},
    {"volMotion", "int", {0}},
    {"volHashAmt", "float", {0}},
    {"volMorph", "float", {0}},
    {"volEcho", "float", {0}},
    // De Bruijn bake cache: no objects, sizes -1, remembered inputs -9999
    {"db63Fbo", "gl", {0}}, {"db63Tex", "gl", {0}},
    {"db63Valid", "bool", {0}}, {"db63Rebake", "bool", {0}},
    {"db63Width", "int", {-1}}, {"db63Height", "int", {-1}},
    {"db63LastZoom", "float", {-9999}}, {"db63LastCenterX", "float", {-9999}},
    {"db63LastCenterY", "float", {-9999}}, {"db63LastFreq", "float", {-9999}},
    {"db63LastRotation", "float", {-9999}}, {"db63LastOffX", "float", {-9999}},
    {"db63LastOffY", "float", {-9999}}, {"db63LastBands", "float", {-9999}},
    {"db63LastParamA", "float", {-9999}}, {"db63LastParamB", "float", {-9999}},
    {"db63LastLineWidth", "float", {-9999}}, {"db63LastGlow", "float", {-9999}},
    {"db63LastFade", "float", {-9999}}, {"db63LastSoftness", "float", {-9999}},
    {"db63LastN", "int", {-9999}}, {"db63LastPalette", "int", {-9999}},
    {"db63LastPalCycle", "float", {-9999}}, {"db63LastPalSpan", "float", {-9999}},
    {"db63LastAmp", "float", {-9999}}, {"db63LastFill", "int", {-9999}},
    {"db63LastBorderR", "float", {-9999}}, {"db63LastBorderG", "float", {-9999}},
    {"db63LastBorderB", "float", {-9999}}, {"db63LastBorderEnabled", "int", {-9999}},
    {"db63BakeCenter", "float", {0, 0}}, {"db63BakeSpan", "float", {0, 0}},
    {"db63BorderR", "float", {0.02}},
    {"db63BorderG", "float", {0.015}},
    {"db63BorderB", "float", {0.03}},
    {"db63BorderEnabled", "flag", {0}},
    {"polarMode", "int", {0}},
    {"polarN", "float", {5}},
    {"polarA", "float", {1}},
    {"polarB", "float", {0}},
    {"polarM", "float", {0.7}},
    {"polarPhase", "float", {0}},
    {"polarPower", "float", {1}},
    {"polarWarp", "float", {0}},
    {"polarK", "float", {2}},
    {"polarClip", "float", {0.8}},
    {"polarWidth", "float", {1.5}},
    {"polarCopies", "whole", {1}},
    {"polarAngle", "float", {0}},
    {"polarNSnap", "flag", {0}},
    {"stEngine", "int", {1}},
    {"stDist", "int", {0}},
    {"stGrid", "int", {0}},
    {"stGaussSamples", "int", {4}},
    {"stLambda", "float", {2}},
    {"stGridX", "float", {64}},
    {"stGridY", "float", {64}},
    {"stQuantSteps", "float", {0}},
    {"stAdvectX", "float", {0}},
    {"stAdvectY", "float", {0}},
    {"stStretchX", "float", {1}},
    {"stStretchY", "float", {1}},
    {"stGlitch", "float", {0}},
    {"stGlitchSlice", "float", {0.5}},
    {"stPrism", "float", {0}},
    {"stPalGamma", "float", {1}},
    {"inverseGlow", "float", {0}},
    {"lpAngularScale", "float", {1}},
    {"perspMode", "int", {0}},
    {"perspDepth", "float", {3}},
    {"perspAutoMode", "int", {0}},
    {"perspSpeed", "float", {0.5}},
    {"perspSky", "int", {0}},
    {"perspGap", "float", {6}},
    {"perspPanX", "float", {0}},
    {"perspPanY", "float", {0}},
    {"perspYaw", "float", {0}},
    {"perspPitch", "float", {0}},
    {"hyperFx", "float", {3}},
    {"hyperFy", "float", {4}},
    {"hyperFz", "float", {97}},
    {"hyperFw", "float", {100}},
    {"hyperZDepth", "float", {0.8}},
    {"hyperWDepth", "float", {0.3}},
    {"hyperDrift", "float", {0.3}},
    {"hyperRotSpeed", "float", {0.12}},
    {"hyperDensity", "float", {4000}},
    {"hyperLineWidth", "float", {4.52}},
    {"hyperColorMode", "int", {0}},
    {"hyperDimMode", "int", {2}},
    {"hyperDepthExp", "float", {2}},
    {"hyperDepthFloor", "float", {0.05}},
    {"hyperNumPasses", "int", {30}},
    {"hyperSpread", "float", {2}},
    {"maurer4dNz", "int", {6}},
    {"maurer4dNw", "int", {7}},
    {"maurer4dZDepth", "float", {0.8}},
    {"maurer4dWDepth", "float", {0.3}},
    {"maurer4dDrift", "float", {0.144}},
    {"maurer4dRotSpeed", "float", {0}},
    {"maurer4dSnapRot", "flag", {0}},
    {"maurer4dLineWidth", "float", {1.2}},
    {"maurer4dDepthExp", "float", {2}},
    {"maurer4dDepthFloor", "float", {0.05}},
    {"maurer4dDimMode", "int", {2}},
    {"maurer4dColorMode", "int", {1}},
    {"maurer4dNumPasses", "int", {30}},
    {"maurer4dSpread", "float", {2}},
    {"harmo4dZAmp", "float", {0}},
    {"harmo4dWAmp", "float", {0}},
    {"harmo4dDrift", "float", {0.15}},
    {"harmo4dRotSpeed", "float", {0.2}},
    {"harmo4dSnapRot", "flag", {0}},
    {"harmo4dLineWidth", "float", {1.2}},
    {"harmo4dDepthExp", "float", {2}},
    {"harmo4dDepthFloor", "float", {0.05}},
    {"harmo4dDimMode", "int", {2}},
    {"harmo4dColorMode", "int", {1}},
    {"harmo4dNumPasses", "int", {1}},
    {"harmo4dSpread", "float", {0}},
    {"spiro4dNz", "int", {3}},
    {"spiro4dNw", "int", {5}},
    {"spiro4dZDepth", "float", {0}},
    {"spiro4dWDepth", "float", {0}},
    {"spiro4dDrift", "float", {0.3}},
    {"spiro4dRotSpeed", "float", {0}},
    {"spiro4dSnapRot", "int", {0}},
    {"spiro4dLineWidth", "float", {1.5}},
    {"spiro4dDepthExp", "float", {2}},
    {"spiro4dDepthFloor", "float", {0.05}},
    {"spiro4dDimMode", "int", {2}},
    {"spiro4dColorMode", "int", {1}},
    {"spiro4dNumPasses", "int", {1}},
    {"spiro4dSpread", "float", {0}},
    {"guillo4dEngine", "int", {0}},
    {"guillo4dM2", "int", {39}},
    {"guillo4dP2", "float", {0.46}},
    {"guillo4dPhase0", "float", {0}},
    {"guillo4dEccentric", "float", {0}},
    {"guillo4dFM", "flag", {1}},
    {"guillo4dMesh", "float", {9.6}},
    {"guillo4dMz", "int", {39}},
    {"guillo4dMw", "int", {51}},
    {"guillo4dZDepth", "float", {0.36}},
    {"guillo4dWDepth", "float", {1}},
    {"guillo4dDrift", "float", {0.14}},
    {"guillo4dRotSpeed", "float", {0.66}},
    {"guillo4dSnapRot", "flag", {0}},
    {"guillo4dLineWidth", "float", {1.2}},
    {"guillo4dDepthExp", "float", {2}},
    {"guillo4dDepthFloor", "float", {0.05}},
    {"guillo4dDimMode", "int", {2}},
    {"guillo4dColorMode", "int", {1}},
    {"guillo4dNumPasses", "int", {30}},
    {"guillo4dSpread", "float", {2}},
    {"sierpDrift", "float", {0.05}},
    {"sierpTopL", "float", {95}},
    {"sierpBotL", "float", {5}},
    {"sierpBaseHue", "float", {210}},
    {"sierpColorChord", "float", {150}},
    {"sierpRot", "float", {0}},
    {"sierpDepth", "float", {0}},
    {"sierpAsymA", "float", {1}},
    {"sierpAsymB", "float", {1}},
    {"sierpAsymC", "float", {1}},
    {"sierpAsymD", "float", {1}},
    {"sierpDecay", "float", {1}},
    {"sierpSplit", "float", {0}},
    {"sierpFold", "float", {0}},
    {"sierpTess", "whole", {7}},
    {"sierpInvOffset", "whole", {20}},
    {"sierpShape", "int", {0}},
    {"sierpHSL", "flag", {1}},
    {"attr4dFamily", "int", {0}},
    {"attr4dColorMode", "int", {1}},
    {"attr4dThreshold", "float", {0.45}},
    {"attr4dLineSoft", "float", {0.22}},
    {"attr4dBifParam", "float", {0.16}},
    {"attr4dPoints", "int", {932}},
    {"attr4dSeeds", "int", {295}},
    {"attr4dReseedRate", "float", {0}},
    {"attr4dSeedSpread", "float", {0}},
    {"attr4dLineWidth", "float", {1.7}},
    {"attr4dDepthExp", "float", {2.45}},
    {"attr4dDepthFloor", "float", {0.12}},
    {"attr4dRotSpeed", "float", {-1.13}},
    {"attr4dSnapRot", "flag", {0}},
    {"attr4dDimMode", "int", {2}},
    {"attr4dMagX", "float", {0, 0, 0, 0}},
    {"attr4dMagY", "float", {0, 0, 0, 0}},
    {"attr4dMagZ", "float", {0, 0, 0, 0}},
    {"attr4dMagStr", "float", {0.5, 0.5, 0.5, 0.5}},
    {"attr4dMagRad", "float", {0.4, 0.4, 0.4, 0.4}},
    {"attr4dMagActive", "flag", {0, 0, 0, 0}},
    {"attr4dMagOrbitSpeed", "float", {0}},
    {"attr4dMagOrbitRadius", "float", {0.3}},
    {"attr4dRingCount", "int", {0}},
    {"attr4dRingRadius", "float", {0.5}},
    {"attr4dRingZ", "float", {0}},
    {"attr4dRingStr", "float", {0}},
    {"attr4dRingRad", "float", {0.35}},
    {"attr4dRingRandom", "float", {0}},
    {"attr4dRandSeed", "int", {42}},
    {"attr4dRebuild", "bool", {0}},
    {"attr4dRibbonWidth", "float", {0}},
    {"attr4dFocal4D", "float", {18}},
    {"attr4dFocal3D", "float", {18}},
    {"attr4dBasinDepth", "float", {0.53}},
    {"pfldFamily", "int", {0}},
    {"pfldRenderMode", "int", {0}},
    {"pfldShape", "float", {0}},
    {"pfldShapeR", "float", {0}},
    {"pfldWarp", "float", {0}},
    {"pfldPowerL", "float", {2}},
    {"pfldPowerR", "float", {2}},
    {"pfldCross", "float", {0}},
    {"pfldOuterFold", "float", {0}},
    {"pfldScale", "float", {0.693}},
    {"pfldOffset", "float", {0}},
    {"pfldWidth", "float", {0.02}},
    {"pfldGlow", "float", {0}},
    {"branchSpread", "float", {0}},
    {"branchScale", "float", {0}},
    {"branchGap", "float", {0}},
    {"branchCurl", "float", {0}},
    {"branchAspect", "float", {0}},
    {"branchChildren", "int", {0}},
    {"branchShape", "int", {0}},
    {"branchMode", "int", {0}},
    {"branchTrunks", "int", {0}},
    {"branchCurlMode", "int", {0}},
    {"branchOverlap", "int", {0}},
};

const char* kindName(LayerFieldKind k) {
    switch (k) {
    case LFK_BOOL: return "bool";
    case LFK_FLAG: return "flag";
    case LFK_INT: return "int";
    case LFK_FLOAT: return "float";
    case LFK_WHOLE: return "whole";
    case LFK_TEXT: return "text";
    case LFK_GLNAME: return "gl";
    }
    return "?";
}

} // namespace

TEST(LayerState, FreshRecordHoldsEveryDefaultInDeclarationOrder) {
    initDefaultLayer(0);
    const LayerState& l = layers[0];

    std::set<std::string> expectedNames;
    int tableIndex = 0;
    for (const Expected& e : EXPECTED) {
        SCOPED_TRACE(e.name);
        expectedNames.insert(e.name);
        const LayerFieldDesc* d = layerFieldFind(e.name);
        ASSERT_NE(d, nullptr) << "field missing from the table";
        EXPECT_EQ(d - LAYER_FIELDS, tableIndex) << "declaration order differs";
        tableIndex = (int)(d - LAYER_FIELDS) + 1;
        EXPECT_STREQ(kindName(d->kind), e.kind);

        if (e.text) {
            EXPECT_STREQ(static_cast<const char*>(layerFieldPtr(l, *d)), e.text);
        } else if (e.sinePeriod) {
            ASSERT_EQ(d->count, 256);
            for (int k = 0; k < 256; k++)
                EXPECT_NEAR(layerFieldGet(l, *d, k), std::sin(2.0 * std::numbers::pi * k / 256.0),
                            1e-4)
                    << k;
        } else {
            ASSERT_EQ(d->count, e.values.size());
            for (size_t k = 0; k < e.values.size(); k++) {
                double want = e.values[k];
                if (d->kind == LFK_FLOAT || d->kind == LFK_WHOLE) want = (float)want;
                EXPECT_EQ(layerFieldGet(l, *d, (int)k), want) << "element " << k;
            }
        }
    }
    for (const LayerFieldDesc& d : LAYER_FIELDS)
        EXPECT_TRUE(expectedNames.count(d.name)) << d.name << " has no expected default";
    EXPECT_EQ((size_t)LAYER_FIELD_COUNT, expectedNames.size());
}

TEST(LayerState, FieldTableDescribesTheRecord) {
    std::set<std::string> names, keys;
    uint32_t end = 0;
    for (const LayerFieldDesc& d : LAYER_FIELDS) {
        SCOPED_TRACE(d.name);
        EXPECT_TRUE(names.insert(d.name).second) << "duplicate name";
        EXPECT_TRUE(keys.insert(d.key).second) << "duplicate key";
        EXPECT_GE(d.offset, end) << "fields overlap or are out of order";
        end = d.offset + (uint32_t)d.count * d.elemSize;
        EXPECT_LE(end, sizeof(LayerState));
        const size_t want = d.kind == LFK_BOOL || d.kind == LFK_FLAG || d.kind == LFK_TEXT ? 1 : 4;
        EXPECT_EQ(d.elemSize, want);
        if (d.flags & LF_INDEXED) {
            EXPECT_GT(d.count, 1);
        }
        EXPECT_FALSE((d.flags & LF_SAVED) && (d.flags & LF_LOADONLY));
        EXPECT_FALSE(d.kind == LFK_GLNAME && (d.flags & (LF_SAVED | LF_LOADONLY)))
            << "GL names are never saved";
    }
    // The enabled flag opens the record.
    EXPECT_EQ(layerFieldFind("enabled")->offset, 0u);
    EXPECT_EQ(layerFieldFind("nosuchfield"), nullptr);

    const struct { const char* name; int capacity; } TEXTS[] = {
        {"textContent", 64}, {"imagePath", 512}, {"skinPath", 512}, {"oscFilePath", 512}};
    for (const auto& t : TEXTS) EXPECT_EQ(layerFieldFind(t.name)->count, t.capacity) << t.name;
}

TEST(LayerState, SceneFlagsCoverTheSceneLayerObject) {
    // A scene layer object has 659 possible members; six of them have no
    // field of their own (shapeSubType, branchTaper, videoPath and the three
    // MilkDrop preset members), so 653 members come from saved fields.
    int saved = 0;
    for (const LayerFieldDesc& d : LAYER_FIELDS)
        if (d.flags & LF_SAVED) saved += (d.flags & LF_INDEXED) ? d.count : 1;
    EXPECT_EQ(saved, 653);

    // Keys the reader takes from older files but the writer never writes.
    const char* LOAD_ONLY[] = {"spiroMode", "harmonicGears", "harmonicFalloff", "harmonicSpread",
                               "harmonicAlt", "latticeCount", "latticePhase", "latticeDrift",
                               "latticePenDrift"};
    std::set<std::string> loadOnly;
    for (const LayerFieldDesc& d : LAYER_FIELDS)
        if (d.flags & LF_LOADONLY) loadOnly.insert(d.key);
    EXPECT_EQ(loadOnly, std::set<std::string>(std::begin(LOAD_ONLY), std::end(LOAD_ONLY)));
    EXPECT_STREQ(layerFieldFind("spiroRatioMode")->key, "spiroMode");

    // Unsaved fields the other subsystems rely on.
    for (const char* n : {"collapsed", "imageTexture", "skinTexture", "textDirty", "textTexture",
                          "crNeedsInit", "oscLoadRequest", "videoScrubPos", "videoScrubLast",
                          "customWaveform", "spiro4dNz", "attr4dRebuild", "textPixelSize",
                          "homeEnabled"})
        EXPECT_FALSE(layerFieldFind(n)->flags & (LF_SAVED | LF_LOADONLY)) << n;
}

TEST(LayerState, GenericAccessConvertsToTheFieldKind) {
    LayerState l;
    std::memset(&l, 0, sizeof l);
    layerFieldSet(l, *layerFieldFind("iter"), -7.9);
    layerFieldSet(l, *layerFieldFind("fill"), 2.0);
    layerFieldSet(l, *layerFieldFind("dcGridOn"), 2.0);
    layerFieldSet(l, *layerFieldFind("ifsTx"), 0.25, 2);
    EXPECT_EQ(l.iter, -7);
    EXPECT_TRUE(l.fill);
    EXPECT_EQ(l.dcGridOn, 2); // a flag keeps the byte it is given
    EXPECT_EQ(l.ifsTx[2], 0.25f);
    EXPECT_EQ(l.ifsTx[1], 0.0f);

    const LayerFieldDesc& text = *layerFieldFind("textContent");
    layerFieldSetText(l, text, std::string(100, 'x').c_str());
    EXPECT_EQ(std::strlen(l.textContent), 63u); // truncated and terminated
    layerFieldSetText(l, text, nullptr);
    EXPECT_STREQ(l.textContent, "");
}

TEST(LayerDefaults, OnlyLayerZeroStartsEnabled) {
    // Start from garbage: the reset must not depend on what was there.
    for (int i : {0, 5, 15}) {
        std::memset(&layers[i], 0xAB, sizeof(LayerState));
        layers[i].imageTexture = layers[i].skinTexture = layers[i].textTexture = 0;
        layers[i].db63Fbo = layers[i].db63Tex = 0; // GL names: garbage ones cannot be freed
        initDefaultLayer(i);
    }
    EXPECT_TRUE(layers[0].enabled);
    EXPECT_EQ(layers[0].type, 11);
    EXPECT_FALSE(layers[5].enabled);
    EXPECT_EQ(layers[5].type, 11);

    LayerState other = layers[5];
    other.enabled = true;
    EXPECT_EQ(std::memcmp(&other, &layers[0], sizeof(LayerState)), 0)
        << "layers differ in more than the enabled flag";
    EXPECT_EQ(std::memcmp(&layers[5], &layers[15], sizeof(LayerState)), 0);

    // Out-of-range indices are ignored.
    initDefaultLayer(-1);
    initDefaultLayer(MAX_LAYERS);
}

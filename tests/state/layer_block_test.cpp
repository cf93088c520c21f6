// The layer block table: the packer it makes writes every slot as the
// positional packer it replaced did (kept below as the reference), for every
// type and any record; the table names every slot, and the fields it names
// as a slot's sources are the ones that move the slot.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <set>
#include <sstream>
#include <string>

#include "state/layer_defaults.h"
#include "state/layer_fields.h"
#include "state/layer_state.h"
#include "state/ubo.h"

namespace {

// A clip's picture aspect as the video layers would report it: layer 3 has
// none yet.
float clipAspect(int layer) { return layer == 3 ? -1.0f : 0.5f + 0.25f * (float)layer; }

inline uint32_t bit(bool on, int shift) { return on ? (1u << shift) : 0u; }
inline uint32_t bits(int value, uint32_t mask, int shift) { return ((uint32_t)value & mask) << shift; }
inline uint32_t raw(int value, int shift) { return (uint32_t)value << shift; }

// The packer as it was written before the table, slot by slot.
void packByPosition(LayerState& L, int i, int solo, LayerBlock& block)
{
    LayerSlot* s = block.s;
    auto F = [s](int k, float v) { s[k].f = v; };
    auto I = [s](int k, int v) { s[k].i = v; };
    auto U = [s](int k, uint32_t v) { s[k].i = (int32_t)v; };

    F(0, (float)L.type);
    F(1, (L.enabled && (solo < 0 || solo == i)) ? 1.0f : 0.0f);
    F(2, L.gradientMix);
    F(3, L.freq - (L.homeFreq > 0.01f ? L.homeFreq : 0.01f));
    const float f4[22] = {L.homeFreq,    L.amp,      L.size,       L.tiles,     L.mirrors,  L.rotation,
                          L.modStrength, L.friction, L.threshold,  L.refract,   L.reflect,  L.dispersion,
                          L.fade,        L.stroke,   L.softness,   L.spacing,   L.otSpread, L.otDecay,
                          L.otPurity,    L.otSpeed,  L.roseOffset, L.otSoftness};
    for (int k = 0; k < 22; k++)
        F(4 + k, f4[k]);
    // slot 26 is never written
    const float f27[22] = {L.petals,
                           L.alpha,
                           L.alpha2,
                           L.mobiusStrength,
                           L.mobiusPhase,
                           L.shapeInner,
                           L.shapeSquish,
                           L.shapeSkew,
                           L.mirrorSpin,
                           L.r,
                           L.g,
                           L.b,
                           L.offX,
                           L.r2,
                           L.g2,
                           L.b2,
                           L.offY,
                           L.paletteSpan,
                           L.paletteCycle,
                           L.mobiusCenterX,
                           L.mobiusCenterY,
                           L.audioDrive};
    for (int k = 0; k < 22; k++)
        F(27 + k, f27[k]);
    F(49, (float)L.particleSweep);
    F(50, L.latticeParam);
    F(51, L.perturbation);
    F(52, L.mobiusRadius);
    F(53, L.mobiusFalloff);
    F(54, L.mobiusSpeed);
    F(55, (float)(int)((uint32_t)L.gateTarget << 8 | (uint32_t)L.gateMode));
    const float f56[20] = {L.flPower,    L.flRotation,   L.flJuliaReal, L.flJuliaImag,  L.flMkv00,
                           L.flMkv01,    L.flMkv10,      L.flMkv11,     L.flMkv20,      L.flMkv21,
                           L.ftQuantize, L.ftScale,      L.fuseWidth,   L.fuseCenter,   L.fuseObjSize,
                           L.fuseMix,    L.mandalaOrbit, L.mandalaSatR, L.mandalaDepth, L.mandalaSides};
    for (int k = 0; k < 20; k++)
        F(56 + k, f56[k]);
    for (int t = 0; t < 3; t++) {
        F(76 + 4 * t, L.ifsRot[t]);
        F(77 + 4 * t, L.ifsScl[t]);
        F(78 + 4 * t, L.ifsTx[t]);
        F(79 + 4 * t, L.ifsTy[t]);
    }
    const int fx = L.lfxEnabled;
    F(88, (fx & 1) ? L.lfxSphere : 0.0f);
    F(89, L.lfxSphereDepth);
    F(90, (fx & 2) ? L.lfxBarrel : 0.0f);
    F(91, L.lfxBarrelExpo);
    F(92, (fx & 4) ? L.lfxPinch : 0.0f);
    F(93, L.lfxPinchWarp);
    F(94, (fx & 8) ? L.lfxTwist : 0.0f);
    F(95, L.lfxTwistTight);
    F(96, (fx & 16) ? L.lfxCurl : 0.0f);
    F(97, L.lfxCurlScale);
    F(98, L.lfxCurlChaos);
    F(99, (fx & 32) ? L.lfxGlass : 0.0f);
    F(100, L.lfxGlassScale);
    F(101, L.lfxGlassChaos);
    F(102, (fx & 64) ? L.lfxRipple : 0.0f);
    F(103, L.lfxRippleRings);
    F(104, L.lfxRippleChaos);
    F(105, L.skinScale);
    F(106, L.skinOffX);
    F(107, L.skinOffY);
    F(108, L.skinRotation);
    F(109, (float)L.skinWrap);
    F(110, (float)L.skinFilter);
    F(111, (float)L.prBoundaryMode);
    F(112, L.prZoomLock ? 1.0f : 0.0f);
    F(113, L.archBleed);
    F(114, L.archCouple);
    F(115, L.archVary);
    F(116, L.archBranch);
    F(117, (float)L.archMode);
    F(118, (float)L.mirrorFlip);
    F(119, L.nbRootRotation);
    const bool domain = L.type == 24;
    F(120, domain ? L.dcCReal : L.nbGain);
    F(121, domain ? L.dcCImag : L.nbAngle);
    F(122, domain ? L.dcGridDensity : L.nbRadius);
    F(123, domain ? L.dcGridMix : L.nbEccentricity);
    F(124, L.nbGainRamp);
    F(125, L.nbEdgeStrength);
    F(126, L.nbHarmonic);
    F(127, (float)L.nbHarmonicOrder);
    const float f128[14] = {L.impLineWidth, L.impBands,   L.impParamA, L.impParamB, L.impGlow,
                            L.optFringes,   L.optDefocus, L.optAstig,  L.optComa,   L.optTrefoil,
                            L.optSpherical, L.optPetals,  L.optGridX,  L.optGridY};
    for (int k = 0; k < 14; k++)
        F(128 + k, f128[k]);
    F(142, (float)L.optPetalsN);
    F(143, L.optShape);

    U(144, bit(L.invert, 0) | bits(L.ghostFeed, 3u, 1));
    I(145, L.fill ? 1 : 0);
    I(146, L.blendMode);
    I(147, L.modMode);
    I(148, L.iter);
    I(149, -1);
    I(150, L.traceMode);
    I(151, L.traceFill);
    I(152, L.traceRepeat);
    I(153, L.traceShape);
    I(154, -1);
    I(155, (L.type == 33 || L.type == 100) ? 1 : 0);
    I(156, -1);
    I(157, L.fractalPalette);
    U(158, raw(L.curveType, 0) | bits(L.roseD, 15u, 5));
    I(159, L.attractorType);
    I(160, L.mobiusType);
    I(161, L.shapeVariant);
    I(162, L.shapeSides);
    // dcIter takes six bits (15..20) so that 32, the largest count, is
    // stored as 32 rather than wrapping to 0 in a five-bit field.
    U(163, raw(L.paletteMode, 0) | bit(L.paletteDither, 2) | bit(L.paletteSpiral, 3) | bit(L.alphaSoft, 4) |
               bit(L.paletteRotLock, 5) | bit(L.starTravel, 6) | bit(L.spiralUnroll, 7) | bits(L.spiralMetric, 3u, 8) |
               bits(L.dcInnerFunc, 15u, 10) | bit(L.dcGridOn, 14) | bits(uboDcIterBits(L.dcIter), 63u, 15));
    I(164, L.geometryType);
    I(165, L.latticeType);
    I(166, L.symmetryType);
    U(167, bit(L.overtoneEnabled, 0) | bits(L.otHarmonics, 15u, 1) | raw(L.otShape, 5));
    U(168, bit(L.flPreFoldX, 0) | bit(L.flPreFoldY, 1) | bit(L.flPreConj, 2) | bit(L.flPreSwap, 3) |
               bit(L.flPostFoldX, 4) | bit(L.flPostFoldY, 5) | bit(L.flPostConj, 6) | bit(L.flPostSwap, 7));
    I(169, L.flJuliaMode ? 1 : 0);
    U(170, raw(L.flMkvOp1, 0) | raw(L.flMkvOp2, 4) | bit(L.flMarkovEnabled, 8));
    U(171, bit(L.ftEnabled, 0) | bits(L.ftObjectType, 7u, 1) | bits(L.ftVizMode, 7u, 4) | bits(L.nbColorMode, 3u, 7) |
               bit(L.cymFluidMode, 9) | bit(L.cymEnableZ, 10) | bit(L.cymEnableA, 11) | bit(L.cymEnableB, 12) |
               bits(L.cymColorMode, 7u, 19) | bit(L.cymHierarchy, 22) | bits((int)(15.0f * L.cymFadeEdges), 15u, 23) |
               bits(L.cymBoundaryMode, 15u, 27));
    I(172, L.ifsNumT);
    I(173, L.ifsVar);
    I(174, L.ifsColMode);
    // The symmetry's eight bits only: a typed count above 255 (or below 0)
    // must not reach the flame flag or the Julia power beside it.
    U(175, bits(L.ifsSym, 255u, 0) | bit(L.ifsFlame, 8) | bits(L.ifsJPow, 255u, 16));
    I(176, L.impEquation);
    I(177, L.impRenderMode);
    I(178, L.optRenderMode);
    U(179, bit(L.trochoidEpi, 8) | bits(L.wheelShape, 7u, 9) | bits(L.ringShape, 7u, 12) |
               bits(L.spiroCycles - 1, 31u, 15) | bit(L.spiroSubOn, 20) | bits(L.spiroNativeRender, 3u, 21));
    I(180, L.stEngine);
    I(181, L.stDist);
    I(182, L.stGrid);
    I(183, L.stGaussSamples);
    const float f184[16] = {L.trochoidD,     L.spiroThickness, L.spiroSoftness, L.spiroPhase,
                            L.spiroSpeed,    L.spiroBoundR,    L.oscGain,       L.pen2,
                            L.subWheelRatio, L.subWheelPen,    L.wheelShapeAmt, L.ringShapeAmt,
                            L.ifsCurlC1,     L.ifsCurlC2,      L.ifsR2Val,      L.ifsF2Size};
    for (int k = 0; k < 16; k++)
        F(184 + k, f184[k]);
    F(200, (float)L.ifsNgSides);
    F(201, L.ifsNgPower);
    F(202, L.ifsNgCircle);
    F(203, L.ifsNgCorners);
    F(204, L.curveViewRadius < 0.001f ? L.spiroBoundR : L.curveViewRadius);
    F(205, L.curveViewCenterX);
    F(206, L.curveViewCenterY);
    F(207, L.cymFreqGain);
    F(208, (float)L.cymLayers);
    const float f209[10] = {L.cymSharpness, L.cymFreqScale, L.cymTuning, L.cymDecay, L.cymModeN,
                            L.cymModeM,     L.cymModeZ,     L.cymModeA,  L.cymModeB, L.spiralTight};
    for (int k = 0; k < 10; k++)
        F(209 + k, f209[k]);

    float aspect = 1.0f;
    if (L.type == 33) {
        const float a = clipAspect(i);
        if (a >= 0.0f)
            aspect = a;
    } else if (L.type == 30 && L.imageHeight > 0) {
        aspect = (float)L.imageWidth / (float)L.imageHeight;
    }
    F(219, aspect);
    const bool chroma = L.type == 33 && L.videoChromaOn;
    F(220, chroma ? L.videoChromaR : 0.0f);
    F(221, chroma ? L.videoChromaG : 0.0f);
    F(222, chroma ? L.videoChromaB : 0.0f);
    F(223, chroma ? L.videoChromaRange : -1.0f);
    F(224, L.paletteRotate);
    F(225, (float)L.graftOOBMode);
    const float f226[15] = {L.shapeParam1,   L.shapeParam2,  L.shapeParam3,    L.shapeRotX,   L.shapeRotY,
                            L.shapeLighting, L.shapeFresnel, L.shapeDepthTint, L.shapeLightX, L.shapeLightY,
                            L.shapeScrollU,  L.shapeScrollV, L.shapeSpinX,     L.shapeSpinY,  L.graftMix};
    for (int k = 0; k < 15; k++)
        F(226 + k, f226[k]);
    F(241, L.graftPreserveLuma ? 1.0f : 0.0f);
    const float f242[10] = {L.spiralLag,  L.spiralWings, L.starSeed,   L.twinkAmp, L.pulseStr,
                            L.audioScale, L.volSpeed,    L.volGlowPow, L.volFOV,   L.volFeatureN};
    for (int k = 0; k < 10; k++)
        F(242 + k, f242[k]);
    F(252, (float)L.volKernel);
    F(253, (float)L.volMotion);
    const float f254[17] = {L.volHashAmt,  L.volMorph,      L.volEcho,    L.trMottle,  L.trDepthHue, L.trRings,
                            L.trSubdivide, L.ckSoft,        L.ckRatio,    L.ckOctaves, L.ckDepthHue, L.ckBorder,
                            L.ckWarp,      L.spiralTension, L.spiralTilt, L.gyRings,   L.gyDepthHue};
    for (int k = 0; k < 17; k++)
        F(254 + k, f254[k]);
    F(271, L.gyIso ? 1.0f : 0.0f);
    const float f272[16] = {L.stLambda,    L.stGridX,        L.stGridY,         L.stQuantSteps,
                            L.stAdvectX,   L.stAdvectY,      L.stStretchX,      L.stStretchY,
                            L.stGlitch,    L.stGlitchSlice,  L.stPrism,         L.stPalGamma,
                            L.inverseGlow, L.lpAngularScale, L.sierpColorChord, L.sierpFold};
    for (int k = 0; k < 16; k++)
        F(272 + k, f272[k]);
    F(288, (float)L.perspMode);
    F(289, L.perspDepth);
    F(290, (float)L.perspAutoMode);
    F(291, L.perspSpeed);
    F(292, (float)L.perspSky);
    F(293, L.perspGap);
    F(294, L.perspPanX);
    F(295, L.perspPanY);
    F(296, L.perspPanX);
    F(297, L.perspPanY);
    F(298, 0.0f);
    F(299, 0.0f);
    F(300, -1.0f);
    F(301, 1.0f);
    F(302, 0.0f);
    F(303, 0.0f);
    F(304, 0.0f);
    F(305, 1.0f);
    F(306, 0.0f);
    const float f307[17] = {L.branchSpread, L.perspYaw,   L.perspPitch,   L.branchScale, L.branchGap,  L.sierpDrift,
                            L.sierpTopL,    L.sierpBotL,  L.sierpBaseHue, L.sierpRot,    L.sierpDepth, L.sierpAsymA,
                            L.sierpAsymB,   L.sierpAsymC, L.sierpAsymD,   L.sierpDecay,  L.sierpSplit};
    for (int k = 0; k < 17; k++)
        F(307 + k, f307[k]);
    I(324, (int)(L.sierpTess + 0.5f));
    I(325, (int)(L.sierpInvOffset + 0.5f));
    I(326, L.sierpHSL ? 1 : 0);
    I(327, L.sierpShape);
    // Slot 332 is a text layer's border softness; only the text shader reads
    // it, so a video layer carries its chroma key's edge width (Soft) there.
    const float f328[24] = {L.textBorderWidth,
                            L.textBorderR,
                            L.textBorderG,
                            L.textBorderB,
                            L.type == 33 ? L.videoChromaSoft : L.textBorderSoftness,
                            L.textBorder2Width,
                            L.textBorder2R,
                            L.textBorder2G,
                            L.textBorder2B,
                            L.attr4dThreshold,
                            L.attr4dLineSoft,
                            L.branchCurl,
                            L.polarN,
                            L.polarA,
                            L.polarB,
                            L.polarM,
                            L.polarPhase,
                            L.polarPower,
                            L.polarWarp,
                            L.polarK,
                            L.polarClip,
                            L.polarWidth,
                            L.polarCopies,
                            L.polarAngle};
    for (int k = 0; k < 24; k++)
        F(328 + k, f328[k]);
    I(352, L.polarMode);
    // A spare int slot carries useGradient: with palette id 0 the shaders
    // choose between the solid colour and the two-colour gradient by it.
    I(353, L.useGradient ? 1 : 0);
    I(354, uboPatternLevels(L.type, L.size, L.fill, L.iter));
    I(355, 0);
    I(356, L.pfldFamily);
    for (int k = 357; k <= 363; k++)
        I(k, 0);
    F(362, uboWaveNarrow(L.type, L.size));
    I(364, L.branchChildren);
    I(365, L.branchShape);
    I(366, L.branchMode);
    I(367, L.branchTrunks);
    I(368, L.branchCurlMode);
    // Slot 369 is the param field's render mode; only the param field shader
    // reads it, so a monkey tree carries its OVERLAP switch there.
    I(369, L.type == 100 ? L.branchOverlap : L.pfldRenderMode);
    I(370, 0);
    I(371, 0);
    const float f372[12] = {L.pfldOffset, L.pfldShape,  L.pfldWidth, L.pfldGlow,      L.pfldShapeR, L.pfldWarp,
                            L.pfldPowerL, L.pfldPowerR, L.pfldCross, L.pfldOuterFold, L.pfldScale,  L.branchAspect};
    for (int k = 0; k < 12; k++)
        F(372 + k, f372[k]);

    // Corrections by type.
    switch (L.type) {
    case 48:
    case 96: L.spiroGeomDirty = true; break;
    case 83:
    case 16:
        if (L.fill) {
            L.fill = false;
            I(145, 0);
        }
        break;
    case 97:
        if (L.freq == 5.0f) {
            // slot 3 carries the frequency relative to home, as every later sync packs it
            L.freq = 1.27f;
            F(3, L.freq - (L.homeFreq > 0.01f ? L.homeFreq : 0.01f));
        }
        if (L.size == 0.5f) {
            L.size = 0.8f;
            F(6, 0.8f);
        }
        break;
    case 66:
        if (L.pfldFamily == 0 && L.pfldScale == 0.693f) {
            L.pfldFamily = 5;
            I(356, 5);
        }
        break;
    default: break;
    }
}

// A record of the type with every number drawn at random (switches 0 or 1,
// bytes of flags sometimes above 1), and now and then the values the
// packer's corrections and conditions look for.
LayerState randomRecord(int type, std::mt19937& rng)
{
    initDefaultLayer(0);
    layers[0].type = type;
    applyTypeDefaults(0);
    LayerState L = layers[0];
    std::uniform_real_distribution<float> real(-8.0f, 8.0f);
    std::uniform_int_distribution<int> small(-3, 40), byte(0, 255), coin(0, 1), wide(-100000, 100000);
    for (int f = 0; f < LAYER_FIELD_COUNT; f++) {
        const LayerFieldDesc& d = LAYER_FIELDS[f];
        if (d.kind == LFK_TEXT || d.kind == LFK_GLNAME || d.count > 16 || !strcmp(d.name, "type"))
            continue;
        for (int k = 0; k < d.count; k++) {
            void* p = layerFieldPtr(L, d, k);
            switch (d.kind) {
            case LFK_BOOL: *(bool*)p = coin(rng) != 0; break;
            case LFK_FLAG: *(uint8_t*)p = (uint8_t)(coin(rng) ? coin(rng) : byte(rng)); break;
            case LFK_INT: *(int*)p = coin(rng) ? small(rng) : (coin(rng) ? wide(rng) : byte(rng)); break;
            default: *(float*)p = coin(rng) && coin(rng) ? (float)small(rng) : real(rng); break;
            }
        }
    }
    if (coin(rng)) {
        L.freq = 5.0f;
        L.size = 0.5f;
        L.pfldFamily = 0;
        L.pfldScale = 0.693f;
        L.curveViewRadius = 0.0f;
        L.imageHeight = 0;
    }
    return L;
}

} // namespace

TEST(LayerBlockTable, PacksEverySlotAsThePositionalPackerDid)
{
    uboSetVideoAspectHook(clipAspect);
    std::mt19937 rng(20240611);
    std::uniform_int_distribution<int> layer(0, 15), fill(0, 0x7fffffff);
    int packed = 0;
    for (int type = -1; type <= 101; type++)
        for (int n = 0; n < 24; n++) {
            const LayerState record = randomRecord(type, rng);
            const int i = layer(rng), solo = n % 3 == 0 ? -1 : (n % 3 == 1 ? i : layer(rng));
            // The slot nothing writes keeps what the block held.
            LayerBlock want, got;
            for (int k = 0; k < LAYER_BLOCK_SLOTS; k++)
                want.s[k].i = got.s[k].i = fill(rng);
            LayerState a = record, b = record;
            packByPosition(a, i, solo, want);
            packLayerBlock(b, i, solo, got);
            for (int k = 0; k < LAYER_BLOCK_SLOTS; k++)
                ASSERT_EQ(got.s[k].i, want.s[k].i) << "type " << type << ", record " << n << ", slot " << k;
            // The corrections by type change the record alike.
            for (int f = 0; f < LAYER_FIELD_COUNT; f++) {
                const LayerFieldDesc& d = LAYER_FIELDS[f];
                ASSERT_EQ(memcmp(layerFieldPtr(a, d), layerFieldPtr(b, d), (size_t)d.count * d.elemSize), 0)
                    << "type " << type << ": " << d.name;
            }
            packed++;
        }
    EXPECT_EQ(packed, 103 * 24);
    uboSetVideoAspectHook(nullptr);
}

// Every slot has a row, every name one slot; a second meaning follows its
// slot's first row; the fields are the record's; a word's parts lie inside it
// and apart (a part whose bits run on excepted).
TEST(LayerBlockTable, NamesEverySlotAndItsSources)
{
    std::set<int> slots;
    std::set<std::string> names;
    int last = -1;
    for (const LayerBlockRow& r : LAYER_BLOCK_TABLE) {
        SCOPED_TRACE(r.name);
        EXPECT_TRUE(names.insert(r.name).second) << "named twice";
        EXPECT_GE(r.index, last) << "out of slot order";
        EXPECT_LT(r.index, LAYER_BLOCK_SLOTS);
        if (r.when) {
            EXPECT_EQ(r.index, last) << "a second meaning follows its slot's first row";
        }
        slots.insert(r.index);
        last = r.index;
        std::istringstream fields(r.fields);
        for (std::string f; fields >> f;) {
            const LayerFieldDesc* d = layerFieldFind(f.c_str());
            ASSERT_NE(d, nullptr) << f << " is no layer field";
            EXPECT_LT(r.element, (int)d->count);
            EXPECT_TRUE(d->kind != LFK_TEXT && d->kind != LFK_GLNAME) << f;
        }
        if (r.kind == LSK_PART) {
            EXPECT_GE(r.shift, 0);
            EXPECT_GT(r.width, 0);
            EXPECT_LE(r.shift + r.width, 32);
        }
    }
    EXPECT_EQ((int)slots.size(), LAYER_BLOCK_SLOTS);
    // Parts of one word that end below bit 32 never share a bit.
    for (int k = 0; k < LAYER_BLOCK_SLOTS; k++) {
        uint64_t used = 0;
        for (const LayerBlockRow& r : LAYER_BLOCK_TABLE)
            if (r.index == k && r.kind == LSK_PART && r.shift + r.width < 32) {
                const uint64_t mask = ((1ull << r.width) - 1) << r.shift;
                EXPECT_EQ(used & mask, 0u) << r.name << " overlaps a part of slot " << k;
                used |= mask;
            }
    }
    // The C++ names are the table's indices.
    static_assert(LB_TYPE == 0 && LB_VISIBLE == 1 && LB_BLEND_MODE == 146 && LB_BRANCH_ASPECT == 383);
    static_assert(LB_NB_GAIN == 120 && LB_DC_C_REAL == 120 && LB_FT_BITS == 171 && LB_CYM_BITS == 171);
}

namespace {

// The field moved by step `step` (0..2) of its kind: a switch turned over, a
// number moved up by one, down by one or to a quarter.
void moveField(LayerState& r, const LayerFieldDesc& d, int k, int step)
{
    const double v = layerFieldGet(r, d, k);
    if (d.kind == LFK_BOOL || d.kind == LFK_FLAG)
        layerFieldSet(r, d, v != 0 ? 0 : 1, k);
    else
        layerFieldSet(r, d, step == 0 ? v + 1.0 : (step == 1 ? v - 1.0 : v * 0.25), k);
}

// A record of the type as the card makes it, with the switches on that let
// the block carry the fields they guard.
LayerState cardRecord(int type)
{
    initDefaultLayer(0);
    layers[0].type = type;
    applyTypeDefaults(0);
    LayerState r = layers[0];
    r.lfxEnabled = 127;
    for (float* amount : {&r.lfxSphere, &r.lfxBarrel, &r.lfxPinch, &r.lfxTwist, &r.lfxCurl, &r.lfxGlass, &r.lfxRipple})
        *amount = 0.5f;
    r.videoChromaOn = true;
    r.imageWidth = 200;
    r.imageHeight = 100;
    return r;
}

} // namespace

// Moving a field (every element of an array up to the fourth), on records
// of every type as the card makes them and at random, moves exactly the
// slots whose rows name it: a row names no field that cannot move it, and no
// slot moves by a field its rows leave out. The type itself, which moves the
// rows of other meanings and the corrections, is left out, as is the one
// correction that a field other than the type sets off (a param field 2 at
// its first scale takes family 5).
TEST(LayerBlockTable, ItsSourcesAreTheFieldsThatMoveEachSlot)
{
    std::set<std::pair<int, std::string>> named; // (slot, field) of the table
    for (const LayerBlockRow& r : LAYER_BLOCK_TABLE) {
        std::istringstream fields(r.fields);
        for (std::string f; fields >> f;)
            named.insert({r.index, f});
    }
    named.insert({LB_PFLD_FAMILY, "pfldScale"});
    std::set<std::pair<int, std::string>> moved;
    std::mt19937 rng(7);
    for (int type = 0; type <= 100; type++)
        for (int n = 0; n < 4; n++) {
            const LayerState base = n == 0 ? cardRecord(type) : randomRecord(type, rng);
            LayerState a = base;
            LayerBlock ba = {};
            packLayerBlock(a, 0, -1, ba);
            for (int f = 0; f < LAYER_FIELD_COUNT; f++) {
                const LayerFieldDesc& d = LAYER_FIELDS[f];
                if (d.kind == LFK_TEXT || d.kind == LFK_GLNAME || !strcmp(d.name, "type"))
                    continue;
                for (int k = 0; k < d.count && k < 4; k++)
                    for (int step = 0; step < 3; step++) {
                        LayerState b = base;
                        moveField(b, d, k, step);
                        LayerBlock bb = {};
                        packLayerBlock(b, 0, -1, bb);
                        for (int s = 0; s < LAYER_BLOCK_SLOTS; s++)
                            if (ba.s[s].i != bb.s[s].i)
                                moved.insert({s, d.name});
                    }
            }
        }
    for (const auto& [slot, field] : moved)
        EXPECT_EQ(named.count({slot, field}), 1u) << field << " moves slot " << slot << ", whose rows do not name it";
    for (const auto& [slot, field] : named)
        if (field != "type") {
            EXPECT_EQ(moved.count({slot, field}), 1u)
                << "slot " << slot << " names " << field << ", which never moves it";
        }
}

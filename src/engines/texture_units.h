// Texture units of the frame: every sampler name of the pattern programs has
// one unit, the same in every program, and no two samplers of one pattern
// program share a unit (tools/CONTRACT.md is the GLSL side of this table).
// Engines that bind their own textures for the pattern programs use these.
#pragma once

enum TextureUnit {
    // post program
    UNIT_SCENE = 0,      // "uScene": texMain
    UNIT_PREV_FRAME = 1, // "uPrevFrame": feedback history
    UNIT_RD_FIRST = 2,   // "uRDTex[k]" = 2 + k, k < 4
    UNIT_POST_FLUID = 6, // "uFluidVel" of the post program
    // pattern programs
    UNIT_ORBIT = 5,            // "uOrbitTexture" (main and fractal program)
    UNIT_PALETTE = 6,          // "uPaletteTexture"
    UNIT_WAVEFORM = 7,         // "uCustomWaveform"
    UNIT_MEDIA_FIRST = 8,      // "uTextures[4]" = 8..11
    UNIT_SPIRO4D = 12,         // "uSpiro4dTex"
    UNIT_SKIN_FIRST = 13,      // "uSkinTextures[4]" = 13..16
    UNIT_CURVE_DATA = 17,      // "uCurveData"
    UNIT_SPECTRUM = 20,        // "uAudioSpectrum"
    UNIT_HARMO4D = 21,         // "uHarmo4dTex"
    UNIT_MAURER4D = 22,        // "uMaurer4dTex"
    UNIT_HYPER = 23,           // "uHyperTex"
    UNIT_FLAME = 24,           // "uFlameTexture"
    UNIT_SCOPE = 25,           // "uScopeTex"
    UNIT_JFA = 26,             // "uJfaTex"
    UNIT_ATTR4D = 27,          // "uAttr4dTex"
    UNIT_ADVECT = 28,          // "uAdvectTexture" / "uPrevAdvect"
    UNIT_FIELD = 29,           // "uFieldTexture"
    UNIT_PREV_ACC = 30,        // "uPrevAcc"
    UNIT_CREATURE_MASK = 31,   // "uCreatureMask"
    UNIT_PENROSE = 32,         // "uPenroseLookup"
    UNIT_SPIRO_TEX = 33,       // "uSpiroTex"
    UNIT_SHADERTOY_FIRST = 34, // "uShadertoyPreRender[3]" = 34..36
    UNIT_GUILLO4D = 37,        // "uGuillo4dTex"
    UNIT_MILKDROP_FIRST = 38,  // "uMilkdropPreRender[3]" = 38..40
    UNIT_DB63 = 41,            // "uDB63Tex"
    UNIT_PREV_STATE = 42,      // "uPrevState": frame state of the previous batches
    UNIT_PALETTE_ROWS = 43,    // "uPaletteRows": the palette rows, a 1D array texture
    // reaction-diffusion program (a program of its own; the pattern
    // programs' textures on these units are put back after its steps)
    UNIT_CR_FOOD = 26,    // "uFoodTexture"
    UNIT_CR_PREV_RD = 27, // "uPrevRD"
};

// The curve-point texture on UNIT_CURVE_DATA keeps each of the 16 layers'
// 18,000 points in two rows of 9,000 texels (drivers cap a texture side at
// 16,384): point k of layer i is texel (k % 9000, 2 * i + k / 9000).
constexpr int CURVE_LAYERS = 16;
constexpr int CURVE_TEX_WIDTH = 9000;
constexpr int CURVE_TEX_ROWS_PER_LAYER = 2;

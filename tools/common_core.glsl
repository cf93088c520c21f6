#version 330 core
// KESTA pattern programs -- shared core.
// The layer block, its accessors, the uniforms every pattern program receives,
// palette sampling and the shared maths. The family defines are inserted
// directly after the version line.

// ---- layer block -----------------------------------------------------------
// 16 layers x 384 four-byte slots, declared as vec4 so std140 packs them tightly:
// slot k of layer i is uLayers[i*96 + k/4][k%4].
layout(std140) uniform LayerBlock { vec4 uLayers[1536]; };

float slotF(int layer, int slot) { return uLayers[layer * 96 + (slot >> 2)][slot & 3]; }
int   slotI(int layer, int slot) { return floatBitsToInt(slotF(layer, slot)); }
int   slotFI(int layer, int slot) { return int(floor(slotF(layer, slot) + 0.5)); }
int   slotBits(int layer, int slot, int shift, int count) { return (slotI(layer, slot) >> shift) & ((1 << count) - 1); }
bool  slotBit(int layer, int slot, int bit) { return ((slotI(layer, slot) >> bit) & 1) != 0; }

// ---- specialisation switches ---------------------------------------------------------
// A specialised program is this family compiled with some settings of the
// layers it draws as constants. Its define block (after the family's HAS_
// lines) holds "#define KS_SPEC", "#define KS_<SWITCH> <value>" for each
// switch that has one value over all its layers, and "#define KS_FEATURES
// <bits>". The generic program defines none of them: every accessor below
// then reads the layer block, and every feature counts as on.
// - Read these settings of the layer being drawn only through the accessors
//   (a specialised program folds them); read other layers' slots directly.
// - Guard code that only some layers need as "ksOn(KF_X) && <test>", where
//   <test> is the run-time test tools/CONTRACT.md names for KF_X: a bit that
//   is off promises that the test is false for every layer of the program.
// - Use "#ifdef KS_..." / "#ifndef KS_..." for declarations only; never "#if".
#ifdef KS_TYPE
#define ksType(i) KS_TYPE
#else
#define ksType(i) slotFI(i, 0)
#endif
#ifdef KS_BLEND
#define ksBlend(i) KS_BLEND
#else
#define ksBlend(i) slotI(i, 146)
#endif
#ifdef KS_MOD
#define ksModMode(i) KS_MOD
#else
#define ksModMode(i) slotI(i, 147)
#endif
#ifdef KS_GATE
#define ksGateMode(i) KS_GATE
#else
#define ksGateMode(i) (slotFI(i, 55) & 255)
#endif
#ifdef KS_GHOST
#define ksGhost(i) KS_GHOST
#else
#define ksGhost(i) slotBits(i, 144, 1, 2)
#endif
#ifdef KS_INVERT
#define ksInvert(i) KS_INVERT
#else
#define ksInvert(i) slotBits(i, 144, 0, 1)
#endif
#ifdef KS_FILL
#define ksFill(i) KS_FILL
#else
#define ksFill(i) slotI(i, 145)
#endif
#ifdef KS_GEOMETRY
#define ksGeometry(i) KS_GEOMETRY
#else
#define ksGeometry(i) slotI(i, 164)
#endif
#ifdef KS_SYMMETRY
#define ksSymmetry(i) KS_SYMMETRY
#else
#define ksSymmetry(i) slotI(i, 166)
#endif
#ifdef KS_FLIP
#define ksFlip(i) KS_FLIP
#else
#define ksFlip(i) slotFI(i, 118)
#endif
#ifdef KS_MOBIUS
#define ksMobius(i) KS_MOBIUS
#else
#define ksMobius(i) slotI(i, 160)
#endif
#ifdef KS_PERSP
#define ksPersp(i) KS_PERSP
#else
#define ksPersp(i) slotFI(i, 288)
#endif
#ifdef KS_TRACE
#define ksTraceMode(i) KS_TRACE
#else
#define ksTraceMode(i) slotI(i, 150)
#endif
#ifdef KS_WAVE
#define ksWaveShape(i) KS_WAVE
#else
#define ksWaveShape(i) slotI(i, 153)
#endif
#ifdef KS_VARIANT
#define ksShapeVariant(i) KS_VARIANT
#else
#define ksShapeVariant(i) slotI(i, 161)
#endif
#ifdef KS_MEDIA
#define ksMedia(i) KS_MEDIA
#else
#define ksMedia(i) slotI(i, 149)
#endif
#ifdef KS_SKIN
#define ksSkin(i) KS_SKIN
#else
#define ksSkin(i) slotI(i, 154)
#endif
#ifdef KS_PALMODE
#define ksPaletteMode(i) KS_PALMODE
#else
#define ksPaletteMode(i) slotBits(i, 163, 0, 2)
#endif
#ifdef KS_METRIC
#define ksMetric(i) KS_METRIC
#else
#define ksMetric(i) slotBits(i, 163, 8, 2)
#endif
// whether the layer has a palette (id above 0): 1 or 0
#ifdef KS_PALETTE
#define ksPalette(i) KS_PALETTE
#else
#define ksPalette(i) (slotI(i, 157) > 0 ? 1 : 0)
#endif
// fractal tessellation: bit 0 on, bits 1-3 the object, bits 4-6 the view
// (0 whenever it is off)
#ifdef KS_FT
#define ksFt(i) KS_FT
#else
#define ksFt(i) slotBits(i, 171, 0, 7)
#endif
// mode choices of single families (the others never read them)
#ifdef KS_VOLKERNEL
#define ksVolKernel(i) KS_VOLKERNEL
#else
#define ksVolKernel(i) slotFI(i, 252)
#endif
#ifdef KS_SIERSHAPE
#define ksSierShape(i) KS_SIERSHAPE
#else
#define ksSierShape(i) slotI(i, 327)
#endif
#ifdef KS_SOLID
#define ksSolidShape(i) KS_SOLID
#else
#define ksSolidShape(i) slotFI(i, 228)
#endif
#ifdef KS_POLARMODE
#define ksPolarMode(i) KS_POLARMODE
#else
#define ksPolarMode(i) slotI(i, 352)
#endif
#ifdef KS_FIELDFAM
#define ksFieldFamily(i) KS_FIELDFAM
#else
#define ksFieldFamily(i) slotI(i, 356)
#endif
#ifdef KS_CURVE
#define ksCurveType(i) KS_CURVE
#else
#define ksCurveType(i) slotBits(i, 158, 0, 5)
#endif
#ifdef KS_DOMAIN
#define ksDomainMode(i) KS_DOMAIN
#else
#define ksDomainMode(i) slotBits(i, 163, 10, 5)
#endif
#ifdef KS_LEVELS
#define ksLevels(i) KS_LEVELS
#else
#define ksLevels(i) slotI(i, 354)
#endif
#ifdef KS_FIELDKIND
#define ksFieldKind(i) KS_FIELDKIND
#else
#define ksFieldKind(i) slotI(i, 159)
#endif
// A composite program draws layers of different settings in one pass, each
// layer's code with its own values: KS_<SWITCH>_OF(i) names the value of
// every layer it draws, for the switches its layers differ in (the draw
// calls pass constant layer indices, so each folds as a fixed switch does).
#ifdef KS_TYPE_OF
#undef ksType
#define ksType(i) KS_TYPE_OF(i)
#endif
#ifdef KS_BLEND_OF
#undef ksBlend
#define ksBlend(i) KS_BLEND_OF(i)
#endif
#ifdef KS_MOD_OF
#undef ksModMode
#define ksModMode(i) KS_MOD_OF(i)
#endif
#ifdef KS_GATE_OF
#undef ksGateMode
#define ksGateMode(i) KS_GATE_OF(i)
#endif
#ifdef KS_GHOST_OF
#undef ksGhost
#define ksGhost(i) KS_GHOST_OF(i)
#endif
#ifdef KS_INVERT_OF
#undef ksInvert
#define ksInvert(i) KS_INVERT_OF(i)
#endif
#ifdef KS_FILL_OF
#undef ksFill
#define ksFill(i) KS_FILL_OF(i)
#endif
#ifdef KS_GEOMETRY_OF
#undef ksGeometry
#define ksGeometry(i) KS_GEOMETRY_OF(i)
#endif
#ifdef KS_SYMMETRY_OF
#undef ksSymmetry
#define ksSymmetry(i) KS_SYMMETRY_OF(i)
#endif
#ifdef KS_FLIP_OF
#undef ksFlip
#define ksFlip(i) KS_FLIP_OF(i)
#endif
#ifdef KS_MOBIUS_OF
#undef ksMobius
#define ksMobius(i) KS_MOBIUS_OF(i)
#endif
#ifdef KS_PERSP_OF
#undef ksPersp
#define ksPersp(i) KS_PERSP_OF(i)
#endif
#ifdef KS_TRACE_OF
#undef ksTraceMode
#define ksTraceMode(i) KS_TRACE_OF(i)
#endif
#ifdef KS_WAVE_OF
#undef ksWaveShape
#define ksWaveShape(i) KS_WAVE_OF(i)
#endif
#ifdef KS_VARIANT_OF
#undef ksShapeVariant
#define ksShapeVariant(i) KS_VARIANT_OF(i)
#endif
#ifdef KS_MEDIA_OF
#undef ksMedia
#define ksMedia(i) KS_MEDIA_OF(i)
#endif
#ifdef KS_SKIN_OF
#undef ksSkin
#define ksSkin(i) KS_SKIN_OF(i)
#endif
#ifdef KS_PALMODE_OF
#undef ksPaletteMode
#define ksPaletteMode(i) KS_PALMODE_OF(i)
#endif
#ifdef KS_METRIC_OF
#undef ksMetric
#define ksMetric(i) KS_METRIC_OF(i)
#endif
#ifdef KS_PALETTE_OF
#undef ksPalette
#define ksPalette(i) KS_PALETTE_OF(i)
#endif
#ifdef KS_FT_OF
#undef ksFt
#define ksFt(i) KS_FT_OF(i)
#endif
#ifdef KS_VOLKERNEL_OF
#undef ksVolKernel
#define ksVolKernel(i) KS_VOLKERNEL_OF(i)
#endif
#ifdef KS_SIERSHAPE_OF
#undef ksSierShape
#define ksSierShape(i) KS_SIERSHAPE_OF(i)
#endif
#ifdef KS_SOLID_OF
#undef ksSolidShape
#define ksSolidShape(i) KS_SOLID_OF(i)
#endif
#ifdef KS_POLARMODE_OF
#undef ksPolarMode
#define ksPolarMode(i) KS_POLARMODE_OF(i)
#endif
#ifdef KS_FIELDFAM_OF
#undef ksFieldFamily
#define ksFieldFamily(i) KS_FIELDFAM_OF(i)
#endif
#ifdef KS_CURVE_OF
#undef ksCurveType
#define ksCurveType(i) KS_CURVE_OF(i)
#endif
#ifdef KS_DOMAIN_OF
#undef ksDomainMode
#define ksDomainMode(i) KS_DOMAIN_OF(i)
#endif
#ifdef KS_LEVELS_OF
#undef ksLevels
#define ksLevels(i) KS_LEVELS_OF(i)
#endif
#ifdef KS_FIELDKIND_OF
#undef ksFieldKind
#define ksFieldKind(i) KS_FIELDKIND_OF(i)
#endif
// (the noise and binary types write their levels out when the count is a constant)
#ifdef KS_LEVELS
#define LEVELS_FIXED
#endif
#ifdef KS_LEVELS_OF
#define LEVELS_FIXED
#endif
#ifdef KS_FEATURES
#define ksOn(f) ((KS_FEATURES & (f)) != 0)
#else
#define ksOn(f) true
#endif
#define KF_TILES     0x0001
#define KF_MIRRORS   0x0002
#define KF_SPHERE    0x0004
#define KF_BARREL    0x0008
#define KF_PINCH     0x0010
#define KF_TWIST     0x0020
#define KF_CURL      0x0040
#define KF_GLASS     0x0080
#define KF_RIPPLE    0x0100
#define KF_OVERTONES 0x0200
#define KF_PALETTE   0x0400
#define KF_GRADIENT  0x0800
#define KF_GLOW      0x1000
#define KF_AUDIO     0x2000
#define KF_CARRY     0x4000
#define KF_CREATURE  0x8000
#define KF_BELOW     0x10000
#define KF_STATE     0x20000
#define KF_FAR       0x40000
#define KF_DITHER    0x80000
#define KF_MULTI     0x100000
#define KF_SKEW      0x200000
#define KF_REFLECT   0x400000
#define KF_DISPERSION 0x800000
#define KF_REFRACT   0x1000000
#define KF_NARROW    0x2000000
#define KF_TURN      0x4000000
#define KF_CYCLE     0x8000000
#define KF_JITTER    0x10000000
#define KF_MORPH     0x20000000
#define KF_ECHO      0x40000000
#define KF_CHAOS     0x80000000
// this pass composites over the batches below it (their colour on uPrevAcc)
#define ksBelow() (ksOn(KF_BELOW) && uUsePrevAcc == 1)

// ---- view, time and audio ----------------------------------------------------
uniform vec2  uRes;          // render target size in pixels
uniform float uZoom;
uniform vec2  uCenter;
uniform float uGain;
uniform int   uLayerCount;
uniform int   uLayerStart;
uniform int   uLayerEnd;     // -1: up to uLayerCount - 1
uniform int   uUsePrevAcc;
uniform int   uOverlayMode;
uniform float uTime;
uniform float uAspect;
uniform float uSpan;         // view half-height in world units
uniform vec3  iResolution;
uniform float iTime;
uniform int   iFrame;
uniform vec4  iAudio;        // bass, mid, high, volume
uniform vec4  iAudioEnvs;    // smoothed bands
uniform float iBeatEnergy;
uniform float iEstimatedBPM;
uniform float iBeatDetected;
uniform float iSpectrumPeak;

// double-single view and per-layer reference phases (deep zoom)
uniform int   uUseDS;
uniform vec4  uCenterDS;
uniform vec2  uSpanDS;
uniform float uRefPhaseX[16];
uniform float uRefPhaseY[16];
uniform float uRefPhaseRadial[16];
uniform float uCenterRadius;
uniform vec2  uCenterDir;
uniform float uRefAngle;
uniform float uRefLogR;

// creatures, vector field, advection
uniform int   uCreatureLayer;
uniform float uCreatureMaskMix;
uniform int   uFieldRenderPass;
uniform float uAdvBlur;

// ---- samplers every pattern program may read ------------------------------
uniform sampler2D uPaletteTexture;   // 256 x 128, row n = palette id n
uniform sampler1DArray uPaletteRows; // the same rows, layer n = palette id n
uniform sampler2D uCustomWaveform;   // 256 x 1, -1..1 stored as 0..1
uniform sampler2D uAudioSpectrum;    // 512 x 1
uniform sampler2D uPrevAcc;          // accumulation of the previous batches
uniform sampler2D uCreatureMask;
uniform sampler2D uFieldTexture;
uniform sampler2D uSkinTextures[4];

// ---- constants ----------------------------------------------------------------
#define PI  3.14159265
#define TAU 6.28318531
// Loop bounds that the compiler cannot fold: a loop written with them is compiled
// once instead of being unrolled.
#define NEIGHBOURS9 (9 + min(uOverlayMode, 0))
#define OPAQUE(n) ((n) + min(uOverlayMode, 0))

// ---- shared maths ----------------------------------------------------------
mat2 rot2(float a) { float c = cos(a), s = sin(a); return mat2(c, s, -s, c); }
float luma(vec3 c) { return dot(c, vec3(0.2126, 0.7152, 0.0722)); }
float saturate(float x) { return clamp(x, 0.0, 1.0); }
float sq(float x) { return x * x; }

// sin to about 1e-7 at any argument (a two-part reduction to -pi..pi, then
// an odd polynomial of degree 11): much cheaper than the built-in where the
// renderer expands it in software; for the hot loops of the patterns
vec2 sinPoly(vec2 x) {
    vec2 k = floor(x * 0.15915494 + 0.5);
    vec2 r = (x - k * 6.28125) - k * 0.0019353072;
    vec2 r2 = r * r;
    return r * (0.99999960 + r2 * (-0.16666553 + r2 * (0.0083324076 + r2 * (-0.00019808739 + r2 * (2.6998222e-06 + r2 * -2.0366208e-08)))));
}

float hash11(float p) { p = fract(p * 0.1031); p *= p + 33.33; p *= p + p; return fract(p); }
float hash12(vec2 p) { vec3 p3 = fract(vec3(p.xyx) * 0.1031); p3 += dot(p3, p3.yzx + 33.33); return fract((p3.x + p3.y) * p3.z); }
vec2  hash22(vec2 p) { vec3 p3 = fract(vec3(p.xyx) * vec3(0.1031, 0.1030, 0.0973)); p3 += dot(p3, p3.yzx + 33.33); return fract((p3.xx + p3.yz) * p3.zy); }
vec3  hash32(vec2 p) { vec3 p3 = fract(vec3(p.xyx) * vec3(0.1031, 0.1030, 0.0973)); p3 += dot(p3, p3.yxz + 33.33); return fract((p3.xxy + p3.yzz) * p3.zyx); }

// value noise, 2D and 3D, in -1..1
float vnoise(vec2 p) {
    vec2 i = floor(p), f = fract(p);
    vec2 u = f * f * (3.0 - 2.0 * f);
    float a = hash12(i), b = hash12(i + vec2(1, 0)), c = hash12(i + vec2(0, 1)), d = hash12(i + vec2(1, 1));
    return mix(mix(a, b, u.x), mix(c, d, u.x), u.y) * 2.0 - 1.0;
}
// gradient noise in -1..1 (smoother, fewer grid artefacts)
float gnoise(vec2 p) {
    vec2 i = floor(p), f = fract(p);
    vec2 u = f * f * f * (f * (f * 6.0 - 15.0) + 10.0);
    vec2 ga = hash22(i) * 2.0 - 1.0, gb = hash22(i + vec2(1, 0)) * 2.0 - 1.0;
    vec2 gc = hash22(i + vec2(0, 1)) * 2.0 - 1.0, gd = hash22(i + vec2(1, 1)) * 2.0 - 1.0;
    float va = dot(ga, f), vb = dot(gb, f - vec2(1, 0)), vc = dot(gc, f - vec2(0, 1)), vd = dot(gd, f - vec2(1, 1));
    return 1.4 * mix(mix(va, vb, u.x), mix(vc, vd, u.x), u.y);
}
// gradient noise over (x, y, slowly moving z): two slices blended
float gnoise3(vec3 p) {
    float z0 = floor(p.z), fz = fract(p.z);
    float a = gnoise(p.xy + vec2(37.1, 17.3) * z0);
    float b = gnoise(p.xy + vec2(37.1, 17.3) * (z0 + 1.0));
    return mix(a, b, fz * fz * (3.0 - 2.0 * fz));
}
float fbm(vec2 p, int oct) {
    float s = 0.0, a = 0.5, n = 0.0;
    for (int i = 0; i < oct; ++i) {
        s += a * gnoise(p); n += a;
        p = rot2(0.7) * p * 2.03 + 11.7; a *= 0.5;
    }
    return s / max(n, 1e-4);
}
// curl of a scalar noise field: a divergence-free swirl
vec2 curlNoise(vec2 p) {
    float e = 0.05;
    float nx = gnoise(p + vec2(0, e)) - gnoise(p - vec2(0, e));
    float ny = gnoise(p + vec2(e, 0)) - gnoise(p - vec2(e, 0));
    return vec2(nx, -ny) / (2.0 * e);
}

vec3 hsv2rgb(vec3 c) {
    vec3 p = abs(fract(c.xxx + vec3(0.0, 2.0 / 3.0, 1.0 / 3.0)) * 6.0 - 3.0);
    return c.z * mix(vec3(1.0), clamp(p - 1.0, 0.0, 1.0), c.y);
}
// hue, saturation, lightness (all 0..1) to RGB
vec3 hsl2rgb(vec3 c) {
    vec3 p = clamp(abs(fract(c.xxx + vec3(0.0, 2.0 / 3.0, 1.0 / 3.0)) * 6.0 - 3.0) - 1.0, 0.0, 1.0);
    return c.z + c.y * (p - 0.5) * (1.0 - abs(2.0 * c.z - 1.0));
}
vec3 rgb2hsv(vec3 c) {
    vec4 K = vec4(0.0, -1.0 / 3.0, 2.0 / 3.0, -1.0);
    vec4 p = mix(vec4(c.bg, K.wz), vec4(c.gb, K.xy), step(c.b, c.g));
    vec4 q = mix(vec4(p.xyw, c.r), vec4(c.r, p.yzx), step(p.x, c.r));
    float d = q.x - min(q.w, q.y);
    return vec3(abs(q.z + (q.w - q.y) / (6.0 * d + 1e-10)), d / (q.x + 1e-10), q.x);
}
vec3 hueRotate(vec3 c, float turns) {
    // rotation about the grey axis (keeps luminance roughly constant)
    float a = turns * TAU;
    vec3 k = vec3(0.57735);
    float ca = cos(a);
    return c * ca + cross(k, c) * sin(a) + k * dot(k, c) * (1.0 - ca);
}

// complex arithmetic (x = real, y = imaginary)
vec2 cmul(vec2 a, vec2 b) { return vec2(a.x * b.x - a.y * b.y, a.x * b.y + a.y * b.x); }
vec2 cdiv(vec2 a, vec2 b) { float d = max(dot(b, b), 1e-20); return vec2(a.x * b.x + a.y * b.y, a.y * b.x - a.x * b.y) / d; }
vec2 cinv(vec2 a) { return cdiv(vec2(1.0, 0.0), a); }
vec2 cexp(vec2 a) { return exp(clamp(a.x, -60.0, 60.0)) * vec2(cos(a.y), sin(a.y)); }
vec2 clog(vec2 a) { return vec2(0.5 * log(max(dot(a, a), 1e-30)), atan(a.y, a.x)); }
vec2 cpow(vec2 a, float n) { float r = length(a); float t = atan(a.y, a.x); return pow(max(r, 1e-20), n) * vec2(cos(n * t), sin(n * t)); }
vec2 csin(vec2 a) { float y = clamp(a.y, -40.0, 40.0); return vec2(sin(a.x) * cosh(y), cos(a.x) * sinh(y)); }
vec2 ccos(vec2 a) { float y = clamp(a.y, -40.0, 40.0); return vec2(cos(a.x) * cosh(y), -sin(a.x) * sinh(y)); }
vec2 csinh(vec2 a) { float x = clamp(a.x, -40.0, 40.0); return vec2(sinh(x) * cos(a.y), cosh(x) * sin(a.y)); }
vec2 ctan(vec2 a) { return cdiv(csin(a), ccos(a)); }
vec2 csqrt(vec2 a) { return cpow(a, 0.5); }

// ---- palette -----------------------------------------------------------------
// Palette id n is row n of uPaletteTexture, sampled at (x, (n + 0.5) / 128),
// and layer n of uPaletteRows: a specialised program reads the row alone (a
// filtered lookup of 2 texels, where the 2D texture's reads 4; the same
// colour), the family programs the 2D texture.
vec3 paletteAt(int id, float x) {
    float u = (clamp(x, 0.0, 1.0) * 255.0 + 0.5) / 256.0;
#ifdef KS_SPEC
    return texture(uPaletteRows, vec2(u, float(id))).rgb;
#else
    return texture(uPaletteTexture, vec2(u, (float(id) + 0.5) / 128.0)).rgb;
#endif
}
// position folded back and forth (0 -> 1 -> 0 ...), so any palette stays seamless
float palFold(float x) { return 1.0 - abs(1.0 - 2.0 * fract(x * 0.5)); }

// screen-aligned textures (same size as the target, or close): an unfiltered
// fetch of the texel under the pixel
vec4 screenTexel(sampler2D s, vec2 uv) {
    ivec2 ts = textureSize(s, 0);
    ivec2 c = clamp(ivec2(uv * vec2(ts)), ivec2(0), max(ts - 1, ivec2(0)));
    return texelFetch(s, c, 0);
}

// ---- audio spectrum and custom waveform ----------------------------------------
float spectrumAt(float x) { return texture(uAudioSpectrum, vec2(clamp(x, 0.0, 1.0), 0.5)).r; }
float customWave(float phase01) { return texture(uCustomWaveform, vec2(fract(phase01), 0.5)).r * 2.0 - 1.0; }

// ---- distance helpers -------------------------------------------------------------
float sdSegment(vec2 p, vec2 a, vec2 b) {
    vec2 pa = p - a, ba = b - a;
    float h = clamp(dot(pa, ba) / max(dot(ba, ba), 1e-12), 0.0, 1.0);
    return length(pa - ba * h);
}
// anti-aliased band of half-width w around distance 0, soft edge s
float lineMask(float d, float w, float s) { return 1.0 - smoothstep(w, w + max(s, 1e-5), abs(d)); }

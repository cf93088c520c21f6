// Program keys: what a layer's picture depends on at compile time, the runs
// of consecutive layers that one specialised program can draw, the key of
// the post program, and the define lines that turn a key into a specialised
// program. No GL here.
//
// A specialised program is a family program compiled with some of the
// layer's settings as constants. Each switch is either fixed to one value
// (the define is emitted) or read from the layer block at run time (no
// define): the generic family program is the key with every switch at run
// time, so it stays the fallback and the reference. tools/CONTRACT.md
// describes the same switches from the GLSL side.
#pragma once

#include <cstdint>
#include <string>

#include "render/batching.h"
#include "render/shaders.h"
#include "state/ubo.h"

struct LayerBlock;
struct LayerState;
struct PostParams;

// ---------------------------------------------------------------------------
// Switches with a value (one per layer setting the GLSL branches on)
// ---------------------------------------------------------------------------

enum ProgramSwitch {
    PS_TYPE,     // KS_TYPE: LB_TYPE, pattern type (or code-layer marker)
    PS_BLEND,    // KS_BLEND: LB_BLEND_MODE, blend mode
    PS_MOD,      // KS_MOD: LB_MOD_MODE, modulation mode
    PS_GATE,     // KS_GATE: LB_GATE low byte, gate mode
    PS_GHOST,    // KS_GHOST: LB_GHOST_FEED bits 1-2
    PS_INVERT,   // KS_INVERT: LB_INVERT bit 0
    PS_FILL,     // KS_FILL: LB_FILL
    PS_GEOMETRY, // KS_GEOMETRY: LB_GEOMETRY_TYPE
    PS_SYMMETRY, // KS_SYMMETRY: LB_SYMMETRY_TYPE
    PS_FLIP,     // KS_FLIP: LB_MIRROR_FLIP (mirror flip)
    PS_MOBIUS,   // KS_MOBIUS: LB_MOBIUS_TYPE, conformal map
    PS_PERSP,    // KS_PERSP: LB_PERSP_MODE, perspective mode
    PS_TRACE,    // KS_TRACE: LB_TRACE_MODE, trace mode
    PS_WAVE,     // KS_WAVE: LB_TRACE_SHAPE, trace shape (waveform)
    PS_VARIANT,  // KS_VARIANT: LB_SHAPE_VARIANT, shape variant / radial kernel
    PS_MEDIA,    // KS_MEDIA: LB_MEDIA, media or pre-render index (-1 none)
    PS_SKIN,     // KS_SKIN: LB_SKIN, skin index (-1 none)
    PS_PALMODE,  // KS_PALMODE: LB_PALETTE_MODE bits 0-1, palette mode
    PS_METRIC,   // KS_METRIC: LB_SPIRAL_METRIC bits 8-9, radial metric
    PS_PALETTE,  // KS_PALETTE: 1 when the palette id (LB_FRACTAL_PALETTE) is above 0, else 0
    PS_FT,       // KS_FT: LB_FT_BITS bits 0-6, fractal tessellation (bit 0 on, object, view);
                 // 0 whenever it is off
    // Mode choices that only one family reads (0 in every other family's keys):
    PS_VOLKERNEL, // KS_VOLKERNEL: LB_VOL_KERNEL, volumetric kernel (vol)
    PS_SIERSHAPE, // KS_SIERSHAPE: LB_SIERP_SHAPE, Sierpinski shape (sier, sier2, sier3, sier4)
    PS_SOLID,     // KS_SOLID: LB_SHAPE_PARAM3, 3D solid shape (spiro, the solid type only)
    PS_POLARMODE, // KS_POLARMODE: LB_POLAR_MODE, polar-field mode (polar)
    PS_FIELDFAM,  // KS_FIELDFAM: LB_PFLD_FAMILY, parameter-field family (pfield, pfield2)
    PS_CURVE,     // KS_CURVE: LB_CURVE_TYPE bits 0-4, curve type (fx, the rose curve and rose field types)
    PS_DOMAIN,    // KS_DOMAIN: LB_PALETTE_BITS bits 10-14, inner function and grid (frac, the domain-colouring type)
    PS_LEVELS,    // KS_LEVELS: LB_LEVELS, loop count (octaves of the noise type, bit planes of the binary type)
    PS_FIELDKIND, // KS_FIELDKIND: LB_ATTRACTOR_TYPE, vector-field kind (the vector field type only)
    PS_COUNT
};

// One row per switch: the define, the accessor the GLSL uses, where the
// value lives in the layer block.
enum SlotRead { SLOT_INT, SLOT_ROUNDED, SLOT_BITS, SLOT_POSITIVE };
struct ProgramSwitchInfo {
    const char* define;   // "KS_TYPE"
    const char* accessor; // "ksType(i)"
    int slot;
    SlotRead read;   // raw int, float rounded to int, a bit field of the int, or 1 when the int is above 0
    int shift, bits; // SLOT_BITS: (value >> shift) & ((1 << bits) - 1); SLOT_ROUNDED with bits 8: & 255
};
extern const ProgramSwitchInfo PROGRAM_SWITCHES[PS_COUNT];

// A switch value that is read at run time (no define).
constexpr int32_t KS_RUNTIME = INT32_MIN;

// ---------------------------------------------------------------------------
// Feature bits (KS_FEATURES): code that is compiled only when some layer of
// the program may use it. A feature bit off promises that the GLSL's own
// run-time test for that code is false for every layer the program draws.
// ---------------------------------------------------------------------------

enum ProgramFeature : uint32_t {
    KF_TILES = 1u << 0,     // tiles (LB_TILES) > 1.001
    KF_MIRRORS = 1u << 1,   // mirror count floor(LB_MIRRORS + 0.5) >= 2
    KF_SPHERE = 1u << 2,    // LB_LFX_SPHERE != 0
    KF_BARREL = 1u << 3,    // LB_LFX_BARREL != 0
    KF_PINCH = 1u << 4,     // LB_LFX_PINCH != 0
    KF_TWIST = 1u << 5,     // LB_LFX_TWIST != 0
    KF_CURL = 1u << 6,      // LB_LFX_CURL != 0
    KF_GLASS = 1u << 7,     // LB_LFX_GLASS != 0
    KF_RIPPLE = 1u << 8,    // LB_LFX_RIPPLE != 0
    KF_OVERTONES = 1u << 9, // LB_OVERTONE_ENABLED bit 0
    KF_PALETTE = 1u << 10,  // palette id (LB_FRACTAL_PALETTE) > 0
    KF_GRADIENT = 1u << 11, // LB_USE_GRADIENT != 0
    KF_GLOW = 1u << 12,     // inverse glow (LB_INVERSE_GLOW) > 0.001
    KF_AUDIO = 1u << 13,    // audio drive (LB_AUDIO_DRIVE) > 0
    KF_CARRY = 1u << 14,    // frame state from the passes below (a Fusion layer below)
    KF_CREATURE = 1u << 15, // a creature eats this layer (its mask is read)
    KF_BELOW = 1u << 16,    // the run composites over the batches below it (uUsePrevAcc may be 1)
    KF_STATE = 1u << 17,    // the run right above reads the frame state this run leaves
    KF_FAR = 1u << 18,      // the view is far out in the layer's pattern (|centre - offset| * df > 4000)
    KF_DITHER = 1u << 19,   // palette dither (LB_PALETTE_DITHER bit 2)
    KF_MULTI = 1u << 20,    // the run draws more than one layer
    // From bit 21 on: one bit per slot of NONZERO_SLOTS, on when that float
    // slot is not 0 (for settings whose code only runs when they are).
    KF_SKEW = 1u << 21,       // LB_SHAPE_SKEW (shapeSkew: angular cuts of the radial type)
    KF_REFLECT = 1u << 22,    // LB_REFLECT (reflect: the highlights of Fusion, Shoal and Terrain)
    KF_DISPERSION = 1u << 23, // LB_DISPERSION (dispersion: a Fusion lens splits the layers above it)
    KF_REFRACT = 1u << 24,    // LB_REFRACT (refract: a Fusion lens bends the layers above it)
    KF_NARROW = 1u << 25,     // LB_WAVE_NARROW (the crest exponent of a sine layer of size below 0.49)
    KF_TURN = 1u << 26,       // LB_ROTATION (rotation: the layer is turned)
    KF_CYCLE = 1u << 27,      // LB_PALETTE_CYCLE (paletteCycle: the palette runs along in time)
    KF_JITTER = 1u << 28,     // LB_VOL_HASH_AMT (volHashAmt: the volumetric lattice's cells are jittered)
    KF_MORPH = 1u << 29,      // LB_VOL_MORPH (volMorph: the lattice morphs toward a gyroid)
    KF_ECHO = 1u << 30,       // LB_VOL_ECHO (volEcho: each march step looks back in time)
    // After the "not zero" bits:
    KF_CHAOS = 1u << 31, // a vector field layer (type 45) whose LB_SOFTNESS (CHAOS) is not 0; other
                         // types read LB_SOFTNESS as their softness, which must not split their keys
};
constexpr int PROGRAM_FEATURE_COUNT = 32;
constexpr int KF_NONZERO_FIRST = 21;
// Float slots with a "not zero" feature bit, bit KF_NONZERO_FIRST + k for
// row k. Add a row here and its #define in common_core.glsl.
constexpr int NONZERO_SLOTS[] = {LB_SHAPE_SKEW, LB_REFLECT,       LB_DISPERSION,   LB_REFRACT,   LB_WAVE_NARROW,
                                 LB_ROTATION,   LB_PALETTE_CYCLE, LB_VOL_HASH_AMT, LB_VOL_MORPH, LB_VOL_ECHO};
constexpr int NONZERO_SLOT_COUNT = (int)(sizeof(NONZERO_SLOTS) / sizeof(NONZERO_SLOTS[0]));
// The bits that belong to a run's place in the frame rather than to its
// layers.
constexpr uint32_t KF_RUN_BITS = KF_CARRY | KF_BELOW | KF_STATE | KF_MULTI;
// Define names of the feature bits, bit k at index k ("KF_TILES", ...).
extern const char* const PROGRAM_FEATURE_NAMES[PROGRAM_FEATURE_COUNT];

// ---------------------------------------------------------------------------
// Keys
// ---------------------------------------------------------------------------

// The key of a specialised pattern program: the family program it is made
// from and the switches. Compare with ==; hash with programKeyHash.
constexpr int PROGRAM_KEY_LAYERS = 16;
struct ProgramKey {
    ShaderKey family;        // the family program the layers' pass draws with
    int32_t value[PS_COUNT]; // a value, or KS_RUNTIME
    uint32_t features;       // ProgramFeature bits that are on
    // The layers the program draws, each at a constant index: bit i set when
    // layer i is drawn, with its own switch values in layerValue[i] (value[]
    // then holds their join). A run of one layer sets its one bit; a
    // composite run (layers of different keys in one pass) several. 0: the
    // layers uLayerStart..uLayerEnd all draw with value[].
    uint16_t drawn = 0;
    int32_t layerValue[PROGRAM_KEY_LAYERS][PS_COUNT] = {};
    // GRADED_* bits: the run is the frame's last pass and draws the picture
    // straight into the viewport target, colour-graded and clamped as the
    // post pass would (for frames with no post effect on). 0: it draws the
    // layer targets.
    uint8_t graded = 0;
    // A key of layers of several families (a cross-family run): bit t set
    // for each family (ShaderKey::type, never the "pat-bext" program) whose
    // file the program carries, and each drawn layer's family in
    // layerFamily; family is then the first layer's. 0: one family.
    uint32_t families = 0;
    uint8_t layerFamily[PROGRAM_KEY_LAYERS] = {};
    // Bit i: a pass per batch would start a new pass at layer i (a program
    // drawing several batches' layers rounds the accumulation there as the
    // half-float targets between passes would: "KS_CUT" in KS_LAYERS).
    uint16_t cuts = 0;
};

// What a graded program does besides the clamp ("#define KS_GRADED", then
// one line per further bit).
enum GradedBits : uint8_t {
    GRADED_PICTURE = 1, // KS_GRADED: writes the viewport picture
    GRADED_COLOUR = 2,  // KS_GRADE_COLOUR: the colour grade (set in every graded key: moving a grade
                        // slider off its neutral value never needs another program)
    GRADED_ALPHA = 4,   // KS_GRADE_ALPHA: the alpha follows the luma (alpha mode)
};
// The graded bits the post record asks for.
uint8_t gradedBitsOf(const PostParams& post);
bool operator==(const ProgramKey& a, const ProgramKey& b);
inline bool operator!=(const ProgramKey& a, const ProgramKey& b) { return !(a == b); }
uint64_t programKeyHash(const ProgramKey& key);

// What the frame adds to a layer's key besides its block.
struct ProgramFrameInputs {
    int creatureLayer = -1;              // layer whose creature mask is read, -1 none
    bool creatureMask = false;           // the mask is applied (mask mix > 0.5)
    double centerX = 0.0, centerY = 0.0; // the view centre
};

// The key of layer `index` from its block, for the given family. KF_CARRY is
// left to the run builder.
ProgramKey programKeyOfLayer(const LayerBlock& block, int index, const ShaderKey& family,
                             const ProgramFrameInputs& frame);
// The least specialised key that serves both: values that differ become
// KS_RUNTIME, feature bits are or-ed. The families must be equal.
ProgramKey programKeyJoin(const ProgramKey& a, const ProgramKey& b);
// The generic program of a family as a key: every switch at run time.
ProgramKey programKeyGeneric(const ShaderKey& family);
bool programKeyIsGeneric(const ProgramKey& key);

// The define lines of a key, appended after the family's own define lines:
// "#define KS_SPEC", then one line per fixed switch, then KS_FEATURES (and
// "#define KS_GRADED" and its further bits' lines for a graded key). A
// composite key adds, for each switch its layers differ in, the per-layer
// accessor "#define KS_<SWITCH>_OF(i) ((i) == 3 ? 11 : ...)"; every key that
// names its layers, the layers to draw, in order: "#define KS_LAYERS
// KS_DRAW(3) KS_DRAW(4)" (one-layer keys "#define KS_LAYERS KS_DRAW(3)").
std::string programKeyDefines(const ProgramKey& key);

// The flat slots of a program that names its layers (tools/common_core.glsl,
// "flat slots": 32 ivec4) take this many varying components; a driver that
// carries fewer between its stages (g_varyingComponents, the smaller of its
// vertex outputs and fragment inputs, read at start-up) gets such programs
// reading every slot from the block.
constexpr int PROGRAM_FLAT_COMPONENTS = 128;
extern int g_varyingComponents;
// A short readable name for logs: "pat:t11:b0" (":vp<bits>" ends a graded key's).
std::string programKeyName(const ProgramKey& key);

// The family program that draws a pass (the key of the program
// `programForPass` gives): pass 0, 3, 12, 13, 14 and every pass whose own
// program is absent draw with the main program's family.
ShaderKey familyOfPass(int pass);

// ---------------------------------------------------------------------------
// Runs
// ---------------------------------------------------------------------------

// Consecutive visible layers drawn in one pass by one program.
struct ProgramRun {
    int start, end; // inclusive layer range
    int pass;       // the pass of its layers (the generic batching's pass)
    ProgramKey key; // joined key of its layers
};

constexpr int PASS_COUNT = 30;

// Splits the generic batches (buildLayerBatches) into runs of visible
// layers: inside a batch a new run starts where the key changes and after a
// hidden layer; but once a stencil layer is in a run, the rest of its batch
// stays in that run with the keys joined (stencils live only inside one
// pass). passFamily[p] is the family program that draws pass p. Runs above a
// Fusion layer get KF_CARRY, every run but the first KF_BELOW, runs that
// leave frame state the run right above reads KF_STATE, and runs of more than one
// layer KF_MULTI; a run of one layer names it in key.drawn. A run inherits
// its batch's pass. Returns the number of runs written to out (capacity >= the layer
// count).
//
// composite: the runs of one batch are drawn as one composite run (one
// pass, each layer with its own switch values), as the generic program
// draws the batch; a batch of one run keeps its plain key. A composite
// names at most COMPOSITE_MAX_LAYERS layers: a batch of more visible layers
// is cut between its runs into composites of at most that many, and a run
// of more (a stencil's run, whose layers stay in one pass) keeps its joined
// key, its layers read at run time.
int buildProgramRuns(const LayerBlock* blocks, const LayerBatch* batches, int batchCount,
                     const ProgramFrameInputs& frame, const ShaderKey* passFamily, ProgramRun* out,
                     bool composite = false);
// True when the key draws layers of different keys in one pass.
inline bool programKeyIsComposite(const ProgramKey& key) { return (key.drawn & (key.drawn - 1)) != 0; }
// The most layers one composite or cross-family program names. The driver's
// code generation for such a program (each layer's code inlined) takes
// memory that grows faster than its layers: with Mesa's llvmpipe and no
// shader cache, about 0.27 GB for 4 layers, 0.76 GB for 8, 1.4 GB for 12
// and 2.4 GB for 16, all at once. A scene of 16 layers in one batch draws
// in two passes of 8 instead of building the 16-layer program.
constexpr int COMPOSITE_MAX_LAYERS = 8;

// ---------------------------------------------------------------------------
// Cross-family runs
// ---------------------------------------------------------------------------

// Families whose layers may share a pass with other families' layers. A
// cross-family program carries the union of its families' HAS_ lines, so a
// family joins only where what the shared sections switch on with those
// lines adds code without changing what its layers draw (crossFamilyJoins
// lists the settings for which it would).
bool familyDrawsAcross(const ShaderKey& family);
// The families of a cross-family key, in ascending order (one, key.family,
// for a key of one family); returns the count.
int programKeyFamilies(const ProgramKey& key, ShaderKey* out, int capacity);
// The most layers one cross-family program draws (its compile time and
// the memory its code generation takes grow with them).
constexpr int CROSS_RUN_MAX_LAYERS = COMPOSITE_MAX_LAYERS;

// The runs of buildProgramRuns (composite set: one run per batch) with
// consecutive runs merged into one cross-family run (one pass, each layer
// with its own family's code and switch values) wherever all their layers
// can draw together: their families draw across, their blends are ones the
// main family carries (0..9), a run above the first reads nothing of the
// batches below its own (no Shoal or Adjoint layer, no gate: stencils live
// in one pass), and a family without the conformal maps has none of its
// layers using them. covered[k] is how many input runs out[k] stands for
// (1: the run as it was; the input runs stay the fallback while a merged
// run's program builds). Returns the number of runs written to out
// (capacity >= n).
int buildCrossFamilyRuns(const LayerBlock* blocks, const ProgramRun* runs, int n, const ProgramFrameInputs& frame,
                         ProgramRun* out, int* covered);

// ---------------------------------------------------------------------------
// Post program
// ---------------------------------------------------------------------------

// Effect bits of the post key: the effects whose code the post program
// needs. An effect bit off promises that post.glsl's own run-time test for
// the effect is false (or, for a part, that leaving it out changes nothing).
// The key has two words: bits 0-31 go to the program as KS_POST, bits 32-63
// as KS_POST_HI (GLSL has no 64-bit integers).
enum PostFeature : uint64_t {
    KP_MIRROR = 1ull << 0,     // uMirrorX or uMirrorY > 0.5
    KP_KALEIDO = 1ull << 1,    // uKaleidoscope >= 1
    KP_BARREL = 1ull << 2,     // uBarrel != 0
    KP_SPHERE = 1ull << 3,     // uSphere != 0
    KP_CURL = 1ull << 4,       // uPostCurl > 0
    KP_RIPPLE = 1ull << 5,     // uRipple > 0
    KP_GLASS = 1ull << 6,      // uGlassWarp > 0
    KP_CHAOS = 1ull << 7,      // uPostChaos > 0
    KP_CREATURES = 1ull << 8,  // uRDMix > 0 (creatures this frame)
    KP_FLUID = 1ull << 9,      // uFluidMix > 0.001
    KP_JITTER = 1ull << 10,    // uVhsJitter > 0
    KP_GLITCH = 1ull << 11,    // uGlitch > 0 or uAudioGlitch != 0
    KP_PIXELATE = 1ull << 12,  // uPixelate > 0
    KP_CHROMA = 1ull << 13,    // uChromaAb > 0 or uAudioChromaAb != 0
    KP_RADIAL = 1ull << 14,    // uRadialBlur > 0 or uAudioRadialBlur != 0
    KP_BLUR = 1ull << 15,      // uBlur > 0
    KP_SHARPEN = 1ull << 16,   // uSharpen > 0 or uHighpass > 0
    KP_GLOW = 1ull << 17,      // uGlow > 0 or uAudioGlow != 0
    KP_BLEED = 1ull << 18,     // uVhsBleed > 0
    KP_FEEDBACK = 1ull << 19,  // uFeedback > 0 or uAudioFeedback != 0
    KP_HUE = 1ull << 20,       // uHueShift != 0 or uAudioHueShift != 0
    KP_ZONE = 1ull << 21,      // uZoneTintStrength > 0
    KP_POSTERIZE = 1ull << 22, // uPosterize > 0
    KP_HALFTONE = 1ull << 23,  // uHalftone > 0
    KP_SCANLINES = 1ull << 24, // uScanlines > 0
    KP_GRAIN = 1ull << 25,     // uGrain > 0 or uAudioGrain != 0
    KP_VIGNETTE = 1ull << 26,  // uVignette > 0
    // Parts of an effect, set only with the effect's own bit:
    KP_FB_TAPS = 1ull << 27,     // feedback's second or third tap (uFbTap2/3Zoom or Rotate != 0)
    KP_FB_DISPLACE = 1ull << 28, // uFeedbackDisplace > 0
    KP_FB_BLUR = 1ull << 29,     // uFeedbackBlur > 0
    KP_FB_HUE = 1ull << 30,      // uFeedbackHue != 0
    KP_GLOW_WIDE = 1ull << 31,   // more than 8 glow taps possible: uGlow >= 1 or uAudioGlow != 0
    // The second word (KS_POST_HI):
    KP_FB_TURN = 1ull << 32,    // with KP_FEEDBACK: a tap turns (uFeedbackRotate, uFbTap2/3Rotate != 0)
    KP_FB_ISOLATE = 1ull << 33, // with KP_FEEDBACK: uFeedbackLayer >= 0 (the frame shows only as fresh paint)
    KP_ALPHA = 1ull << 34,      // uAlphaMode > 0.5 (the alpha follows the luma)
};
constexpr int POST_FEATURE_COUNT = 35;
extern const char* const POST_FEATURE_NAMES[POST_FEATURE_COUNT];
// The bits of a post key that a graded direct pass does as well (the
// alpha mode): a key of these alone needs no post pass.
constexpr uint64_t KP_GRADED_TOO = KP_ALPHA;
inline bool postKeyNeedsPass(uint64_t key) { return (key & ~KP_GRADED_TOO) != 0; }

// The post key of a frame: the post record, the number of creatures drawn
// this frame.
uint64_t postKeyOf(const PostParams& post, int creatureCount);
// "#define KS_SPEC", "#define KS_POST 0x..." (bits 0-31) and
// "#define KS_POST_HI 0x..." (bits 32-63).
std::string postKeyDefines(uint64_t key);
// A short readable name for logs: "post:<hex>".
std::string postKeyName(uint64_t key);

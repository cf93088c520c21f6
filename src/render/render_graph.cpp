// The frame's render graph: render targets, the per-frame patches and upload
// of the layer blocks, the engines' pre-renders, the main program's set-up,
// the simulation passes, the batched pattern passes, the post pass and the
// feedback copy.
#include "render/render_graph.h"

#include <SDL.h>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/clock.h"
#include "core/log.h"
#include "input/audio.h"
#include "engines/images.h"
#include "input/video.h"
#include "render/batching.h"
#include "render/build_host.h"
#include "render/compile_worker.h"
#include "render/frame_patches.h"
#include "render/gl_setup.h"
#include "render/palette_textures.h"
#include "render/post.h"
#include "render/program_cache.h"
#include "render/program_keys.h"
#include "render/render_targets.h"
#include "render/shaders.h"
#include "render/sim_passes.h"
#include "engines/texture_units.h"
#include "state/engine_table.h"
#include "state/ubo.h"
#include "state/layer_state.h"
#include "state/palettes.h"
#include "state/post_params.h"
#include "state/view_state.h"
#include "state/waveform_editor.h"

// ---------------------------------------------------------------------------
// Globals
// ---------------------------------------------------------------------------

RenderTargets g_renderTargets;
GLuint texAudioSpectrum = 0;
int currentRenderWidth = 0, currentRenderHeight = 0;
int resolutionMultiplier = 1;
static void (*s_frameStartHook)() = nullptr; // renderSetFrameStartHook
RenderFrameStats g_renderStats = {};
bool g_renderKeepLayers = false;

namespace {

int s_lastW = 0, s_lastH = 0, s_lastMult = 0;
bool s_firstCall = true;
int s_volFrameCounter = 0;
int s_volDiagFrames = 0;
int s_volBatchDiagFrames = 0;
// Layers in use this frame: layerCount limited to 0..16, so a damaged count
// never indexes past the records.
int s_layers = 1;
bool s_warmUpScenesPending = false; // request the scene warm-up in the next frame
// The colour an empty frame cleared the viewport to, while nothing else has
// drawn there since (the next empty frame of that colour clears nothing).
bool s_viewportHoldsClear = false;
// The viewport target holds the picture of a complete frame at its size: a
// frame that waits for a costly program may keep it.
bool s_viewportHoldsPicture = false;
// A frame that keeps the last picture waits this long for a build at most
// (the UI still runs at about 100 frames a second).
constexpr int HELD_FRAME_WAIT_MS = 8;
// A held frame shows nothing it pre-rendered, so a frame that is sure to be
// held leaves the engines' and the video layers' pre-renders out (the CPU
// goes to the build it waits for): the frame before was held, and no build
// came in since (nothing else ends a hold but a change of the scene). One
// that turns out able to draw after all is held too, having nothing
// pre-rendered, and the next frame pre-renders and draws.
bool s_lastFrameHeld = false;
int s_heldArrivals = 0;          // programCacheArrivals() as the last held frame ended
int s_heldGeneration = -1;       // g_shaderGeneration then
bool s_heldForPreRender = false; // this frame: held only because it left the pre-renders out
float s_viewportClear[4] = {};

// ---------------------------------------------------------------------------
// Uniform locations, looked up once per program after each shader build
// ---------------------------------------------------------------------------

enum PatternUniform {
    PU_RES,
    PU_ZOOM,
    PU_CENTER,
    PU_GAIN,
    PU_LAYER_COUNT,
    PU_LAYER_START,
    PU_LAYER_END,
    PU_USE_PREV_ACC,
    PU_OVERLAY,
    PU_TIME,
    PU_ASPECT,
    PU_SPAN,
    PU_IRES,
    PU_ITIME,
    PU_IFRAME,
    PU_IAUDIO,
    PU_IAUDIO_ENVS,
    PU_IBEAT_ENERGY,
    PU_IBPM,
    PU_IBEAT,
    PU_ISPEC_PEAK,
    PU_PENROSE_RANGE,
    PU_FIELD_RENDER_PASS,
    PU_CREATURE_LAYER,
    PU_CREATURE_MIX,
    PU_USE_DS,
    PU_CENTER_DS,
    PU_SPAN_DS,
    PU_REF_PX,
    PU_REF_PY,
    PU_REF_PR,
    PU_CENTER_RADIUS,
    PU_CENTER_DIR,
    PU_REF_ANGLE,
    PU_REF_LOGR,
    PU_USE_DEEP,
    PU_ORBIT_LEN,
    PU_NAV_ITER,
    PU_ORBIT_MANT,
    PU_ORBIT_EXP,
    PU_ORBIT_OFFSET,
    PU_ADV_BLUR,
    PU_GRADE,
    PU_GRADE_INVERT,
    PU_ENGINE_FIRST, // the engines' own uniforms (engineUniformName), after the named ones
    PU_COUNT = PU_ENGINE_FIRST + ENGINE_UNIFORM_CAPACITY
};

const char* const PATTERN_UNIFORM_NAMES[PU_ENGINE_FIRST] = {
    "uRes",
    "uZoom",
    "uCenter",
    "uGain",
    "uLayerCount",
    "uLayerStart",
    "uLayerEnd",
    "uUsePrevAcc",
    "uOverlayMode",
    "uTime",
    "uAspect",
    "uSpan",
    "iResolution",
    "iTime",
    "iFrame",
    "iAudio",
    "iAudioEnvs",
    "iBeatEnergy",
    "iEstimatedBPM",
    "iBeatDetected",
    "iSpectrumPeak",
    "uPenroseRange",
    "uFieldRenderPass",
    "uCreatureLayer",
    "uCreatureMaskMix",
    "uUseDS",
    "uCenterDS",
    "uSpanDS",
    "uRefPhaseX",
    "uRefPhaseY",
    "uRefPhaseRadial",
    "uCenterRadius",
    "uCenterDir",
    "uRefAngle",
    "uRefLogR",
    "uUseDeepZoom",
    "uOrbitLength",
    "uNavIterLimit",
    "uOrbitSpanMantissa",
    "uOrbitSpanExp",
    "uOrbitOffset",
    "uAdvBlur",
    "uGrade",
    "uGradeInvert",
};

// Every sampler of the pattern programs, with its unit. Set once on every
// pattern program after each build; a program that does not declare one is
// skipped.
const ProgramSamplerUnit PATTERN_SAMPLERS[] = {
    {"uOrbitTexture", UNIT_ORBIT, 1},
    {"uPaletteTexture", UNIT_PALETTE, 1},
    {"uCustomWaveform", UNIT_WAVEFORM, 1},
    {"uTextures", UNIT_MEDIA_FIRST, 4},
    {"uSpiro4dTex", UNIT_SPIRO4D, 1},
    {"uSkinTextures", UNIT_SKIN_FIRST, 4},
    {"uCurveData", UNIT_CURVE_DATA, 1},
    {"uAudioSpectrum", UNIT_SPECTRUM, 1},
    {"uHarmo4dTex", UNIT_HARMO4D, 1},
    {"uMaurer4dTex", UNIT_MAURER4D, 1},
    {"uHyperTex", UNIT_HYPER, 1},
    {"uFlameTexture", UNIT_FLAME, 1},
    {"uScopeTex", UNIT_SCOPE, 1},
    {"uJfaTex", UNIT_JFA, 1},
    {"uAttr4dTex", UNIT_ATTR4D, 1},
    {"uAdvectTexture", UNIT_ADVECT, 1},
    {"uFieldTexture", UNIT_FIELD, 1},
    {"uPrevAcc", UNIT_PREV_ACC, 1},
    {"uCreatureMask", UNIT_CREATURE_MASK, 1},
    {"uPenroseLookup", UNIT_PENROSE, 1},
    {"uSpiroTex", UNIT_SPIRO_TEX, 1},
    {"uShadertoyPreRender", UNIT_SHADERTOY_FIRST, 3},
    {"uGuillo4dTex", UNIT_GUILLO4D, 1},
    {"uMilkdropPreRender", UNIT_MILKDROP_FIRST, 3},
    {"uDB63Tex", UNIT_DB63, 1},
    {"uPrevState", UNIT_PREV_STATE, 1},
    {"uPaletteRows", UNIT_PALETTE_ROWS, 1},
};
constexpr int PATTERN_SAMPLER_COUNT = (int)(sizeof(PATTERN_SAMPLERS) / sizeof(PATTERN_SAMPLERS[0]));
const ProgramSamplerUnit POST_SAMPLERS[] = {
    {"uScene", UNIT_SCENE, 1},
    {"uPrevFrame", UNIT_PREV_FRAME, 1},
    {"uRDTex", UNIT_RD_FIRST, 4},
    {"uFluidVel", UNIT_POST_FLUID, 1},
};

struct PatternProgram {
    GLuint* global;   // the program global
    ShaderKey family; // the family it is built from
    GLuint cached;    // program whose locations are below
    int generation;   // shader generation of that look-up
    int uniformFrame; // frame whose per-frame uniforms it holds
    GLint loc[PU_COUNT];
};

// The main program first, then the family list in the order in which the
// common uniforms are set.
PatternProgram s_patternPrograms[] = {
    {&g_programs.mainProgram, {0, false}, 0, -1, -1, {}},     {&g_programs.fracProgram, {1, false}, 0, -1, -1, {}},
    {&g_programs.extProgram, {2, false}, 0, -1, -1, {}},      {&g_programs.symProgram, {4, false}, 0, -1, -1, {}},
    {&g_programs.algProgram, {5, false}, 0, -1, -1, {}},      {&g_programs.spiroProgram, {6, false}, 0, -1, -1, {}},
    {&g_programs.licProgram, {7, false}, 0, -1, -1, {}},      {&g_programs.cymProgram, {8, false}, 0, -1, -1, {}},
    {&g_programs.volProgram, {9, false}, 0, -1, -1, {}},      {&g_programs.frac2Program, {10, false}, 0, -1, -1, {}},
    {&g_programs.lic2Program, {11, false}, 0, -1, -1, {}},    {&g_programs.rainProgram, {12, false}, 0, -1, -1, {}},
    {&g_programs.patBextProgram, {0, true}, 0, -1, -1, {}},   {&g_programs.frac3Program, {14, false}, 0, -1, -1, {}},
    {&g_programs.sym2Program, {15, false}, 0, -1, -1, {}},    {&g_programs.patBext2Program, {16, false}, 0, -1, -1, {}},
    {&g_programs.patBProgram, {17, false}, 0, -1, -1, {}},    {&g_programs.sierpProgram, {18, false}, 0, -1, -1, {}},
    {&g_programs.sierp2Program, {19, false}, 0, -1, -1, {}},  {&g_programs.sierp3Program, {20, false}, 0, -1, -1, {}},
    {&g_programs.sierp4Program, {21, false}, 0, -1, -1, {}},  {&g_programs.spiro2Program, {22, false}, 0, -1, -1, {}},
    {&g_programs.polarProgram, {23, false}, 0, -1, -1, {}},   {&g_programs.pFieldProgram, {24, false}, 0, -1, -1, {}},
    {&g_programs.pField2Program, {25, false}, 0, -1, -1, {}}, {&g_programs.branchProgram, {26, false}, 0, -1, -1, {}},
};
static_assert(PU_COUNT <= PROGRAM_UNIFORM_CAPACITY, "specialised programs keep the pattern uniforms");

// Look-ups, the LayerBlock binding and every sampler unit of one program.
void setUpProgramLocations(GLuint p, GLint* loc)
{
    for (int u = 0; u < PU_ENGINE_FIRST; u++)
        loc[u] = p ? glGetUniformLocation(p, PATTERN_UNIFORM_NAMES[u]) : -1;
    for (int k = 0; k < ENGINE_UNIFORM_CAPACITY; k++) {
        const char* name = engineUniformName(k);
        loc[PU_ENGINE_FIRST + k] = p && name ? glGetUniformLocation(p, name) : -1;
    }
    if (!p)
        return;
    GLuint block = glGetUniformBlockIndex(p, "LayerBlock");
    if (block != GL_INVALID_INDEX)
        glUniformBlockBinding(p, block, 0);
    glUseProgram(p);
    for (const ProgramSamplerUnit& s : PATTERN_SAMPLERS) {
        GLint at = glGetUniformLocation(p, s.name);
        if (at < 0)
            continue; // not declared by this program: skipped
        GLint units[4];
        for (int k = 0; k < s.count; k++)
            units[k] = s.unit + k;
        glUniform1iv(at, s.count, units);
    }
}

void setUpPatternProgram(PatternProgram& pp)
{
    pp.cached = *pp.global;
    pp.generation = g_shaderGeneration;
    pp.uniformFrame = -1;
    setUpProgramLocations(pp.cached, pp.loc);
}

PatternProgram* patternProgramFor(GLuint program)
{
    for (PatternProgram& pp : s_patternPrograms)
        if (*pp.global == program && program != 0)
            return &pp;
    return nullptr;
}

void refreshPatternPrograms()
{
    programCacheSetSamplers(PATTERN_SAMPLERS, PATTERN_SAMPLER_COUNT, POST_SAMPLERS,
                            (int)(sizeof(POST_SAMPLERS) / sizeof(POST_SAMPLERS[0])));
    for (PatternProgram& pp : s_patternPrograms)
        if (pp.cached != *pp.global || pp.generation != g_shaderGeneration)
            setUpPatternProgram(pp);
}

// Post-program uniforms.
enum PostUniform {
    QU_SCENE,
    QU_PREV,
    QU_RES,
    QU_TIME,
    QU_BRIGHTNESS,
    QU_CONTRAST,
    QU_SATURATION,
    QU_TEMPERATURE,
    QU_HUE,
    QU_ZT_STRENGTH,
    QU_ZT_SHARP,
    QU_ZT_MODE,
    QU_ZT_TL,
    QU_ZT_TR,
    QU_ZT_BL,
    QU_ZT_BR,
    QU_VIGNETTE,
    QU_GLOW,
    QU_CHROMA,
    QU_SHARPEN,
    QU_GRAIN,
    QU_SCANLINES,
    QU_PIXELATE,
    QU_POSTERIZE,
    QU_GLITCH,
    QU_INVERT,
    QU_FEEDBACK,
    QU_FB_DECAY,
    QU_FB_ZOOM,
    QU_FB_ROTATE,
    QU_FB_BLUR,
    QU_FB_HUE,
    QU_FB_DISPLACE,
    QU_FB_LAYER,
    QU_TAP2_ZOOM,
    QU_TAP2_ROT,
    QU_TAP3_ZOOM,
    QU_TAP3_ROT,
    QU_GLASS,
    QU_RIPPLE,
    QU_RADIAL_BLUR,
    QU_BARREL,
    QU_SPHERE,
    QU_KALEIDO,
    QU_MIRROR_X,
    QU_MIRROR_Y,
    QU_CURL,
    QU_CHAOS,
    QU_BLUR,
    QU_HIGHPASS,
    QU_VHS_JITTER,
    QU_VHS_BLEED,
    QU_HALFTONE,
    QU_HT_PITCH,
    QU_HT_ANGLE,
    QU_FLUID_MIX,
    QU_FLUID_VEL,
    QU_ALPHA_MODE,
    QU_IAUDIO,
    QU_IAUDIO_ENVS,
    QU_IBEAT_ENERGY,
    QU_IBPM,
    QU_IBEAT,
    QU_ISPEC_PEAK,
    QU_A_CHROMA,
    QU_A_GLOW,
    QU_A_GRAIN,
    QU_A_GLITCH,
    QU_A_HUE,
    QU_A_FEEDBACK,
    QU_A_RADIAL,
    QU_CREATURE_COUNT,
    QU_RD_MIX,
    QU_RDTEX0,
    QU_CR_APP0 = QU_RDTEX0 + 4,
    QU_CR_INT0 = QU_CR_APP0 + 4,
    QU_CR_GLOW0 = QU_CR_INT0 + 4,
    QU_CR_OPACITY0 = QU_CR_GLOW0 + 4,
    QU_CR_COLOR0 = QU_CR_OPACITY0 + 4,
    QU_COUNT = QU_CR_COLOR0 + 4
};

const char* const POST_UNIFORM_NAMES[QU_COUNT] = {
    "uScene",
    "uPrevFrame",
    "uRes",
    "uTime",
    "uBrightness",
    "uContrast",
    "uSaturation",
    "uTemperature",
    "uHueShift",
    "uZoneTintStrength",
    "uZoneTintSharpness",
    "uZoneTintMode",
    "uZoneTintTL",
    "uZoneTintTR",
    "uZoneTintBL",
    "uZoneTintBR",
    "uVignette",
    "uGlow",
    "uChromaAb",
    "uSharpen",
    "uGrain",
    "uScanlines",
    "uPixelate",
    "uPosterize",
    "uGlitch",
    "uInvert",
    "uFeedback",
    "uFeedbackDecay",
    "uFeedbackZoom",
    "uFeedbackRotate",
    "uFeedbackBlur",
    "uFeedbackHue",
    "uFeedbackDisplace",
    "uFeedbackLayer",
    "uFbTap2Zoom",
    "uFbTap2Rotate",
    "uFbTap3Zoom",
    "uFbTap3Rotate",
    "uGlassWarp",
    "uRipple",
    "uRadialBlur",
    "uBarrel",
    "uSphere",
    "uKaleidoscope",
    "uMirrorX",
    "uMirrorY",
    "uPostCurl",
    "uPostChaos",
    "uBlur",
    "uHighpass",
    "uVhsJitter",
    "uVhsBleed",
    "uHalftone",
    "uHalftonePitch",
    "uHalftoneAngle",
    "uFluidMix",
    "uFluidVel",
    "uAlphaMode",
    "iAudio",
    "iAudioEnvs",
    "iBeatEnergy",
    "iEstimatedBPM",
    "iBeatDetected",
    "iSpectrumPeak",
    "uAudioChromaAb",
    "uAudioGlow",
    "uAudioGrain",
    "uAudioGlitch",
    "uAudioHueShift",
    "uAudioFeedback",
    "uAudioRadialBlur",
    "uCreatureCount",
    "uRDMix",
    "uRDTex[0]",
    "uRDTex[1]",
    "uRDTex[2]",
    "uRDTex[3]",
    "uCrAppearance[0]",
    "uCrAppearance[1]",
    "uCrAppearance[2]",
    "uCrAppearance[3]",
    "uCrInteraction[0]",
    "uCrInteraction[1]",
    "uCrInteraction[2]",
    "uCrInteraction[3]",
    "uCrGlow[0]",
    "uCrGlow[1]",
    "uCrGlow[2]",
    "uCrGlow[3]",
    "uCrOpacity[0]",
    "uCrOpacity[1]",
    "uCrOpacity[2]",
    "uCrOpacity[3]",
    "uCrColor[0]",
    "uCrColor[1]",
    "uCrColor[2]",
    "uCrColor[3]",
};

static_assert(QU_COUNT <= PROGRAM_UNIFORM_CAPACITY, "specialised post programs keep the post uniforms");

GLuint s_postCached = 0;
int s_postGeneration = -1;
GLint s_postLoc[QU_COUNT];

void refreshPostProgram()
{
    if (s_postCached == g_programs.postProgram && s_postGeneration == g_shaderGeneration)
        return;
    s_postCached = g_programs.postProgram;
    s_postGeneration = g_shaderGeneration;
    for (int u = 0; u < QU_COUNT; u++)
        s_postLoc[u] = g_programs.postProgram ? glGetUniformLocation(g_programs.postProgram, POST_UNIFORM_NAMES[u])
                                              : -1;
}

// ---------------------------------------------------------------------------
// Per-frame values shared by the program set-ups
// ---------------------------------------------------------------------------

struct FrameValues {
    int W, H;
    float t, dt, aspect;
    float audio[4], envs[4];
    float beatEnergy, bpm, beat, specPeak;
    // double-single
    bool ds;
    float centerDS[4], spanDS[2];
    float refAngle, refLogR;
};

FrameValues s_fv;

inline void u1f(const GLint* loc, int u, float v)
{
    if (loc[u] >= 0)
        glUniform1f(loc[u], v);
}
inline void u1i(const GLint* loc, int u, int v)
{
    if (loc[u] >= 0)
        glUniform1i(loc[u], v);
}
inline void u2f(const GLint* loc, int u, float a, float b)
{
    if (loc[u] >= 0)
        glUniform2f(loc[u], a, b);
}
inline void u3f(const GLint* loc, int u, float a, float b, float c)
{
    if (loc[u] >= 0)
        glUniform3f(loc[u], a, b, c);
}
inline void u4fv(const GLint* loc, int u, const float* v)
{
    if (loc[u] >= 0)
        glUniform4fv(loc[u], 1, v);
}

int absDiff(int a, int b) { return a > b ? a - b : b - a; }

// The frame-state texture of a pattern target: its second colour
// attachment (same size, format and filter as the colour), both drawn to.
void attachStateTarget(GLuint fbo, GLuint* tex, int W, int H)
{
    if (*tex)
        glDeleteTextures(1, tex);
    glGenTextures(1, tex);
    glBindTexture(GL_TEXTURE_2D, *tex);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA16F, W, H, 0, GL_RGBA, GL_FLOAT, nullptr);
    glSetTextureSampling(GL_NEAREST, GL_CLAMP_TO_EDGE);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT1, GL_TEXTURE_2D, *tex, 0);
    const GLenum bufs[2] = {GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1};
    glDrawBuffers(2, bufs);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

void makeTargets(RenderTargets& rt, int w, int h, int W, int H, int mult)
{
    createFBO(&rt.fboMain, &rt.texMain, W, H, true, GL_RGBA16F);
    attachStateTarget(rt.fboMain, &rt.texMainState, W, H);
    createFBO(&rt.fboPrev[0], &rt.texPrev[0], W, H, false, GL_RGBA16F);
    createFBO(&rt.fboPrev[1], &rt.texPrev[1], W, H, false, GL_RGBA16F);
    createFBO(&rt.fboViewport, &rt.texViewport, W, H, true, GL_RGBA16F);
    createFBO(&rt.fboAccA, &rt.texAccA, W, H, true, GL_RGBA16F);
    createFBO(&rt.fboAccB, &rt.texAccB, W, H, true, GL_RGBA16F);
    attachStateTarget(rt.fboAccA, &rt.texAccStateA, W, H);
    attachStateTarget(rt.fboAccB, &rt.texAccStateB, W, H);
    // (the simulation grids are made by their passes while something uses
    // them, at the size of the frame that needs them)
    advectNeedsInit = true;
    fluidNeedsInit = true;
    s_lastW = w;
    s_lastH = h;
    s_lastMult = mult;
    s_viewportHoldsClear = false;
    s_viewportHoldsPicture = false;
    logInfo(LOG_CH_RENDER, "Render resolution: %dx%d (%dx supersampling)\n", W, H, mult);
}

// The draw buffers of the bound pattern target: its colour and frame state
// (2), or the colour alone (1).
void drawTargets(int count)
{
    static const GLenum BUFS[2] = {GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1};
    glDrawBuffers(count, BUFS);
}

void uploadBlocks(int count)
{
    glBindBuffer(GL_UNIFORM_BUFFER, layerUBO);
    glBufferSubData(GL_UNIFORM_BUFFER, 0, (GLsizeiptr)count * LAYER_BLOCK_BYTES, layerUBOs);
}

void bindTexture(int unit, GLuint tex)
{
    glActiveTexture(GL_TEXTURE0 + unit);
    glBindTexture(GL_TEXTURE_2D, tex);
}

// Custom waveform (unit 7): the editor's buffer while it is open on a layer,
// else the first layer with trace shape 99 and a dirty waveform.
void updateCustomWaveform()
{
    bool upload = false;
    if (showWaveformEditor && waveformEditingLayer >= 0) {
        upload = true;
    } else {
        for (int i = 0; i < s_layers; i++) {
            if (layers[i].traceShape == 99 && layers[i].customWaveformDirty) {
                memcpy(customWaveformData, layers[i].customWaveform, sizeof(customWaveformData));
                upload = true;
                break;
            }
        }
    }
    bindTexture(UNIT_WAVEFORM, texCustomWaveform);
    if (upload && texCustomWaveform) {
        unsigned char bytes[CUSTOM_WAVEFORM_SIZE];
        for (int k = 0; k < CUSTOM_WAVEFORM_SIZE; k++)
            bytes[k] = waveformByte(customWaveformData[k]);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, CUSTOM_WAVEFORM_SIZE, 1, GL_RED, GL_UNSIGNED_BYTE, bytes);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    }
}

void updateAudioSpectrum()
{
    if (texAudioSpectrum == 0) {
        unsigned char zeros[512] = {};
        glGenTextures(1, &texAudioSpectrum);
        bindTexture(UNIT_SPECTRUM, texAudioSpectrum); // on its own unit, not the one active now
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, 512, 1, 0, GL_RED, GL_UNSIGNED_BYTE, zeros);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        glSetTextureSampling(GL_LINEAR, GL_CLAMP_TO_EDGE);
    }
    bindTexture(UNIT_SPECTRUM, texAudioSpectrum);
    if (g_audio.spectrumSize >= 1 && g_audio.sourceMode != 0) {
        unsigned char texels[512];
        computeSpectrumTexels(g_audio, texels);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 512, 1, GL_RED, GL_UNSIGNED_BYTE, texels);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    }
}

// Uniforms that the main program and every family program receive alike.
void setSharedUniforms(const GLint* loc)
{
    const FrameValues& v = s_fv;
    u2f(loc, PU_RES, (float)v.W, (float)v.H);
    u1f(loc, PU_ZOOM, zoom);
    u2f(loc, PU_CENTER, (float)centerX, (float)centerY);
    u1f(loc, PU_GAIN, gain);
    u1i(loc, PU_LAYER_COUNT, s_layers);
    u1i(loc, PU_OVERLAY, 0);
    u1f(loc, PU_TIME, v.t);
    u1f(loc, PU_ASPECT, v.aspect);
    u1f(loc, PU_SPAN, 2.5f / zoom);
    u3f(loc, PU_IRES, (float)v.W, (float)v.H, v.aspect);
    u1f(loc, PU_ITIME, v.t);
    u1i(loc, PU_IFRAME, frameCount);
    u4fv(loc, PU_IAUDIO, v.audio);
    u4fv(loc, PU_IAUDIO_ENVS, v.envs);
    u1f(loc, PU_IBEAT_ENERGY, v.beatEnergy);
    u1f(loc, PU_IBPM, v.bpm);
    u1f(loc, PU_IBEAT, v.beat);
    u1f(loc, PU_ISPEC_PEAK, v.specPeak);
    u1f(loc, PU_PENROSE_RANGE, 8.0f);
    u1i(loc, PU_FIELD_RENDER_PASS, 0);
    u1i(loc, PU_CREATURE_LAYER, simCreatureLayer);
    u1f(loc, PU_CREATURE_MIX, simCreatureMaskMix);
    u1f(loc, PU_ADV_BLUR, simAdvBlur);
    // Double-single view and reference phases.
    u1i(loc, PU_USE_DS, v.ds ? 1 : 0);
    if (v.ds) {
        u4fv(loc, PU_CENTER_DS, v.centerDS);
        u2f(loc, PU_SPAN_DS, v.spanDS[0], v.spanDS[1]);
        int n = s_layers < 1 ? 1 : s_layers;
        if (loc[PU_REF_PX] >= 0)
            glUniform1fv(loc[PU_REF_PX], n, refPhaseX);
        if (loc[PU_REF_PY] >= 0)
            glUniform1fv(loc[PU_REF_PY], n, refPhaseY);
        if (loc[PU_REF_PR] >= 0)
            glUniform1fv(loc[PU_REF_PR], n, refPhaseRadial);
        u1f(loc, PU_CENTER_RADIUS, centerRadius);
        u2f(loc, PU_CENTER_DIR, centerDirX, centerDirY);
        u1f(loc, PU_REF_ANGLE, v.refAngle);
        u1f(loc, PU_REF_LOGR, v.refLogR);
    }
}

// Deep zoom of the main program's family: the first enabled Mandelbrot
// layer. Computed once a frame (the orbit, its texture); applied to every
// program of the family that draws.
struct MainDeepZoom {
    bool on;
    int navIter;
    double mant;
    int exp10;
    float offX, offY;
};
MainDeepZoom s_mainZoom;

void computeMainDeepZoom()
{
    int m = -1;
    if (useDoubleSingle)
        for (int i = 0; i < s_layers; i++)
            if (layers[i].enabled && layers[i].type == LT_MANDELBROT) {
                m = i;
                break;
            }
    MainDeepZoom& z = s_mainZoom;
    z.on = m >= 0;
    if (z.on) {
        const double f = (double)layers[m].freq;
        const int n = layers[m].iter;
        const double S = 2.5 / (double)zoom;
        if (orbitNeedsRecompute(centerX, centerY, S)) {
            int k = computeReferenceOrbit(centerX * f, centerY * f, n);
            updateOrbitTexture(k);
            orbitSpan = S;
            orbitCenterX = centerX;
            orbitCenterY = centerY;
        }
        z.navIter = navIterLimit(n, qualityIterLimit, panVelocityX, panVelocityY, zoomVelocity);
        spanMantissaExp(S, &z.mant, &z.exp10);
        z.offX = (float)((centerX - orbitCenterX) * f);
        z.offY = (float)((centerY - orbitCenterY) * f);
    }
    // One orbit texture serves the main family and the fractal program.
    if (z.on || orbitLength > 0)
        bindTexture(UNIT_ORBIT, texOrbit);
}

void applyMainDeepZoom(const GLint* loc)
{
    const MainDeepZoom& z = s_mainZoom;
    if (!z.on) {
        u1i(loc, PU_USE_DEEP, 0);
        u1i(loc, PU_ORBIT_LEN, 0);
        u2f(loc, PU_ORBIT_OFFSET, 0.0f, 0.0f);
        u1i(loc, PU_NAV_ITER, qualityIterLimit);
        return;
    }
    u1i(loc, PU_USE_DEEP, 1);
    u1i(loc, PU_ORBIT_LEN, orbitLength);
    u1i(loc, PU_NAV_ITER, z.navIter);
    u1f(loc, PU_ORBIT_MANT, (float)z.mant);
    u1f(loc, PU_ORBIT_EXP, (float)z.exp10);
    u2f(loc, PU_ORBIT_OFFSET, z.offX, z.offY);
}

// Deep zoom of the fractal program: whenever an orbit exists.
void applyFracDeepZoom(const GLint* loc)
{
    if (orbitLength <= 0) {
        u1i(loc, PU_USE_DEEP, 0);
        u1i(loc, PU_ORBIT_LEN, 0);
        u1i(loc, PU_NAV_ITER, 0);
        return;
    }
    u1i(loc, PU_USE_DEEP, 1);
    u1i(loc, PU_ORBIT_LEN, orbitLength);
    u1i(loc, PU_NAV_ITER, qualityIterLimit > 0 ? qualityIterLimit : 256);
    double mant;
    int exp10;
    spanMantissaExp(2.5 / (double)zoom, &mant, &exp10);
    u1f(loc, PU_ORBIT_MANT, (float)mant);
    u1f(loc, PU_ORBIT_EXP, (float)exp10);
    u2f(loc, PU_ORBIT_OFFSET, (float)(centerX - orbitCenterX), (float)(centerY - orbitCenterY));
}

// A program about to draw: its uniform locations, where it keeps the frame
// whose uniforms it holds, and its family.
struct DrawProgram {
    GLuint program;
    GLint* loc;
    int* uniformFrame;
    ShaderKey family;
    uint32_t families = 0; // a cross-family program: ProgramKey::families
};

DrawProgram genericProgramForPass(int pass)
{
    const GLuint p = programForPass(pass);
    PatternProgram* pp = patternProgramFor(p);
    if (!pp)
        return DrawProgram{0, nullptr, nullptr, ShaderKey{}};
    return DrawProgram{p, pp->loc, &pp->uniformFrame, pp->family};
}

// The per-frame uniforms of a program (in use), set the first time it draws
// in a frame (programs that do not draw are left alone).
void prepareProgram(const DrawProgram& d)
{
    if (*d.uniformFrame == frameCount)
        return;
    *d.uniformFrame = frameCount;
    setSharedUniforms(d.loc);
    const bool mainFamily = d.family.type == 0 && !d.family.ext;
    // (of the families that share a program, only the fractal file reads
    // the deep-zoom uniforms)
    if (d.family.type == 1 || ((d.families >> 1) & 1))
        applyFracDeepZoom(d.loc);
    else if (mainFamily)
        applyMainDeepZoom(d.loc);
    else {
        u1i(d.loc, PU_USE_DEEP, 0);
        u1i(d.loc, PU_ORBIT_LEN, 0);
        u1i(d.loc, PU_NAV_ITER, 0);
    }
    // The engines' per-program uniforms and textures (the flame's camera,
    // the Penrose lookup, the curve rows).
    engineBindProgram(d.program, s_layers, d.loc + PU_ENGINE_FIRST);
    glActiveTexture(GL_TEXTURE0);
}

} // namespace

namespace {
void passFamilies(ShaderKey* out);
SpecProgram* readyProgram(const ProgramKey& key, bool request, SpecProgram** urged = nullptr);

// The specialised program of layer L drawn alone by the family program
// `program` (a run of its own, over nothing, no creature mask), once it is
// built (requested here the first time); else the family program.
DrawProgram isolatedLayerProgram(GLuint program, const DrawProgram& generic, int L)
{
    if (!g_specialisePrograms || L < 0 || L >= s_layers || programForPass(layerPass(layers[L])) != program)
        return generic;
    ShaderKey families[PASS_COUNT];
    passFamilies(families);
    const LayerBatch batch{L, L, layerPass(layers[L])};
    ProgramFrameInputs frame;
    frame.centerX = centerX;
    frame.centerY = centerY;
    ProgramRun run;
    if (buildProgramRuns(layerUBOs, &batch, 1, frame, families, &run) != 1)
        return generic;
    SpecProgram* sp = readyProgram(run.key, true);
    if (!sp)
        return generic;
    return DrawProgram{sp->program, sp->loc, &sp->uniformFrame, run.key.family, run.key.families};
}
} // namespace

bool renderPatternProgramsReadField()
{
    constexpr int N = (int)(sizeof(s_patternPrograms) / sizeof(s_patternPrograms[0]));
    static GLuint checked[N];
    static int checkedGeneration[N];
    static bool reads[N];
    bool any = false;
    for (int k = 0; k < N; k++) {
        const GLuint p = *s_patternPrograms[k].global;
        if (!p)
            continue;
        if (checked[k] != p || checkedGeneration[k] != g_shaderGeneration) {
            checked[k] = p;
            checkedGeneration[k] = g_shaderGeneration;
            reads[k] = glGetUniformLocation(p, "uFieldTexture") >= 0;
        }
        any = any || reads[k];
    }
    return any;
}

bool renderDrawPatternIsolated(GLuint program, int start, int end, int fieldPass)
{
    PatternProgram* pp = patternProgramFor(program);
    if (!pp)
        return false;
    DrawProgram d{program, pp->loc, &pp->uniformFrame, pp->family};
    // A layer's own picture (the creature's food) from its specialised
    // program: the family program costs many times as much.
    if (fieldPass == 0 && start == end)
        d = isolatedLayerProgram(program, d, start);
    glUseProgram(d.program);
    prepareProgram(d);
    u1i(d.loc, PU_LAYER_START, start);
    u1i(d.loc, PU_LAYER_END, end);
    u1i(d.loc, PU_USE_PREV_ACC, 0);
    u1i(d.loc, PU_FIELD_RENDER_PASS, fieldPass);
    u1i(d.loc, PU_CREATURE_LAYER, -1);
    glBindVertexArray(vao);
    glDrawArrays(GL_TRIANGLES, 0, 6);
    // What the pattern passes of this frame expect.
    u1i(d.loc, PU_FIELD_RENDER_PASS, 0);
    u1i(d.loc, PU_CREATURE_LAYER, simCreatureLayer);
    return true;
}

namespace {

void mainProgramSetUp()
{
    glUseProgram(g_programs.mainProgram);
    glBindBufferBase(GL_UNIFORM_BUFFER, 0, layerUBO);
    bindTexture(UNIT_PALETTE, texPalette);
    glActiveTexture(GL_TEXTURE0 + UNIT_PALETTE_ROWS);
    glBindTexture(GL_TEXTURE_1D_ARRAY, texPaletteRows);
    updateCustomWaveform();

    // Media textures (image, text, video) on units 8..11, skins on 13..16.
    int s = 0;
    for (int i = 0; i < s_layers; i++) {
        const LayerState& L = layers[i];
        if (L.type != LT_IMAGE && L.type != LT_TEXT && L.type != LT_VIDEO)
            continue;
        if (s >= 4)
            break;
        GLuint tex = 0;
        if (L.type == LT_IMAGE)
            tex = L.imageTexture;
        else if (L.type == LT_TEXT)
            tex = L.textTexture;
        else if (g_videoDecoders[i].open && g_videoDecoders[i].hasFrame)
            tex = g_videoDecoders[i].texture;
        if (tex) {
            bindTexture(UNIT_MEDIA_FIRST + s, tex);
            layerUBOs[i].s[LB_MEDIA].i = s;
            s++;
        } else {
            layerUBOs[i].s[LB_MEDIA].i = -1;
        }
    }
    s = 0;
    for (int i = 0; i < s_layers && s < 4; i++) {
        if (layers[i].skinTexture) {
            bindTexture(UNIT_SKIN_FIRST + s, layers[i].skinTexture);
            layerUBOs[i].s[LB_SKIN].i = s;
            s++;
        } else {
            layerUBOs[i].s[LB_SKIN].i = -1;
        }
    }
    // (The curve, curve-layer and Penrose binds are made for each program
    // as it first draws in the frame: prepareProgram.)
    updateAudioSpectrum();
    // The engines bind what they pre-rendered and mark their blocks (also
    // when none rendered, so no stale mark stays).
    engineBindMain();
    computeMainDeepZoom();
    // Each layer's view of this frame, last, over whatever synced its block.
    const ViewInputs view = {s_fv.W, s_fv.H, s_fv.aspect, 2.5f / zoom, centerX, centerY, gain};
    for (int i = 0; i < s_layers; i++)
        patchLayerView(layerUBOs[i], view);
    // The patched blocks go up once, all 16: every pattern pass reads them.
    uploadBlocks(16);
    glActiveTexture(GL_TEXTURE0);
}

void bindBatchEngineTextures(GLuint program, const LayerBatch& b)
{
    engineBindBatch(program, b.pass, b.start, b.end);
    glActiveTexture(GL_TEXTURE0);
}

void logVolBatchLayers()
{
    for (int i = 0; i < s_layers && s_volDiagFrames < 3; i++) {
        const LayerState& L = layers[i];
        if (L.type < LT_LASER_LATTICE || L.type > LT_GALAXY_LAYERS)
            continue;
        logInfo(LOG_CH_VOL_DIAG, "[VOL-DIAG] layer %d: type=%d enabled=%d pass=%d volProgram=%u\n", i, L.type,
                (int)L.enabled, layerPass(L), g_programs.volProgram);
        logInfo(LOG_CH_VOL_DIAG, "[VOL-DIAG]   amp=%.3f freq=%.3f size=%.3f fill=%d iter=%d\n", L.amp, L.freq, L.size,
                (int)L.fill, L.iter);
        logInfo(LOG_CH_VOL_DIAG, "[VOL-DIAG]   volSpeed=%.3f volGlowPow=%.3f volFOV=%.3f volFeatureN=%.3f\n",
                L.volSpeed, L.volGlowPow, L.volFOV, L.volFeatureN);
        fflush(stdout);
        s_volDiagFrames++;
    }
}

// One of the start-up's frames before its first complete one (no picture
// yet, the warm-up's builds held): the programs it needs are built by the
// compile worker, and it is held, the viewport black, until they are in,
// so the frame loop goes on reading events (a close) while they build.
bool startupFrameWaits() { return !s_viewportHoldsPicture && programCacheBuildsHeld() && programCacheBuildsOnWorker(); }

// The same frame without a compile worker: it builds them on this thread.
bool startupBuildsHere()
{
    return !s_viewportHoldsPicture && programCacheBuildsHeld() && !programCacheBuildsOnWorker();
}

// A frame may be held while a program it needs builds: it keeps the last
// complete picture, or it is one of the start-up's (startupFrameWaits).
bool frameMayWait() { return s_viewportHoldsPicture || startupFrameWaits(); }

// The family program of every pass this frame (a pass whose program is
// absent draws with the main program's family).
void passFamilies(ShaderKey* out)
{
    for (int p = 0; p < PASS_COUNT; p++)
        out[p] = passDrawsMainFamily(p) ? ShaderKey{0, false} : familyOfPass(p);
}

// The ready program of a key, or null; requests the key when it was never
// requested and request is set. A queued one is urged, and given to *urged
// (when given) while it stays queued.
SpecProgram* readyProgram(const ProgramKey& key, bool request, SpecProgram** urged)
{
    SpecProgram* sp = programCacheFind(key);
    if (!sp && request)
        sp = programCacheRequest(key);
    if (sp && sp->state == SPEC_QUEUED) {
        if (startupBuildsHere())
            programCacheBuildHeldNow(sp); // the start-up's first frame draws with it
        else
            programCacheUrge(sp); // this frame waits for it: ahead of the warm-up
        if (urged && sp->state == SPEC_QUEUED)
            *urged = sp;
    }
    if (!sp || sp->state != SPEC_READY)
        return nullptr;
    if (!sp->locReady) {
        setUpProgramLocations(sp->program, sp->loc);
        sp->locReady = true;
    }
    return sp;
}

// The colour grade of the post record for a graded pattern program.
void setGradeUniforms(const GLint* loc)
{
    const PostParams& P = post;
    const float grade[4] = {P.brightness, P.contrast, P.saturation, P.temperature};
    u4fv(loc, PU_GRADE, grade);
    u1f(loc, PU_GRADE_INVERT, P.invert);
}

// The statistics of a frame that draws nothing and keeps the last picture.
void markFrameHeld()
{
    g_renderStats.batched = true;
    g_renderStats.batches = 0;
    g_renderStats.programSwitches = 0;
    g_renderStats.specialisedRuns = 0;
    g_renderStats.genericRuns = 0;
    g_renderStats.crossFamilyRuns = 0;
    g_renderStats.directViewport = false;
    g_renderStats.held = true;
    g_renderStats.leftOut = 0;
}

// A frame that left its pre-renders out, sure to be held, finds it could
// draw: it is held all the same, and the next frame pre-renders.
bool holdForPreRenders()
{
    markFrameHeld();
    s_heldForPreRender = true;
    return false;
}

// The family programs a start-up left for later that this frame's layers
// need: with a picture to keep (or in the start-up's first frames), the
// frame waits for them (their builds go first; false: the frame is held);
// otherwise they are built now. A layer never draws with the main program
// in place of its own.
bool familyProgramsReady()
{
    GLuint* waiting[MAX_LAYERS];
    int n = scenePendingPrograms(layers, s_layers, waiting, MAX_LAYERS);
    if (g_specialisePrograms) {
        // The main family's layers draw with their specialised programs: a
        // run without one waits for the main program in drawBatches.
        n = (int)(std::remove(waiting, waiting + n, &g_programs.mainProgram) - waiting);
    }
    if (g_specialisePrograms && frameMayWait()) {
        // So do the other families' layers while the frame can keep what it
        // has: a run without its own program is left out in drawBatches
        // meanwhile (its family's build is asked for there once its own
        // failed). Only a creature layer's family is waited for: its food is
        // drawn with it.
        GLuint* creatures[MAX_LAYERS];
        int c = 0;
        for (int i = 0; i < s_layers; i++) {
            if (!layers[i].enabled || !layers[i].crEnabled)
                continue;
            GLuint* global = nullptr;
            if (scenePendingPrograms(&layers[i], 1, &global, 1) == 1 && global != &g_programs.mainProgram)
                creatures[c++] = global;
        }
        n = (int)(std::remove_if(waiting, waiting + n,
                                 [&](GLuint* g) { return std::find(creatures, creatures + c, g) == creatures + c; }) -
                  waiting);
    }
    if (n == 0)
        return true;
    WarmBindings warm;
    renderFrameWarmBindings(warm);
    const bool wait = frameMayWait();
    for (int k = 0; k < n; k++) {
        if (wait) {
            programCacheUrgeFamily(waiting[k], warm);
            programCacheFamilyWaitedFor(waiting[k]); // (the frame is held for it)
        } else {
            programCacheBuildFamilyNow(waiting[k], warm);
        }
    }
    if (wait)
        return false;
    refreshPatternPrograms();
    return true;
}

// Creature layers the post pass draws (at most four).
int postCreatureCount()
{
    int n = 0;
    for (int i = 0; i < s_layers && n < 4; i++)
        n += layers[i].enabled && layers[i].crEnabled ? 1 : 0;
    return n;
}

// A batch holds an image or video layer with its picture or clip in.
bool batchHoldsMedia(const LayerBatch& b)
{
    for (int i = b.start; i <= b.end && i < s_layers; i++) {
        const LayerState& L = layers[i];
        if (L.enabled && ((L.type == LT_IMAGE && L.imageTexture) ||
                          (L.type == LT_VIDEO && g_videoDecoders[i].open && g_videoDecoders[i].hasFrame)))
            return true;
    }
    return false;
}

// Batches in order: batch k composites over the batches below it through
// the accumulation targets; the last one draws into fboMain. With runs, each
// batch draws with its run's specialised program once that is ready; with
// toViewport, the last batch draws the viewport picture itself (the graded
// program of its key) once that is ready, and the post pass is left out.
// Returns false, drawing nothing, when a run of a costly family would draw
// with its generic program while its own is being built and the viewport
// holds a complete picture: the frame keeps that picture; also when the
// frame left its pre-renders out (preRendered false: it was to be held) and
// finds it could draw.
bool drawBatches(RenderTargets& rt, const LayerBatch* batches, const ProgramRun* runs, int n, bool toViewport,
                 bool preRendered)
{
    const FrameValues& v = s_fv;
    glBindVertexArray(vao);
    GLuint lastProgram = 0;
    int switches = 0, specialised = 0, generic = 0, cross = 0;
    // The program of every batch first: a pass writes the frame state only
    // when a pass above may read it (a family program reads it whenever it
    // composites over batches below).
    DrawProgram programs[MAX_LAYERS];
    SpecProgram* own[MAX_LAYERS]; // the specialised program a batch draws with, or null
    // The queued programs the frame urged for a batch (its own, the graded
    // one of the top run): what a run left out waits for.
    SpecProgram* urged[MAX_LAYERS][2] = {};
    bool leaveState[MAX_LAYERS];
    bool waiting[MAX_LAYERS]; // it draws with its family program while its own is built
    bool top[MAX_LAYERS];     // it is the frame's top run
    n = n > MAX_LAYERS ? MAX_LAYERS : n;
    bool familyAbove = false, graded = false;
    // A run whose generic program is still pending (the main program a
    // start-up left for later) draws with its specialised program; without
    // that, a frame with a picture keeps it while the main program's build
    // goes first, and one without a picture has it built now.
    bool mainMissing = false;
    const bool startup = runs && startupFrameWaits();
    auto queued = [](const ProgramKey& key) {
        const SpecProgram* e = programCacheFind(key);
        return e && e->state == SPEC_QUEUED;
    };
    // Run k's own program (or the graded one of the top run) is being built.
    auto waitsForOwn = [&](int k) {
        ProgramKey gradedKey = runs[k].key;
        gradedKey.graded = gradedBitsOf(post);
        return queued(runs[k].key) || (toViewport && k == n - 1 && queued(gradedKey));
    };
    for (int k = n - 1; k >= 0; k--) {
        DrawProgram& d = programs[k];
        // (a family whose program a start-up left pending has none: the main
        // program that stands in for it must not draw its layers)
        const bool pending = runs && passProgramPending(batches[k].pass);
        d = pending ? DrawProgram{0, nullptr, nullptr, ShaderKey{}} : genericProgramForPass(batches[k].pass);
        own[k] = nullptr;
        if ((d.program || pending) && runs) {
            SpecProgram* sp = nullptr;
            if (toViewport && k == n - 1) {
                // Only the graded program is built for the top run; its
                // plain one draws meanwhile if it is there already (or when
                // the graded one failed).
                ProgramKey key = runs[k].key;
                key.graded = gradedBitsOf(post);
                sp = readyProgram(key, true, &urged[k][1]);
                graded = sp != nullptr;
                if (!graded) {
                    // (a start-up's frame waits for the graded one rather
                    // than have the worker build the plain one first)
                    const SpecProgram* g = programCacheFind(key);
                    if (!startup || !g || g->state != SPEC_QUEUED)
                        sp = readyProgram(runs[k].key, !g || g->state == SPEC_FAILED, &urged[k][0]);
                }
            } else {
                sp = readyProgram(runs[k].key, true, &urged[k][0]);
            }
            if (sp)
                d = DrawProgram{sp->program, sp->loc, &sp->uniformFrame, runs[k].key.family, runs[k].key.families};
            own[k] = sp;
            mainMissing = mainMissing ||
                          (pending && !d.program && passProgramGlobalOf(batches[k].pass) == &g_programs.mainProgram);
        }
        const bool family = !runs || d.program == programForPass(batches[k].pass);
        leaveState[k] = family || familyAbove || (runs[k].key.features & KF_STATE) != 0;
        familyAbove = familyAbove || family;
    }
    // A run that cannot draw without a build on this thread waits for its
    // program and is left out of the frame; the others draw (the frame is
    // held, keeping its last picture, only when none can). Where the frame
    // cannot wait (no picture yet outside a start-up), runs draw as they can.
    const bool mayWait = frameMayWait();
    bool leftOut[MAX_LAYERS] = {};
    int left = 0;
    for (int k = 0; k < n; k++) {
        const LayerBatch& b = batches[k];
        const DrawProgram& d = programs[k];
        bool out = false;
        if (!d.program) {
            // Its family program is pending (a start-up left it for later)
            // and its own is not in. Once its own failed, it draws with its
            // family's, built first; the main program's is built now where
            // the frame cannot wait.
            out = true;
            if (runs && mayWait && !waitsForOwn(k) && passProgramPending(b.pass)) {
                WarmBindings warm;
                renderFrameWarmBindings(warm);
                programCacheUrgeFamily(passProgramGlobalOf(b.pass), warm);
                programCacheFamilyWaitedFor(passProgramGlobalOf(b.pass));
            }
            if (mainMissing && !mayWait) {
                WarmBindings warm;
                renderFrameWarmBindings(warm);
                programCacheBuildFamilyNow(&g_programs.mainProgram, warm);
                refreshPatternPrograms();
                if (!g_programs.mainProgram) {
                    markFrameHeld();
                    return false;
                }
                return drawBatches(rt, batches, runs, n, toViewport, preRendered);
            }
        } else if (runs && !own[k] && waitsForOwn(k) &&
                   (startup ||
                    (s_viewportHoldsPicture && d.program == programForPass(b.pass) && programFamilyCostly(d.family)))) {
            // The start-up's frames wait for their own programs, never
            // drawing a generic one meanwhile (its code generation costs
            // many times theirs); a costly family's run too.
            out = true;
        } else if (runs && mayWait) {
            // (the textures it would draw with, to look at its program's code)
            bindBatchEngineTextures(d.program, b);
            if (own[k]) {
                // A program whose code is not for these textures is drawn
                // again by the worker first.
                out = programCacheFirstDrawPutOff(own[k]);
            } else if (d.program == programForPass(b.pass) && waitsForOwn(k) && g_cheapRunsWaitForNewCode) {
                // A run waiting for its own program draws with its family's
                // only where that program drew with these textures here
                // before (its code is there) and the run holds no picture or
                // clip, whose draw by the family program costs many times
                // its own.
                out = batchHoldsMedia(b) || !programCacheGenericKnown(d.program, false, leaveState[k] ? 2 : 1);
            }
        }
        leftOut[k] = out;
        left += out ? 1 : 0;
        if (out) {
            // (own[k]: put off while the worker draws it again)
            programCacheWaitedFor(own[k]);
            programCacheWaitedFor(urged[k][0]);
            programCacheWaitedFor(urged[k][1]);
        }
    }
    if (mainMissing && mayWait) {
        WarmBindings warm;
        renderFrameWarmBindings(warm);
        programCacheUrgeFamily(&g_programs.mainProgram, warm);
        programCacheFamilyWaitedFor(&g_programs.mainProgram);
    }
    if (n > 0 && left == n) {
        markFrameHeld();
        return false;
    }
    if (!preRendered)
        return holdForPreRenders();
    // The runs that draw, in order: each composites over the one drawn below it.
    LayerBatch order[MAX_LAYERS];
    int drawn = 0;
    for (int k = 0; k < n; k++) {
        if (leftOut[k])
            continue;
        order[drawn] = batches[k];
        programs[drawn] = programs[k];
        own[drawn] = own[k];
        leaveState[drawn] = leaveState[k];
        waiting[drawn] = runs && !own[k] && waitsForOwn(k);
        top[drawn] = k == n - 1;
        drawn++;
    }
    for (int k = 0; k < drawn; k++) {
        const LayerBatch& b = order[k];
        const DrawProgram& d = programs[k];
        if (!d.program)
            continue;
        if (d.program == programForPass(b.pass))
            generic++;
        else
            specialised++;
        cross += d.families ? 1 : 0;
        if (d.program != lastProgram) {
            glUseProgram(d.program);
            lastProgram = d.program;
            switches++;
        }
        prepareProgram(d);
        if (b.pass == 9 && s_volBatchDiagFrames < 3) {
            logInfo(LOG_CH_VOL_DIAG, "[VOL-DIAG] BATCH %d: pass=9 prog=%u (volProgram=%u) layers %d-%d\n", k, d.program,
                    g_programs.volProgram, b.start, b.end);
            fflush(stdout);
            s_volBatchDiagFrames++;
        }
        u1i(d.loc, PU_LAYER_START, b.start);
        u1i(d.loc, PU_LAYER_END, b.end);
        bindBatchEngineTextures(d.program, b);
        int readAcc = -1;
        const int target = batchTarget(k, drawn, &readAcc);
        u1i(d.loc, PU_USE_PREV_ACC, readAcc >= 0 ? 1 : 0);
        if (readAcc >= 0) {
            bindTexture(UNIT_PREV_ACC, readAcc == 0 ? rt.texAccA : rt.texAccB);
            bindTexture(UNIT_PREV_STATE, readAcc == 0 ? rt.texAccStateA : rt.texAccStateB);
            glActiveTexture(GL_TEXTURE0);
        }
        // Every pass covers its whole target: nothing to clear first.
        const bool toPicture = graded && top[k];
        if (toPicture) {
            s_viewportHoldsClear = false;
            setGradeUniforms(d.loc);
            glBindFramebuffer(GL_FRAMEBUFFER, rt.fboViewport);
            drawTargets(1);
        } else {
            glBindFramebuffer(GL_FRAMEBUFFER, target == 2 ? rt.fboMain : (target == 0 ? rt.fboAccA : rt.fboAccB));
            drawTargets(leaveState[k] ? 2 : 1);
        }
        glViewport(0, 0, v.W, v.H);
        const FirstDraw first = programCacheFirstDrawBegin(own[k], false);
        const int targets = toPicture ? 1 : (leaveState[k] ? 2 : 1);
        glDrawArrays(GL_TRIANGLES, 0, 6);
        if (first == FIRST_DRAW_NOW)
            programCacheFirstDrawEnd(own[k]);
        if (waiting[k])
            programCacheGenericDrawn(d.program, false, targets);
    }
    n = drawn;
    // (the top run left out: the post pass draws the picture from fboMain)
    graded = graded && drawn > 0 && top[drawn - 1];
    g_renderStats.leftOut = left;
    g_renderStats.batched = true;
    g_renderStats.batches = n;
    g_renderStats.programSwitches = switches;
    g_renderStats.specialisedRuns = specialised;
    g_renderStats.genericRuns = generic;
    g_renderStats.crossFamilyRuns = cross;
    g_renderStats.directViewport = graded;
    return true;
}

// Whether this frame's last pattern pass may draw the viewport picture
// itself: no post effect is on (the post key needs no pass: what is left of
// the post pass is the colour grade, the clamp and the alpha mode), and nothing reads the
// composited layers (a code layer in post mode, or g_renderKeepLayers).
bool frameDrawsViewportDirectly()
{
    return g_specialisePrograms && g_programs.postProgram && !g_renderKeepLayers && !engineReadsFrame() &&
           !postKeyNeedsPass(postKeyOf(post, postCreatureCount()));
}

// An empty frame drawn straight into the viewport: black through the colour
// grade, as the post pass would draw it.
void clearViewportGraded(RenderTargets& rt)
{
    const PostParams& P = post;
    auto luma = [](const float* c) { return 0.2126f * c[0] + 0.7152f * c[1] + 0.0722f * c[2]; };
    float c[3];
    for (float& x : c)
        x = (0.0f * P.brightness - 0.5f) * P.contrast + 0.5f;
    const float l = luma(c);
    const float temp[3] = {1.0f + P.temperature * 0.35f, 1.0f + P.temperature * 0.05f, 1.0f - P.temperature * 0.35f};
    const float inv = P.invert < 0.0f ? 0.0f : (P.invert > 1.0f ? 1.0f : P.invert);
    for (int k = 0; k < 3; k++) {
        c[k] = (l + (c[k] - l) * P.saturation) * temp[k];
        c[k] = c[k] + ((1.0f - c[k]) - c[k]) * inv;
        c[k] = c[k] < 0.0f ? 0.0f : (c[k] > 1.0f ? 1.0f : c[k]);
    }
    float a = 1.0f;
    if (P.alphaMode > 0.5f) {
        a = luma(c) * 1.5f;
        a = a < 0.0f ? 0.0f : (a > 1.0f ? 1.0f : a);
    }
    g_renderStats.directViewport = true;
    const float colour[4] = {c[0], c[1], c[2], a};
    if (s_viewportHoldsClear && std::memcmp(colour, s_viewportClear, sizeof(colour)) == 0)
        return;
    glBindFramebuffer(GL_FRAMEBUFFER, rt.fboViewport);
    glClearColor(c[0], c[1], c[2], a);
    glClear(GL_COLOR_BUFFER_BIT);
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    std::memcpy(s_viewportClear, colour, sizeof(colour));
    s_viewportHoldsClear = true;
}

// The viewport target black, as a held frame shows it while no frame has
// drawn a picture there (once: the next such frame clears nothing).
void clearViewportBlack(RenderTargets& rt)
{
    static const float BLACK[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    if (s_viewportHoldsClear && std::memcmp(BLACK, s_viewportClear, sizeof(BLACK)) == 0)
        return;
    glBindFramebuffer(GL_FRAMEBUFFER, rt.fboViewport);
    glClearColor(BLACK[0], BLACK[1], BLACK[2], BLACK[3]);
    glClear(GL_COLOR_BUFFER_BIT);
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    std::memcpy(s_viewportClear, BLACK, sizeof(BLACK));
    s_viewportHoldsClear = true;
}

// The runs this frame draws: each cross-family run whose program is ready
// stands for the runs it merges; until then those draw (the merged program
// is requested once their own programs are in). Rewrites runs; returns the
// count.
int chooseCrossFamilyRuns(ProgramRun* runs, int n, const ProgramFrameInputs& frame, bool toViewport)
{
    static ProgramRun cross[MAX_LAYERS], chosen[MAX_LAYERS];
    static int covered[MAX_LAYERS];
    const int m = buildCrossFamilyRuns(layerUBOs, runs, n, frame, cross, covered);
    if (m == n)
        return n;
    // The key a run draws with at its place (the top one graded when the
    // frame draws the picture itself).
    auto keyAt = [&](const ProgramRun& r, bool top) {
        ProgramKey key = r.key;
        if (top && toViewport)
            key.graded = gradedBitsOf(post);
        return key;
    };
    int c = 0, k = 0;
    for (int j = 0; j < m; j++) {
        if (covered[j] > 1) {
            const ProgramKey key = keyAt(cross[j], k + covered[j] == n);
            SpecProgram* sp = programCacheFind(key);
            if (!sp) {
                // The runs' own programs first; the merged one only once they
                // are all in (the picture needs them, the merge only saves
                // passes), so it never holds up another run's program.
                bool ownReady = true;
                for (int q = 0; q < covered[j]; q++) {
                    const ProgramKey own = keyAt(runs[k + q], k + q == n - 1);
                    const SpecProgram* e = programCacheFind(own);
                    if (!e)
                        e = programCacheRequest(own);
                    ownReady = ownReady && e && e->state != SPEC_QUEUED;
                }
                if (ownReady)
                    sp = programCacheRequest(key);
            }
            if (sp && sp->state == SPEC_READY) {
                chosen[c++] = cross[j];
                k += covered[j];
                continue;
            }
        }
        for (int q = 0; q < covered[j]; q++)
            chosen[c++] = runs[k++];
    }
    for (int j = 0; j < c; j++)
        runs[j] = chosen[j];
    return c;
}

// Draws the frame's layers; false when the frame keeps the last picture
// (drawBatches; preRendered as there).
bool patternPasses(RenderTargets& rt, bool preRendered)
{
    const FrameValues& v = s_fv;
    glBindFramebuffer(GL_FRAMEBUFFER, rt.fboMain);
    glViewport(0, 0, v.W, v.H);
    // The accumulation textures stay on their units all frame (the first
    // batch reads nothing), so every pattern program sees the same formats.
    bindTexture(UNIT_PREV_ACC, rt.texAccA);
    bindTexture(UNIT_PREV_STATE, rt.texAccStateA);
    glActiveTexture(GL_TEXTURE0);
    static LayerBatch batches[MAX_LAYERS];
    const int nb = buildLayerBatches(layers, s_layers, batches);
    logVolBatchLayers();

    if (g_specialisePrograms) {
        // Runs of layers that share a key, each drawn by its specialised
        // program once that is built (the family program until then).
        static ProgramRun runs[MAX_LAYERS];
        static LayerBatch runBatches[MAX_LAYERS];
        ShaderKey families[PASS_COUNT];
        passFamilies(families);
        ProgramFrameInputs frame;
        frame.creatureLayer = simCreatureLayer;
        frame.creatureMask = simCreatureMaskMix > 0.5f;
        frame.centerX = centerX;
        frame.centerY = centerY;
        int n = buildProgramRuns(layerUBOs, batches, nb, frame, families, runs, g_compositeRuns);
        if (s_warmUpScenesPending) {
            s_warmUpScenesPending = false;
            programCacheWarmUpScenes();
        }
        const bool toViewport = frameDrawsViewportDirectly();
        if (g_crossFamilyRuns && g_compositeRuns)
            n = chooseCrossFamilyRuns(runs, n, frame, toViewport);
        for (int k = 0; k < n; k++)
            runBatches[k] = LayerBatch{runs[k].start, runs[k].end, runs[k].pass};
        if (!drawBatches(rt, runBatches, runs, n, toViewport, preRendered))
            return false;
        if (n == 0 && toViewport) {
            clearViewportGraded(rt);
        } else if (n == 0) {
            // Nothing drawn: the colour is black; nothing reads the state.
            glBindFramebuffer(GL_FRAMEBUFFER, rt.fboMain);
            drawTargets(1);
            glClear(GL_COLOR_BUFFER_BIT);
        }
        return true;
    }

    if (!preRendered)
        return holdForPreRenders();
    if (!anyBatchFamilyProgram() || !anyFamilyPass(layers, s_layers)) {
        // One pass of the main program draws every layer.
        DrawProgram d = genericProgramForPass(0);
        drawTargets(2);
        glUseProgram(d.program);
        prepareProgram(d);
        u1i(d.loc, PU_LAYER_START, 0);
        u1i(d.loc, PU_LAYER_END, -1);
        u1i(d.loc, PU_USE_PREV_ACC, 0);
        glBindVertexArray(vao);
        glDrawArrays(GL_TRIANGLES, 0, 6);
        g_renderStats.batched = false;
        g_renderStats.batches = 1;
        g_renderStats.programSwitches = 1;
        g_renderStats.specialisedRuns = 0;
        g_renderStats.genericRuns = 1;
        return true;
    }
    drawBatches(rt, batches, nullptr, nb, false, true);
    return true;
}

// The uniforms of the post program in use: the post record, the frame's
// audio, and creatures[0..n) (the creature layers it draws).
void setPostUniforms(const GLint* L, int w, int h, const int* creatures, int n)
{
    const FrameValues& v = s_fv;
    const PostParams& P = post;
    u1i(L, QU_SCENE, UNIT_SCENE);
    u1i(L, QU_PREV, UNIT_PREV_FRAME);
    u2f(L, QU_RES, (float)w, (float)h);
    u1f(L, QU_TIME, v.t);
    u1f(L, QU_BRIGHTNESS, P.brightness);
    u1f(L, QU_CONTRAST, P.contrast);
    u1f(L, QU_SATURATION, P.saturation);
    u1f(L, QU_TEMPERATURE, P.temperature);
    u1f(L, QU_HUE, P.hueShift);
    u1f(L, QU_ZT_STRENGTH, P.zoneTintStrength);
    u1f(L, QU_ZT_SHARP, P.zoneTintSharpness);
    u1i(L, QU_ZT_MODE, P.zoneTintMode);
    u3f(L, QU_ZT_TL, P.zoneTintTLr, P.zoneTintTLg, P.zoneTintTLb);
    u3f(L, QU_ZT_TR, P.zoneTintTRr, P.zoneTintTRg, P.zoneTintTRb);
    u3f(L, QU_ZT_BL, P.zoneTintBLr, P.zoneTintBLg, P.zoneTintBLb);
    u3f(L, QU_ZT_BR, P.zoneTintBRr, P.zoneTintBRg, P.zoneTintBRb);
    const float colour[10] = {P.vignette,  P.glow,     P.chromaAb,  P.sharpen, P.grain,
                              P.scanlines, P.pixelate, P.posterize, P.glitch,  P.invert};
    for (int k = 0; k < 10; k++)
        u1f(L, QU_VIGNETTE + k, colour[k]);
    const float fb[7] = {P.feedback,     P.feedbackDecay, P.feedbackZoom,    P.feedbackRotate,
                         P.feedbackBlur, P.feedbackHue,   P.feedbackDisplace};
    for (int k = 0; k < 7; k++)
        u1f(L, QU_FEEDBACK + k, fb[k]);
    u1i(L, QU_FB_LAYER, P.feedbackLayer);
    u1f(L, QU_TAP2_ZOOM, P.fbTap2Zoom);
    u1f(L, QU_TAP2_ROT, P.fbTap2Rotate);
    u1f(L, QU_TAP3_ZOOM, P.fbTap3Zoom);
    u1f(L, QU_TAP3_ROT, P.fbTap3Rotate);
    const float warps[10] = {P.glassWarp,    P.ripple,  P.radialBlur, P.barrel,   P.sphere,
                             P.kaleidoscope, P.mirrorX, P.mirrorY,    P.postCurl, P.postChaos};
    for (int k = 0; k < 10; k++)
        u1f(L, QU_GLASS + k, warps[k]);
    u1f(L, QU_BLUR, P.blur);
    u1f(L, QU_HIGHPASS, P.highpass);
    u1f(L, QU_VHS_JITTER, P.vhsJitter);
    u1f(L, QU_VHS_BLEED, P.vhsBleed);
    u1f(L, QU_HALFTONE, P.halftone);
    u1f(L, QU_HT_PITCH, P.halftonePitch);
    u1f(L, QU_HT_ANGLE, P.halftoneAngle);
    u1f(L, QU_FLUID_MIX, P.fluidMix);
    u1i(L, QU_FLUID_VEL, UNIT_POST_FLUID);
    u1f(L, QU_ALPHA_MODE, P.alphaMode);
    u4fv(L, QU_IAUDIO, v.audio);
    u4fv(L, QU_IAUDIO_ENVS, v.envs);
    u1f(L, QU_IBEAT_ENERGY, v.beatEnergy);
    u1f(L, QU_IBPM, v.bpm);
    u1f(L, QU_IBEAT, v.beat);
    u1f(L, QU_ISPEC_PEAK, v.specPeak);
    const float audioFx[7] = {P.audioChromaAb, P.audioGlow,     P.audioGrain,     P.audioGlitch,
                              P.audioHueShift, P.audioFeedback, P.audioRadialBlur};
    for (int k = 0; k < 7; k++)
        u1f(L, QU_A_CHROMA + k, audioFx[k]);

    for (int k = 0; k < n; k++) {
        const LayerState& c = layers[creatures[k]];
        u1i(L, QU_RDTEX0 + k, UNIT_RD_FIRST + k);
        u1i(L, QU_CR_APP0 + k, c.crAppearance);
        u1i(L, QU_CR_INT0 + k, c.crInteraction);
        u1f(L, QU_CR_GLOW0 + k, c.crGlow);
        u1f(L, QU_CR_OPACITY0 + k, c.crOpacity);
        u3f(L, QU_CR_COLOR0 + k, c.crColorR, c.crColorG, c.crColorB);
    }
    u1i(L, QU_CREATURE_COUNT, n);
    u1f(L, QU_RD_MIX, n > 0 ? 1.0f : 0.0f);
}

// The post pass into the viewport target. False, drawing nothing, when it
// is one of the start-up's frames and its post program is being built: the
// frame is held.
bool postPass(RenderTargets& rt, const SimFrame& sim, int w, int h)
{
    const FrameValues& v = s_fv;
    g_renderStats.specialisedPost = false;
    if (g_renderStats.directViewport)
        return true; // the last pattern pass drew the picture
    glViewport(0, 0, v.W, v.H);
    if (!g_programs.postProgram) {
        s_viewportHoldsClear = false;
        glBindFramebuffer(GL_FRAMEBUFFER, rt.fboViewport);
        glClear(GL_COLOR_BUFFER_BIT);
        return true;
    }
    refreshPostProgram();
    // The textures first: a specialised program requested now is warmed with
    // them.
    bindTexture(UNIT_SCENE, rt.texMain);
    bindTexture(UNIT_PREV_FRAME, rt.texPrev[rt.currentPrev]);
    const PostParams& P = post;
    // The fluid velocity, or zero velocity while no simulation has data, so
    // the sampler never reads another unit's picture (unit 6 keeps the
    // palette while the post pass does not read it).
    GLuint fluidVel = simFluidVelocity(sim);
    if (fluidVel) {
        bindTexture(UNIT_POST_FLUID, fluidVel);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    } else if (P.fluidMix > 0.001f) {
        bindTexture(UNIT_POST_FLUID, simNeutralVelocity());
    }
    int creatures[4];
    int n = 0;
    for (int i = 0; i < s_layers && n < 4; i++) {
        const LayerState& c = layers[i];
        if (!c.enabled || !c.crEnabled)
            continue;
        bindTexture(UNIT_RD_FIRST + n, c.crRdPing == 0 ? c.crRdTexA : c.crRdTexB);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        creatures[n++] = i;
    }
    glActiveTexture(GL_TEXTURE0);

    // The specialised program of the effects that are on, once built.
    GLuint program = g_programs.postProgram;
    const GLint* L = s_postLoc;
    SpecProgram* sp = nullptr;
    if (g_specialisePrograms) {
        const uint64_t key = postKeyOf(P, n);
        sp = programCacheFindPost(key);
        if (!sp)
            sp = programCacheRequestPost(key);
        if (sp && sp->state == SPEC_QUEUED) {
            if (startupBuildsHere())
                programCacheBuildHeldNow(sp); // the start-up's first frame draws with it
            else
                programCacheUrge(sp);
        }
        // Until its own program is in, the post pass draws with the generic
        // one only where that drew with these textures here before.
        if (sp && sp->state == SPEC_QUEUED &&
            (startupFrameWaits() || (frameMayWait() && g_cheapRunsWaitForNewCode &&
                                     !programCacheGenericKnown(g_programs.postProgram, true, 1)))) {
            programCacheWaitedFor(sp);
            return false;
        }
        if (sp && sp->state == SPEC_READY) {
            if (!sp->locReady) {
                for (int u = 0; u < QU_COUNT; u++)
                    sp->loc[u] = glGetUniformLocation(sp->program, POST_UNIFORM_NAMES[u]);
                sp->locReady = true;
            }
            program = sp->program;
            L = sp->loc;
            g_renderStats.specialisedPost = true;
        }
    }
    // (a program whose code is not for the textures bound here is drawn
    // again by the worker first, while the frame keeps its picture)
    const FirstDraw first = program != g_programs.postProgram ? programCacheFirstDrawBegin(sp, frameMayWait())
                                                              : FIRST_DRAW_NONE;
    if (first == FIRST_DRAW_WAIT) {
        programCacheWaitedFor(sp); // (drawn again by the worker first)
        return false;
    }
    s_viewportHoldsClear = false;
    glBindFramebuffer(GL_FRAMEBUFFER, rt.fboViewport);
    glUseProgram(program);
    setPostUniforms(L, w, h, creatures, n);
    glBindVertexArray(vao);
    glDrawArrays(GL_TRIANGLES, 0, 6);
    if (first == FIRST_DRAW_NOW)
        programCacheFirstDrawEnd(sp);
    if (sp && sp->state == SPEC_QUEUED)
        programCacheGenericDrawn(program, true, 1);
    return true;
}

void feedbackCopy(RenderTargets& rt)
{
    bool creature = false;
    for (int i = 0; i < s_layers; i++)
        creature = creature || (layers[i].enabled && layers[i].crEnabled);
    if (post.feedback > 0.0f || post.audioFeedback > 0.0f || creature) {
        const int W = s_fv.W, H = s_fv.H;
        // Same size and format: a plain copy where the driver has one (a
        // blit is a textured draw on a software renderer).
        if (GLEW_VERSION_4_3 || GLEW_ARB_copy_image) {
            glCopyImageSubData(rt.texViewport, GL_TEXTURE_2D, 0, 0, 0, 0, rt.texPrev[1 - rt.currentPrev], GL_TEXTURE_2D,
                               0, 0, 0, 0, W, H, 1);
        } else {
            glBindFramebuffer(GL_READ_FRAMEBUFFER, rt.fboViewport);
            glBindFramebuffer(GL_DRAW_FRAMEBUFFER, rt.fboPrev[1 - rt.currentPrev]);
            glBlitFramebuffer(0, 0, W, H, 0, 0, W, H, GL_COLOR_BUFFER_BIT, GL_LINEAR);
        }
        rt.currentPrev = 1 - rt.currentPrev;
    }
}

} // namespace

// ---------------------------------------------------------------------------
// The frame: its passes in order, each timed
// ---------------------------------------------------------------------------

const char* const RENDER_PASS_NAMES[RENDER_PASS_COUNT] = {
    "setup",    "engines",     "programs", "pre-render", "main",     "simulation",
    "patterns", "engine-post", "fluid",    "post",       "feedback", "held",
};

namespace {

// One frame as its passes see it.
struct Frame {
    Frame(RenderTargets& targets, int width, int height) : rt(targets), w(width), h(height) {}
    RenderTargets& rt;
    int w, h;                // viewport size
    int W = 0, H = 0;        // render size: the viewport size x resolutionMultiplier
    int number = frameCount; // the frame counter as the frame starts
    EngineFrame ef = {};     // what the engines are handed
    bool programsIn = false; // the main program is built or on its way (else the frame only clears)
};

// What the simulation passes are handed.
SimFrame simFrameOf(const Frame& f)
{
    return SimFrame{
        f.rt, g_programs, f.W, f.H, s_fv.t, s_fv.dt, renderDrawPatternIsolated, renderPatternProgramsReadField};
}

// The main thread's time in each pass of the frame being drawn (steady
// clock), handed to g_renderStats as the frame ends.
float s_passMs[RENDER_PASS_COUNT];
unsigned s_passesRun = 0;

// Times the scope it lives in as one pass.
class PassTimer {
public:
    explicit PassTimer(RenderPass pass) : m_pass(pass), m_start(std::chrono::steady_clock::now()) {}
    ~PassTimer()
    {
        const std::chrono::duration<float, std::milli> ms = std::chrono::steady_clock::now() - m_start;
        s_passMs[m_pass] = ms.count();
        s_passesRun |= 1u << m_pass;
    }
    PassTimer(const PassTimer&) = delete;
    PassTimer& operator=(const PassTimer&) = delete;

private:
    RenderPass m_pass;
    std::chrono::steady_clock::time_point m_start;
};

// The pass times go to the frame's statistics, and to the log on the
// "frame" channel when its debug lines are asked for (KESTA_LOG=frame).
void passTimesEnd(const Frame& f)
{
    float total = 0.0f;
    for (int p = 0; p < RENDER_PASS_COUNT; p++) {
        g_renderStats.passMs[p] = (s_passesRun >> p) & 1 ? s_passMs[p] : 0.0f;
        total += g_renderStats.passMs[p];
    }
    g_renderStats.passesRun = s_passesRun;
    g_renderStats.passTotalMs = total;
    if (!logEnabled(LOG_CH_FRAME, LOG_LEVEL_DEBUG))
        return;
    char line[320];
    int n = snprintf(line, sizeof line, "[frame] %d:", f.number);
    for (int p = 0; p < RENDER_PASS_COUNT && n > 0 && n < (int)sizeof line; p++)
        if ((s_passesRun >> p) & 1)
            n += snprintf(line + n, sizeof line - n, " %s %.3f", RENDER_PASS_NAMES[p], (double)s_passMs[p]);
    logDebug(LOG_CH_FRAME, "%s, total %.3f ms, runs left out %d", line, (double)total, g_renderStats.leftOut);
}

// Setup: the layers in use, the volumetric diagnostics, the render size and
// targets, and the frame's values (time, audio, the double-single view).
void framePassSetUp(Frame& f)
{
    s_layers = layerCount < 0 ? 0 : (layerCount > MAX_LAYERS ? MAX_LAYERS : layerCount);
    if (s_firstCall) {
        logInfo(LOG_CH_VOL_DIAG, "[VOL-DIAG] renderToViewport first call. volProgram=%u\n", g_programs.volProgram);
        fflush(stdout);
        s_firstCall = false;
    }
    s_volFrameCounter++;
    if (s_volFrameCounter % 180 == 1) {
        for (int i = 0; i < s_layers; i++) {
            const LayerState& L = layers[i];
            if (L.type >= LT_LASER_LATTICE && L.type <= LT_GALAXY_LAYERS) {
                logInfo(LOG_CH_VOL_DIAG, "[VOL-DIAG] frame=%d layer=%d type=%d enabled=%d pass=%d volProg=%u\n",
                        s_volFrameCounter, i, L.type, (int)L.enabled,
                        getShaderPass(L.type, L.blendMode, 0, L.sierpShape, L.pfldFamily), g_programs.volProgram);
                fflush(stdout);
            }
        }
    }

    // Render size and targets.
    const int w = f.w, h = f.h;
    const int mult = resolutionMultiplier < 1 ? 1 : resolutionMultiplier;
    const int W = w * mult, H = h * mult;
    f.W = W;
    f.H = H;
    currentRenderWidth = W;
    currentRenderHeight = H;
    if (absDiff(w, s_lastW) >= 3 || absDiff(h, s_lastH) >= 3 || mult != s_lastMult)
        makeTargets(f.rt, w, h, W, H, mult);

    // Time.
    FrameValues& v = s_fv;
    v.W = W;
    v.H = H;
    v.t = sceneTimeNow();
    v.dt = lastFrameTime / 1000.0f;
    v.aspect = (float)w / (float)h;
    const bool audioOn = g_audio.sourceMode != 0;
    v.audio[0] = audioOn ? g_audio.bass : 0.0f;
    v.audio[1] = audioOn ? g_audio.mid : 0.0f;
    v.audio[2] = audioOn ? g_audio.high : 0.0f;
    v.audio[3] = audioOn ? g_audio.volume : 0.0f;
    v.envs[0] = audioOn ? g_audio.bassSmooth : 0.0f;
    v.envs[1] = audioOn ? g_audio.midSmooth : 0.0f;
    v.envs[2] = audioOn ? g_audio.highSmooth : 0.0f;
    v.envs[3] = audioOn ? g_audio.volumeSmooth : 0.0f;
    v.beatEnergy = audioOn ? g_audio.beatPulse : 0.0f;
    v.bpm = g_audio.bpm;
    v.beat = (audioOn && g_audio.beat) ? 1.0f : 0.0f;
    v.specPeak = audioOn ? g_audio.spectrumMax : 0.0f;
    v.ds = useDoubleSingle;
    if (v.ds) {
        splitDouble(centerX, &v.centerDS[0], &v.centerDS[1]);
        splitDouble(centerY, &v.centerDS[2], &v.centerDS[3]);
        splitDouble(2.5 / (double)zoom, &v.spanDS[0], &v.spanDS[1]);
        computeRefPhases(centerX, centerY, s_layers);
        v.refAngle = (float)std::atan2(centerY, centerX);
        double r = std::sqrt(centerX * centerX + centerY * centerY);
        v.refLogR = r > 1e-10 ? (float)std::log(r) : 0.0f;
    }
}

// Engines: their frame start (the curve system on first use, the
// spirolattice points and curve rows) and the per-frame patches of the
// layer blocks (uploaded later, after the main set-up's patches). Their
// pre-renders (text layers first: a changed text is rebuilt before
// anything samples it) follow the programs pass.
void framePassEngines(Frame& f)
{
    const FrameValues& v = s_fv;
    EngineFrame& ef = f.ef;
    ef.width = f.W;
    ef.height = f.H;
    ef.time = v.t;
    ef.dt = v.dt;
    ef.aspect = v.aspect;
    ef.zoom = zoom;
    ef.frame = frameCount;
    ef.layerCount = s_layers;
    ef.paletteTexture = texPalette;
    ef.paletteRowsTexture = texPaletteRows;
    engineFrameBegin(ef);

    for (int i = 0; i < s_layers; i++) {
        LayerState& L = layers[i];
        if (!L.enabled)
            continue;
        if (L.type == LT_CURVE_FIELD || L.type == LT_OSCILLOSCOPE) {
            computeCurveView(L, zoom, centerX, centerY, &L.curveViewRadius, &L.curveViewCenterX, &L.curveViewCenterY);
            layerUBOs[i].s[LB_CURVE_VIEW_RADIUS].f = L.curveViewRadius;
            layerUBOs[i].s[LB_CURVE_VIEW_CENTER_X].f = L.curveViewCenterX;
            layerUBOs[i].s[LB_CURVE_VIEW_CENTER_Y].f = L.curveViewCenterY;
        }
        if (L.perspMode != 0)
            patchPerspCamera(layerUBOs[i], L, v.t);
    }
}

// Whether this frame is sure to be held, as the last one was (see
// s_lastFrameHeld); a frame held only for want of its pre-renders is not.
bool frameSureToBeHeld()
{
    return s_lastFrameHeld && !s_heldForPreRender && frameMayWait() && programCacheArrivals() == s_heldArrivals &&
           g_shaderGeneration == s_heldGeneration;
}

// Pre-renders: the off-screen targets of the engines and the video frames
// the pattern passes will sample.
void framePassPreRender(Frame& f)
{
    enginePreRender(f.ef);
    videoPreRender();
}

// Programs: the finished builds collected, each program's set-up, the main
// target bound (cleared only when no pattern pass covers it), and the family
// programs this frame's layers need. False: the frame keeps the last
// picture while they build.
bool framePassPrograms(Frame& f)
{
    bool clipsOpening = false;
    for (const VideoDecoder& d : g_videoDecoders)
        clipsOpening = clipsOpening || d.opening;
    buildHostNoteMediaLoading(clipsOpening || layerPicturesLoading());
    buildHostToast(buildHostNotice()); // (a cache's disk filled up)
    programCachePoll();
    refreshPatternPrograms();
    glBindFramebuffer(GL_FRAMEBUFFER, f.rt.fboMain);
    glViewport(0, 0, f.W, f.H);
    g_renderStats.directViewport = false;
    g_renderStats.held = false;
    g_renderStats.leftOut = 0;
    // (The main program may still be pending after a start-up: specialised
    // programs draw its layers meanwhile.)
    f.programsIn = g_programs.mainProgram || shaderProgramPending(&g_programs.mainProgram);
    if (f.programsIn && !familyProgramsReady()) {
        markFrameHeld();
        return false;
    }
    if (!f.programsIn) {
        glClear(GL_COLOR_BUFFER_BIT);
        g_renderStats = RenderFrameStats();
    }
    return true;
}

// Simulation: the LIC field, the advection and the creatures, after the
// main program's set-up.
void framePassSimulation(const Frame& f)
{
    const SimFrame sim = simFrameOf(f);
    simFieldPass(sim);
    simAdvectionPass(sim);
    simCreaturePasses(sim);
}

// Feedback: the copy into the feedback history; the viewport now holds a
// complete picture; after the first complete frame, the builds held for it
// go to the worker, and the family programs a start-up left for later
// follow.
void framePassFeedback(Frame& f)
{
    feedbackCopy(f.rt);
    s_viewportHoldsPicture = true;
    // (the start-up's builds held for a picture wait until it is whole)
    if (g_renderStats.leftOut == 0)
        programCacheHoldBuilds(false);
    if (programCacheFamiliesToQueue() > 0) {
        WarmBindings warm;
        renderFrameWarmBindings(warm);
        programCacheBuildFamilies(warm);
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glUseProgram(0);
    glBindVertexArray(0);
    frameCount++;
}

// Held: a costly layer waits for its program, so the viewport keeps the last
// complete picture until the frame its programs arrive (the UI goes on; the
// feedback history stays as it was); a start-up's frame with no picture yet
// shows black (the viewport target holds nothing drawn before). With nothing
// to draw, the CPU goes to the worker for a few milliseconds, or until a
// build is done (the next frame shows it).
void framePassHeld(Frame& f)
{
    if (!s_viewportHoldsPicture)
        clearViewportBlack(f.rt);
    g_renderStats.specialisedPost = false;
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glUseProgram(0);
    glBindVertexArray(0);
    frameCount++;
    compileWorkerWaitDone(HELD_FRAME_WAIT_MS);
}

} // namespace

void renderSetFrameStartHook(void (*hook)()) { s_frameStartHook = hook; }

void renderToViewport(int w, int h)
{
    if (w <= 0 || h <= 0)
        return;
    if (s_frameStartHook)
        s_frameStartHook();
    Frame f(g_renderTargets, w, h);
    s_passesRun = 0;
    bool drawn;
    {
        PassTimer t(RENDER_PASS_SETUP);
        framePassSetUp(f);
    }
    {
        PassTimer t(RENDER_PASS_ENGINES);
        framePassEngines(f);
    }
    {
        PassTimer t(RENDER_PASS_PROGRAMS);
        drawn = framePassPrograms(f);
    }
    const bool sureToBeHeld = drawn && f.programsIn && frameSureToBeHeld();
    s_heldForPreRender = false;
    bool preRendered = false;
    if (drawn && !sureToBeHeld) {
        PassTimer t(RENDER_PASS_PRE_RENDER);
        framePassPreRender(f);
        preRendered = true;
    }
    if (drawn && f.programsIn) {
        {
            PassTimer t(RENDER_PASS_MAIN);
            mainProgramSetUp();
        }
        {
            PassTimer t(RENDER_PASS_SIMULATION);
            framePassSimulation(f);
        }
        PassTimer t(RENDER_PASS_PATTERNS);
        drawn = patternPasses(f.rt, preRendered);
    }
    if (drawn) {
        {
            PassTimer t(RENDER_PASS_ENGINE_POST);
            enginePostRender(f.ef); // the code layers' post passes
        }
        {
            PassTimer t(RENDER_PASS_FLUID);
            simFluidPass(simFrameOf(f));
        }
        PassTimer t(RENDER_PASS_POST);
        drawn = postPass(f.rt, simFrameOf(f), w, h);
        if (!drawn)
            markFrameHeld();
    }
    s_lastFrameHeld = !drawn;
    if (!drawn) {
        s_heldArrivals = programCacheArrivals();
        s_heldGeneration = g_shaderGeneration;
        {
            PassTimer t(RENDER_PASS_HELD);
            framePassHeld(f);
        }
        programCacheFrameEnd(false);
        passTimesEnd(f);
        return;
    }
    {
        PassTimer t(RENDER_PASS_FEEDBACK);
        framePassFeedback(f);
    }
    programCacheFrameEnd(g_renderStats.leftOut == 0); // (whole: the progress line's count starts again)
    passTimesEnd(f);
}

void renderRequestSceneWarmUp() { s_warmUpScenesPending = true; }

void renderSetUpPatternProgram(GLuint program)
{
    GLint loc[PU_COUNT];
    setUpProgramLocations(program, loc);
}

void renderFrameWarmBindings(WarmBindings& out)
{
    auto pot = [](int n) { return n > 0 && (n & (n - 1)) == 0; };
    for (TextureSignature& u : out.unit)
        u = TextureSignature{0, true, true, 0, 0, 0, 0, GL_TEXTURE_2D};
    // As buildPaletteTexture, buildCustomWaveformTexture, updateAudioSpectrum
    // and initCurveSystem make them, and the accumulation targets.
    out.unit[UNIT_PALETTE] = {GL_RGB8,   pot(PALETTE_TEX_WIDTH), pot(PALETTE_TEX_ROWS), GL_LINEAR,
                              GL_LINEAR, GL_CLAMP_TO_EDGE,       GL_CLAMP_TO_EDGE,      GL_TEXTURE_2D};
    out.unit[UNIT_PALETTE_ROWS] = {
        GL_RGB8,   pot(PALETTE_TEX_WIDTH), pot(PALETTE_TEX_ROWS), GL_LINEAR, GL_LINEAR, GL_CLAMP_TO_EDGE,
        GL_REPEAT, GL_TEXTURE_1D_ARRAY};
    out.unit[UNIT_WAVEFORM] = {GL_R8,     pot(CUSTOM_WAVEFORM_SIZE), true,         GL_LINEAR, GL_LINEAR,
                               GL_REPEAT, GL_CLAMP_TO_EDGE,          GL_TEXTURE_2D};
    out.unit[UNIT_SPECTRUM] = {GL_R8,        pot(512), true, GL_LINEAR, GL_LINEAR, GL_CLAMP_TO_EDGE, GL_CLAMP_TO_EDGE,
                               GL_TEXTURE_2D};
    out.unit[UNIT_CURVE_DATA] = {GL_RG32F,         pot(CURVE_TEX_WIDTH), pot(CURVE_TEX_ROWS_PER_LAYER * CURVE_LAYERS),
                                 GL_NEAREST,       GL_NEAREST,           GL_CLAMP_TO_EDGE,
                                 GL_CLAMP_TO_EDGE, GL_TEXTURE_2D};
    const TextureSignature target = {GL_RGBA16F,       false,        false, GL_NEAREST, GL_NEAREST, GL_CLAMP_TO_EDGE,
                                     GL_CLAMP_TO_EDGE, GL_TEXTURE_2D};
    out.unit[UNIT_PREV_ACC] = target;
    out.unit[UNIT_PREV_STATE] = target;
}

void renderGraphShutdown()
{
    RenderTargets& rt = g_renderTargets;
    programCacheShutdown();
    simShutdown();
    GLuint* fbos[] = {&rt.fboMain,    &rt.fboViewport, &rt.fboPrev[0], &rt.fboPrev[1], &rt.fboAccA,
                      &rt.fboAccB,    &rt.fboField,    &rt.fboAdvA,    &rt.fboAdvB,    &rt.fboFluidVA,
                      &rt.fboFluidVB, &rt.fboFluidPA,  &rt.fboFluidPB, &rt.fboFluidDiv};
    GLuint* texs[] = {&rt.texMain,    &rt.texMainState, &rt.texAccStateA,  &rt.texAccStateB, &rt.texViewport,
                      &rt.texPrev[0], &rt.texPrev[1],   &rt.texAccA,       &rt.texAccB,      &rt.texField,
                      &rt.texAdvA,    &rt.texAdvB,      &rt.texFluidVA,    &rt.texFluidVB,   &rt.texFluidPA,
                      &rt.texFluidPB, &rt.texFluidDiv,  &texAudioSpectrum, &texOrbit};
    for (GLuint* f : fbos) {
        if (*f)
            glDeleteFramebuffers(1, f);
        *f = 0;
    }
    for (GLuint* t : texs) {
        if (*t)
            glDeleteTextures(1, t);
        *t = 0;
    }
    orbitLength = 0;
    rt.currentPrev = 0;
    s_lastW = s_lastH = s_lastMult = 0;
    s_viewportHoldsClear = false;
    s_viewportHoldsPicture = false;
    s_lastFrameHeld = false;
    s_heldForPreRender = false;
    for (PatternProgram& pp : s_patternPrograms) {
        pp.cached = 0;
        pp.generation = -1;
    }
    s_postCached = 0;
    s_postGeneration = -1;
}

// Curve layers (types 51, 70, 71: the layer's stored points drawn with the
// vector-drawing layer into a private target, with a jump-flood distance
// field of the strokes) and the spirolattice generator (type 96: roulette
// points into the per-layer point store, uploaded as rows of the curve-point
// texture).
#pragma once

#include "compat/vg/vg.h"
#include "engines/texture_units.h" // CURVE_LAYERS, the curve-point texture's shape

struct LayerState;

constexpr int CURVE_MAX_POINTS = 18000;
constexpr int SPIRO_TARGET_SIZE = 2048;
constexpr int JFA_SIZE = 1024;

// The 13 generator inputs of the last generation.
struct CurveGenInputs {
    float petals, trochoidD, pen2, spiroPhase, wheelShapeAmt, ringShapeAmt, subWheelRatio, subWheelPen;
    bool trochoidEpi;
    int wheelShape, ringShape;
    bool spiroSubOn;
    int spiroRatioMode;
};

struct CurveLayerData {
    float points[CURVE_MAX_POINTS][2]; // ring units; pen 1 first, then pen 2
    int count;                         // points stored (both pens)
    bool uploadPending;                // the rows must be uploaded
    float reveal;                      // fraction of the points curve layers draw
    CurveGenInputs cache;              // inputs of the last generation
    float span;                        // angular span of the last generation, radians
    unsigned generation;               // counts generations, so drawings can follow them
};

struct SpiroTarget {
    unsigned int fbo = 0;
    unsigned int tex = 0; // 2048 x 2048 RGBA8
    int width = 0, height = 0;
    bool valid = false;
    bool nvgDirty = false; // forces the next redraw (set on creation)
    // Style, reveal, view and points of the last redraw.
    float cachedR = -1, cachedG = -1, cachedB = -1;
    int cachedColorMode = -1, cachedPaletteIdx = -1, cachedCycleLen = -1;
    float cachedGlow = 0;
    int cachedSym = -1;
    float cachedThickness = -1;
    float cachedReveal = 0;
    float reserved = 0;
    float cachedViewR = 0, cachedViewX = 0, cachedViewY = 0;
    unsigned cachedGeneration = 0;
    unsigned int jfaTex = 0; // 1024 x 1024 RGBA32F nearest-stroke field
    bool jfaDirty = false;
};

// GL state saved around off-screen drawing.
struct SpiroGLState {
    int framebuffer;
    int viewport[4];
    int program, vertexArray, arrayBuffer, activeTexture;
    int blendSrc, blendDst;
    bool blend, depthTest, cullFace, stencilTest, scissorTest;
};

struct SpiroPalette {
    const char* name;
    float stops[8][3];
    int count;
};
extern const SpiroPalette SPIRO_PALETTES[8];

extern CurveLayerData g_curveData[CURVE_LAYERS];
extern SpiroTarget g_spiroFBOs[CURVE_LAYERS];
extern bool g_curveSystemReady;
extern unsigned int g_texCurveData;
extern NVGcontext* g_nvg;
extern unsigned int g_spiroStencilRBO;
extern int g_spiroStencilW, g_spiroStencilH;
extern unsigned int g_jfaPingFBO, g_jfaPongFBO, g_jfaResultFBO;
extern unsigned int g_jfaPingTex, g_jfaPongTex;
extern unsigned int g_jfaSeedProg, g_jfaFloodProg;
extern int dbgRedrawCount; // curve-layer redraws since start

// ---- point store and generator (no GL) -------------------------------------

// Outline radius of a wheel or ring of radius `radius` at `angle`.
float curveShapeR(int shape, float angle, float radius, float amount);
// The 13 inputs as the layer holds them now.
CurveGenInputs curveGenInputs(const LayerState& layer);
// True when the record is empty or an input differs from the last generation.
bool spiroGeometryChanged(int layer);
// Roulette points of layer i into g_curveData[i]; writes the layer's
// spiroPenCount and spiroBoundR.
void generateSpirolatticePoints(int layer);
// The same from given inputs instead of the layer's own.
void curveGeneratePoints(int layer, const CurveGenInputs& inputs);
// The spirolattice's default inputs (a 3/7 wheel, pen at 0.75, one pen):
// what a curve layer draws when its slot never received points.
CurveGenInputs curveDefaultInputs();
// Palette colour of a segment index (negative indices wrap).
NVGcolor spiroCycleCol(int index, int palette, int cycleLength, float alpha);
// Reveal after `dt` seconds: a fresh generation starts at 0 and reaches 1
// over 1 / spiroSpeed seconds, or at once when spiroSpeed is 0.001 or less.
float curveAdvanceReveal(float reveal, float spiroSpeed, float dt);

// Reasons a curve target redraws, as bits (none: nothing changes this frame).
enum SpiroRedrawReason {
    SPIRO_REDRAW_NVG_DIRTY = 1 << 0,
    SPIRO_REDRAW_RENDER_DIRTY = 1 << 1,
    SPIRO_REDRAW_STYLE = 1 << 2,
    SPIRO_REDRAW_REVEAL = 1 << 3,
    SPIRO_REDRAW_ZOOM = 1 << 4,
    SPIRO_REDRAW_PAN = 1 << 5,
    SPIRO_REDRAW_POINTS = 1 << 6,
};
// The redraw test of one layer's target against its cached state.
int spiroRedrawReasons(const SpiroTarget& target, const LayerState& layer, const CurveLayerData& data);
// Records in the target what a redraw just drew (style, reveal, view,
// points), so the redraw test finds nothing changed.
void spiroRememberRedraw(SpiroTarget& target, const LayerState& layer, const CurveLayerData& data);
// Radius of the square the target shows, in curve units: the layer's view
// radius, or the points' bounding radius when no view radius is set.
float spiroViewRadius(const LayerState& layer);
// Points each pen draws: pen 1 from index 0, pen 2 from `*pen2First`
// (0 points when there is no second pen).
void spiroPenDrawCounts(const LayerState& layer, const CurveLayerData& data, int* pen1, int* pen2, int* pen2First);

// ---- frame steps (GL) ------------------------------------------------------

void initCurveSystem();
void nvgSpiroInit();
unsigned int jfaCompileProgram(const char* vertexSource, const char* fragmentSource, const char* name);
// Step 3 of the frame: regenerates the points of enabled type-96 layers whose
// geometry is dirty and changed, gives enabled curve layers with an empty
// slot the default roulette, advances every record's reveal by `dt` seconds,
// and uploads the rows that changed.
void curvesUpdatePoints(int layerCount, float dt);
void spiroPreRender(int width, int height, float time);
void drawSpiroPen(NVGcontext* ctx, const CurveLayerData* data, int first, int count, float strokeWidth,
                  const LayerState* layer, int colourOffset);
void ensureSpiroStencilRBO();
void spiroSaveGL(SpiroGLState* state);
void spiroRestoreGL(const SpiroGLState* state);
void bindCurveUniforms(unsigned int program);
void spiroBindTexture(unsigned int program, int layer);
// spiroBindTexture for the first layer in first..last whose curve target is
// valid and has a texture; nothing when there is none.
void spiroBindFirstTexture(unsigned int program, int first, int last);
void destroySpiroFBO(int layer);
// Layers a and b trade their point records and targets (layer moves).
void curvesSwapSlots(int a, int b);
// Shutdown: every curve target, the stencil buffer, the JFA objects and the
// NanoVG context. Safe when nothing was created.
void curvesShutdown();
// Layer i lets go of its curve target and its points (reset, delete).
void curvesReleaseLayer(int layer);

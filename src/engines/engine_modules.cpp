// KESTA: the engine modules (see engine_modules.h). The table order is the
// order of the frame's pre-renders; the other entries run in the same order.
#include "engines/engine_modules.h"

#include <GL/glew.h>

#include "engines/attractor.h"
#include "engines/code_layer.h"
#include "engines/curves.h"
#include "engines/debruijn.h"
#include "engines/flame.h"
#include "engines/images.h"
#include "engines/line4d.h"
#include "engines/milkdrop.h"
#include "engines/msdf_text.h"
#include "engines/penrose.h"
#include "engines/scope.h"
#include "engines/texture_units.h"
#include "state/engine_table.h"
#include "state/layer_defaults.h"
#include "state/layer_state.h"

namespace {

// An engine keeps its per-slot objects and records when a layer changes
// type; its release frees only what it holds for the slot (a no-op on a slot
// it holds nothing for), so it is reached whatever the layer's type.
bool keepsAcrossTypes(int) { return true; }

// Leaves `unit` as the active texture unit, so code that follows must select its own unit before
// binding. Units count from 0.
void bindUnit(int unit, GLuint tex)
{
    glActiveTexture(GL_TEXTURE0 + unit);
    glBindTexture(GL_TEXTURE_2D, tex);
}

// First layer in [first, last] that satisfies pred, or -1.
template <typename Pred> int firstLayer(int first, int last, Pred pred)
{
    // Both ends are inclusive. A range with first above last runs no step and gives -1, which
    // callers test with j >= 0.
    for (int j = first; j <= last; j++)
        if (pred(j))
            return j;
    return -1;
}

// ---- text --------------------------------------------------------------------

const int TEXT_TYPES[] = {LT_TEXT};
// `parts` is a bit mask: a release of the image alone, for example, leaves the layer's text as it
// is.
void textRelease(int layer, unsigned parts)
{
    if (parts & LAYER_RELEASE_TEXT)
        textReleaseLayer(layer);
}
void textFrame(const EngineFrame&) { textPreRender(); }

// ---- code layer ----------------------------------------------------------------

const int CODE_TYPES[] = {LT_SHADERTOY};
void codeFresh(int layer) { stInitData(layer); }
// The parts mask is ignored, so a call frees the slot's code layer whichever bits are set.
void codeRelease(int layer, unsigned) { stCleanupLayer(layer); }
void codePreRender(const EngineFrame& f) { stPreRender(f.width, f.height, f.time, f.dt, f.frame); }
// Takes no frame delta, unlike the pre-render: only the scene time and the frame number are passed
// on.
void codePost(const EngineFrame& f) { stRenderPost(f.width, f.height, f.time, f.frame); }
bool codeReadsFrame() { return g_stPostLayer >= 0; } // a layer in Post mode

// ---- MilkDrop notice ----------------------------------------------------------

const int MILKDROP_TYPES[] = {LT_MILKDROP};
int s_mdPreRendered = 0; // MilkDrop layers pre-rendered this frame (none in this build)
void mdRelease(int layer, unsigned) { mdCleanupLayer(layer); }
// The count is kept for mdBind, so within a frame this has to run before the binding step.
void mdFrame(const EngineFrame& f) { s_mdPreRendered = mdPreRender(f.width, f.height, f.time, f.dt, f.frame); }
void mdBind()
{
    // With a count of 0 the texture units keep whatever was bound to them.
    if (s_mdPreRendered >= 1)
        mdBindPreRenderTextures();
}

// ---- flame -------------------------------------------------------------------

const int FLAME_TYPES[] = {LT_IFS};
// A fresh IFS layer with the flame on starts from a clean accumulation.
void flameReset(int layer)
{
    // The flag is global because there is a single accumulation: resetting one flame layer asks
    // for a clear even while another layer is the one being drawn.
    if (layers[layer].ifsFlame)
        g_flameNeedsClear = true;
}
// The flame takes the frame's zoom as well as its aspect, since both go into its camera and the
// zoom also into its point count.
void flameFrame(const EngineFrame& f) { flamePreRender(f.width, f.height, f.time, f.aspect, f.zoom); }
void flameBind()
{
    // flamePreRender sets the active layer back to -1 before its search, so a frame without a
    // flame layer binds nothing. The texture name is 0 until the targets have been made.
    if (g_flameActiveLayer >= 0 && g_texFlameDisplay != 0)
        bindUnit(UNIT_FLAME, g_texFlameDisplay);
}
// The flame's camera: every pattern program maps its picture with it.
const char* const FLAME_UNIFORMS[] = {"uFlameScale", "uFlameOffset", "uFlameAspect"};
// `loc` runs parallel to FLAME_UNIFORMS: 0 is the scale, 1 the offset, 2 the aspect. Reordering
// that list means reordering the indices here. The values are those flamePreRender stored, so the
// picture is mapped with the camera it was drawn with.
void flameBindProgram(unsigned, int, const int* loc)
{
    // A negative location means the program has no such active uniform.
    if (loc[0] >= 0)
        glUniform1f(loc[0], g_flameCamScale);
    if (loc[1] >= 0)
        glUniform2f(loc[1], g_flameCamOffX, g_flameCamOffY);
    if (loc[2] >= 0)
        glUniform1f(loc[2], g_flameCamAspect);
}

// ---- Penrose -------------------------------------------------------------------

const int PENROSE_TYPES[] = {LT_PENROSE};
// Uses nothing from the frame.
void penFrame(const EngineFrame&) { penCheckAndUpdate(); }
void penBindProgram(unsigned program, int, const int*)
{
    // Nothing is bound until the Penrose engine reports itself ready.
    if (g_penReady)
        penBindTexture(program);
}

// ---- curves ------------------------------------------------------------------

const int CURVE_TYPES[] = {LT_CURVE_LAYER, LT_CURVE_LAYER_2, LT_CURVE_LAYER_3};
void curvesRelease(int layer, unsigned) { curvesReleaseLayer(layer); }
void curvesBegin(const EngineFrame& f)
{
    // The curves row has no init entry; set-up happens here, on a frame that finds the ready flag
    // down, and comes before the points are updated.
    if (!g_curveSystemReady) {
        initCurveSystem();
        nvgSpiroInit();
    }
    // Points advance by the frame's delta rather than being computed from the scene time.
    curvesUpdatePoints(f.layerCount, f.dt);
}
void curvesFrame(const EngineFrame& f) { spiroPreRender(f.width, f.height, f.time); }
// Runs once for a program, with the whole layer range; curvesBindBatch later narrows the texture
// choice to the layers of one batch.
void curvesBindProgram(unsigned program, int layerCount, const int*)
{
    if (g_curveSystemReady)
        bindCurveUniforms(program);
    // The range is inclusive, hence the - 1: four layers give 0..3, and no layers give the empty
    // range 0..-1.
    spiroBindFirstTexture(program, 0, layerCount - 1);
}
void curvesBindBatch(unsigned program, int pass, int first, int last)
{
    // Only pass 6 rebinds for a batch, and only with a NanoVG context; other passes keep the
    // texture curvesBindProgram chose.
    if (pass == 6 && g_nvg)
        spiroBindFirstTexture(program, first, last);
}

// ---- oscilloscope ------------------------------------------------------------

const int SCOPE_TYPES[] = {LT_OSCILLOSCOPE};
// The target and the sample data are tested separately, because a slot may hold either without the
// other.
void scopeRelease(int layer, unsigned)
{
    const ScopeTarget& sc = g_scopeFBOs[layer];
    // Any one of the three is enough, so a target that was only partly made is freed too.
    if (sc.valid || sc.fbo || sc.tex)
        destroyScopeFBO(layer);
    if (g_scopePoints[layer].points || g_scopeFBOs[layer].fileSamples || g_scopeFBOs[layer].fileLoaded)
        scopeLayerCleanup(layer);
}
void scopeFrame(const EngineFrame& f) { scopePreRender(f.width, f.height, f.time); }
void scopeBindBatch(unsigned, int pass, int first, int last)
{
    if (pass != 6 || !g_nvg)
        return;
    // The first valid target in the batch wins, as there is one texture unit for the oscilloscope.
    // With none, the unit keeps its earlier binding.
    int j = firstLayer(first, last, [](int k) { return g_scopeFBOs[k].valid && g_scopeFBOs[k].tex; });
    if (j >= 0)
        bindUnit(UNIT_SCOPE, g_scopeFBOs[j].tex);
}

// ---- 4D lines ----------------------------------------------------------------

const int LINE4D_TYPES[] = {LT_LISSAJOUS_4D, LT_MAURER_ROSE_4D, LT_HARMONOGRAPH_4D, LT_SPIROLATTICE_4D,
                            LT_GUILLOCHE_4D};
// One release serves the five line types, so it does not matter which of them last used the slot.
void line4dRelease(int layer, unsigned) { line4dReleaseLayer(layer); }
void line4dFrame(const EngineFrame& f)
{
    // The rows texture is handed over once, ahead of the five pre-renders, whose own argument is
    // the single palette texture.
    line4dSetPaletteRows(f.paletteRowsTexture);
    hyperPreRender(f.width, f.height, f.time, f.dt, f.paletteTexture);
    maurer4dPreRender(f.width, f.height, f.time, f.dt, f.paletteTexture);
    harmo4dPreRender(f.width, f.height, f.time, f.dt, f.paletteTexture);
    spiro4dPreRender(f.width, f.height, f.time, f.dt, f.paletteTexture);
    guillo4dPreRender(f.width, f.height, f.time, f.dt, f.paletteTexture);
}
void line4dBindBatch(unsigned program, int pass, int first, int last)
{
    // The pass number is passed on, since the two accepted passes share this one entry.
    if (pass == 6 || pass == 24)
        line4dBindTargets(program, pass, first, last);
}

// ---- attractor ---------------------------------------------------------------

const int ATTRACTOR_TYPES[] = {LT_ATTRACTOR_4D};
void attrRelease(int layer, unsigned) { attr4dReleaseLayer(layer); }
void attrFrame(const EngineFrame& f)
{
    // Both tests are needed: initialisation may have run and still have left no program.
    if (g_attr4dInitDone && g_attr4dProgram != 0)
        attr4dPreRender(f.width, f.height, f.time, f.dt, f.paletteTexture);
}
void attrBindBatch(unsigned program, int pass, int first, int last)
{
    // The attractor takes part in pass 24 only, whereas the 4D lines also serve pass 6.
    if (pass == 24)
        attr4dBindTarget(program, first, last);
}

// ---- De Bruijn -----------------------------------------------------------------

const int DEBRUIJN_TYPES[] = {LT_DE_BRUIJN};
// Drops db63Init's result so that the row gets a function returning nothing, like flameInit. A
// failure has been logged by then.
void db63Start() { db63Init(); }
void db63Release(int layer, unsigned) { db63ReleaseLayer(layer); }
void db63Frame(const EngineFrame& f) { db63PreRender(f.width, f.height, f.time, f.paletteTexture, f.aspect); }
// Acts in pass 5 only and hands db63BindTexture one layer, the first in the batch that has a bake.
void db63BindBatch(unsigned program, int pass, int first, int last)
{
    if (pass != 5)
        return;
    int j = firstLayer(first, last, [](int k) {
        // The type must be checked as well as the target, because a slot keeps its bake when its
        // layer changes type. Without it a layer that is now something else could be picked.
        return layers[k].enabled && layers[k].type == LT_DE_BRUIJN && layers[k].db63Fbo && layers[k].db63Tex;
    });
    if (j >= 0)
        db63BindTexture(program, j);
}

// ---- images and skins ----------------------------------------------------------

const int IMAGE_TYPES[] = {LT_IMAGE};
// The two bits are tested independently, so one call can free both the image and the skin.
void imagesRelease(int layer, unsigned parts)
{
    if (parts & LAYER_RELEASE_IMAGE)
        layerImageCleanup(layer);
    if (parts & LAYER_RELEASE_SKIN)
        layerSkinCleanup(layer);
}
void imagesLoad(int layer, unsigned part, const char* path)
{
    // This compares for equality, not bits: a load names exactly one part, and a mask with both
    // bits set loads nothing.
    if (part == LAYER_RELEASE_IMAGE)
        layerImageLoad(layer, path);
    else if (part == LAYER_RELEASE_SKIN)
        layerSkinLoad(layer, path);
}

// Takes the array by reference, so the length comes from its type and a plain pointer will not
// compile. The result is an int: count(CURVE_TYPES) is 3.
template <typename T, int N> constexpr int count(T (&)[N]) { return N; }

// One row per engine, in the order of the frame's pre-renders. The text
// atlases go after the UI's fonts (app shutdown), not with the other engines.
const EngineModule ENGINE_ROWS[] = {
    {.name = "text",
     .types = TEXT_TYPES,
     .typeCount = count(TEXT_TYPES),
     .releaseParts = LAYER_RELEASE_TEXT,
     .releaseLayer = textRelease,
     .preRender = textFrame},
    {.name = "code layer",
     .types = CODE_TYPES,
     .typeCount = count(CODE_TYPES),
     .freshLayer = codeFresh,
     .releaseParts = LAYER_RELEASE_ENGINES,
     .releaseLayer = codeRelease,
     .holdsLayer = keepsAcrossTypes,
     .preRender = codePreRender,
     .bindMain = stBindPreRenderTextures,
     .postRender = codePost,
     .readsFrame = codeReadsFrame,
     .shutdown = stCleanupAll},
    {.name = "milkdrop",
     .types = MILKDROP_TYPES,
     .typeCount = count(MILKDROP_TYPES),
     .releaseParts = LAYER_RELEASE_ENGINES,
     .releaseLayer = mdRelease,
     .holdsLayer = keepsAcrossTypes,
     .preRender = mdFrame,
     .bindMain = mdBind,
     .shutdown = mdCleanupAll},
    {.name = "flame",
     .types = FLAME_TYPES,
     .typeCount = count(FLAME_TYPES),
     .init = flameInit,
     .resetLayer = flameReset,
     .preRender = flameFrame,
     .bindMain = flameBind,
     .bindProgram = flameBindProgram,
     .uniforms = FLAME_UNIFORMS,
     .uniformCount = count(FLAME_UNIFORMS),
     .shutdown = flameCleanup},
    {.name = "penrose",
     .types = PENROSE_TYPES,
     .typeCount = count(PENROSE_TYPES),
     .preRender = penFrame,
     .bindProgram = penBindProgram,
     .shutdown = penShutdown},
    {.name = "curves",
     .types = CURVE_TYPES,
     .typeCount = count(CURVE_TYPES),
     .releaseParts = LAYER_RELEASE_ENGINES,
     .releaseLayer = curvesRelease,
     .holdsLayer = keepsAcrossTypes,
     .frameBegin = curvesBegin,
     .preRender = curvesFrame,
     .bindProgram = curvesBindProgram,
     .bindBatch = curvesBindBatch,
     .shutdown = curvesShutdown},
    {.name = "oscilloscope",
     .types = SCOPE_TYPES,
     .typeCount = count(SCOPE_TYPES),
     .releaseParts = LAYER_RELEASE_ENGINES,
     .releaseLayer = scopeRelease,
     .holdsLayer = keepsAcrossTypes,
     .preRender = scopeFrame,
     .bindBatch = scopeBindBatch,
     .shutdown = scopeShutdown},
    {.name = "4d lines",
     .types = LINE4D_TYPES,
     .typeCount = count(LINE4D_TYPES),
     .init = line4dInitAll,
     .releaseParts = LAYER_RELEASE_ENGINES,
     .releaseLayer = line4dRelease,
     .holdsLayer = keepsAcrossTypes,
     .preRender = line4dFrame,
     .bindBatch = line4dBindBatch,
     .shutdown = line4dShutdown},
    {.name = "attractor",
     .types = ATTRACTOR_TYPES,
     .typeCount = count(ATTRACTOR_TYPES),
     .init = attr4dInit,
     .releaseParts = LAYER_RELEASE_ENGINES,
     .releaseLayer = attrRelease,
     .holdsLayer = keepsAcrossTypes,
     .preRender = attrFrame,
     .bindBatch = attrBindBatch,
     .shutdown = attr4dShutdown},
    {.name = "de bruijn",
     .types = DEBRUIJN_TYPES,
     .typeCount = count(DEBRUIJN_TYPES),
     .init = db63Start,
     .releaseParts = LAYER_RELEASE_ENGINES,
     .releaseLayer = db63Release,
     .holdsLayer = keepsAcrossTypes,
     .preRender = db63Frame,
     .bindBatch = db63BindBatch,
     .shutdown = db63Shutdown},
    {.name = "images",
     .types = IMAGE_TYPES,
     .typeCount = count(IMAGE_TYPES),
     .releaseParts = LAYER_RELEASE_IMAGE | LAYER_RELEASE_SKIN,
     .releaseLayer = imagesRelease,
     .loadMedia = imagesLoad},
};

} // namespace

void engineModulesRegister()
{
    // The rows have static storage, so the address handed over stays valid for the whole run.
    // Going through the array in order is what gives the engines their calling order.
    for (const EngineModule& row : ENGINE_ROWS)
        engineRegister(&row);
}

// The frame's render graph: from the engines' pre-renders to the
// post-processed viewport texture.
#pragma once
#include <GL/glew.h>

extern GLuint texAudioSpectrum; // 512 x 1 R8, made on first use
extern int currentRenderWidth, currentRenderHeight;
extern int resolutionMultiplier; // render size = viewport size x this

// Draw one frame at (w, h) x resolutionMultiplier; w and h > 0. Returns with
// the default framebuffer bound.
void renderToViewport(int w, int h);
// Called at the start of every renderToViewport, before anything of the
// frame is drawn or a target changes (the recorder waits there until its
// reader has the last frame out of the viewport texture); nullptr: none.
void renderSetFrameStartHook(void (*hook)());
// Handed to the simulation passes (SimFrame): draw layers [start, end] (end
// -1: all) of a pattern program into the bound framebuffer over nothing,
// with this frame's shared uniforms, "uFieldRenderPass" = fieldPass and
// "uCreatureLayer" -1; the program stays in use. False when it is not a
// pattern program.
bool renderDrawPatternIsolated(GLuint program, int start, int end, int fieldPass);
// Whether a built pattern program (the main program or a family's generic
// one) samples "uFieldTexture": the driver keeps the uniform active only
// then. A family's specialised programs read no more than its generic one.
bool renderPatternProgramsReadField();
// Free the frame's render targets and the specialised programs, stop the
// compile worker (safe when none exist).
void renderGraphShutdown();
// Request the specialised programs of the default scene and the factory
// presets in the next frame (start-up), with the textures that frame binds.
void renderRequestSceneWarmUp();
// The block binding and the sampler units the frame gives a pattern
// program (leaves it in use).
void renderSetUpPatternProgram(GLuint program);
// The textures every frame binds for the pattern programs (format, sides,
// sampling per unit; the accumulation targets counted as not powers of
// two), for warming programs before the first frame.
struct WarmBindings;
void renderFrameWarmBindings(WarmBindings& out);

// The passes of a frame, in the order they run. A frame that keeps the last
// picture (a costly layer waits for its program) runs setup, engines and
// programs (and main, simulation and patterns when the patterns find out),
// then held; it runs the pre-renders only when it could not know it would
// be held (the frame before was not, or a build came in since). Every other
// frame runs all but held (main, simulation and patterns only while a main
// program is built or on its way).
enum RenderPass {
    RENDER_PASS_SETUP,       // the render size and targets, the frame's values
    RENDER_PASS_ENGINES,     // the engines' frame start, layer-block patches
    RENDER_PASS_PROGRAMS,    // finished builds collected, the family programs the layers need
    RENDER_PASS_PRE_RENDER,  // the engines' and the video layers' pre-renders
    RENDER_PASS_MAIN,        // the main program's textures, the layer blocks' upload
    RENDER_PASS_SIMULATION,  // LIC field, advection, creatures
    RENDER_PASS_PATTERNS,    // the pattern passes (batches or runs)
    RENDER_PASS_ENGINE_POST, // the engines' post passes (code layers)
    RENDER_PASS_FLUID,       // the fluid simulation
    RENDER_PASS_POST,        // the post pass
    RENDER_PASS_FEEDBACK,    // the feedback copy, the builds after the first frame
    RENDER_PASS_HELD,        // the last picture kept, a short wait for a build
    RENDER_PASS_COUNT
};
// "setup", "engines", "programs", "pre-render", "main", "simulation",
// "patterns", "engine-post", "fluid", "post", "feedback", "held".
extern const char* const RENDER_PASS_NAMES[RENDER_PASS_COUNT];

// Figures of the last frame (debug overlay, benchmarks, the log): the
// pattern batches drawn, the programs that drew them, and the time of each
// pass.
struct RenderFrameStats {
    int batches = 0;      // batches (runs) drawn; 1 on the single pass
    bool batched = false; // the batched path was taken
    int programSwitches = 0;
    int specialisedRuns = 0;      // batches drawn by a specialised program
    int genericRuns = 0;          // batches drawn by a family program
    int crossFamilyRuns = 0;      // batches drawn by a program of several families' layers
    bool specialisedPost = false; // the post pass used a specialised program
    bool directViewport = false;  // the last pattern pass (or the clear of an empty frame) drew the
                                  // viewport picture: no post pass, fboMain not written
    bool held = false;            // nothing drawn: every run waits for its program and the
                                  // viewport keeps the last picture
    int leftOut = 0;              // runs left out of the picture while their programs build (the
                                  // others drawn): the picture is not yet whole
    // The main thread's time in each pass (milliseconds, steady clock: the
    // CPU spent issuing it and any wait on the driver), 0 for a pass the
    // frame did not run; bit p of passesRun: pass p ran. With the channel
    // "frame" named in KESTA_LOG each frame logs them as a debug line.
    float passMs[RENDER_PASS_COUNT] = {};
    unsigned passesRun = 0;
    float passTotalMs = 0.0f; // their sum
};
extern RenderFrameStats g_renderStats;
// Every frame writes the composited layers to fboMain (tools and tests that
// read them). Otherwise a frame with no post effect on and no other reader
// of the layers draws its last pattern pass straight into the viewport.
extern bool g_renderKeepLayers;

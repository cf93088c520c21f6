// The frame's render graph: from the engines' pre-renders to the
// post-processed viewport texture.
#pragma once
#include <GL/glew.h>

extern GLuint texAudioSpectrum;         // 512 x 1 R8, made on first use
extern int currentRenderWidth, currentRenderHeight;
extern int resolutionMultiplier;        // render size = viewport size x this

// Draw one frame at (w, h) x resolutionMultiplier; w and h > 0. Returns with
// the default framebuffer bound.
void renderToViewport(int w, int h);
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

// Figures of the last frame (debug overlay, benchmarks): the number of
// pattern batches drawn (0 on the single-pass path means one draw), and the
// CPU time spent in renderToViewport outside waiting for the driver, in
// microseconds, as measured around the whole call.
struct RenderFrameStats {
    int batches = 0;          // batches (runs) drawn; 1 on the single pass
    bool batched = false;     // the batched path was taken
    int programSwitches = 0;
    int specialisedRuns = 0;  // batches drawn by a specialised program
    int genericRuns = 0;      // batches drawn by a family program
    int crossFamilyRuns = 0;  // batches drawn by a program of several families' layers
    bool specialisedPost = false; // the post pass used a specialised program
    bool directViewport = false;  // the last pattern pass (or the clear of an empty frame) drew the
                                  // viewport picture: no post pass, fboMain not written
    bool held = false;            // nothing drawn: a costly layer waits for its program and the
                                  // viewport keeps the last complete picture
};
extern RenderFrameStats g_renderStats;
// Every frame writes the composited layers to fboMain (tools and tests that
// read them). Otherwise a frame with no post effect on and no other reader
// of the layers draws its last pattern pass straight into the viewport.
extern bool g_renderKeepLayers;

// The simulation passes: LIC field, advection, reaction-diffusion creatures
// and the fluid. Each runs only when its program exists and a layer (or the
// post record) asks for it; what the programs compute is in the tool files
// (advect.glsl, rd_creature.glsl, creature_mask.glsl, fluid.glsl and the LIC
// family's field output).
#include "render/sim_passes.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "core/clock.h"
#include "core/log.h"
#include "input/audio.h"
#include "render/batching.h"
#include "render/gl_setup.h"
#include "render/shaders.h"
#include "engines/texture_units.h"
#include "state/layer_state.h"
#include "state/post_params.h"
#include "state/random.h"
#include "state/view_state.h"

// Runs the frame's simulations on the GPU: a vector field, noise carried along it, creatures grown
// on single layers, and a half-size fluid. State lives between frames in texture pairs where one
// texture is read while the other is written, and a ping index of 0 or 1 names the one holding the
// newest result, A or B. The field pass has to come before the advection pass, which needs its
// texture to exist and to be bound. Creature textures belong to the layer records, while the
// field, advection and fluid grids belong to the frame's RenderTargets. The needs-init flags force
// a fresh start after targets are made or the state is reset.
int advectActiveLayer = -1;
bool advectNeedsInit = true;
// A negative value means there is no earlier frame to compare with, so advectResetTest reports no
// change on its first call.
int advectLastFieldType = -1;
float advectLastClose = 0.0f;
float advectLastZoom = 0.0f;
int advectPing = 0;
bool fluidNeedsInit = true;
int fluidVelPing = 0;
int simCreatureLayer = -1;
float simCreatureMaskMix = 0.0f;
// Counts the creature simulations logged so far; logging ends once it has reached 30.
int crLogCount = 0;
float simAdvBlur = 0.0f;

namespace {

GLuint s_neutralVelocity = 0; // 1 x 1 zero velocity

// Texture on a unit with the given filtering, clamped to the edge.
void bindUnit(int unit, GLuint tex, GLint filter)
{
    // The unit stays active afterwards, so passes go back to GL_TEXTURE0 when they are done
    // binding.
    glActiveTexture(GL_TEXTURE0 + unit);
    glBindTexture(GL_TEXTURE_2D, tex);
    glSetTextureSampling(filter, GL_CLAMP_TO_EDGE);
}

// Uniform locations of the simulation programs, looked up once per program
// and shader build (names are the literals below, compared by address).
struct SimLoc {
    GLuint program;
    const char* name;
    GLint loc;
};
constexpr int SIM_LOC_CAPACITY = 96;
SimLoc s_locs[SIM_LOC_CAPACITY];
int s_locCount = 0, s_locGeneration = -1;

// Locations of -1 are cached too, so a uniform the program lacks is also asked for only once while
// there is room. The same name written at two places may have two addresses; that costs a second
// entry but gives the same location.
GLint simLoc(GLuint p, const char* name)
{
    // A rebuild can give new programs old names and move their uniforms, so the whole cache is
    // dropped when the generation changes.
    if (s_locGeneration != g_shaderGeneration) {
        s_locGeneration = g_shaderGeneration;
        s_locCount = 0;
    }
    for (int k = 0; k < s_locCount; k++)
        if (s_locs[k].program == p && s_locs[k].name == name)
            return s_locs[k].loc;
    const GLint at = glGetUniformLocation(p, name);
    // With the table full the location is still returned, but it is looked up again on every call.
    if (s_locCount < SIM_LOC_CAPACITY)
        s_locs[s_locCount++] = SimLoc{p, name, at};
    return at;
}

// The program p must already be in use: p serves only the lookup, and glUniform writes to the
// current program.
inline void setInt(GLuint p, const char* name, int v)
{
    GLint at = simLoc(p, name);
    if (at >= 0)
        glUniform1i(at, v);
}
inline void setFloat(GLuint p, const char* name, float v)
{
    GLint at = simLoc(p, name);
    if (at >= 0)
        glUniform1f(at, v);
}
inline void setVec2(GLuint p, const char* name, float a, float b)
{
    GLint at = simLoc(p, name);
    if (at >= 0)
        glUniform2f(at, a, b);
}

// A full-screen draw into fbo (it covers the whole target: no clear first).
void drawInto(GLuint fbo, int w, int h)
{
    // Six vertices make two triangles. The caller must have set the program and its textures; fbo
    // stays bound afterwards.
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glViewport(0, 0, w, h);
    glBindVertexArray(vao);
    glDrawArrays(GL_TRIANGLES, 0, 6);
}

// Clears to zero colour with alpha 1 and leaves fbo bound with a matching viewport, so a draw can
// follow directly.
void clearTarget(GLuint fbo, int w, int h)
{
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glViewport(0, 0, w, h);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    // The clear colour is global GL state; it goes back to transparent black for the clears that
    // come later.
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
}

// The same w x h RGBA image into both textures of a ping-pong pair.
void uploadPair(GLuint a, GLuint b, int w, int h, const unsigned char* rgba)
{
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    const GLuint pair[2] = {a, b};
    // With both textures equal, it does not matter which one the first step reads. The bytes
    // arrive as 0 to 1, so 255 becomes 1.0. The active unit is left with b bound.
    for (GLuint tex : pair) {
        glBindTexture(GL_TEXTURE_2D, tex);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    }
    // 4 is GL's default alignment.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
}

// Writes only red and green, about 0.50 and 0.25 once uploaded, and leaves blue and alpha as they
// were. Parts outside the image are clipped, so a centre may lie near or past an edge. The rim is
// included: with r = 2 the offset (1,1) gives 2 <= 4 and is filled, while (2,1) gives 5 and is
// not.
void stampDisc(unsigned char* rgba, int w, int h, int cx, int cy, int r)
{
    for (int y = cy - r; y <= cy + r; y++) {
        if (y < 0 || y >= h)
            continue;
        for (int x = cx - r; x <= cx + r; x++) {
            if (x < 0 || x >= w || (x - cx) * (x - cx) + (y - cy) * (y - cy) > r * r)
                continue;
            // The cast makes the index arithmetic size_t, so y * w cannot overflow an int on large
            // grids.
            unsigned char* px = rgba + 4 * ((size_t)y * w + x);
            px[0] = 128;
            px[1] = 64;
        }
    }
}

// The creature objects this module made and has not deleted: only these are
// ever deleted, so a record's stale or copied names never reach GL.
constexpr int LIVE_CAPACITY = MAX_LAYERS * 6;
// Six slots per layer: previous picture, two masks, two reaction-diffusion grids and the food. A
// slot of 0 is free.
GLuint s_liveFbo[LIVE_CAPACITY] = {}, s_liveTex[LIVE_CAPACITY] = {};

// Strikes the name off the list and tells whether it was there. The test for name keeps 0 from
// matching a free slot.
bool takeLive(GLuint* live, GLuint name)
{
    for (int k = 0; name && k < LIVE_CAPACITY; k++)
        if (live[k] == name) {
            live[k] = 0;
            return true;
        }
    return false;
}

void addLive(GLuint* live, GLuint name)
{
    for (int k = 0; k < LIVE_CAPACITY; k++)
        if (live[k] == 0) {
            live[k] = name;
            return;
        }
}

// Deletes a target pair of layer i unless another record holds the same
// name (or this module did not make it); the record's names read 0 after.
void releaseTarget(int i, GLuint LayerState::*fbo, GLuint LayerState::*tex)
{
    // The member pointers choose which pair of the record is meant. If layers 2 and 5 both hold
    // name 7, releasing layer 2 only zeroes its own copy, and releasing layer 5 later deletes the
    // object.
    LayerState& l = layers[i];
    bool fboShared = false, texShared = false;
    // All MAX_LAYERS records are checked, not just those in use, because a record beyond
    // layerCount can still hold a copied name.
    for (int j = 0; j < MAX_LAYERS; j++) {
        if (j == i)
            continue;
        fboShared = fboShared || (l.*fbo != 0 && layers[j].*fbo == l.*fbo);
        texShared = texShared || (l.*tex != 0 && layers[j].*tex == l.*tex);
    }
    // takeLive must come second: for a shared name it is skipped, so the name stays listed for the
    // last holder to delete.
    if (!fboShared && takeLive(s_liveFbo, l.*fbo))
        glDeleteFramebuffers(1, &(l.*fbo));
    if (!texShared && takeLive(s_liveTex, l.*tex))
        glDeleteTextures(1, &(l.*tex));
    l.*fbo = 0;
    l.*tex = 0;
}

// Makes a creature target of the layer (its own, never another record's).
void makeCreatureTarget(int i, GLuint LayerState::*fbo, GLuint LayerState::*tex, int w, int h)
{
    // Releasing first clears names copied from another record, so creating the new target cannot
    // touch that record's objects.
    releaseTarget(i, fbo, tex);
    createFBO(&(layers[i].*fbo), &(layers[i].*tex), w, h, true, GL_RGBA16F);
    addLive(s_liveFbo, layers[i].*fbo);
    addLive(s_liveTex, layers[i].*tex);
}

} // namespace

// ---------------------------------------------------------------------------
// Rules
// ---------------------------------------------------------------------------

int simFieldLayer(const LayerState* ls, int count)
{
    // The lowest matching index wins; -1 means there is none.
    for (int i = 0; i < count; i++)
        if (ls[i].enabled && ls[i].type == LT_VECTOR_FIELD)
            return i;
    return -1;
}

int simAdvectLayer(const LayerState* ls, int count)
{
    for (int i = 0; i < count; i++)
        if (ls[i].enabled && ls[i].type == LT_VECTOR_FIELD && ls[i].shapeInner > 3.5f && ls[i].shapeInner < 4.5f)
            return i;
    return -1;
}

// Tells whether the picture must be seeded again, and remembers the new values whatever the
// answer. Each call compares with the call before it, so a zoom going 1, 2, 4, 8 does not reset
// (each ratio is 2), while a jump from 1 to 4 does.
bool advectResetTest(int fieldType, float close, float zoomNow)
{
    const int oldType = advectLastFieldType;
    const float oldClose = advectLastClose, oldZoom = advectLastZoom;
    advectLastFieldType = fieldType;
    advectLastClose = close;
    advectLastZoom = zoomNow;
    if (oldType < 0)
        return false;
    // Taking the larger of the two ratios treats zooming in and out alike; the two tests before it
    // keep zero out of the divisions.
    if (oldZoom > 0.001f && zoomNow > 0.0f && std::fmax(oldZoom / zoomNow, zoomNow / oldZoom) > 3.0f)
        return true;
    return std::fabs(close - oldClose) > 0.5f || fieldType != oldType;
}

// The lower bound matters because the result is used as a divisor; the upper one limits the draws
// per frame.
int advectSubSteps(int n) { return n < 1 ? 1 : (n > 128 ? 128 : n); }

// Each pixel gets one random grey in all three colour channels, with full alpha. It reseeds the
// kestaRand generator, so later draws from it continue this sequence.
void advectSeedNoise(unsigned char* rgba, int w, int h, uint32_t seed)
{
    kestaSrand(seed);
    for (size_t k = 0; k < (size_t)w * h; k++) {
        const unsigned char g = (unsigned char)(kestaRand() % 256);
        rgba[4 * k] = rgba[4 * k + 1] = rgba[4 * k + 2] = g;
        rgba[4 * k + 3] = 255;
    }
}

// Fills out with layer indices in rising order and stops at SIM_MAX_CREATURES, so further creature
// layers are not simulated. The first entry is the one whose mask the pattern programs receive.
int simCreatureLayers(const LayerState* ls, int count, int out[SIM_MAX_CREATURES])
{
    int n = 0;
    for (int i = 0; i < count && n < SIM_MAX_CREATURES; i++)
        if (ls[i].enabled && ls[i].crEnabled)
            out[n++] = i;
    return n;
}

// The scale is the inverse of the size, held between 0.125 and 2: size 4 gives 0.25, size 10 gives
// 0.1 and is raised to 0.125, size 0.25 gives 4 and is cut to 2.
float creatureGridScale(float crSize)
{
    // Zero, negative and NaN sizes all fail this comparison and take the finest grid, which also
    // avoids a division by zero.
    float s = crSize > 0.0f ? 1.0f / crSize : 2.0f;
    if (!(s >= 0.125f)) // also NaN
        s = 0.125f;
    return s > 2.0f ? 2.0f : s;
}

// At 1920 x 1080 a size of 4 gives 480 x 270. Each side has its own minimum of 64, so a small
// window can change the grid's proportions: 400 x 300 at size 8 would be 50 x 37 and becomes 64 x
// 64.
void creatureGridSize(int W, int H, float crSize, int* rdW, int* rdH)
{
    const float s = creatureGridScale(crSize);
    const int w = (int)(W * s), h = (int)(H * s);
    *rdW = w > 64 ? w : 64;
    *rdH = h > 64 ? h : 64;
}

// Red at full and green at zero is the empty state; a seed is a place where stampDisc has changed
// those two channels.
void creatureClearState(unsigned char* rgba, int rdW, int rdH)
{
    for (size_t k = 0; k < (size_t)rdW * rdH; k++) {
        rgba[4 * k] = 255;
        rgba[4 * k + 1] = 0;
        rgba[4 * k + 2] = 0;
        rgba[4 * k + 3] = 255;
    }
}

// Lists the discs of a pattern without drawing them. Discs beyond cap are dropped and the return
// value counts those stored; an unknown pattern gives 0. Only pattern 4 uses the seed.
int creatureSeedDiscs(int rdW, int rdH, int pattern, uint32_t seed, SeedDisc* out, int cap)
{
    const int cx = rdW / 2, cy = rdH / 2;
    int n = 0;
    auto disc = [&](int x, int y, int r) {
        if (n < cap)
            out[n++] = SeedDisc{x, y, r};
    };
    switch (pattern) {
    case 0: // single colony at the centre
        disc(cx, cy, 15);
        break;
    case 1: // creeping in from all borders
        // Discs stand 40 apart and 5 pixels in from each border, so a radius of 6 touches the
        // edge. A 480 x 270 grid gets 12 along the top and bottom and 7 along each side, 38 in
        // all.
        for (int x = 20; x < rdW; x += 40) {
            disc(x, 5, 6);
            disc(x, rdH - 6, 6);
        }
        for (int y = 20; y < rdH; y += 40) {
            disc(5, y, 6);
            disc(rdW - 6, y, 6);
        }
        break;
    case 2: // four colonies from the corners
        disc(rdW / 6, rdH / 6, 12);
        disc(rdW - rdW / 6, rdH / 6, 12);
        disc(rdW / 6, rdH - rdH / 6, 12);
        disc(rdW - rdW / 6, rdH - rdH / 6, 12);
        break;
    case 3: { // circular frontier ring
        // On a 480 x 270 grid R is 67, which puts the 24 centres about 17 pixels apart, so the
        // ring starts as separate beads. On a 64 x 64 grid R is 16 and the discs overlap.
        const int R = (rdW < rdH ? rdW : rdH) / 4;
        for (int i = 0; i < 24; i++) {
            const double a = 6.283185307179586 * i / 24.0;
            disc(cx + (int)(R * std::cos(a)), cy + (int)(R * std::sin(a)), 6);
        }
        break;
    }
    case 4: { // random spores scattered
        kestaSrand(seed);
        // Gives 15 to 24 spores with radii from 4 to 11, their centres at least 20 pixels from
        // each border on grids wider and higher than 40.
        const int count = 15 + kestaRand() % 10;
        // (a grid narrower than 41 pixels keeps its spores at 20)
        const int spanX = rdW - 40 > 0 ? rdW - 40 : 1, spanY = rdH - 40 > 0 ? rdH - 40 : 1;
        for (int k = 0; k < count; k++) {
            const int x = 20 + kestaRand() % spanX;
            const int y = 20 + kestaRand() % spanY;
            const int r = 4 + kestaRand() % 8;
            disc(x, y, r);
        }
        break;
    }
    case 5: // wall from the left side
        // Each disc is 17 pixels high and the step is 20, which leaves gaps of 3 pixels: the first
        // covers rows 2 to 18 and the next 22 to 38.
        for (int y = 10; y < rdH - 10; y += 20)
            disc(10, y, 8);
        break;
    default: break;
    }
    return n;
}

// The image must have been through creatureClearState, since the discs set only two of the four
// channels.
int creatureStampSeeds(unsigned char* rgba, int rdW, int rdH, int pattern, uint32_t seed)
{
    SeedDisc discs[SIM_MAX_SEED_DISCS];
    const int n = creatureSeedDiscs(rdW, rdH, pattern, seed, discs, SIM_MAX_SEED_DISCS);
    for (int k = 0; k < n; k++)
        stampDisc(rgba, rdW, rdH, discs[k].x, discs[k].y, discs[k].r);
    return n;
}

// Lists where 3-texel blocks start along a side of n texels: 2, 10, 18 and so on. The limit n - 2
// keeps the last texel, c + 2, inside: n = 5 allows a block at 2 to 4, n = 4 allows none. At most
// cap entries are written, and the return value is the number written.
int creatureInfectCorners(int n, int* out, int cap)
{
    int k = 0;
    for (int c = 2; c < n - 2; c += 8) {
        if (k < cap)
            out[k] = c;
        k++;
    }
    return k < cap ? k : cap;
}

// Zero or a negative setting means the default of 20 iterations.
int fluidJacobiCount(int fluidJacobi) { return fluidJacobi > 0 ? fluidJacobi : 20; }

// Iteration m writes texture 1 - m % 2, so the last of 20 (m = 19) writes 0 and the last of 21 (m
// = 20) writes 1. This must stay in step with the loop in simFluidPass.
int fluidLastPressure(int count) { return count % 2 == 1 ? 1 : 0; }

// ---------------------------------------------------------------------------
// The grids: each exists while something uses it, at the size it is used at
// ---------------------------------------------------------------------------

namespace {

// Pointers to members let one function manage the framebuffer and texture names of each group
// inside RenderTargets.
struct SimGrid {
    GLuint RenderTargets::*fbo;
    GLuint RenderTargets::*tex;
    bool nearest;
};
using RT = RenderTargets;
const SimGrid FIELD_GRIDS[] = {{&RT::fboField, &RT::texField, true}};
const SimGrid ADVECT_GRIDS[] = {{&RT::fboAdvA, &RT::texAdvA, true}, {&RT::fboAdvB, &RT::texAdvB, true}};
const SimGrid FLUID_GRIDS[] = {{&RT::fboFluidVA, &RT::texFluidVA, false},
                               {&RT::fboFluidVB, &RT::texFluidVB, false},
                               {&RT::fboFluidPA, &RT::texFluidPA, false},
                               {&RT::fboFluidPB, &RT::texFluidPB, false},
                               {&RT::fboFluidDiv, &RT::texFluidDiv, false}};
// The first index is the number passed to keepGrids as which: 0, 1 or 2.
int s_gridSize[3][2] = {}; // field, advection, fluid: the size they were made at

// Makes the grids at w x h when needed and missing or of another size
// (true: made now, their content undefined), or deletes them when not needed.
template <int N> bool keepGrids(RenderTargets& rt, const SimGrid (&grids)[N], int which, bool needed, int w, int h)
{
    int* size = s_gridSize[which];
    if (!needed) {
        for (const SimGrid& g : grids) {
            if (rt.*g.fbo)
                glDeleteFramebuffers(1, &(rt.*g.fbo));
            if (rt.*g.tex)
                glDeleteTextures(1, &(rt.*g.tex));
            // The passes test these names to see whether a grid exists, so they must read 0 once
            // the objects are gone.
            rt.*g.fbo = rt.*g.tex = 0;
        }
        size[0] = size[1] = 0;
        return false;
    }
    // The first grid stands for its whole group, because the grids of a group are made and deleted
    // together.
    if (rt.*grids[0].fbo && size[0] == w && size[1] == h)
        return false;
    // The bindings are saved because making the grids can change them; the caller's framebuffer
    // and texture are put back below.
    GLint fbo = 0, bound = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &fbo);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    for (const SimGrid& g : grids)
        createFBO(&(rt.*g.fbo), &(rt.*g.tex), w, h, g.nearest, GL_RGBA16F);
    glBindTexture(GL_TEXTURE_2D, (GLuint)bound);
    glBindFramebuffer(GL_FRAMEBUFFER, (GLuint)fbo);
    size[0] = w;
    size[1] = h;
    return true;
}

} // namespace

// ---------------------------------------------------------------------------
// LIC field pass
// ---------------------------------------------------------------------------

void simFieldPass(const SimFrame& f)
{
    RenderTargets& rt = f.targets;
    const ShaderPrograms& progs = f.programs;
    const int W = f.W, H = f.H;
    // layerCount is clamped so that the loops stay inside the layers array.
    const int count = layerCount < 0 ? 0 : (layerCount > MAX_LAYERS ? MAX_LAYERS : layerCount);
    // The field is drawn only for what reads it: the advection, or a pattern
    // program that samples it (none of the shipped families does; a tool
    // file of the performer's own may). Nothing else shows it.
    const int layer = simFieldLayer(layers, count);
    const bool read = layer >= 0 && (simAdvectLayer(layers, count) >= 0 || f.patternsReadField());
    const int i = read ? layer : -1;
    // When nothing reads the field, or its program is absent, this call deletes the grid and the
    // pass ends below.
    keepGrids(rt, FIELD_GRIDS, 0, i >= 0 && progs.licProgram, W, H);
    if (i < 0 || !progs.licProgram || !rt.fboField) {
        glUseProgram(progs.mainProgram);
        // The uniform can only be set while the program is current, which is why glUseProgram
        // comes before this.
        if (progs.mainProgram)
            setInt(progs.mainProgram, "uFieldRenderPass", 0);
        return;
    }
    // The field pass covers its whole target: nothing to clear first.
    glBindFramebuffer(GL_FRAMEBUFFER, rt.fboField);
    glViewport(0, 0, W, H);
    // The last argument is the field layer's index plus one, so that layer 0 differs from the 0
    // passed by the creatures' food draw.
    f.drawPattern(progs.licProgram, 0, -1, i + 1);
    // The binding stays in place for the advection, which points uFieldTexture at this unit
    // without binding it again.
    bindUnit(UNIT_FIELD, rt.texField, GL_LINEAR);
    glActiveTexture(GL_TEXTURE0);
    glUseProgram(progs.mainProgram);
}

// ---------------------------------------------------------------------------
// Advection
// ---------------------------------------------------------------------------

void simAdvectionPass(const SimFrame& f)
{
    RenderTargets& rt = f.targets;
    const ShaderPrograms& progs = f.programs;
    const int W = f.W, H = f.H;
    const float t = f.t, dt = f.dt;
    // These are reset before any early return, so a frame without advection does not report the
    // layer or blur of an earlier one.
    advectActiveLayer = -1;
    simAdvBlur = 0.0f;
    const int count = layerCount < 0 ? 0 : (layerCount > MAX_LAYERS ? MAX_LAYERS : layerCount);
    const int a = simAdvectLayer(layers, count);
    // rt.texField is made by simFieldPass, so that pass has to run first in the frame. Newly made
    // grids have undefined content and must be seeded.
    if (keepGrids(rt, ADVECT_GRIDS, 1, a >= 0 && progs.advectProgram && rt.texField, W, H))
        advectNeedsInit = true;
    if (a < 0 || !progs.advectProgram || !rt.texField || !rt.fboAdvA || !rt.fboAdvB)
        return;
    advectActiveLayer = a;
    const LayerState& L = layers[a];
    // Called even when seeding is already due, because the call also records the values for the
    // next frame's comparison.
    if (advectResetTest(L.attractorType, L.shapeSkew, zoom))
        advectNeedsInit = true;
    if (advectNeedsInit) {
        unsigned char* seed = (unsigned char*)std::malloc((size_t)W * H * 4);
        if (seed) {
            advectSeedNoise(seed, W, H, sceneClockMs()); // a later re-seed draws other noise
            uploadPair(rt.texAdvA, rt.texAdvB, W, H, seed);
            std::free(seed);
        }
        advectNeedsInit = false;
        advectPing = 0;
    }
    // The frame is split into n smaller steps, with the settings rescaled so that the result over
    // a frame depends little on n.
    const int n = advectSubSteps(L.advSubSteps);
    const float dts = dt / (float)n;
    const GLuint p = progs.advectProgram;
    glUseProgram(p);
    setVec2(p, "uRes", (float)W, (float)H);
    // The n-th root makes n factors multiply back to advPersist: 0.9 over 4 steps is about 0.974
    // each. The injection is a sum, so it is divided instead: 0.2 becomes 0.05 per step.
    setFloat(p, "uAdvPersist", std::pow(L.advPersist, 1.0f / (float)n));
    setFloat(p, "uAdvInject", L.advInject / (float)n);
    setFloat(p, "uAdvSpeed", L.advSpeed);
    setFloat(p, "uAdvNoiseScale", L.advNoiseScale);
    setFloat(p, "uAdvCurl", L.advCurl);
    setFloat(p, "uAdvWind", L.shapeSquish);
    setFloat(p, "uAdvWindAngle", L.rotation);
    setInt(p, "uFieldTexture", UNIT_FIELD);
    setInt(p, "uPrevAdvect", UNIT_ADVECT);
    for (int k = 0; k < n; k++) {
        // Time moves on within the frame: with dt = 0.016 and n = 4 the steps see t, t + 0.004, t
        // + 0.008 and t + 0.012.
        setFloat(p, "uTime", t + (float)k * dts);
        setFloat(p, "uDt", dts);
        // Reading and writing must use different textures, since sampling a texture that is being
        // drawn into is undefined in GL.
        const GLuint read = advectPing == 0 ? rt.texAdvA : rt.texAdvB;
        const GLuint write = advectPing == 0 ? rt.fboAdvB : rt.fboAdvA;
        bindUnit(UNIT_ADVECT, read, GL_LINEAR);
        drawInto(write, W, H);
        advectPing = 1 - advectPing;
    }
    // The texture written last: B when the last step read A.
    bindUnit(UNIT_ADVECT, advectPing == 1 ? rt.texAdvB : rt.texAdvA, GL_LINEAR);
    glActiveTexture(GL_TEXTURE0);
    simAdvBlur = (float)L.advBlur;
    glUseProgram(progs.mainProgram);
}

// ---------------------------------------------------------------------------
// Creatures
// ---------------------------------------------------------------------------

namespace {

// Puts a creature back to its beginning: empty masks, no previous picture, and the seeded grid in
// both reaction-diffusion textures. The food target is left out because simulateCreature clears it
// each frame. The targets must already exist at the given sizes.
void seedCreature(int L, int W, int H, int rdW, int rdH, float s, bool logging)
{
    LayerState& c = layers[L];
    if (logging)
        logInfo(LOG_CH_CREATURE, "[CR] Initializing creature for layer %d\n", L);
    clearTarget(c.crMaskFboA, W, H);
    clearTarget(c.crMaskFboB, W, H);
    clearTarget(c.crPrevFbo, W, H);
    unsigned char* img = (unsigned char*)std::malloc((size_t)rdW * rdH * 4);
    if (img) {
        creatureClearState(img, rdW, rdH);
        creatureStampSeeds(img, rdW, rdH, c.crSeedPattern, sceneClockMs());
        uploadPair(c.crRdTexA, c.crRdTexB, rdW, rdH, img);
        std::free(img);
    }
    c.crNeedsInit = false;
    c.crRdPing = 0;
    c.crMaskPing = 0;
    // A fresh seeding also cancels a pending infection.
    c.crInfect = 0;
    if (logging)
        logInfo(LOG_CH_CREATURE, "[CR] Seeded %dx%d (RD: %dx%d scale=%.2f) pattern=%d\n", W, H, rdW, rdH, s,
                c.crSeedPattern);
}

// Dots the whole grid with small seeds, on top of whatever the creature has grown so far.
void infectCreature(int L, int rdW, int rdH, bool logging)
{
    LayerState& c = layers[L];
    // Cleared at once, so that one request acts for one frame only.
    c.crInfect = 0;
    static const unsigned char block[3 * 3 * 4] = {128, 64, 0, 255, 128, 64, 0, 255, 128, 64, 0, 255,
                                                   128, 64, 0, 255, 128, 64, 0, 255, 128, 64, 0, 255,
                                                   128, 64, 0, 255, 128, 64, 0, 255, 128, 64, 0, 255};
    // With a spacing of 8, 1024 entries reach texel 8186; positions beyond that get no block.
    int xs[1024], ys[1024];
    const int nx = creatureInfectCorners(rdW, xs, 1024), ny = creatureInfectCorners(rdH, ys, 1024);
    // Only the newest texture is changed. The next step reads this one and overwrites the other in
    // full.
    glBindTexture(GL_TEXTURE_2D, c.crRdPing == 0 ? c.crRdTexA : c.crRdTexB);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // A 480 x 270 grid has 60 columns and 34 rows, so 2040 blocks, each its own upload.
    for (int b = 0; b < ny; b++)
        for (int a = 0; a < nx; a++)
            glTexSubImage2D(GL_TEXTURE_2D, 0, xs[a], ys[b], 3, 3, GL_RGBA, GL_UNSIGNED_BYTE, block);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    if (logging)
        logInfo(LOG_CH_CREATURE, "[CR] Infect: seeded dense grid across %dx%d\n", rdW, rdH);
}

void simulateCreature(const SimFrame& f, int L, bool first, bool logging)
{
    const ShaderPrograms& progs = f.programs;
    const int W = f.W, H = f.H;
    LayerState& c = layers[L];
    // 1-3. Grid scale and the targets, re-made when a size changed.
    const float s = creatureGridScale(c.crSize);
    int rdW, rdH;
    creatureGridSize(W, H, c.crSize, &rdW, &rdH);
    // Window size and grid size are tracked apart, so a change of crSize alone remakes only the
    // reaction-diffusion pair. Either change sets crNeedsInit, which also wipes the masks.
    if (c.crWidth != W || c.crHeight != H) {
        if (logging)
            logInfo(LOG_CH_CREATURE, "[CR] Allocating full-res FBOs %dx%d for layer %d\n", W, H, L);
        makeCreatureTarget(L, &LayerState::crPrevFbo, &LayerState::crPrevTex, W, H);
        makeCreatureTarget(L, &LayerState::crMaskFboA, &LayerState::crMaskTexA, W, H);
        makeCreatureTarget(L, &LayerState::crMaskFboB, &LayerState::crMaskTexB, W, H);
        makeCreatureTarget(L, &LayerState::crFoodFbo, &LayerState::crFoodTex, W, H);
        c.crWidth = W;
        c.crHeight = H;
        c.crNeedsInit = true;
    }
    if (c.crRdWidth != rdW || c.crRdHeight != rdH) {
        if (logging)
            logInfo(LOG_CH_CREATURE, "[CR] Allocating RD FBOs %dx%d (scale=%.2f) for layer %d\n", rdW, rdH, s, L);
        makeCreatureTarget(L, &LayerState::crRdFboA, &LayerState::crRdTexA, rdW, rdH);
        makeCreatureTarget(L, &LayerState::crRdFboB, &LayerState::crRdTexB, rdW, rdH);
        c.crRdWidth = rdW;
        c.crRdHeight = rdH;
        c.crNeedsInit = true;
    }
    // 4-5. Seeding and infection.
    if (c.crNeedsInit)
        seedCreature(L, W, H, rdW, rdH, s, logging);
    // Comes after the seeding, which zeroes crInfect, so a request made before a reseed has no
    // effect.
    if (c.crInfect >= 1)
        infectCreature(L, rdW, rdH, logging);

    // 6. The food: the layer alone.
    int pass = getShaderPass(c.type, c.blendMode, 0, c.sierpShape, c.pfldFamily);
    // Passes 24 and 28 are drawn with the main program here instead of the one programForPass
    // would choose.
    GLuint prog = (pass == 24 || pass == 28) ? progs.mainProgram : programForPass(pass);
    // Besides clearing, this binds the food target and sets its viewport, which the pattern draw
    // then relies on.
    clearTarget(c.crFoodFbo, W, H);
    f.drawPattern(prog, L, L, 0);
    if (logging)
        logInfo(LOG_CH_CREATURE, "[CR] Isolated render: layer=%d prog=%u fbo=%u\n", L, prog, c.crFoodFbo);

    // 7. Reaction-diffusion steps.
    GLuint p = progs.rdProgram;
    glUseProgram(p);
    setVec2(p, "uRes", (float)rdW, (float)rdH);
    setFloat(p, "uMotility", c.crMotility);
    setFloat(p, "uConsumption", c.crConsumption);
    setFloat(p, "uMetabolism", c.crMetabolism);
    setFloat(p, "uReproduction", c.crReproduction);
    setFloat(p, "uLifespan", c.crLifespan);
    setFloat(p, "uDensity", c.crDensity);
    setFloat(p, "uWormy", c.crWormy);
    setInt(p, "uFoodTexture", UNIT_CR_FOOD);
    setInt(p, "uPrevRD", UNIT_CR_PREV_RD);
    GLint keptFood = 0, keptPrev = 0; // the engine textures the pattern programs read there
    // These two units are borrowed; what they held is read here and bound again after the steps.
    glActiveTexture(GL_TEXTURE0 + UNIT_CR_FOOD);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &keptFood);
    glActiveTexture(GL_TEXTURE0 + UNIT_CR_PREV_RD);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &keptPrev);
    bindUnit(UNIT_CR_FOOD, c.crFoodTex, GL_LINEAR);
    // The food stays the same through all the steps of a frame while the creature's state
    // alternates between A and B. The index is kept in the record, so the next frame continues
    // from the last texture written.
    for (int k = 0; k < SIM_RD_STEPS; k++) {
        bindUnit(UNIT_CR_PREV_RD, c.crRdPing == 0 ? c.crRdTexA : c.crRdTexB, GL_LINEAR);
        drawInto(c.crRdPing == 0 ? c.crRdFboB : c.crRdFboA, rdW, rdH);
        c.crRdPing = 1 - c.crRdPing;
    }
    if (logging)
        logInfo(LOG_CH_CREATURE, "[CR] RD simulation: %d steps\n", SIM_RD_STEPS);
    glActiveTexture(GL_TEXTURE0 + UNIT_CR_FOOD);
    glBindTexture(GL_TEXTURE_2D, (GLuint)keptFood);
    glActiveTexture(GL_TEXTURE0 + UNIT_CR_PREV_RD);
    glBindTexture(GL_TEXTURE_2D, (GLuint)keptPrev);

    // 8. The mask.
    p = progs.crMaskProgram;
    glUseProgram(p);
    setVec2(p, "uRes", (float)W, (float)H);
    // The same setting drives the growth and the eating: it is uConsumption in the steps above and
    // uEatRate here.
    setFloat(p, "uEatRate", c.crConsumption);
    setInt(p, "uCurrentLayer", 0);
    setInt(p, "uPrevLayer", 1);
    setInt(p, "uPrevMask", 2);
    setInt(p, "uRDTexture", 3);
    const GLuint readMask = c.crMaskPing == 0 ? c.crMaskTexA : c.crMaskTexB;
    const GLuint writeMask = c.crMaskPing == 0 ? c.crMaskFboB : c.crMaskFboA;
    // Picked before crMaskPing flips, because step 10 still needs the texture that belongs to
    // writeMask.
    const GLuint written = c.crMaskPing == 0 ? c.crMaskTexB : c.crMaskTexA;
    // The mask program samples units 0 to 3, in the order of the four numbers set above; whatever
    // those units held is replaced.
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, c.crFoodTex);
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, c.crPrevTex);
    glActiveTexture(GL_TEXTURE2);
    glBindTexture(GL_TEXTURE_2D, readMask);
    glActiveTexture(GL_TEXTURE3);
    glBindTexture(GL_TEXTURE_2D, c.crRdPing == 0 ? c.crRdTexA : c.crRdTexB);
    drawInto(writeMask, W, H);
    c.crMaskPing = 1 - c.crMaskPing;
    if (logging)
        logInfo(LOG_CH_CREATURE, "[CR] Mask advection: prevMask=%u -> fbo=%u\n", readMask, writeMask);

    // 9. This frame's picture becomes the next frame's previous one.
    glBindFramebuffer(GL_READ_FRAMEBUFFER, c.crFoodFbo);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, c.crPrevFbo);
    glBlitFramebuffer(0, 0, W, H, 0, 0, W, H, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);

    // 10. The first creature's mask for the pattern programs.
    if (first) {
        // The other creatures' masks are updated too, but only this one is bound for the patterns.
        glActiveTexture(GL_TEXTURE0 + UNIT_CREATURE_MASK);
        glBindTexture(GL_TEXTURE_2D, written);
        if (logging) {
            // glReadPixels makes the CPU wait for the GPU, so it runs only while logging lasts.
            // The second sample lies 20 pixels to the right of centre, held to the last column in
            // narrow windows.
            float px[4] = {0, 0, 0, 0}, side[4] = {0, 0, 0, 0};
            glBindFramebuffer(GL_READ_FRAMEBUFFER, writeMask);
            glReadPixels(W / 2, H / 2, 1, 1, GL_RGBA, GL_FLOAT, px);
            glReadPixels(W / 2 + 20 < W ? W / 2 + 20 : W - 1, H / 2, 1, 1, GL_RGBA, GL_FLOAT, side);
            glBindFramebuffer(GL_FRAMEBUFFER, 0);
            logInfo(LOG_CH_CREATURE, "[CR] Mask center: %.4f  velocity: %.4f, %.4f\n", px[0], px[1], px[2]);
            logInfo(LOG_CH_CREATURE, "[CR] Mask seed+20: %.4f\n", side[0]);
        }
    }
    glActiveTexture(GL_TEXTURE0);
}

} // namespace

void simCreaturePasses(const SimFrame& f)
{
    const ShaderPrograms& progs = f.programs;
    const int count = layerCount < 0 ? 0 : (layerCount > MAX_LAYERS ? MAX_LAYERS : layerCount);
    int list[SIM_MAX_CREATURES];
    const int n = simCreatureLayers(layers, count, list);
    // Set before the programs are checked, so a creature layer is named here even when its
    // simulation cannot run.
    simCreatureLayer = n > 0 ? list[0] : -1;
    simCreatureMaskMix = (n > 0 && layers[list[0]].crInteraction == 1) ? 1.0f : 0.0f;
    if (n == 0 || !progs.rdProgram || !progs.crMaskProgram)
        return;
    // The count is taken once, so the creatures of a frame are logged together or not at all. With
    // two creatures it can go from 29 to 31 before logging stops.
    const int logCount = crLogCount;
    for (int k = 0; k < n; k++) {
        const bool logging = logCount < 30;
        simulateCreature(f, list[k], k == 0, logging);
        if (logging)
            crLogCount++;
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glUseProgram(progs.mainProgram);
}

// Gives up the layer's six targets; an index out of range is ignored. The zeroed sizes make
// simulateCreature build and seed everything again if the layer is simulated later.
void simReleaseCreature(int i)
{
    if (i < 0 || i >= MAX_LAYERS)
        return;
    releaseTarget(i, &LayerState::crPrevFbo, &LayerState::crPrevTex);
    releaseTarget(i, &LayerState::crMaskFboA, &LayerState::crMaskTexA);
    releaseTarget(i, &LayerState::crMaskFboB, &LayerState::crMaskTexB);
    releaseTarget(i, &LayerState::crRdFboA, &LayerState::crRdTexA);
    releaseTarget(i, &LayerState::crRdFboB, &LayerState::crRdTexB);
    releaseTarget(i, &LayerState::crFoodFbo, &LayerState::crFoodTex);
    LayerState& c = layers[i];
    c.crWidth = c.crHeight = c.crRdWidth = c.crRdHeight = 0;
    c.crNeedsInit = true;
}

// ---------------------------------------------------------------------------
// Fluid
// ---------------------------------------------------------------------------

void simFluidPass(const SimFrame& f)
{
    RenderTargets& rt = f.targets;
    const ShaderPrograms& progs = f.programs;
    const int W = f.W, H = f.H;
    const float t = f.t;
    // Half the window in each direction, but at least 1, so a one-pixel window still gets a valid
    // texture.
    const int fW = W / 2 > 0 ? W / 2 : 1, fH = H / 2 > 0 ? H / 2 : 1;
    if (keepGrids(rt, FLUID_GRIDS, 2, post.fluidMix > 0.001f && progs.fluidProgram, fW, fH))
        fluidNeedsInit = true;
    // Written as a negated comparison, so a NaN mix counts as off, just as it does in the
    // keepGrids call.
    if (!(post.fluidMix > 0.001f) || !progs.fluidProgram || !rt.fboFluidVA)
        return;
    const GLuint vel[2] = {rt.texFluidVA, rt.texFluidVB};
    const GLuint velFbo[2] = {rt.fboFluidVA, rt.fboFluidVB};
    const GLuint pres[2] = {rt.texFluidPA, rt.texFluidPB};
    const GLuint presFbo[2] = {rt.fboFluidPA, rt.fboFluidPB};
    if (fluidNeedsInit) {
        // New grids hold undefined data, so all five are zeroed before the first velocity is read.
        const GLuint all[5] = {rt.fboFluidVA, rt.fboFluidVB, rt.fboFluidPA, rt.fboFluidPB, rt.fboFluidDiv};
        for (GLuint fbo : all)
            clearTarget(fbo, fW, fH);
        fluidVelPing = 0;
        fluidNeedsInit = false;
        logInfo(LOG_CH_RENDER, "Fluid sim initialized: %dx%d\n", fW, fH);
    }
    const GLuint p = progs.fluidProgram;
    glUseProgram(p);
    const bool audioOn = g_audio.sourceMode != 0;
    setVec2(p, "uRes", (float)fW, (float)fH);
    setFloat(p, "uTime", t);
    // A fixed step, independent of the frame's dt: the fluid advances by the same amount each
    // frame whatever the frame rate.
    setFloat(p, "uDt", 0.016f);
    setFloat(p, "uFluidDissipation", post.fluidDissipation);
    setFloat(p, "uFluidForce", post.fluidForce);
    setFloat(p, "uFluidVorticity", post.fluidVorticity);
    setInt(p, "uFluidForceMode", post.fluidForceMode);
    setFloat(p, "uFluidAudioForce", post.fluidAudioForce);
    // With no audio source the levels are sent as zero, so old smoothed values do not keep pushing
    // the fluid.
    setFloat(p, "uAudioBass", audioOn ? g_audio.bassSmooth : 0.0f);
    setFloat(p, "uAudioMid", audioOn ? g_audio.midSmooth : 0.0f);
    setFloat(p, "uAudioBeat", audioOn ? g_audio.beatPulse : 0.0f);
    // Unit 0 is not always velocity: in the pressure pass it carries the divergence, read through
    // the same sampler.
    setInt(p, "uFluidVel", 0);
    setInt(p, "uFluidPres", 1);
    glBindVertexArray(vao);
    // Forces, then self-advection: velocity to the other velocity, twice.
    for (int pass = 0; pass < 2; pass++) {
        setInt(p, "uFluidPass", pass);
        bindUnit(0, vel[fluidVelPing], GL_LINEAR);
        drawInto(velFbo[1 - fluidVelPing], fW, fH);
        // Together with the projection the index flips three times per frame. Starting at 0,
        // forces write B, advection writes A and the projection writes B, so the next frame starts
        // from B.
        fluidVelPing = 1 - fluidVelPing;
    }
    // Divergence.
    setInt(p, "uFluidPass", 2);
    bindUnit(0, vel[fluidVelPing], GL_LINEAR);
    drawInto(rt.fboFluidDiv, fW, fH);
    // Pressure: cleared, then the Jacobi iterations.
    clearTarget(rt.fboFluidPA, fW, fH);
    // Each frame solves the pressure from zero, not from the previous frame's result.
    clearTarget(rt.fboFluidPB, fW, fH);
    const int iterations = fluidJacobiCount(post.fluidJacobi);
    setInt(p, "uFluidPass", 3);
    bindUnit(0, rt.texFluidDiv, GL_LINEAR);
    for (int m = 0; m < iterations; m++) {
        // The first iteration reads A and writes B, then they swap. The divergence on unit 0 stays
        // bound throughout.
        bindUnit(1, pres[m % 2], GL_LINEAR);
        drawInto(presFbo[1 - m % 2], fW, fH);
    }
    // Projection.
    setInt(p, "uFluidPass", 4);
    bindUnit(0, vel[fluidVelPing], GL_LINEAR);
    // Which texture holds the final pressure depends on whether the number of iterations is odd or
    // even.
    bindUnit(1, pres[fluidLastPressure(iterations)], GL_LINEAR);
    drawInto(velFbo[1 - fluidVelPing], fW, fH);
    fluidVelPing = 1 - fluidVelPing;
    glActiveTexture(GL_TEXTURE0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

// Returns the newest velocity texture, or 0 when the fluid is off, has no program or grid, or
// waits to be initialized. Call it after simFluidPass to get this frame's result.
GLuint simFluidVelocity(const SimFrame& f)
{
    const RenderTargets& rt = f.targets;
    const ShaderPrograms& progs = f.programs;
    if (!(post.fluidMix > 0.001f) || !progs.fluidProgram || !rt.texFluidVA || fluidNeedsInit)
        return 0;
    return fluidVelPing == 0 ? rt.texFluidVA : rt.texFluidVB;
}

// Made on the first call and kept until simShutdown, so callers must not delete it. That first
// call also leaves it bound on the active unit.
GLuint simNeutralVelocity()
{
    if (!s_neutralVelocity) {
        const float zero[4] = {0.0f, 0.0f, 0.0f, 1.0f};
        glGenTextures(1, &s_neutralVelocity);
        glBindTexture(GL_TEXTURE_2D, s_neutralVelocity);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA16F, 1, 1, 0, GL_RGBA, GL_FLOAT, zero);
        glSetTextureSampling(GL_NEAREST, GL_CLAMP_TO_EDGE);
    }
    return s_neutralVelocity;
}

// Deletes the creature objects and the neutral texture and sets the state back for a new start. It
// needs the GL context to be current still.
void simShutdown()
{
    for (int i = 0; i < MAX_LAYERS; i++)
        simReleaseCreature(i);
    // What only copies of records still name.
    for (int k = 0; k < LIVE_CAPACITY; k++) {
        // These were made here, but the record that held them has since been overwritten, so the
        // release loop could not find them.
        if (s_liveFbo[k])
            glDeleteFramebuffers(1, &s_liveFbo[k]);
        if (s_liveTex[k])
            glDeleteTextures(1, &s_liveTex[k]);
        s_liveFbo[k] = s_liveTex[k] = 0;
    }
    if (s_neutralVelocity)
        glDeleteTextures(1, &s_neutralVelocity);
    s_neutralVelocity = 0;
    // If the passes run again, the advection and the fluid begin from fresh content instead of
    // continuing.
    advectNeedsInit = true;
    fluidNeedsInit = true;
    advectLastFieldType = -1;
    advectPing = 0;
    fluidVelPing = 0;
}

// De Bruijn multigrid layer (type 63): N families of parallel lines
// (3 <= N <= 13) dualised into rhombi, baked at render size by a program of
// its own into a per-layer RGBA8 target (alpha marks the gutters), and baked
// again only when the view or one of the layer's inputs changed, or every
// frame while the layer drifts. The main pattern pass samples the bake.
#pragma once

struct LayerState;

extern unsigned int g_db63Program;
extern int dbgBakeCount;

// Number of grid families of a layer: clamp(trunc(size + 0.5), 3, 13).
int db63GridCount(float size);
// True when the layer must be baked again: it drifts, a bake was asked for,
// or an input differs from the cached inputs of its last bake (zoom and
// centre included; the aspect, the scene time and the palette are not
// inputs).
bool db63NeedsBake(const LayerState& L, float zoom, double centerX, double centerY);
// Stores the inputs of a bake in the layer's cache, with the view rectangle
// the bake covers, and clears its bake request.
void db63StoreBake(LayerState& L, float zoom, double centerX, double centerY, float aspect);

// One stage of the bake program; 0 on failure (logged).
unsigned int db63Compile(const char* source, unsigned int stage, const char* name);
// The bake program of two compiled stages (both deleted); 0 when a stage is
// 0 or the link fails ("[DB63] link FAIL: <the driver's log>", at most 512
// characters of it).
unsigned int db63Link(unsigned int vertex, unsigned int fragment);
// Builds the bake program (called by setupGL); true when a program resulted.
bool db63Init();
void db63PreRender(int width, int height, float time, unsigned int paletteTexture, float aspect);
void db63BindTexture(unsigned int program, int layer);
// Frees the layer's bake target (reset, delete).
void db63ReleaseLayer(int layer);
// Frees the program and every layer's target (end of the GL context).
void db63Shutdown();

// Layer batching of the pattern passes: the pass of each layer, the runs of
// consecutive layers that share a pass, and the program of a pass. No GL
// calls (programForPass only reads the program globals).
#pragma once
#include <GL/glew.h>

struct LayerState;

struct LayerBatch {
    int start; // first layer index (inclusive)
    int end;   // last layer index (inclusive)
    int pass;  // pass number 0..29
};

// LIC variant of a vector-field layer (type 45) from its field mode, stored
// in shapeInner as 0, 0.5, 1, 2, 3 or 4; 0 for every other type.
int layerLicVariant(const LayerState& layer);
// Pass of a layer: getShaderPass of its type, blend mode, LIC variant,
// sierpShape and pfldFamily; 0 for a disabled layer.
int layerPass(const LayerState& layer);
// Batches of layers[0..count-1] into out (capacity >= count); returns how
// many. An enabled layer with blend mode 14 ("Graft") or 17 ("Rain") is a
// batch of its own.
int buildLayerBatches(const LayerState* layers, int count, LayerBatch* out);
// True when at least one enabled layer below count has a pass other than 0.
bool anyFamilyPass(const LayerState* layers, int count);
// True when at least one of the family programs that decide the batched
// path exists.
bool anyBatchFamilyProgram();
// The program of a pass: the family program, or mainProgram when that is 0.
GLuint programForPass(int pass);
// Whether the family program of a pass waits for its build after a
// start-up (programForPass gives mainProgram meanwhile, which must not draw
// its layers).
bool passProgramPending(int pass);
// The global that holds a pass's family program.
GLuint* passProgramGlobalOf(int pass);
// Whether a pass draws with the main program's family: its own program
// failed or is the main one (not when it is pending).
bool passDrawsMainFamily(int pass);
// The program globals the enabled layers of layers[0..count-1] draw with,
// each once (at most cap); returns how many. scenePendingPrograms: only
// those whose programs are pending.
int sceneProgramGlobals(const LayerState* layers, int count, GLuint** out, int cap);
int scenePendingPrograms(const LayerState* layers, int count, GLuint** out, int cap);
// The family programs layers[0..count-1] draw with (mainProgram for an
// empty scene), each once, into out (at most cap); returns how many.
int sceneFamilyPrograms(const LayerState* layers, int count, GLuint* out, int cap);
// Accumulation targets of batch k of n: 0 = fboAccA, 1 = fboAccB, 2 = fboMain
// (the last batch). *readAcc: -1 none, 0 texAccA, 1 texAccB.
int batchTarget(int k, int n, int* readAcc);

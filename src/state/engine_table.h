// KESTA: the engine table. Every engine is one module with one row here: the
// layer types it draws and the entries the layer record and the render graph
// call, in table order. The rows are registered at start-up; the layer record
// and the render graph name no engine. An entry left null is skipped.
#pragma once

// What the render graph hands every engine each frame.
struct EngineFrame {
    int width, height;           // render size (pixels)
    float time, dt;              // scene time and the frame's length (seconds)
    float aspect, zoom;          // viewport aspect and view zoom
    int frame;                   // frame counter
    int layerCount;              // layers in use
    unsigned paletteTexture;     // the palette texture
    unsigned paletteRowsTexture; // the palette rows (a 1D array texture, one row a palette)
};

struct EngineModule {
    const char* name = nullptr;
    const int* types = nullptr; // the layer types it draws
    int typeCount = 0;

    // One-time GL start-up, with the shared GL objects made (setupGL).
    void (*init)() = nullptr;
    // Layer i gets a fresh record: the engine's own per-layer record afresh
    // (every engine, whatever the layer's type).
    void (*freshLayer)(int layer) = nullptr;
    // Layer i, of one of this engine's types, is reset keeping its type.
    void (*resetLayer)(int layer) = nullptr;

    // The LayerReleaseMask parts it frees (state/layer_release.h) and the
    // release itself: the media parts (image, skin, text) reach the engine
    // that owns the part; the engine part reaches the engine of the layer's
    // type, and any engine whose holdsLayer says it still keeps objects for
    // the slot (a layer whose type changed keeps them until it is released).
    unsigned releaseParts = 0;
    void (*releaseLayer)(int layer, unsigned parts) = nullptr;
    bool (*holdsLayer)(int layer) = nullptr;
    // Loads the file at `path` as media part `part` (one of its
    // releaseParts) of the layer (an undo restoring another file).
    void (*loadMedia)(int layer, unsigned part, const char* path) = nullptr;

    // Each frame, in this order: frameBegin (before the layer blocks are
    // patched), preRender (off-screen targets), bindMain (the main program
    // current), bindProgram (a pattern program's first draw of the frame),
    // bindBatch (a batch of layers first..last in pass `pass`), postRender
    // (after the pattern passes, on the main target).
    void (*frameBegin)(const EngineFrame& frame) = nullptr;
    void (*preRender)(const EngineFrame& frame) = nullptr;
    void (*bindMain)() = nullptr;
    // With the program current; uniformLocations holds the locations of
    // the row's `uniforms` in that program (-1: not declared), looked up
    // once per program build by the render graph.
    void (*bindProgram)(unsigned program, int layerCount, const int* uniformLocations) = nullptr;
    const char* const* uniforms = nullptr;
    int uniformCount = 0;
    void (*bindBatch)(unsigned program, int pass, int first, int last) = nullptr;
    void (*postRender)(const EngineFrame& frame) = nullptr;
    // True when this frame's postRender reads the composited layers (the
    // viewport picture then cannot be drawn by the last pattern pass).
    bool (*readsFrame)() = nullptr;

    // Frees everything, the GL context still current.
    void (*shutdown)() = nullptr;
};

constexpr int ENGINE_TABLE_CAPACITY = 16;
// Uniforms of the pattern programs that the engines set, all rows together.
constexpr int ENGINE_UNIFORM_CAPACITY = 8;

// Adds a row (kept by pointer: rows are static). False, with a tagged log
// line, when the table is full or the row is there already.
bool engineRegister(const EngineModule* row);
// Empties the table (tests that plant their own rows).
void engineTableClear();
int engineCount();
const EngineModule* engineAt(int k);
// The row that draws layer type `type`, or nullptr.
const EngineModule* engineForType(int type);

// The table's entries over every row, in table order.
void engineInitAll();
void engineShutdownAll();
void engineFreshLayer(int layer);
// The reset of layer `layer` (of type `type`) reaches its engine only.
void engineResetLayer(int layer, int type);
// Releases `parts` of slot `layer` (of type `type`), as EngineModule says.
void engineReleaseLayer(int layer, int type, unsigned parts);
// Loads `path` as media part `part` of the layer, by the engine owning it.
void engineLoadMedia(int layer, unsigned part, const char* path);
void engineFrameBegin(const EngineFrame& frame);
void enginePreRender(const EngineFrame& frame);
void engineBindMain();
// The k-th engine uniform of the table (rows in order, each row's in its
// order), nullptr past the last one; locations[k] of a program go with it.
const char* engineUniformName(int k);
void engineBindProgram(unsigned program, int layerCount, const int* locations);
void engineBindBatch(unsigned program, int pass, int first, int last);
void enginePostRender(const EngineFrame& frame);
// True when any engine's postRender reads the composited layers this frame.
bool engineReadsFrame();

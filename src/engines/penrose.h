// Penrose tiling (type 46): one kite-and-dart tiling for the whole scene,
// grown on the CPU from a seed of five tiles, ring after ring, under the
// vertex rules of kite-dart tilings, one step a frame; after every change it
// is rasterised into a 2048 x 2048 lookup texture over world -8..8 that the
// pattern programs read (R tile type or -1, G id share, B edge distance,
// A side of the long diagonal). It serves the first enabled type-46 layer.
#pragma once
#include <cstdint>
#include <map>
#include <vector>

struct PenVec2 {
    float x, y;
};

enum PenTileType { PEN_KITE = 0, PEN_DART = 1 };
enum PenEdgeKind { PEN_LONG = 0, PEN_SHORT = 1 };

struct PenTile {
    PenVec2 v[4]; // corners, counter-clockwise; corner 0 is the tip between the long edges
    PenTileType type;
    int id;           // creation number
    int ring;         // ring during which it was placed
    bool edgeDone[4]; // edge e (corner e to e + 1) is shared or can take no tile
};

struct PenVertInfo {
    float angleSum; // degrees meeting at the position
    int count;
    float angles[10]; // the first ten corner angles, in arrival order
    bool closed;      // angleSum within 0.5 of 360
};

struct PenEdgeRef {
    int tile;
    int edge;
};

struct PenPlacement {
    PenVec2 corners[4];
    PenTileType type;
    int score;
    bool valid;
};

constexpr int PEN_TEX_SIZE = 2048;
constexpr float PEN_RANGE = 8.0f; // the texture covers -8..8 world units
constexpr int PEN_MAX_TILES = 8192;

// States of the growth.
enum PenState { PEN_SEED = 1, PEN_GROW = 2, PEN_NEXT_RING = 3, PEN_GAP_FILL = 4, PEN_DONE = 5 };

struct PenroseState {
    std::vector<PenTile> tiles;
    std::map<int64_t, PenVertInfo> vertices;
    int totalTiles = 0;
    unsigned int lookupTex = 0;
    bool texReady = false;
    float* bakeBuffer = nullptr; // 2048 x 2048 x 4 floats, allocated at the first bake
    int state = PEN_SEED;
    int ring = 0;
    int maxRings = 4;
    int seedKind = 0; // 0 "Sun", any other value "Star"
    std::vector<PenEdgeRef> boundary;
    int boundaryCursor = 0;
    PenVec2 kiteProto[4];
    PenVec2 dartProto[4];
    int builtVariant = -1, builtRings = -1;
    bool dirty = false;
};

extern PenroseState g_pen;
extern bool g_penReady; // the lookup texture exists (g_pen.texReady)

// ---- growth (no GL) ---------------------------------------------------------------

extern const float KITE_A[4], DART_A[4];
// Map key of a position: positions that agree to 0.001 share one entry.
int64_t penKey(PenVec2 p);
bool penPtTri(PenVec2 p, PenVec2 a, PenVec2 b, PenVec2 c);
bool penPtQ(PenVec2 p, const PenVec2* quad);
void penXform(PenVec2* out, const PenVec2* in, float angle);
bool penSubsetOK(const PenVertInfo& info);
bool penCanV(PenVec2 p, float angle);
void penRegTile(const PenTile& t);
void penMarkEdges(int tile);
void penCommit(const PenVec2* corners, PenTileType type, int ring, int fromTile, int fromEdge);
void penExtractBoundary();
PenPlacement penTryAllPlacements(PenVec2 a, PenVec2 b, PenEdgeKind kind, bool diag);
// Starts the tiling again from its seed (state PEN_SEED) for the variant and
// the ring count (clamped to 4..16).
void penRestart(int variant, int rings);
// One step of the state machine; true when it changed the tiling.
bool penStep();
// The lookup texels into buffer (2048 x 2048 x 4 floats). Once the growth is
// done, each hole or crack it left inside the tiling (uncovered texels the
// open outside, everything over a tile's length from any tile, does not reach
// within that length) reads as a filler tile: type 0 or 1 by its number, its
// own id share, the distance to its rim as edge distance, diagonal side 0.
void penRasterise(float* buffer);

// ---- frame (GL) ----------------------------------------------------------------------

// Once a frame: the step for the first enabled type-46 layer, and a new bake
// of the texture when the tiling changed.
void penCheckAndUpdate();
void penBindTexture(unsigned int program);
// Frees the texture and the bake buffer (shutdown).
void penShutdown();

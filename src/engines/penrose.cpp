// Penrose tiling: growth state machine, vertex rules, placement search,
// boundary walk, the lookup bake and its binding.
#include "engines/penrose.h"

#include <GL/glew.h>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/log.h"
#include "engines/engine_gl.h"
#include "engines/texture_units.h"
#include "state/layer_state.h"

// Shared state of the whole tiling. penCheckAndUpdate advances it one penStep per call through
// PEN_SEED, then PEN_GROW and PEN_NEXT_RING in turn, then PEN_GAP_FILL and PEN_DONE. Tiles, vertex
// table, centroid grid and boundary refer to each other by tile index or corner position, so a
// tile has to enter through penCommit or the same sequence in stepSeed. The dirty flag carries
// changes on to bake.
PenroseState g_pen;
// Follows g_pen.texReady: the first bake sets both and penShutdown clears both.
bool g_penReady = false;

// Interior angles in degrees at corners v[0] to v[3], in the corner order of the prototypes in
// stepSeed. Each row sums to 360; the 216 is the dart's reflex corner v[2].
const float KITE_A[4] = {72.0f, 72.0f, 144.0f, 72.0f};
const float DART_A[4] = {72.0f, 36.0f, 216.0f, 36.0f};

namespace {

// One full set of corner angles allowed around a vertex. Only the first n entries count, the rest
// is padding.
struct PenCfg {
    int n;
    float angles[5];
};
// Every row sums to 360 and must stay in ascending order, because penSubsetOK matches it against
// sorted angles in a single forward walk.
const PenCfg PEN_CFG[7] = {
    {5, {72, 72, 72, 72, 72}},  {5, {72, 72, 72, 72, 72}}, {3, {72, 72, 216, 0, 0}},  {5, {36, 36, 72, 72, 144}},
    {5, {36, 36, 36, 36, 216}}, {4, {72, 72, 72, 144, 0}}, {3, {72, 144, 144, 0, 0}},
};

PenVec2 sub(PenVec2 a, PenVec2 b) { return {a.x - b.x, a.y - b.y}; }
PenVec2 add(PenVec2 a, PenVec2 b) { return {a.x + b.x, a.y + b.y}; }
PenVec2 mul(PenVec2 a, float s) { return {a.x * s, a.y * s}; }
float dot(PenVec2 a, PenVec2 b) { return a.x * b.x + a.y * b.y; }
float cross(PenVec2 a, PenVec2 b) { return a.x * b.y - a.y * b.x; }
float dist2(PenVec2 a, PenVec2 b) { return dot(sub(a, b), sub(a, b)); }
PenVec2 mid(PenVec2 a, PenVec2 b) { return {(a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f}; }

PenVec2 centroid(const PenVec2* v)
{
    return {(v[0].x + v[1].x + v[2].x + v[3].x) * 0.25f, (v[0].y + v[1].y + v[2].y + v[3].y) * 0.25f};
}

const float* anglesOf(PenTileType t) { return t == PEN_KITE ? KITE_A : DART_A; }

// ---- a grid of tile centroids: the placement search asks only the tiles
// near a point (the answers are those of a walk over every tile, in tile
// order) ----------------------------------------------------------------------------

constexpr float GRID_MIN = -12.0f;
// A coordinate of 0.5 falls in cell 12, since floor(0.5 + 12) = 12.
constexpr int GRID_N = 24; // 1 x 1 cells over -12..12
std::vector<int> s_grid[GRID_N * GRID_N];
// Overwritten by each gridNear call. A loop over the returned reference must therefore not call
// gridNear again in its body.
std::vector<int> s_near; // scratch: tiles of a query, in tile order

// Positions outside the grid are clamped into the border cells. Queries clamp the same way, so a
// tile out there is still found, only with more candidates to test.
int cellOf(float v)
{
    const int c = (int)std::floor(v - GRID_MIN);
    return c < 0 ? 0 : (c >= GRID_N ? GRID_N - 1 : c);
}

void gridClear()
{
    for (std::vector<int>& cell : s_grid)
        cell.clear();
}

// Reads the centroid from g_pen.tiles, so the tile must already be in the vector.
void gridAdd(int tile)
{
    const PenVec2 c = centroid(g_pen.tiles[(size_t)tile].v);
    s_grid[cellOf(c.y) * GRID_N + cellOf(c.x)].push_back(tile);
}

// Tiles whose centroid lies within r of p (a superset is fine: callers
// test exactly), in tile order.
const std::vector<int>& gridNear(PenVec2 p, float r)
{
    s_near.clear();
    const int x0 = cellOf(p.x - r), x1 = cellOf(p.x + r), y0 = cellOf(p.y - r), y1 = cellOf(p.y + r);
    for (int y = y0; y <= y1; y++)
        for (int x = x0; x <= x1; x++)
            for (int t : s_grid[y * GRID_N + x])
                s_near.push_back(t);
    // Cells are visited by position, not by age. Sorting restores tile order, which decides which
    // tile wins when callers stop at the first match or snap to one corner after another.
    std::sort(s_near.begin(), s_near.end());
    return s_near;
}

// Two segments cross at a point inside both (not at or near an end): tiles
// that only share edges or corners never cross.
bool segmentsCross(PenVec2 p, PenVec2 p2, PenVec2 q, PenVec2 q2)
{
    const PenVec2 r = sub(p2, p), s = sub(q2, q);
    const float den = cross(r, s);
    // Parallel or nearly parallel segments count as not crossing, which also covers two tiles
    // lying along the same edge and keeps the division below away from zero.
    if (std::fabs(den) < 1e-9f)
        return false;
    // t and u are the fractions along p-p2 and q-q2 where the lines meet. Unit segments crossing
    // at their middles give 0.5 and 0.5; segments sharing a corner give 0 or 1 and fall outside
    // the eps margin.
    const float t = cross(sub(q, p), s) / den, u = cross(sub(q, p), r) / den;
    const float eps = 0.01f;
    return t > eps && t < 1.0f - eps && u > eps && u < 1.0f - eps;
}

// Edges of two quads that cross: an overlap the interior samples can miss
// (a corner poking into a dart's notch).
bool edgesCross(const PenVec2* a, const PenVec2* b)
{
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++)
            if (segmentsCross(a[i], a[(i + 1) % 4], b[j], b[(j + 1) % 4]))
                return true;
    return false;
}

// Largest distance from a tile's centroid to a corner (kite: 0.62; a dart's
// tip is further).
constexpr float TILE_REACH = 0.85f;

void diagLine(bool diag, const char* name, int e, const char* what)
{
    if (diag)
        logInfo(LOG_CH_PENROSE, "  [DIAG] %s e%d: %s\n", name, e, what);
}

} // namespace

// ---------------------------------------------------------------------------
// Geometry
// ---------------------------------------------------------------------------

int64_t penKey(PenVec2 p)
{
    const int64_t X = (int64_t)std::llround((double)p.x * 1000.0);
    const int64_t Y = (int64_t)std::llround((double)p.y * 1000.0);
    return (X + 500000) * 1000000 + 500000 + Y;
}

// The point is inside when it lies on the same side of all three edges. Accepting both signs makes
// it work for either winding, and a point exactly on an edge counts as inside.
bool penPtTri(PenVec2 p, PenVec2 a, PenVec2 b, PenVec2 c)
{
    const float d1 = cross(sub(p, b), sub(a, b));
    const float d2 = cross(sub(p, c), sub(b, c));
    const float d3 = cross(sub(p, a), sub(c, a));
    return (d1 >= 0 && d2 >= 0 && d3 >= 0) || (d1 <= 0 && d2 <= 0 && d3 <= 0);
}

// The quad is split along the diagonal q[0]-q[2]. That diagonal runs inside the dart as well,
// because its reflex corner is q[2]; splitting along the other one would cover the notch.
bool penPtQ(PenVec2 p, const PenVec2* q) { return penPtTri(p, q[0], q[1], q[2]) || penPtTri(p, q[0], q[2], q[3]); }

void penXform(PenVec2* out, const PenVec2* in, float angle)
{
    const float c = std::cos(angle), s = std::sin(angle);
    for (int k = 0; k < 4; k++)
        out[k] = {in[k].x * c - in[k].y * s, in[k].x * s + in[k].y * c};
}

// ---------------------------------------------------------------------------
// Vertex rules
// ---------------------------------------------------------------------------

bool penSubsetOK(const PenVertInfo& info)
{
    if (info.count <= 0)
        return true;
    // The array keeps ten angles at most. More than five already exceed every row, so a cut list
    // is still refused.
    const int m = std::min(info.count, 10);
    float a[10];
    std::copy(info.angles, info.angles + m, a);
    std::sort(a, a + m);
    for (const PenCfg& row : PEN_CFG) {
        if (row.n < m)
            continue;
        int r = 0, matched = 0;
        for (int k = 0; k < m; k++) {
            while (r < row.n && row.angles[r] < a[k] - 0.5f)
                r++;
            if (r < row.n && std::fabs(row.angles[r] - a[k]) < 0.5f) {
                r++;
                matched++;
            } else {
                // A row lacking this angle cannot hold the set, whatever the remaining angles are.
                break;
            }
        }
        if (matched == m)
            return true;
    }
    return false;
}

// Asks whether one more corner of this angle fits at p, working on a copy so the vertex table is
// unchanged. penRegTile makes the change once the tile is committed.
bool penCanV(PenVec2 p, float angle)
{
    PenVertInfo info{};
    auto it = g_pen.vertices.find(penKey(p));
    if (it == g_pen.vertices.end()) {
        info.angleSum = angle;
        info.angles[0] = angle;
        info.count = 1;
    } else {
        if (it->second.closed)
            return false;
        info = it->second;
        info.angleSum += angle;
        if (info.count < 10)
            info.angles[info.count] = angle;
        info.count++;
    }
    if (info.angleSum > 360.5f)
        return false;
    // What is left must be nothing or a multiple of 36 degrees, the smallest corner. A vertex
    // holding 216 that takes 72 leaves 72, q = 2, and goes on to the subset test; 20 degrees left
    // could never be filled.
    const float rest = 360.0f - info.angleSum;
    const float q = rest / 36.0f;
    if (std::fabs(rest) < 0.5f || (rest >= 35.5f && std::fabs(q - std::round(q)) < 0.1f))
        return penSubsetOK(info);
    return false;
}

void penRegTile(const PenTile& t)
{
    const float* A = anglesOf(t.type);
    for (int k = 0; k < 4; k++) {
        // The lookup creates a missing vertex, so this also registers corners that no tile has
        // touched before.
        PenVertInfo& info = g_pen.vertices[penKey(t.v[k])]; // zeroed when new
        info.angleSum += A[k];
        if (info.count < 10)
            info.angles[info.count] = A[k];
        info.count++;
        // Once closed, a vertex makes penCanV refuse any further corner there.
        info.closed = std::fabs(info.angleSum - 360.0f) < 0.5f;
    }
}

// Pairs open edges of tile i with open edges of its neighbours and closes both sides. Edges are
// compared by midpoint, within 0.06, so their direction does not matter. Edges already done on
// either side are passed over.
void penMarkEdges(int i)
{
    if (i < 0 || i >= (int)g_pen.tiles.size())
        return;
    PenTile& t = g_pen.tiles[(size_t)i];
    for (int e = 0; e < 4; e++) {
        if (t.edgeDone[e])
            continue;
        const PenVec2 m = mid(t.v[e], t.v[(e + 1) % 4]);
        // A neighbour's edge midpoint is never further from its centroid than its corners are, so
        // TILE_REACH bounds the search; the 0.1 covers the midpoint tolerance.
        for (int j : gridNear(m, TILE_REACH + 0.1f)) {
            if (j == i)
                continue;
            PenTile& o = g_pen.tiles[(size_t)j];
            bool hit = false;
            for (int f = 0; f < 4 && !hit; f++) {
                if (o.edgeDone[f])
                    continue;
                if (dist2(m, mid(o.v[f], o.v[(f + 1) % 4])) < 0.06f * 0.06f) {
                    o.edgeDone[f] = true;
                    hit = true;
                }
            }
            if (hit) {
                t.edgeDone[e] = true;
                break;
            }
        }
    }
}

// Adds a tile that the placement search has accepted; nothing is checked again here. The push_back
// can move all tiles, so callers must not use a PenTile reference taken before this call. A
// negative fromTile means no origin edge.
void penCommit(const PenVec2* corners, PenTileType type, int ring, int fromTile, int fromEdge)
{
    PenTile t{};
    std::copy(corners, corners + 4, t.v);
    t.type = type;
    t.id = g_pen.totalTiles++;
    t.ring = ring;
    if (fromTile >= 0 && fromEdge >= 0 && fromTile < (int)g_pen.tiles.size() && fromEdge < 4)
        g_pen.tiles[(size_t)fromTile].edgeDone[fromEdge] = true;
    g_pen.tiles.push_back(t);
    // The tile must be in the vector before these calls: gridAdd and penMarkEdges find it by its
    // index, and penMarkEdges relies on the grid for the neighbours.
    penRegTile(t);
    gridAdd((int)g_pen.tiles.size() - 1);
    penMarkEdges((int)g_pen.tiles.size() - 1);
}

// ---------------------------------------------------------------------------
// Placement search
// ---------------------------------------------------------------------------

PenPlacement penTryAllPlacements(PenVec2 a, PenVec2 b, PenEdgeKind kind, bool diag)
{
    PenPlacement best{};
    best.score = -1;
    best.valid = false;
    // Edges 0 and 3 of both prototypes are the long ones and 1 and 2 the short ones, so only edges
    // of matching length are laid on a-b.
    const int edges[2] = {kind == PEN_LONG ? 3 : 2, kind == PEN_LONG ? 0 : 1};
    for (int ti = 0; ti < 2; ti++) {
        const PenTileType type = ti == 0 ? PEN_KITE : PEN_DART;
        const PenVec2* P = type == PEN_KITE ? g_pen.kiteProto : g_pen.dartProto;
        const float* A = anglesOf(type);
        const char* name = type == PEN_KITE ? "kite" : "dart";
        for (int e : edges) {
            const int e1 = (e + 1) % 4;
            const PenVec2 pe = sub(P[e1], P[e]);
            const float L = std::sqrt(dot(pe, pe));
            const float s = L <= 1e-8f ? 1.0f : std::sqrt(dist2(a, b)) / L;
            // The prototype edge P[e] to P[e1] is laid from b to a, against the direction of the
            // existing edge. Tiles wound the same way run along a shared edge in opposite
            // directions, so this puts the new tile on the other side.
            const float th = std::atan2(a.y - b.y, a.x - b.x) - std::atan2(pe.y, pe.x);
            const float c = std::cos(th), sn = std::sin(th);
            PenVec2 cand[4];
            for (int k = 0; k < 4; k++) {
                const PenVec2 d = sub(P[k], P[e]);
                cand[k] = add(PenVec2{(d.x * c - d.y * sn) * s, (d.x * sn + d.y * c) * s}, b);
            }
            // The two shared corners are set exactly, so rounding in the rotation cannot shift
            // them to another vertex key.
            cand[e] = b;
            cand[e1] = a;

            // Snap onto corners of existing tiles that are almost there.
            for (int k = 0; k < 4; k++) {
                for (int j : gridNear(cand[k], TILE_REACH + 0.05f)) {
                    const PenTile& o = g_pen.tiles[(size_t)j];
                    for (int q = 0; q < 4; q++) {
                        const float d2 = dist2(cand[k], o.v[q]);
                        // Corners closer than 0.02 take the existing corner's exact coordinates
                        // and so its vertex key. This stops rounding errors from building up from
                        // ring to ring; it must come before penCanV, which looks corners up by
                        // key.
                        if (d2 < 0.0004f && d2 > 0.0f)
                            cand[k] = o.v[q];
                    }
                }
            }

            // Vertex rule.
            bool vertexOk = true;
            char why[160];
            int at = snprintf(why, sizeof why, "VERTEX FAIL");
            for (int k = 0; k < 4; k++) {
                if (penCanV(cand[k], A[k]))
                    continue;
                vertexOk = false;
                // snprintf returns the length it wanted to write, so at can pass the end of the
                // buffer. The test then stops further appends, and sizeof why - at cannot wrap
                // around.
                if (diag && at < (int)sizeof why) {
                    auto it = g_pen.vertices.find(penKey(cand[k]));
                    const float have = it == g_pen.vertices.end() ? 0.0f : it->second.angleSum;
                    const bool closed = it != g_pen.vertices.end() && it->second.closed;
                    at += snprintf(why + at, sizeof why - (size_t)at, " v%d(%.0f+%.0f=%.0f%s)", k, have, A[k],
                                   have + A[k], closed ? " CLOSED" : " BAD");
                }
            }
            if (!vertexOk) {
                diagLine(diag, name, e, why);
                continue;
            }

            // Overlap with the tiles near it.
            const PenVec2 cc = centroid(cand);
            float R = 0.0f;
            for (int k = 0; k < 4; k++)
                R = std::max(R, std::sqrt(dist2(cc, cand[k])));
            // Three points in each half of the quad, weighted 1/2, 1/4, 1/4. They lie strictly
            // inside, so a neighbour that shares only an edge or a corner does not count as
            // overlapping.
            const PenVec2 samples[6] = {
                add(add(mul(cand[0], 0.5f), mul(cand[1], 0.25f)), mul(cand[2], 0.25f)),
                add(add(mul(cand[0], 0.25f), mul(cand[1], 0.5f)), mul(cand[2], 0.25f)),
                add(add(mul(cand[0], 0.25f), mul(cand[1], 0.25f)), mul(cand[2], 0.5f)),
                add(add(mul(cand[0], 0.5f), mul(cand[2], 0.25f)), mul(cand[3], 0.25f)),
                add(add(mul(cand[0], 0.25f), mul(cand[2], 0.5f)), mul(cand[3], 0.25f)),
                add(add(mul(cand[0], 0.25f), mul(cand[2], 0.25f)), mul(cand[3], 0.5f)),
            };
            // Centroids further apart than this cannot belong to overlapping tiles: R covers the
            // candidate, and 1.3 is more than any tile reaches from its own centroid. An unscaled
            // kite has R of about 0.65, which gives about 1.95.
            const float reach = 1.2f + R + 0.1f;
            bool overlap = false;
            for (int j : gridNear(cc, reach)) {
                const PenTile& o = g_pen.tiles[(size_t)j];
                if (dist2(centroid(o.v), cc) >= reach * reach)
                    continue;
                for (int k = 0; k < 6 && !overlap; k++)
                    overlap = penPtQ(samples[k], o.v);
                const PenVec2* w = o.v;
                // The test runs the other way round too, since the candidate may cover a sample of
                // the other tile while all its own samples lie outside that tile.
                const PenVec2 theirs[6] = {
                    add(add(mul(w[0], 0.5f), mul(w[1], 0.25f)), mul(w[2], 0.25f)),
                    add(add(mul(w[0], 0.25f), mul(w[1], 0.5f)), mul(w[2], 0.25f)),
                    add(add(mul(w[0], 0.25f), mul(w[1], 0.25f)), mul(w[2], 0.5f)),
                    add(add(mul(w[0], 0.5f), mul(w[2], 0.25f)), mul(w[3], 0.25f)),
                    add(add(mul(w[0], 0.25f), mul(w[2], 0.5f)), mul(w[3], 0.25f)),
                    add(add(mul(w[0], 0.25f), mul(w[2], 0.25f)), mul(w[3], 0.5f)),
                };
                for (int k = 0; k < 6 && !overlap; k++)
                    overlap = penPtQ(theirs[k], cand);
                overlap = overlap || edgesCross(cand, o.v);
                if (overlap)
                    break;
            }
            if (overlap) {
                diagLine(diag, name, e, "OVERLAP");
                continue;
            }
            // Only the centroid is held within the range, so tiles at the rim may stick out;
            // penRasterise clips them.
            if (std::fabs(cc.x) > PEN_RANGE || std::fabs(cc.y) > PEN_RANGE) {
                diagLine(diag, name, e, "BOUNDS");
                continue;
            }

            // Score: edges that meet edges of existing tiles.
            int score = 0;
            for (int k = 0; k < 4; k++) {
                const PenVec2 m = mid(cand[k], cand[(k + 1) % 4]);
                for (int j : gridNear(m, TILE_REACH + 0.1f)) {
                    const PenTile& o = g_pen.tiles[(size_t)j];
                    for (int f = 0; f < 4; f++)
                        if (dist2(m, mid(o.v[f], o.v[(f + 1) % 4])) < 0.06f * 0.06f) {
                            score++;
                            break;
                        }
                }
            }
            if (diag)
                logInfo(LOG_CH_PENROSE, "  [DIAG] %s e%d: OK score=%d\n", name, e, score);
            // The strict comparison lets the earlier candidate win a tie: kites before darts, then
            // in the order of edges. Starting from -1 lets even a score of 0 be accepted.
            if (score > best.score) {
                std::copy(cand, cand + 4, best.corners);
                best.type = type;
                best.score = score;
                best.valid = true;
            }
        }
    }
    return best;
}

// ---------------------------------------------------------------------------
// Boundary walk
// ---------------------------------------------------------------------------

void penExtractBoundary()
{
    g_pen.boundary.clear();
    g_pen.boundaryCursor = 0;
    std::vector<PenEdgeRef> open;
    for (int i = 0; i < (int)g_pen.tiles.size(); i++)
        for (int e = 0; e < 4; e++)
            if (!g_pen.tiles[(size_t)i].edgeDone[e])
                open.push_back({i, e});
    if (open.empty()) {
        logInfo(LOG_CH_PENROSE, "[Penrose] Ring %d boundary: 0 edges\n", g_pen.ring);
        return;
    }
    auto startOf = [](const PenEdgeRef& r) { return g_pen.tiles[(size_t)r.tile].v[r.edge]; };
    auto endOf = [](const PenEdgeRef& r) { return g_pen.tiles[(size_t)r.tile].v[(r.edge + 1) % 4]; };
    auto midOf = [&](const PenEdgeRef& r) { return mid(startOf(r), endOf(r)); };
    std::vector<bool> taken(open.size(), false);
    size_t first = 0;
    float bestD = 1e30f;
    // The walk starts at the open edge whose midpoint is nearest the origin.
    for (size_t k = 0; k < open.size(); k++) {
        const float d = dot(midOf(open[k]), midOf(open[k]));
        if (d < bestD) {
            bestD = d;
            first = k;
        }
    }
    size_t cur = first;
    for (;;) {
        taken[cur] = true;
        g_pen.boundary.push_back(open[cur]);
        const PenVec2 S = startOf(open[cur]), P = endOf(open[cur]);
        const PenVec2 d1 = sub(P, S);
        size_t next = open.size();
        float bestTurn = 1e30f;
        for (size_t k = 0; k < open.size(); k++) {
            if (taken[k] || dist2(startOf(open[k]), P) >= 0.0004f)
                continue;
            const PenVec2 d2 = sub(endOf(open[k]), startOf(open[k]));
            // The clockwise turn from d1 to d2, brought into 0 to 2 pi. Going along (1, 0), a
            // right turn to (0, -1) gives 1.57 and a left turn to (0, 1) gives 4.71, so the right
            // turn is taken where several edges start at the same corner.
            float turn = std::atan2(d2.x * d1.y - d2.y * d1.x, dot(d1, d2));
            if (turn < 0.0f)
                turn += 6.28318530718f;
            if (turn < bestTurn) {
                bestTurn = turn;
                next = k;
            }
        }
        // No open edge continues from here, as when a loop has closed. The walk jumps to the
        // nearest edge left, so separate loops and stray edges are listed too; it ends when none
        // remains.
        if (next == open.size()) {
            float nearest = 1e30f;
            for (size_t k = 0; k < open.size(); k++) {
                if (taken[k])
                    continue;
                const float d = dist2(midOf(open[k]), P);
                if (d < nearest) {
                    nearest = d;
                    next = k;
                }
            }
        }
        if (next == open.size())
            break;
        cur = next;
    }
    logInfo(LOG_CH_PENROSE, "[Penrose] Ring %d boundary: %d edges\n", g_pen.ring, (int)g_pen.boundary.size());
}

// ---------------------------------------------------------------------------
// The state machine
// ---------------------------------------------------------------------------

void penRestart(int variant, int rings)
{
    g_pen.state = PEN_SEED;
    g_pen.builtVariant = variant;
    g_pen.builtRings = std::clamp(rings, 4, 16);
    g_pen.dirty = false;
    g_pen.maxRings = g_pen.builtRings;
    g_pen.seedKind = variant;
}

namespace {

void stepSeed()
{
    PenroseState& P = g_pen;
    P.tiles.clear();
    P.vertices.clear();
    gridClear();
    P.totalTiles = 0;
    P.ring = 0;
    // Prototypes have long edges of length 1 and short ones of 0.618034, with corner v[0] at the
    // origin. Both are wound counterclockwise, which the reversed edge in penTryAllPlacements
    // depends on.
    const PenVec2 kite[4] = {{0, 0}, {-0.587785f, -0.809017f}, {0, -1.0f}, {0.587785f, -0.809017f}};
    const PenVec2 dart[4] = {{0, 0}, {-0.587785f, -0.809017f}, {0, -0.618034f}, {0.587785f, -0.809017f}};
    std::copy(kite, kite + 4, P.kiteProto);
    std::copy(dart, dart + 4, P.dartProto);
    const bool sun = P.seedKind == 0;
    for (int j = 0; j < 5; j++) {
        PenTile t{};
        // Steps of 1.2566371 radians are 72 degrees, the angle at v[0] of both shapes, so five
        // copies close the centre vertex exactly.
        penXform(t.v, sun ? P.kiteProto : P.dartProto, (float)j * 1.2566371f);
        t.type = sun ? PEN_KITE : PEN_DART;
        t.id = P.totalTiles++;
        t.ring = 0;
        // Edges 0 and 3 meet at v[0] and are shared with the seed tiles on either side, so only
        // the outer edges 1 and 2 stay open.
        t.edgeDone[0] = true;
        t.edgeDone[3] = true;
        P.tiles.push_back(t);
        penRegTile(t);
        gridAdd(j);
    }
    for (int j = 0; j < 5; j++)
        penMarkEdges(j);
    logInfo(LOG_CH_PENROSE, "[Penrose] Seed: %s (%d tiles)\n", sun ? "Sun" : "Star", P.totalTiles);
    penExtractBoundary();
    P.dirty = true;
    P.state = PEN_GROW;
}

PenEdgeKind kindOf(int edge) { return edge == 1 || edge == 2 ? PEN_SHORT : PEN_LONG; }

// Tries the open edge; true when a tile was placed.
bool growFrom(const PenEdgeRef& r, bool diag)
{
    const PenTile& t = g_pen.tiles[(size_t)r.tile];
    // Copies rather than references, and t is not used after penCommit, which can move the tile
    // storage.
    const PenVec2 a = t.v[r.edge], b = t.v[(r.edge + 1) % 4];
    const PenPlacement p = penTryAllPlacements(a, b, kindOf(r.edge), diag);
    if (!p.valid)
        return false;
    penCommit(p.corners, p.type, g_pen.ring, r.tile, r.edge);
    return true;
}

// Boundary entries are a snapshot: an edge listed as open may have been closed by a tile placed
// since.
bool edgeOpen(const PenEdgeRef& r)
{
    return r.tile >= 0 && r.tile < (int)g_pen.tiles.size() && r.edge >= 0 && r.edge < 4 &&
           !g_pen.tiles[(size_t)r.tile].edgeDone[r.edge];
}

// Handles at most 12 boundary edges per call to spread the work over frames. A boundary of 30
// edges takes three calls, for 0-12, 12-24 and 24-30, and a fourth call runs the retry passes and
// ends the ring.
void stepGrow()
{
    PenroseState& P = g_pen;
    const int size = (int)P.boundary.size();
    if (P.boundaryCursor < size) {
        const int start = P.boundaryCursor;
        const int end = std::min(start + 12, size);
        int placed = 0, failed = 0, skipped = 0;
        // At the tile limit the rest of the boundary is dropped; stepNextRing then sees the same
        // limit and goes on to gap filling.
        if (P.totalTiles >= PEN_MAX_TILES) {
            logInfo(LOG_CH_PENROSE, "[Penrose] Chunk [%d-%d]/%d: placed=0 failed=0 skipped=0 total=%d\n", start,
                    P.boundaryCursor, size, P.totalTiles);
            P.state = PEN_NEXT_RING;
            return;
        }
        while (P.boundaryCursor < end && P.totalTiles < PEN_MAX_TILES) {
            const PenEdgeRef r = P.boundary[(size_t)P.boundaryCursor++];
            if (!edgeOpen(r)) {
                skipped++;
                continue;
            }
            if (growFrom(r, P.ring < 2)) {
                placed++;
            } else {
                failed++;
                if (P.ring <= 1) {
                    const PenTile& t = P.tiles[(size_t)r.tile];
                    const PenVec2 a = t.v[r.edge], b = t.v[(r.edge + 1) % 4];
                    logInfo(LOG_CH_PENROSE, "[Penrose] FAILED edge: tile%d.e%d (%s) hA=(%.3f,%.3f) hB=(%.3f,%.3f)\n",
                            r.tile, r.edge, kindOf(r.edge) == PEN_SHORT ? "SHORT" : "LONG", a.x, a.y, b.x, b.y);
                }
            }
        }
        logInfo(LOG_CH_PENROSE, "[Penrose] Chunk [%d-%d]/%d: placed=%d failed=%d skipped=%d total=%d\n", start,
                P.boundaryCursor, size, placed, failed, skipped, P.totalTiles);
        if (placed > 0)
            P.dirty = true;
        return;
    }
    // Close the ring: retry passes over the whole boundary.
    int retry = 0;
    for (int pass = 0; pass < 100; pass++) {
        int placed = 0;
        // growFrom changes the tiles but not the boundary list, so looping over it while placing
        // is valid. The first pass that places nothing ends the retries.
        for (const PenEdgeRef& r : P.boundary)
            if (edgeOpen(r) && growFrom(r, false))
                placed++;
        retry += placed;
        if (placed == 0)
            break;
    }
    int unfilled = 0;
    for (const PenEdgeRef& r : P.boundary)
        unfilled += edgeOpen(r) ? 1 : 0;
    logInfo(LOG_CH_PENROSE, "[Penrose] Ring %d done: retry=%d unfilled=%d/%d total=%d\n", P.ring, retry, unfilled, size,
            P.totalTiles);
    P.state = PEN_NEXT_RING;
    if (retry > 0)
        P.dirty = true;
}

void stepNextRing()
{
    PenroseState& P = g_pen;
    // The seed's own boundary is grown as ring 0, so maxRings of 4 gives five growth rounds, 0 to
    // 4, before ring 5 ends the growth.
    P.ring++;
    if (P.ring > P.maxRings || P.totalTiles > PEN_MAX_TILES - 1) {
        P.state = PEN_GAP_FILL;
        logInfo(LOG_CH_PENROSE, "[Penrose] All rings complete, gap filling...\n");
        return;
    }
    penExtractBoundary();
    if (P.boundary.empty()) {
        P.state = PEN_DONE;
        logInfo(LOG_CH_PENROSE, "[Penrose] No more boundary edges\n");
        return;
    }
    P.state = PEN_GROW;
    logInfo(LOG_CH_PENROSE, "[Penrose] Starting ring %d (%d boundary edges, %d tiles)\n", P.ring,
            (int)P.boundary.size(), P.totalTiles);
}

// Runs to the end within one call, going over the open edges of all tiles instead of a stored
// boundary. Tiles placed during a pass are visited in the same pass because the size is read anew.
void stepGapFill()
{
    PenroseState& P = g_pen;
    int total = 0;
    for (int pass = 0; pass < 100 && P.totalTiles < PEN_MAX_TILES; pass++) {
        int placed = 0;
        for (size_t i = 0; i < P.tiles.size() && P.totalTiles < PEN_MAX_TILES; i++) {
            for (int e = 0; e < 4; e++) {
                if (P.tiles[i].edgeDone[e])
                    continue;
                // The tile is indexed again at each use since growFrom may reallocate the vector.
                const PenVec2 a = P.tiles[i].v[e], b = P.tiles[i].v[(e + 1) % 4];
                auto va = P.vertices.find(penKey(a)), vb = P.vertices.find(penKey(b));
                // Any tile on this edge would need a corner at both ends, and penCanV refuses
                // closed vertices. The edge is closed without the costly search.
                if (va != P.vertices.end() && vb != P.vertices.end() && va->second.closed && vb->second.closed) {
                    P.tiles[i].edgeDone[e] = true;
                    continue;
                }
                if (growFrom({(int)i, e}, false))
                    placed++;
            }
        }
        total += placed;
        if (placed == 0)
            break;
    }
    if (total > 0) {
        P.dirty = true;
        logInfo(LOG_CH_PENROSE, "[Penrose] Gap fill: +%d (total %d)\n", total, P.totalTiles);
    }
    P.state = PEN_DONE;
    logInfo(LOG_CH_PENROSE, "[Penrose] Done: %d tiles\n", P.totalTiles);
}

} // namespace

// Runs one state and returns whether this call itself changed the picture. An earlier change not
// baked yet stays in g_pen.dirty, so the result and the flag can differ.
bool penStep()
{
    const bool wasDirty = g_pen.dirty;
    const int stateBefore = g_pen.state;
    g_pen.dirty = false;
    switch (g_pen.state) {
    case PEN_SEED: stepSeed(); break;
    case PEN_GROW: stepGrow(); break;
    case PEN_NEXT_RING: stepNextRing(); break;
    case PEN_GAP_FILL: stepGapFill(); break;
    default: break;
    }
    // the end of the growth changes the bake: its pockets become filler tiles
    if (g_pen.state == PEN_DONE && stateBefore != PEN_DONE)
        g_pen.dirty = true;
    const bool changed = g_pen.dirty;
    g_pen.dirty = g_pen.dirty || wasDirty;
    return changed;
}

// ---------------------------------------------------------------------------
// Bake
// ---------------------------------------------------------------------------

namespace {

// Distance in texels from every texel to the nearest texel where d is 0
// (d holds 0 there and a large value elsewhere): two chamfer sweeps.
void chamferDistance(std::vector<float>& d, int n)
{
    const float D = 1.0f, DD = 1.41421356f;
    for (int y = 0; y < n; y++)
        for (int x = 0; x < n; x++) {
            float& v = d[(size_t)y * n + x];
            if (v == 0.0f)
                continue;
            if (x > 0)
                v = std::min(v, d[(size_t)y * n + x - 1] + D);
            if (y > 0) {
                v = std::min(v, d[(size_t)(y - 1) * n + x] + D);
                if (x > 0)
                    v = std::min(v, d[(size_t)(y - 1) * n + x - 1] + DD);
                if (x < n - 1)
                    v = std::min(v, d[(size_t)(y - 1) * n + x + 1] + DD);
            }
        }
    for (int y = n - 1; y >= 0; y--)
        for (int x = n - 1; x >= 0; x--) {
            float& v = d[(size_t)y * n + x];
            if (v == 0.0f)
                continue;
            if (x < n - 1)
                v = std::min(v, d[(size_t)y * n + x + 1] + D);
            if (y < n - 1) {
                v = std::min(v, d[(size_t)(y + 1) * n + x] + D);
                if (x > 0)
                    v = std::min(v, d[(size_t)(y + 1) * n + x - 1] + DD);
                if (x < n - 1)
                    v = std::min(v, d[(size_t)(y + 1) * n + x + 1] + DD);
            }
        }
}

// The holes the growth could not fill once it has ended. The open outside
// is every uncovered texel more than a tile's length from any tile, grown
// back by that length; the uncovered texels it does not reach are holes and
// cracks inside the tiling (a closing of the covered region). Each connected
// hole becomes a filler tile (one of the two tones by its number, its own id
// share, the distance to its rim as edge distance), so the pattern draws it
// with grout around it and no hole shows.
void penFillPockets(float* buf)
{
    const int n = PEN_TEX_SIZE;
    const size_t texels = (size_t)n * n;
    const float reach = (float)n / (2.0f * PEN_RANGE); // one world unit (a tile's edge) in texels
    std::vector<float> d(texels);
    // Relies on the -1 that penRasterise leaves in the first channel of uncovered texels.
    for (size_t k = 0; k < texels; k++)
        d[k] = buf[4 * k] < -0.5f ? 1e9f : 0.0f;
    chamferDistance(d, n); // to the nearest tile
    std::vector<float> out(texels);
    // With a reach of 64 texels the open outside begins 65 from a straight rim. The uncovered
    // texel next to the rim is then 64 from it, not more than reach, and counts as outside. Where
    // no texel is that far from a tile, out stays large and all uncovered texels become holes.
    for (size_t k = 0; k < texels; k++)
        out[k] = d[k] > reach ? 0.0f : 1e9f;
    chamferDistance(out, n); // to the open outside
    // -2 covered or outside, -1 hole not labelled yet, h > 0 hole h
    std::vector<int> label(texels);
    for (size_t k = 0; k < texels; k++)
        label[k] = (d[k] > 0.0f && out[k] > reach) ? -1 : -2;
    std::vector<int> queue;
    queue.reserve(4096);
    int holes = 0;
    for (size_t seed = 0; seed < texels; seed++) {
        if (label[seed] != -1)
            continue;
        const int h = ++holes;
        queue.clear();
        label[seed] = h;
        queue.push_back((int)seed);
        for (size_t q = 0; q < queue.size(); q++) {
            const int k = queue[q], x = k % n, y = k / n;
            // Only the four side neighbours are followed, so holes touching at a corner become
            // separate fillers. A -1 marks a neighbour beyond the texture and keeps k - 1 and k +
            // 1 from wrapping into another row.
            const int next[4] = {x > 0 ? k - 1 : -1, x < n - 1 ? k + 1 : -1, y > 0 ? k - n : -1,
                                 y < n - 1 ? k + n : -1};
            for (int m : next)
                if (m >= 0 && label[(size_t)m] == -1) {
                    // Labelled when queued, not when taken out, so a texel enters the queue only
                    // once.
                    label[(size_t)m] = h;
                    queue.push_back(m);
                }
        }
    }
    if (holes == 0)
        return;
    for (size_t k = 0; k < texels; k++) // the distance to each hole's rim
        d[k] = label[k] > 0 ? 1e9f : 0.0f;
    chamferDistance(d, n);
    const float toWorld = 2.0f * PEN_RANGE / (float)n;
    for (size_t k = 0; k < texels; k++) {
        const int h = label[k];
        if (h <= 0)
            continue;
        float* o = buf + 4 * k;
        o[0] = (float)((h & 1) ? PEN_DART : PEN_KITE);
        // The fractional part of h times 0.618034 gives neighbouring numbers well-separated
        // shares: holes 1, 2 and 3 get about 0.618, 0.236 and 0.854.
        o[1] = (float)h * 0.618034f - std::floor((float)h * 0.618034f);
        // Distances run between texel centres, while the rim lies half a texel before the first
        // one. A texel at distance 1 is therefore 0.5 texel inside.
        o[2] = (d[k] - 0.5f) * toWorld;
        o[3] = 0.0f;
    }
}

} // namespace

// Fills buf, which needs room for PEN_TEX_SIZE squared times 4 floats. The channels are tile type
// (-1 for uncovered), id share, distance to the nearest edge in world units, and which half of the
// tile the texel is in.
void penRasterise(float* buf)
{
    const size_t texels = (size_t)PEN_TEX_SIZE * PEN_TEX_SIZE;
    for (size_t k = 0; k < texels; k++) {
        buf[4 * k + 0] = -1.0f;
        buf[4 * k + 1] = 0.0f;
        buf[4 * k + 2] = 0.0f;
        buf[4 * k + 3] = 0.0f;
    }
    // The literals here and below map -8..8 onto the texture, whereas penFillPockets and the
    // shader uniform use PEN_RANGE. A change of that range has to be made in both.
    const float toTex = 0.0625f * PEN_TEX_SIZE; // texels per world unit
    // Keeps id shares below 1: with 9 tiles the last id, 8, becomes 0.8.
    const float idScale = 1.0f / (float)(g_pen.totalTiles + 1);
    for (const PenTile& t : g_pen.tiles) {
        float minX = t.v[0].x, maxX = minX, minY = t.v[0].y, maxY = minY;
        for (int k = 1; k < 4; k++) {
            minX = std::min(minX, t.v[k].x);
            maxX = std::max(maxX, t.v[k].x);
            minY = std::min(minY, t.v[k].y);
            maxY = std::max(maxY, t.v[k].y);
        }
        // The box is padded by 0.05 and clamped to the texture, so tiles sticking out over the rim
        // are cut off and rounding loses no texel.
        const int c0 = std::max(0, (int)((minX - 0.05f + 8.0f) * toTex));
        const int c1 = std::min(PEN_TEX_SIZE - 1, (int)((maxX + 0.05f + 8.0f) * toTex) + 1);
        const int r0 = std::max(0, (int)((minY - 0.05f + 8.0f) * toTex));
        const int r1 = std::min(PEN_TEX_SIZE - 1, (int)((maxY + 0.05f + 8.0f) * toTex) + 1);
        const PenVec2 diag = sub(t.v[2], t.v[0]);
        for (int j = r0; j <= r1; j++) {
            const float y = ((float)j + 0.5f) / PEN_TEX_SIZE * 16.0f - 8.0f;
            for (int i = c0; i <= c1; i++) {
                const PenVec2 p{((float)i + 0.5f) / PEN_TEX_SIZE * 16.0f - 8.0f, y};
                // Edges count as inside, so a texel centre exactly on a shared edge goes to the
                // tile drawn last.
                if (!penPtTri(p, t.v[0], t.v[1], t.v[2]) && !penPtTri(p, t.v[0], t.v[2], t.v[3]))
                    continue;
                float best = 1e30f;
                for (int e = 0; e < 4; e++) {
                    const PenVec2 s = t.v[e], d = sub(t.v[(e + 1) % 4], s);
                    // Clamping keeps the nearest point on the edge itself, not on its extension;
                    // the small term avoids dividing by zero on an edge without length.
                    const float u = std::clamp(dot(sub(p, s), d) / (dot(d, d) + 1e-10f), 0.0f, 1.0f);
                    best = std::min(best, std::sqrt(dist2(p, add(s, mul(d, u)))));
                }
                float* o = buf + 4 * ((size_t)j * PEN_TEX_SIZE + (size_t)i);
                o[0] = (float)t.type;
                o[1] = (float)t.id * idScale;
                o[2] = best;
                // The axis v[0]-v[2] divides the tile into mirror halves: the side of v[3] gets 1,
                // the side of v[1] gets 0.
                o[3] = cross(diag, sub(p, t.v[0])) > 0.0f ? 1.0f : 0.0f;
            }
        }
    }
    // During growth, gaps are simply places not reached yet, so they are filled only at the end.
    if (g_pen.state == PEN_DONE)
        penFillPockets(buf);
}

namespace {

// Needs a current GL context. The buffer and the texture are created on first use and kept for
// later bakes until penShutdown.
void bake()
{
    PenroseState& P = g_pen;
    if (!P.bakeBuffer) {
        P.bakeBuffer = (float*)malloc((size_t)PEN_TEX_SIZE * PEN_TEX_SIZE * 4 * sizeof(float));
        if (!P.bakeBuffer)
            return; // tried again next frame; dirty stays set
    }
    penRasterise(P.bakeBuffer);
    if (!P.texReady) {
        glGenTextures(1, &P.lookupTex);
        P.texReady = true;
        g_penReady = true;
    }
    glBindTexture(GL_TEXTURE_2D, P.lookupTex);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA16F, PEN_TEX_SIZE, PEN_TEX_SIZE, 0, GL_RGBA, GL_FLOAT, P.bakeBuffer);
    // The texels hold types and ids, which must not be blended with those of a neighbouring tile.
    glSetTextureSampling(GL_NEAREST, GL_CLAMP_TO_EDGE);
    // Cleared only after the upload, so penCheckAndUpdate keeps calling until a bake has gone
    // through.
    P.dirty = false;
}

} // namespace

// One tiling serves all Penrose layers, and the first enabled one sets its variant and rings. With
// no such layer enabled, growth pauses where it is.
void penCheckAndUpdate()
{
    const int n = std::clamp(layerCount, 0, MAX_LAYERS);
    int serving = -1;
    for (int i = 0; i < n && serving < 0; i++)
        if (layers[i].enabled && layers[i].type == LT_PENROSE)
            serving = i;
    if (serving < 0)
        return;
    const int variant = layers[serving].shapeVariant;
    const int rings = std::clamp(layers[serving].shapeSides, 4, 16);
    // A missing texture also forces a restart, which covers the first use and the time after
    // penShutdown.
    if (variant != g_pen.builtVariant || rings != g_pen.builtRings || !g_pen.texReady)
        penRestart(variant, rings);
    penStep();
    if (g_pen.dirty)
        bake();
}

// The uniform calls act on the program in use, so program must be the current one. Texture unit 0
// is active again afterwards.
void penBindTexture(unsigned int program)
{
    if (!g_pen.texReady || !program)
        return;
    glActiveTexture(GL_TEXTURE0 + UNIT_PENROSE);
    glBindTexture(GL_TEXTURE_2D, g_pen.lookupTex);
    glActiveTexture(GL_TEXTURE0);
    const GLint lookup = glGetUniformLocation(program, "uPenroseLookup");
    // A location of -1 means the program has no active uniform of that name; it is then left
    // alone.
    if (lookup >= 0)
        glUniform1i(lookup, UNIT_PENROSE);
    const GLint range = glGetUniformLocation(program, "uPenroseRange");
    if (range >= 0)
        glUniform1f(range, PEN_RANGE);
}

// Must run while the GL context still exists. Afterwards the state is ready for a fresh start by
// penCheckAndUpdate.
void penShutdown()
{
    if (g_pen.lookupTex)
        glDeleteTextures(1, &g_pen.lookupTex);
    g_pen.lookupTex = 0;
    g_pen.texReady = false;
    g_penReady = false;
    free(g_pen.bakeBuffer);
    g_pen.bakeBuffer = nullptr;
    g_pen.tiles.clear();
    g_pen.vertices.clear();
    g_pen.boundary.clear();
    // The grid holds tile indices, which would point past the end of the emptied vector.
    gridClear();
    // Ring counts are clamped to at least 4, so -1 can never match a request and the next update
    // restarts.
    g_pen.builtVariant = g_pen.builtRings = -1;
    g_pen.state = PEN_SEED;
}

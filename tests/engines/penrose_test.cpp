// Penrose tiling on the CPU: the vertex rules, the seeds, growth to "Done"
// under the rules (no overlaps, legal vertices, inside the covered square),
// and the values of the lookup bake.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "engines/penrose.h"

namespace {

void setVertex(PenVec2 p, std::initializer_list<float> angles)
{
    PenVertInfo info{};
    for (float a : angles) {
        info.angles[info.count++] = a;
        info.angleSum += a;
    }
    info.closed = std::fabs(info.angleSum - 360.0f) < 0.5f;
    g_pen.vertices[penKey(p)] = info;
}

// Runs the state machine until it is done; the number of steps it took.
int growToDone(int variant, int rings)
{
    penRestart(variant, rings);
    int steps = 0;
    while (g_pen.state != PEN_DONE && steps < 100000) {
        penStep();
        steps++;
    }
    return steps;
}

PenVec2 centre(const PenTile& t)
{
    return {(t.v[0].x + t.v[1].x + t.v[2].x + t.v[3].x) / 4, (t.v[0].y + t.v[1].y + t.v[2].y + t.v[3].y) / 4};
}

} // namespace

TEST(Penrose, VertexRulesAcceptOnlyWhatCanStillBecomeALegalVertex)
{
    g_pen.vertices.clear();
    const PenVec2 p{1.0f, 2.0f};
    struct Case {
        std::initializer_list<float> have;
        float add;
        bool ok;
        const char* why;
    } cases[] = {
        {{}, 72.0f, true, "a new vertex"},
        {{72, 72}, 216.0f, true, "72 + 72 + 216 closes legally"},
        {{72, 72, 72, 72, 36}, 36.0f, false, "closes, but no row holds it"},
        {{144, 144}, 54.0f, false, "a gap of 18 degrees"},
        {{72, 144}, 36.0f, true, "a gap of 108 (3 x 36) inside a row"},
        {{72, 72, 216}, 36.0f, false, "a closed vertex takes nothing"},
        {{216, 72}, 144.0f, false, "more than 360"},
        {{36, 36, 36}, 36.0f, true, "four darts' wings of row 4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        g_pen.vertices.clear();
        if (c.have.size() > 0)
            setVertex(p, c.have);
        EXPECT_EQ(penCanV(p, c.add), c.ok);
    }
    PenVertInfo bad{};
    bad.count = 2;
    bad.angles[0] = 144;
    bad.angles[1] = 216;
    EXPECT_FALSE(penSubsetOK(bad));
    // Positions that agree to 0.001 share an entry.
    EXPECT_EQ(penKey({0.5f, -0.25f}), penKey({0.5004f, -0.2496f}));
    EXPECT_NE(penKey({0.5f, -0.25f}), penKey({0.502f, -0.25f}));
}

TEST(Penrose, SeedsAreFiveTilesAroundTheOriginWithTenOpenEdges)
{
    for (int variant : {0, 3}) {
        penRestart(variant, 6);
        penStep();
        ASSERT_EQ(g_pen.tiles.size(), 5u);
        EXPECT_EQ(g_pen.totalTiles, 5);
        EXPECT_EQ(g_pen.boundary.size(), 10u);
        EXPECT_EQ(g_pen.state, PEN_GROW);
        EXPECT_TRUE(g_pen.dirty);
        for (const PenTile& t : g_pen.tiles) {
            EXPECT_EQ(t.type, variant == 0 ? PEN_KITE : PEN_DART);
            EXPECT_NEAR(t.v[0].x, 0.0f, 1e-6f);
            EXPECT_NEAR(t.v[0].y, 0.0f, 1e-6f);
        }
        auto origin = g_pen.vertices.find(penKey({0, 0}));
        ASSERT_NE(origin, g_pen.vertices.end());
        EXPECT_TRUE(origin->second.closed) << "five tips of 72 degrees";
    }
    penRestart(0, 2);
    EXPECT_EQ(g_pen.maxRings, 4);
    penRestart(0, 30);
    EXPECT_EQ(g_pen.maxRings, 16);
}

TEST(Penrose, GrowthReachesDoneWithALegalTilingInsideTheSquare)
{
    const int steps = growToDone(0, 4);
    EXPECT_EQ(g_pen.state, PEN_DONE);
    const int sun = g_pen.totalTiles;
    printf("[penrose test] Sun, 4 rings: %d tiles in %d steps\n", sun, steps);
    EXPECT_GT(sun, 60);
    EXPECT_LE(sun, PEN_MAX_TILES + 64);
    EXPECT_EQ((int)g_pen.tiles.size(), sun);
    EXPECT_EQ(g_pen.ring, 5) << "growth passes for rings 0 to 4";
    for (size_t i = 0; i < g_pen.tiles.size(); i++) {
        const PenTile& t = g_pen.tiles[i];
        EXPECT_EQ(t.id, (int)i);
        const PenVec2 c = centre(t);
        EXPECT_LE(std::fabs(c.x), PEN_RANGE);
        EXPECT_LE(std::fabs(c.y), PEN_RANGE);
        // No tile's centre lies inside another tile.
        for (size_t j = 0; j < g_pen.tiles.size(); j++) {
            if (j == i)
                continue;
            ASSERT_FALSE(penPtQ(c, g_pen.tiles[j].v)) << "tile " << i << " inside tile " << j;
        }
    }
    for (const auto& [key, info] : g_pen.vertices) {
        EXPECT_LE(info.angleSum, 360.5f);
        if (info.closed) {
            EXPECT_TRUE(penSubsetOK(info)) << "a closed vertex is one of the seven";
        }
    }

    // The Star grows too; a larger ring count grows more tiles.
    growToDone(1, 4);
    EXPECT_EQ(g_pen.state, PEN_DONE);
    EXPECT_GT(g_pen.totalTiles, 40);
    printf("[penrose test] Star, 4 rings: %d tiles\n", g_pen.totalTiles);
    // More rings mean more growth passes; the gap fill then fills the
    // covered square whatever the ring count.
    growToDone(0, 6);
    EXPECT_EQ(g_pen.ring, 7);
    printf("[penrose test] Sun, 6 rings: %d tiles\n", g_pen.totalTiles);
}

TEST(Penrose, TheBakeHoldsTypeIdEdgeDistanceAndDiagonalSide)
{
    growToDone(0, 4);
    std::vector<float> buf((size_t)PEN_TEX_SIZE * PEN_TEX_SIZE * 4);
    penRasterise(buf.data());
    auto texel = [&](PenVec2 p) {
        const int i = std::clamp((int)((p.x + 8.0f) / 16.0f * PEN_TEX_SIZE), 0, PEN_TEX_SIZE - 1);
        const int j = std::clamp((int)((p.y + 8.0f) / 16.0f * PEN_TEX_SIZE), 0, PEN_TEX_SIZE - 1);
        return &buf[4 * ((size_t)j * PEN_TEX_SIZE + (size_t)i)];
    };
    // A coarse grid of texel centres against every tile: inside none reads
    // (-1, 0, 0, 0) or a hole's filler; inside some, the type and id of the
    // last such tile.
    int filler = 0;
    for (int gj = 0; gj < 64; gj++)
        for (int gi = 0; gi < 64; gi++) {
            const int i = gi * 32 + 7, j = gj * 32 + 13;
            const PenVec2 p{(i + 0.5f) / PEN_TEX_SIZE * 16.0f - 8.0f, (j + 0.5f) / PEN_TEX_SIZE * 16.0f - 8.0f};
            int last = -1;
            for (size_t k = 0; k < g_pen.tiles.size(); k++)
                if (penPtQ(p, g_pen.tiles[k].v))
                    last = (int)k;
            const float* v = &buf[4 * ((size_t)j * PEN_TEX_SIZE + (size_t)i)];
            if (last < 0 && v[0] < -0.5f) {
                ASSERT_EQ(v[1] + v[2] + v[3], 0.0f);
            } else if (last < 0) {
                // a hole the growth left: a filler tile
                filler++;
                ASSERT_TRUE(v[0] == 0.0f || v[0] == 1.0f);
                ASSERT_GE(v[2], 0.0f);
                ASSERT_EQ(v[3], 0.0f);
            } else {
                ASSERT_EQ(v[0], (float)g_pen.tiles[(size_t)last].type);
                ASSERT_NEAR(v[1], (float)last / (float)(g_pen.totalTiles + 1), 1e-6f);
            }
        }
    EXPECT_GT(filler, 0) << "the growth leaves cracks, drawn as filler tiles";
    for (int k : {0, 3, 17, g_pen.totalTiles - 1}) {
        SCOPED_TRACE(k);
        const PenTile& t = g_pen.tiles[(size_t)k];
        const PenVec2 c = centre(t);
        const float* v = texel(c);
        EXPECT_EQ(v[0], (float)t.type);
        EXPECT_NEAR(v[1], (float)t.id / (float)(g_pen.totalTiles + 1), 1e-6f);
        EXPECT_GT(v[2], 0.05f) << "the centre lies inside, away from the edges";
        EXPECT_LT(v[2], 0.5f);
    }
    // Beside a kite's long diagonal: A = 1 on its left (seen from the tip).
    const PenTile& kite = g_pen.tiles[0];
    const PenVec2 tip = kite.v[0], far = kite.v[2], left = kite.v[1], right = kite.v[3];
    const PenVec2 m{(tip.x + far.x) / 2, (tip.y + far.y) / 2};
    const float crossLeft = (far.x - tip.x) * (left.y - tip.y) - (far.y - tip.y) * (left.x - tip.x);
    const PenVec2 towardLeft{m.x + (left.x - m.x) * 0.5f, m.y + (left.y - m.y) * 0.5f};
    const PenVec2 towardRight{m.x + (right.x - m.x) * 0.5f, m.y + (right.y - m.y) * 0.5f};
    EXPECT_EQ(texel(towardLeft)[3], crossLeft > 0 ? 1.0f : 0.0f);
    EXPECT_EQ(texel(towardRight)[3], crossLeft > 0 ? 0.0f : 1.0f);
}

// Once grown, the tiling has no holes: any uncovered texel left belongs to the
// open outside, well away from the centre, for both seeds.
TEST(Penrose, TheGrownTilingLeavesNoHoleInTheMiddle)
{
    std::vector<float> buf((size_t)PEN_TEX_SIZE * PEN_TEX_SIZE * 4);
    for (int variant : {0, 1}) {
        SCOPED_TRACE(variant);
        growToDone(variant, 6); // the layer's default ring count
        penRasterise(buf.data());
        float nearest = 1e9f; // distance from the centre to the nearest uncovered texel
        for (int j = 0; j < PEN_TEX_SIZE; j++)
            for (int i = 0; i < PEN_TEX_SIZE; i++)
                if (buf[4 * ((size_t)j * PEN_TEX_SIZE + (size_t)i)] < -0.5f) {
                    const float x = (i + 0.5f) / PEN_TEX_SIZE * 16.0f - 8.0f;
                    const float y = (j + 0.5f) / PEN_TEX_SIZE * 16.0f - 8.0f;
                    nearest = std::min(nearest, std::sqrt(x * x + y * y));
                }
        EXPECT_GT(nearest, 6.0f);
    }
}

// The recorder's frame conversion, which the writer threads run on every
// frame read back: half-float RGBA rows bottom-up to the YUV 4:2:0 frames
// ffmpeg is fed, with the vector path and the plain one.
#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "perform/recorder.h"

namespace {

// A float as a half float (round to nearest; no subnormals needed here).
uint16_t toHalf(float f)
{
    if (std::isnan(f))
        return 0x7e00;
    const uint16_t sign = std::signbit(f) ? 0x8000 : 0;
    f = std::fabs(f);
    if (f >= 65520.0f)
        return sign | 0x7c00;
    if (f < 6.1035156e-05f)
        return sign;
    int e = 0;
    const float m = std::frexp(f, &e); // f = m * 2^e, m in [0.5, 1)
    int mant = (int)std::lround((m * 2.0f - 1.0f) * 1024.0f);
    int exp = e - 1 + 15;
    if (mant == 1024) {
        mant = 0;
        exp++;
    }
    return (uint16_t)(sign | (exp << 10) | mant);
}

struct Rgba {
    float r, g, b, a;
};

// A w x h frame as read back: rows bottom-up, colour(x, row from the bottom).
template <typename F> std::vector<uint16_t> frame(int w, int h, F colour)
{
    std::vector<uint16_t> px((size_t)w * h * 4);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            const Rgba c = colour(x, y);
            uint16_t* p = &px[((size_t)y * w + x) * 4];
            p[0] = toHalf(c.r), p[1] = toHalf(c.g), p[2] = toHalf(c.b), p[3] = toHalf(c.a);
        }
    return px;
}

struct Yuv {
    int w, h;
    std::vector<unsigned char> data;
    int y(int x, int row) const { return data[(size_t)row * w + x]; }
    int u(int x, int row) const { return data[(size_t)w * h + (size_t)row * (w / 2) + x]; }
    int v(int x, int row) const { return data[(size_t)w * h + (size_t)(w / 2) * (h / 2) + (size_t)row * (w / 2) + x]; }
};

Yuv convert(const std::vector<uint16_t>& px, int w, int h, int tw, int th, bool vector)
{
    Yuv out{tw, th, std::vector<unsigned char>((size_t)tw * th * 3 / 2, 0xAB)};
    recConvertToYuv(px.data(), w, h, tw, th, out.data.data(), vector);
    return out;
}

} // namespace

TEST(RecorderConvert, ColoursBecomeTheirBt601ValuesOnBothPaths)
{
    struct Case {
        const char* name;
        Rgba colour;
        int y, u, v;
    };
    const Case cases[] = {
        {"black", {0, 0, 0, 1}, 16, 128, 128},
        {"white", {1, 1, 1, 1}, 235, 128, 128},
        {"red", {1, 0, 0, 1}, 81, 90, 240},
        {"green", {0, 1, 0, 1}, 145, 54, 34},
        {"blue", {0, 0, 1, 1}, 41, 240, 110},
        {"brighter than white clamps", {4, 2, 1.5f, 1}, 235, 128, 128},
        {"below black clamps", {-1, -0.5f, -2, 1}, 16, 128, 128},
        {"NaN reads as 0, infinity as 1", {NAN, INFINITY, 0, NAN}, 145, 54, 34},
    };
    // 20 pixels wide: the vector path takes 16, the plain one the rest.
    constexpr int W = 20, H = 6;
    for (const Case& c : cases)
        for (bool vector : {true, false}) {
            const Yuv out = convert(frame(W, H, [&](int, int) { return c.colour; }), W, H, W, H, vector);
            for (int row = 0; row < H; row++)
                for (int x = 0; x < W; x++)
                    ASSERT_EQ(out.y(x, row), c.y) << c.name << " vector " << vector << " at " << x << "," << row;
            for (int row = 0; row < H / 2; row++)
                for (int x = 0; x < W / 2; x++) {
                    ASSERT_EQ(out.u(x, row), c.u) << c.name << " vector " << vector;
                    ASSERT_EQ(out.v(x, row), c.v) << c.name << " vector " << vector;
                }
        }
}

TEST(RecorderConvert, RowsComeOutTopDownAndChromaAveragesTwoByTwo)
{
    // Read back bottom-up: the top-left 2x2 block (the last rows) is white,
    // the pixel right of it red, the rest black.
    constexpr int W = 18, H = 8;
    const auto px = frame(W, H, [](int x, int y) {
        if (y >= H - 2 && x < 2)
            return Rgba{1, 1, 1, 1};
        if (y >= H - 2 && x == 2)
            return Rgba{1, 0, 0, 1};
        return Rgba{0, 0, 0, 1};
    });
    for (bool vector : {true, false}) {
        const Yuv out = convert(px, W, H, W, H, vector);
        EXPECT_EQ(out.y(0, 0), 235) << vector;
        EXPECT_EQ(out.y(1, 1), 235) << vector;
        EXPECT_EQ(out.y(2, 0), 81) << vector;
        EXPECT_EQ(out.y(0, H - 1), 16) << vector;
        EXPECT_EQ(out.y(W - 1, 0), 16) << vector;
        EXPECT_EQ(out.u(0, 0), 128) << vector; // the white block alone
        // Red beside black: half red on the chroma sample's two rows.
        EXPECT_EQ(out.v(1, 0), 184) << vector;
        EXPECT_EQ(out.u(1, 0), 109) << vector;
        EXPECT_EQ(out.v(1, 1), 128) << vector;
    }
}

TEST(RecorderConvert, AnotherSizeIsScaledToFitAndCentredOnBlack)
{
    const auto white = [](int, int) { return Rgba{1, 1, 1, 1}; };
    struct Case {
        int w, h, tw, th;
        int x0, x1, y0, y1; // the picture's columns and rows (top-down) in the target
    };
    const Case cases[] = {
        {8, 8, 16, 8, 4, 12, 0, 8},    // bars left and right
        {8, 8, 8, 16, 0, 8, 4, 12},    // bars above and below
        {8, 8, 18, 8, 5, 13, 0, 8},    // a bar of odd width: a chroma sample on the edge
        {4, 4, 24, 24, 0, 24, 0, 24},  // scaled up, no bars
        {40, 30, 16, 12, 0, 16, 0, 12} // scaled down, no bars
    };
    for (const Case& c : cases)
        for (bool vector : {true, false}) {
            const Yuv out = convert(frame(c.w, c.h, white), c.w, c.h, c.tw, c.th, vector);
            for (int row = 0; row < c.th; row++)
                for (int x = 0; x < c.tw; x++) {
                    const bool in = x >= c.x0 && x < c.x1 && row >= c.y0 && row < c.y1;
                    ASSERT_EQ(out.y(x, row), in ? 235 : 16)
                        << c.w << "x" << c.h << " to " << c.tw << "x" << c.th << " at " << x << "," << row;
                }
            EXPECT_EQ(out.u(0, 0), 128);
            EXPECT_EQ(out.v(c.tw / 2 - 1, c.th / 2 - 1), 128);
        }
}

TEST(RecorderConvert, TheVectorPathMatchesThePlainOne)
{
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> d(-0.2f, 1.2f);
    struct Case {
        int w, h, tw, th;
    };
    const Case cases[] = {{162, 96, 162, 96}, {120, 90, 162, 96},      {400, 300, 160, 96},
                          {100, 96, 162, 96}, {1049, 866, 1920, 1080}, {1920, 1080, 1920, 1080}};
    for (const Case& c : cases) {
        const auto px = frame(c.w, c.h, [&](int, int) { return Rgba{d(rng), d(rng), d(rng), 1}; });
        const Yuv a = convert(px, c.w, c.h, c.tw, c.th, true);
        const Yuv b = convert(px, c.w, c.h, c.tw, c.th, false);
        int worst = 0;
        for (size_t i = 0; i < a.data.size(); i++)
            worst = std::max(worst, std::abs((int)a.data[i] - (int)b.data[i]));
        EXPECT_LE(worst, 1) << c.w << "x" << c.h << " to " << c.tw << "x" << c.th;
    }
}

TEST(RecorderEncoder, OneEncoderThreadPer1080pAt30)
{
    struct Case {
        int w, h, fps, threads;
    };
    const Case cases[] = {{1920, 1080, 30, 1}, {1920, 1080, 24, 1},  {1280, 720, 60, 1},  {1920, 1080, 60, 2},
                          {3840, 2160, 24, 4}, {3840, 2160, 30, 4},  {3840, 2160, 60, 8}, {2, 2, 30, 1},
                          {0, 0, 30, 1},       {16384, 16384, 60, 8}};
    for (const Case& c : cases)
        EXPECT_EQ(recEncoderThreads(c.w, c.h, c.fps), c.threads) << c.w << "x" << c.h << " at " << c.fps;
}

TEST(RecorderDisk, AFullDiskIsToldAsSuchWhicheverErrorItGave)
{
    constexpr long long FRAME = 1920LL * 1080 * 4, ROOMY = 1LL << 40;
    struct Case {
        const char* name;
        int err;
        long long room; // free bytes (-1: unknown)
        bool full;
    };
    const Case cases[] = {
        {"no space", ENOSPC, ROOMY, true},
        {"over the quota", EDQUOT, ROOMY, true},
        {"EIO with no room left", EIO, 0, true},
        {"EIO with less room than a frame", EIO, FRAME - 1, true},
        {"EIO with room for a frame", EIO, FRAME, false},
        {"EIO where the room is unknown", EIO, -1, false},
        {"another error, however full", EACCES, 0, false},
        {"a read-only disk", EROFS, 0, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(recWriteFailedForRoom(c.err, c.room, FRAME), c.full) << c.name;
}

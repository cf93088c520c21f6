// Vector-drawing layer on a small off-screen target: antialiased wide strokes
// with round caps, joins without gaps at sharp angles, one coverage per pixel
// for translucent strokes, the transform stack, and the filled rectangle.
#include <gtest/gtest.h>

#include <GL/glew.h>
#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "compat/vg/vg.h"
#include "support/gl_context.h"

namespace {

constexpr int W = 128, H = 64;

// A 128x64 RGBA8 target with a depth-stencil buffer, cleared to transparent.
class VgTarget {
public:
    VgTarget()
    {
        glGenTextures(1, &tex_);
        glBindTexture(GL_TEXTURE_2D, tex_);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, W, H, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        glGenRenderbuffers(1, &rbo_);
        glBindRenderbuffer(GL_RENDERBUFFER, rbo_);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, W, H);
        glGenFramebuffers(1, &fbo_);
        glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, tex_, 0);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, rbo_);
        complete_ = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
        clear();
    }
    ~VgTarget()
    {
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glDeleteFramebuffers(1, &fbo_);
        glDeleteRenderbuffers(1, &rbo_);
        glDeleteTextures(1, &tex_);
    }
    bool complete() const { return complete_; }
    void clear()
    {
        glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
        glViewport(0, 0, W, H);
        glClearColor(0, 0, 0, 0);
        glClearStencil(0);
        glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    }
    // Alpha (0..1) of every pixel, indexed in the drawing's coordinates
    // (x right, y down from the top).
    std::vector<float> alpha() const
    {
        std::vector<unsigned char> px((size_t)W * H * 4);
        glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
        glReadPixels(0, 0, W, H, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
        std::vector<float> a((size_t)W * H);
        for (int y = 0; y < H; y++)
            for (int x = 0; x < W; x++)
                a[(size_t)y * W + x] = px[4 * ((size_t)(H - 1 - y) * W + x) + 3] / 255.0f;
        return a;
    }

private:
    GLuint fbo_ = 0, tex_ = 0, rbo_ = 0;
    bool complete_ = false;
};

float at(const std::vector<float>& a, int x, int y) { return a[(size_t)y * W + x]; }

// Distance from (px, py) to the segment a-b.
float segDist(float px, float py, float ax, float ay, float bx, float by)
{
    float dx = bx - ax, dy = by - ay;
    float t = ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy);
    t = t < 0 ? 0 : (t > 1 ? 1 : t);
    float ex = ax + t * dx - px, ey = ay + t * dy - py;
    return std::sqrt(ex * ex + ey * ey);
}

class Vg : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(gl_.ok());
        target_ = std::make_unique<VgTarget>();
        ASSERT_TRUE(target_->complete());
        ctx_ = nvgCreateGL3(NVG_ANTIALIAS | NVG_STENCIL_STROKES);
        ASSERT_NE(ctx_, nullptr);
    }
    void TearDown() override
    {
        nvgDeleteGL3(ctx_);
        target_.reset();
    }
    // A polyline stroked in the given colour and width.
    void stroke(const std::vector<float>& xy, float width, NVGcolor c)
    {
        nvgBeginPath(ctx_);
        nvgMoveTo(ctx_, xy[0], xy[1]);
        for (size_t k = 2; k + 1 < xy.size(); k += 2)
            nvgLineTo(ctx_, xy[k], xy[k + 1]);
        nvgStrokeColor(ctx_, c);
        nvgStrokeWidth(ctx_, width);
        nvgLineCap(ctx_, NVG_ROUND);
        nvgLineJoin(ctx_, NVG_ROUND);
        nvgStroke(ctx_);
    }

    GlTestContext gl_{64, 64};
    std::unique_ptr<VgTarget> target_;
    NVGcontext* ctx_ = nullptr;
};

} // namespace

TEST_F(Vg, WideStrokeIsAntialiasedWithRoundCaps)
{
    nvgBeginFrame(ctx_, W, H, 1.0f);
    stroke({20.0f, 32.25f, 100.0f, 32.25f}, 8.0f, nvgRGBAf(1, 1, 1, 1));
    nvgEndFrame(ctx_);
    std::vector<float> a = target_->alpha();

    // Across the stroke at x = 60 (edges at y = 28.25 and 36.25, pixel
    // centres at y + 0.5): full in the core, partial coverage on both edges,
    // nothing beyond.
    EXPECT_FLOAT_EQ(at(a, 60, 32), 1.0f);
    EXPECT_FLOAT_EQ(at(a, 60, 29), 1.0f);
    int partial = 0;
    for (int y = 24; y < 40; y++) {
        float v = at(a, 60, y);
        if (v > 0.05f && v < 0.95f)
            partial++;
    }
    EXPECT_GE(partial, 2) << "no partial-coverage pixels at the stroke's edges";
    EXPECT_EQ(at(a, 60, 26), 0.0f);
    EXPECT_EQ(at(a, 60, 38), 0.0f);

    // Round cap: the stroke extends half its width past the end point on the
    // axis, and the cap's corner is cut off as a square cap's would not be.
    EXPECT_GT(at(a, 102, 32), 0.9f);
    EXPECT_EQ(at(a, 106, 32), 0.0f);
    EXPECT_LT(at(a, 103, 35), 0.3f);
    EXPECT_GT(at(a, 100, 35), 0.9f);
    // Start cap as well.
    EXPECT_GT(at(a, 17, 32), 0.9f);
    EXPECT_LT(at(a, 16, 28), 0.3f);
}

TEST_F(Vg, SharpJoinsLeaveNoGapsAndTranslucentStrokesCoverOnce)
{
    // A near reversal (about 15 degrees) and a right angle, width 6.
    const std::vector<float> line = {10.0f, 10.0f, 110.0f, 24.0f, 10.0f, 38.0f, 10.0f, 58.0f};
    const float hw = 3.0f;
    for (float alpha : {1.0f, 0.5f}) {
        target_->clear();
        nvgBeginFrame(ctx_, W, H, 1.0f);
        stroke(line, 2.0f * hw, nvgRGBAf(1, 1, 1, alpha));
        nvgEndFrame(ctx_);
        std::vector<float> a = target_->alpha();
        int inside = 0;
        for (int y = 0; y < H; y++)
            for (int x = 0; x < W; x++) {
                float px = x + 0.5f, py = y + 0.5f, d = 1e9f;
                for (size_t k = 0; k + 3 < line.size(); k += 2)
                    d = std::min(d, segDist(px, py, line[k], line[k + 1], line[k + 2], line[k + 3]));
                float v = at(a, x, y);
                if (d <= hw - 1.0f) {
                    inside++;
                    // Every pixel well inside the stroke carries the stroke's
                    // alpha exactly: no gaps at the joins and no doubling
                    // where segments overlap.
                    ASSERT_NEAR(v, alpha, 1.5f / 255.0f) << "alpha " << alpha << " at " << x << "," << y;
                } else if (d >= hw + 1.0f) {
                    ASSERT_EQ(v, 0.0f) << "paint outside the stroke at " << x << "," << y;
                } else {
                    // The one-pixel fringe may be laid twice where two
                    // segments' fringes meet outside any core.
                    const float twice = 1.0f - (1.0f - alpha) * (1.0f - alpha);
                    ASSERT_LE(v, twice + 2.0f / 255.0f) << "fringe too dense at " << x << "," << y;
                }
            }
        EXPECT_GT(inside, 500);
    }
}

TEST_F(Vg, TransformStackNestsAndFillsARectangle)
{
    nvgBeginFrame(ctx_, W, H, 1.0f);
    float t[6];
    nvgSave(ctx_);
    nvgTranslate(ctx_, 40.0f, 10.0f);
    nvgSave(ctx_);
    nvgScale(ctx_, 2.0f, 2.0f);
    nvgRotate(ctx_, 1.5707964f);
    nvgCurrentTransform(ctx_, t);
    // Rotate applies first, then scale, then translate: (1, 0) -> (40, 12).
    EXPECT_NEAR(t[0] * 1 + t[4], 40.0f, 1e-4f);
    EXPECT_NEAR(t[1] * 1 + t[5], 12.0f, 1e-4f);
    nvgRestore(ctx_);
    nvgCurrentTransform(ctx_, t);
    EXPECT_FLOAT_EQ(t[0], 1.0f);
    EXPECT_FLOAT_EQ(t[4], 40.0f);
    EXPECT_FLOAT_EQ(t[5], 10.0f);

    // A rectangle under the translation lands at (40..60, 10..20).
    nvgBeginPath(ctx_);
    nvgRect(ctx_, 0.0f, 0.0f, 20.0f, 10.0f);
    nvgFillColor(ctx_, nvgRGBAf(1, 0, 0, 1));
    nvgFill(ctx_);
    nvgRestore(ctx_);
    nvgRestore(ctx_); // one restore too many: ignored
    nvgCurrentTransform(ctx_, t);
    EXPECT_FLOAT_EQ(t[4], 0.0f);

    // After the outer restore a scaled stroke: width 2 under scale 3 covers 6.
    nvgSave(ctx_);
    nvgScale(ctx_, 3.0f, 3.0f);
    stroke({3.0f, 15.0f, 10.0f, 15.0f}, 2.0f, nvgRGBAf(1, 1, 1, 1));
    nvgRestore(ctx_);
    nvgEndFrame(ctx_);

    std::vector<float> a = target_->alpha();
    EXPECT_EQ(at(a, 50, 15), 1.0f);
    EXPECT_EQ(at(a, 41, 11), 1.0f);
    EXPECT_EQ(at(a, 61, 15), 0.0f);
    EXPECT_EQ(at(a, 50, 21), 0.0f);
    EXPECT_EQ(at(a, 20, 45), 1.0f); // inside the stroke at y = 45, x 9..30
    EXPECT_EQ(at(a, 20, 42), 1.0f);
    EXPECT_EQ(at(a, 20, 40), 0.0f);
    EXPECT_EQ(at(a, 5, 45), 0.0f);
}

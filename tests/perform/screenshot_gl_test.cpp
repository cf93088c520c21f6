/*
 * Paints the output framebuffer in two known colours through GL, takes screenshots of it and loads
 * the PNG back to check its size, orientation and alpha. The screenshot code is steered through
 * globals: the folder, the render size, the resolution multiplier and a clock fixed to one time.
 * renderToViewport has to run before the painting, because it sets the render size and the
 * painting then replaces what it drew.
 */
#include <gtest/gtest.h>

#include <GL/glew.h>
#include <SDL_image.h>
#include <filesystem>
#include <fstream>

#include "perform/screenshot.h"
#include "perform/perform_fixture.h"
#include "render/render_fixture.h"

using render_test::RenderEnv;

namespace {

// Paints the output target: the top half red, the bottom half blue, both
// with an alpha below 1.
void paintViewport(int w, int h)
{
    glBindFramebuffer(GL_FRAMEBUFFER, g_renderTargets.fboViewport);
    glViewport(0, 0, w, h);
    glEnable(GL_SCISSOR_TEST);
    // glClear obeys the scissor box, and GL counts rows from the bottom, so the rows from h / 2 up
    // are the picture's top half: rows 16 to 31 when h is 32.
    glScissor(0, h / 2, w, h - h / 2);
    glClearColor(1.0f, 0.0f, 0.0f, 0.25f);
    glClear(GL_COLOR_BUFFER_BIT);
    glScissor(0, 0, w, h / 2);
    glClearColor(0.0f, 0.0f, 1.0f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

struct Rgba {
    int r, g, b, a;
};

Rgba pixelAt(SDL_Surface* s, int x, int y)
{
    Uint32 v = 0;
    // Needs a surface of 4 bytes per pixel. Rows are stepped by pitch, not by w * 4, since a
    // surface may pad its rows.
    memcpy(&v, static_cast<unsigned char*>(s->pixels) + (size_t)y * s->pitch + (size_t)x * 4, 4);
    Uint8 r, g, b, a;
    SDL_GetRGBA(v, s->format, &r, &g, &b, &a);
    return {r, g, b, a};
}

} // namespace

TEST(Screenshot, SavesTheOutputUprightOpaqueAndNeverOverwrites)
{
    RenderEnv env(64, 64);
    ASSERT_TRUE(env.ok());
    screenshotSetClock(performtest::fixedLocalTime);
    const std::string savedDir = g_screenshotDir;
    g_screenshotDir = (env.dir().path() / "shots").string();

    currentRenderWidth = currentRenderHeight = 0;
    EXPECT_FALSE(takeScreenshot()); // no frame yet: nothing happens
    EXPECT_TRUE(g_lastScreenshotMsg.empty() || !g_lastScreenshotOk);

    resolutionMultiplier = 2; // the render size, not the viewport size
    renderToViewport(24, 16);
    ASSERT_EQ(currentRenderWidth, 48);
    ASSERT_EQ(currentRenderHeight, 32);
    paintViewport(48, 32);

    ASSERT_TRUE(takeScreenshot());
    EXPECT_EQ(g_lastScreenshotMsg, "Screenshot: KESTA_20260304_050607.png (48x32)");
    ASSERT_TRUE(takeScreenshot()); // the same second
    const std::filesystem::path first = std::filesystem::path(g_screenshotDir) / "KESTA_20260304_050607.png";
    const std::filesystem::path second = std::filesystem::path(g_screenshotDir) / "KESTA_20260304_050607_2.png";
    EXPECT_TRUE(std::filesystem::exists(second));

    SDL_Surface* s = IMG_Load(first.string().c_str());
    ASSERT_NE(s, nullptr) << IMG_GetError();
    EXPECT_EQ(s->w, 48);
    EXPECT_EQ(s->h, 32);
    // One point near the top and one near the bottom: a file saved in GL's bottom-up order would
    // swap the two colours.
    Rgba top = pixelAt(s, 3, 2), bottom = pixelAt(s, 40, 29);
    EXPECT_EQ(top.r, 255);
    EXPECT_EQ(top.b, 0);
    EXPECT_EQ(bottom.r, 0);
    EXPECT_EQ(bottom.b, 255);
    for (int y = 0; y < s->h; y += 5)
        for (int x = 0; x < s->w; x += 7)
            ASSERT_EQ(pixelAt(s, x, y).a, 255) << x << "," << y;
    SDL_FreeSurface(s);

    // A folder that cannot exist: reported as a failure, nothing claimed.
    std::ofstream(env.dir().path() / "plain-file") << "x";
    g_screenshotDir = (env.dir().path() / "plain-file" / "shots").string();
    EXPECT_FALSE(takeScreenshot());
    EXPECT_FALSE(g_lastScreenshotOk);
    EXPECT_NE(g_lastScreenshotMsg.find("failed"), std::string::npos);

    resolutionMultiplier = 1;
    g_screenshotDir = savedDir;
    screenshotSetClock(nullptr);
}

// Resetting a layer releases the GL objects it holds (needs a GL context).
#include <gtest/gtest.h>

#include <GL/glew.h>
#include <SDL.h>

#include <cstring>

#include "state/layer_defaults.h"
#include "state/layer_state.h"

namespace {

// Runs layer resets against a real OpenGL 3.3 core context on a hidden window and asks the driver
// which textures survive. The context is created once for the suite and shared by the tests. A
// test puts fresh texture names into entries of the global layers array, calls a reset, then
// checks both the record and glIsTexture. Because layers outlives a single test, each one first
// resets or zeroes the slots it uses.
class LayerReleaseGl : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
        window_ = SDL_CreateWindow("layer release", 0, 0, 64, 64, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        ASSERT_NE(window_, nullptr) << SDL_GetError();
        context_ = SDL_GL_CreateContext(window_);
        ASSERT_NE(context_, nullptr) << SDL_GetError();
        // Must be set before glewInit, so that GLEW loads entry points even where a core profile
        // does not report their extensions the old way.
        glewExperimental = GL_TRUE;
        const GLenum err = glewInit();
        // The GLX error is accepted because GLEW loads the GL functions before it looks for an X
        // display, which is absent under Wayland.
        ASSERT_TRUE(err == GLEW_OK || err == GLEW_ERROR_NO_GLX_DISPLAY) << err;
        // glewInit can leave an error queued on a core context. Draining it here keeps the later
        // glGetError checks about the resets alone.
        while (glGetError() != GL_NO_ERROR) {
        }
    }
    static void TearDownTestSuite()
    {
        // A failed ASSERT in the setup leaves one or both pointers null, hence the checks. The
        // context goes before its window.
        if (context_)
            SDL_GL_DeleteContext(context_);
        if (window_)
            SDL_DestroyWindow(window_);
        SDL_Quit();
    }
    static GLuint newTexture()
    {
        GLuint t = 0;
        glGenTextures(1, &t);
        // glGenTextures only reserves a name, and glIsTexture stays false until the first bind.
        // Without this bind the deletion checks would pass for textures that were never deleted.
        glBindTexture(GL_TEXTURE_2D, t);
        glBindTexture(GL_TEXTURE_2D, 0);
        return t;
    }
    static SDL_Window* window_;
    static SDL_GLContext context_;
};
SDL_Window* LayerReleaseGl::window_ = nullptr;
SDL_GLContext LayerReleaseGl::context_ = nullptr;

} // namespace

TEST_F(LayerReleaseGl, ResetDeletesTheLayersImageAndSkin)
{
    for (int mode = 0; mode < 2; mode++) {
        SCOPED_TRACE(mode == 0 ? "initDefaultLayer" : "resetLayerKeepType");
        initDefaultLayer(2);
        const GLuint image = newTexture(), skin = newTexture();
        layers[2].type = 30;
        layers[2].imageTexture = image;
        layers[2].skinTexture = skin;
        std::strcpy(layers[2].imagePath, "a.png");

        if (mode == 0)
            initDefaultLayer(2);
        else
            resetLayerKeepType(2);

        EXPECT_FALSE(glIsTexture(image));
        EXPECT_FALSE(glIsTexture(skin));
        EXPECT_EQ(layers[2].imageTexture, 0u);
        EXPECT_EQ(layers[2].skinTexture, 0u);
        EXPECT_STREQ(layers[2].imagePath, "");
        EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    }
}

TEST_F(LayerReleaseGl, ResetLeavesNamesAnotherLayerStillHolds)
{
    // A duplicated layer carries the original's texture names.
    initDefaultLayer(2);
    initDefaultLayer(3);
    const GLuint image = newTexture(), skin = newTexture();
    layers[2].imageTexture = image;
    layers[2].skinTexture = skin;
    // The copy makes two records hold the same two names, so resetting layer 3 may clear its own
    // fields but must not delete the textures.
    layers[3] = layers[2];

    resetLayerKeepType(3);
    EXPECT_EQ(layers[3].imageTexture, 0u);
    EXPECT_EQ(layers[3].skinTexture, 0u);
    EXPECT_TRUE(glIsTexture(image)) << "deleted a texture layer 2 still uses";
    EXPECT_TRUE(glIsTexture(skin));
    EXPECT_EQ(layers[2].imageTexture, image);

    initDefaultLayer(2); // the last holder lets go
    EXPECT_FALSE(glIsTexture(image));
    EXPECT_FALSE(glIsTexture(skin));
}

TEST_F(LayerReleaseGl, KeepMediaResetLeavesTheTexturesAlive)
{
    initDefaultLayer(4);
    const GLuint image = newTexture(), skin = newTexture();
    layers[4].imageTexture = image;
    layers[4].skinTexture = skin;

    initDefaultLayerKeepMedia(4);
    EXPECT_TRUE(glIsTexture(image));
    EXPECT_TRUE(glIsTexture(skin));
    EXPECT_EQ(layers[4].imageTexture, image);
    EXPECT_EQ(layers[4].skinTexture, skin);

    initDefaultLayer(4); // now they go
    EXPECT_FALSE(glIsTexture(image));
    EXPECT_FALSE(glIsTexture(skin));
}

TEST_F(LayerReleaseGl, ZeroedRecordsResetWithoutTouchingGl)
{
    // Start-up: every record is still zero when the defaults are first given.
    std::memset(layers, 0, sizeof layers);
    const GLuint unrelated = newTexture(); // a name nobody's layer holds
    for (int i = 0; i < MAX_LAYERS; i++)
        initDefaultLayer(i);
    EXPECT_TRUE(glIsTexture(unrelated));
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    // No layer holds this name, so the test frees it itself.
    glDeleteTextures(1, &unrelated);
}

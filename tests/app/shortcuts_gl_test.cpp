// Ctrl+N releases what the layers' engines hold, and undoing it never brings
// a deleted GL name back into a live layer (needs a GL context).
#include <gtest/gtest.h>

#include <GL/glew.h>
#include <SDL.h>

#include <cstdio>
#include <cstring>

#include "app/shortcuts.h"
#include "state/layer_defaults.h"
#include "state/layer_state.h"
#include "state/undo.h"
#include "support/gl_context.h"

TEST(ShortcutsGl, NewSceneReleasesLayerTexturesAndUndoKeepsThemOut)
{
    GlTestContext gl(64, 64);
    ASSERT_TRUE(gl.ok());
    for (int i = 0; i < MAX_LAYERS; i++)
        initDefaultLayer(i);
    g_undoStack.clear();
    g_redoStack.clear();

    GLuint tex = 0;
    glGenTextures(1, &tex);
    glBindTexture(GL_TEXTURE_2D, tex);
    glBindTexture(GL_TEXTURE_2D, 0);
    ASSERT_TRUE(glIsTexture(tex));
    layerCount = 2;
    layers[1].enabled = true;
    layers[1].type = 30;
    layers[1].imageTexture = tex;
    layers[1].imageWidth = 4;
    layers[1].imageHeight = 4;
    snprintf(layers[1].imagePath, sizeof(layers[1].imagePath), "%s", "no-such-folder/picture.png");

    shortcutsHandleKey(SDLK_n, true, false);
    EXPECT_FALSE(glIsTexture(tex)); // released with the layer
    EXPECT_EQ(layers[1].imageTexture, 0u);
    EXPECT_EQ(layerCount, 1);

    // Undo restores the settings (type, path) but not the deleted name.
    ASSERT_TRUE(undo());
    EXPECT_EQ(layerCount, 2);
    EXPECT_EQ(layers[1].type, 30);
    EXPECT_STREQ(layers[1].imagePath, "no-such-folder/picture.png");
    EXPECT_NE(layers[1].imageTexture, tex);
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);

    g_undoStack.clear();
    g_redoStack.clear();
    for (int i = 0; i < MAX_LAYERS; i++)
        initDefaultLayer(i);
    layerCount = 1;
}

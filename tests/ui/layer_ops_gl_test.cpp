// Duplicate, delete and move with real GL textures: a copy never shares its
// source's objects, deleting one of two records that name the same texture
// never frees it for the other, and a moved layer keeps its own objects.
#include <gtest/gtest.h>

#include <GL/glew.h>

#include "support/gl_context.h"
#include "ui/layer_ops.h"
#include "ui/ui_test_scene.h"

namespace {

GLuint newTexture()
{
    GLuint t = 0;
    glGenTextures(1, &t);
    glBindTexture(GL_TEXTURE_2D, t);
    glBindTexture(GL_TEXTURE_2D, 0);
    return t;
}

TEST(LayerOpsGl, DuplicatesNeverShareAndDeletesSpareWhatOthersHold)
{
    GlTestContext gl(64, 64);
    ASSERT_TRUE(gl.ok());
    uiTestResetScene(2);
    const GLuint image = newTexture(), skin = newTexture();
    layers[0].imageTexture = image;
    layers[0].type = 30;
    layers[1].skinTexture = skin;

    // The copy has no names of its source (its path is empty: nothing to load).
    ASSERT_TRUE(layerOpsDuplicate(0));
    EXPECT_EQ(layerCount, 3);
    EXPECT_EQ(layers[2].type, 30);
    EXPECT_EQ(layers[2].imageTexture, 0u);
    EXPECT_EQ(layers[0].imageTexture, image);

    // A record that shares a name (as an older copy might) is deleted: the
    // texture survives for the layer that still names it.
    layers[2].skinTexture = skin;
    ASSERT_TRUE(layerOpsDelete(2));
    EXPECT_TRUE(glIsTexture(skin));
    EXPECT_EQ(layers[1].skinTexture, skin);

    // Move: each record keeps its own names.
    selectedLayer = 0;
    ASSERT_TRUE(layerOpsMoveSelected(+1));
    EXPECT_EQ(layers[1].imageTexture, image);
    EXPECT_EQ(layers[0].skinTexture, skin);

    // Deleting the only holder frees the texture; the stale record left above
    // the count claims nothing.
    ASSERT_TRUE(layerOpsDelete(1));
    EXPECT_FALSE(glIsTexture(image));
    EXPECT_EQ(layers[1].imageTexture, 0u);
    EXPECT_EQ(layers[1].skinTexture, 0u);
    EXPECT_TRUE(glIsTexture(skin));
    EXPECT_EQ(layers[0].skinTexture, skin);
    layerReleaseResources(0);
    EXPECT_FALSE(glIsTexture(skin));
}

} // namespace

// Scene files with the layers' pictures on a GL context: a scene loaded over
// layers that show pictures of their own; the pictures come in after the
// load, decoded off the frame loop.
#include <gtest/gtest.h>

#include <cstring>

#include "engines/images.h"
#include "scene/scene_fixture.h"
#include "support/gl_context.h"
#include "support/picture_file.h"

TEST(SceneFileGl, ALoadOverLayersWithPicturesShowsTheFilesPictures)
{
    GlTestContext gl;
    ASSERT_TRUE(gl.ok());
    TempDir dir;
    const std::string image = writePicture(dir, "image.png", 16, 8, 255);
    const std::string skin = writePicture(dir, "skin.png", 8, 4, 255);
    ASSERT_FALSE(image.empty());
    ASSERT_FALSE(skin.empty());

    // The scene saved: an image layer with a skin placed on it.
    scenetest::resetScene();
    layers[0].type = 30;
    layerImageLoad(0, image.c_str());
    layerSkinLoad(0, skin.c_str());
    ASSERT_TRUE(layerPicturesWait());
    layers[0].skinScale = 2.5f;
    layers[0].skinRotation = 0.75f;
    ASSERT_NE(layers[0].imageTexture, 0u);
    ASSERT_NE(layers[0].skinTexture, 0u);
    const std::string path = (dir.path() / "scene.json").string();
    ASSERT_TRUE(saveStateToJson(path.c_str(), "pictures", ""));

    // Loaded over the same layers, still showing their pictures (the scene
    // loaded again), and over layers that show other pictures.
    const std::string other = writePicture(dir, "other.png", 4, 4, 255);
    for (const char* over : {"the same pictures", "other pictures"}) {
        SCOPED_TRACE(over);
        if (strcmp(over, "other pictures") == 0) {
            layerImageLoad(0, other.c_str());
            layerSkinLoad(0, other.c_str());
            ASSERT_TRUE(layerPicturesWait());
        }
        ASSERT_TRUE(loadStateFromJson(path.c_str()));
        // The load returns with the files asked for, not decoded: only the
        // frames that follow take them in.
        EXPECT_TRUE(layerPicturesLoading());
        EXPECT_EQ(layers[0].imageTexture, 0u);
        ASSERT_TRUE(layerPicturesWait());
        EXPECT_STREQ(layers[0].imagePath, image.c_str());
        EXPECT_STREQ(layers[0].skinPath, skin.c_str());
        EXPECT_NE(layers[0].imageTexture, 0u);
        EXPECT_NE(layers[0].skinTexture, 0u);
        EXPECT_EQ(layers[0].imageWidth, 16);
        EXPECT_EQ(layers[0].skinWidth, 8);
        EXPECT_FLOAT_EQ(layers[0].skinScale, 2.5f);
        EXPECT_FLOAT_EQ(layers[0].skinRotation, 0.75f);
    }
    scenetest::resetScene();
}

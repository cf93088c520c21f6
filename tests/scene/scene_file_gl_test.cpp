// Scene files with the layers' pictures on a GL context: a scene loaded over
// layers that show pictures of their own; the pictures come in after the
// load, decoded off the frame loop.
#include <gtest/gtest.h>

#include <GL/glew.h>

#include <cstring>
#include <vector>

#include "core/media_budget.h"
#include "engines/image_decoder.h"
#include "engines/images.h"
#include "scene/scene_fixture.h"
#include "support/gl_context.h"
#include "support/log_capture.h"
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

TEST(SceneFileGl, AScenesLoadDropsThePicturesOfTheLayersItLeavesBehind)
{
    GlTestContext gl;
    ASSERT_TRUE(gl.ok());
    TempDir dir;
    std::string many = "{\"layers\": [";
    for (int i = 0; i < MAX_LAYERS; i++) {
        const std::string name = "p" + std::to_string(i) + ".png";
        const std::string path = writePicture(dir, name.c_str(), 32 + i, 16, 255);
        ASSERT_FALSE(path.empty());
        many += std::string(i ? ", " : "") + "{\"type\": 30, \"imagePath\": \"" + path + "\", \"skinPath\": \"" + path +
                "\"}";
    }
    const std::string manyPath = (dir.path() / "many.json").string();
    const std::string onePath = (dir.path() / "one.json").string();
    scenetest::writeFile(manyPath, many + "]}");
    scenetest::writeFile(onePath, "{\"layers\": [{\"type\": 10}]}");
    scenetest::resetScene();

    // Left while every picture is on its way, and once they all came in:
    // the layers behind the new scene's one get nothing more, and what they
    // showed is freed.
    for (bool arrived : {false, true}) {
        SCOPED_TRACE(arrived ? "the pictures came in" : "the pictures on their way");
        ASSERT_TRUE(loadStateFromJson(manyPath.c_str()));
        std::vector<GLuint> shown;
        if (arrived) {
            ASSERT_TRUE(layerPicturesWait());
            for (int i = 0; i < MAX_LAYERS; i++) {
                ASSERT_NE(layers[i].imageTexture, 0u);
                shown.push_back(layers[i].imageTexture);
                shown.push_back(layers[i].skinTexture);
            }
        }
        LogCapture log;
        ASSERT_TRUE(loadStateFromJson(onePath.c_str()));
        EXPECT_EQ(layerCount, 1);
        imageDecodeWaitIdle();
        EXPECT_EQ(imageDecodeFreeSlots(), IMAGE_DECODE_SLOTS) << "nothing more is decoded for them";
        EXPECT_FALSE(layerPicturesLoading());
        ASSERT_TRUE(layerPicturesWait());
        EXPECT_FALSE(log.has("[Image] Step 1")) << log.text();
        for (int i = 0; i < MAX_LAYERS; i++) {
            EXPECT_EQ(layers[i].imageTexture, 0u) << i;
            EXPECT_EQ(layers[i].skinTexture, 0u) << i;
        }
        for (GLuint t : shown)
            EXPECT_FALSE(glIsTexture(t)) << t;
        EXPECT_EQ(mediaBudgetHeldAll(), 0);
    }
    scenetest::resetScene();
}

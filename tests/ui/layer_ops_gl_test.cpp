// Duplicate, delete and move with real GL textures: a copy never shares its
// source's objects, deleting one of two records that name the same texture
// never frees it for the other, and a moved layer keeps its own objects
// (video clips included).
#include <gtest/gtest.h>

#include <GL/glew.h>

#include <set>
#include <string>

#include "input/video_fixtures.h"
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

TEST(LayerOpsGl, LocksLinksAndMidiBindingsFollowTheirLayer)
{
    GlTestContext gl(64, 64);
    ASSERT_TRUE(gl.ok());
    uiTestResetScene(3);
    midiBindKey(5, "1:AMP", 0.0f, 3.0f);
    midiBindKey(6, "-1:Glow", 0.0f, 2.0f);
    g_lockedParams = {"1:SIZE", "2:FREQ", "-1:Glow"};
    setModLink(2, "ROT", 1);
    g_midiLearnMode = true;
    g_midiLearnTarget = "2:A";

    // Swap layers 1 and 2: every path goes with its layer; groups stay.
    ASSERT_TRUE(layerOpsSwap(1, 2));
    EXPECT_EQ(g_midiBindings[5].target, "2:AMP");
    EXPECT_EQ(g_paramToMidiCC.count("1:AMP"), 0u);
    EXPECT_EQ(g_paramToMidiCC["2:AMP"], 5);
    EXPECT_EQ(g_midiBindings[6].target, "-1:Glow");
    EXPECT_EQ(g_lockedParams, (std::set<std::string, std::less<>>{"-1:Glow", "1:FREQ", "2:SIZE"}));
    EXPECT_NE(getModLink(1, "ROT"), nullptr);
    EXPECT_EQ(getModLink(2, "ROT"), nullptr);
    EXPECT_EQ(g_midiLearnTarget, "1:A");

    // Duplicate layer 2: the copy gets its locks and links, not its binding
    // (one controller drives one path).
    ASSERT_TRUE(layerOpsDuplicate(2));
    EXPECT_EQ(g_lockedParams.count("3:SIZE"), 1u);
    EXPECT_EQ(g_midiBindings.size(), 2u);
    EXPECT_EQ(g_midiBindings[5].target, "2:AMP");

    // Delete layer 1: its lock, link and armed learn go; those above move down.
    ASSERT_TRUE(layerOpsDelete(1));
    EXPECT_EQ(g_lockedParams, (std::set<std::string, std::less<>>{"-1:Glow", "1:SIZE", "2:SIZE"}));
    EXPECT_TRUE(g_modLinks.empty());
    EXPECT_FALSE(g_midiLearnMode);
    EXPECT_EQ(g_midiBindings[5].target, "1:AMP");
    EXPECT_EQ(g_paramToMidiCC["1:AMP"], 5);

    // Delete the bound layer: its binding goes.
    ASSERT_TRUE(layerOpsDelete(1));
    EXPECT_EQ(g_midiBindings.count(5), 0u);
    EXPECT_EQ(g_paramToMidiCC.count("1:AMP"), 0u);
    EXPECT_EQ(g_midiBindings.size(), 1u);
}

} // namespace

// Video layers keep their clip through moves, deletes and duplicates: the
// decoder slot travels with the layer and its texture stays its own.
TEST(LayerOpsGl, VideoSlotsFollowTheirLayer)
{
    GlTestContext gl(64, 64);
    ASSERT_TRUE(gl.ok());
    uiTestResetScene(3);
    TempDir dir;
    const std::string a = makeClip(dir, "a.mp4",
                                   "-f lavfi -i testsrc2=s=64x48:r=10:d=1 -c:v libx264 -preset ultrafast");
    const std::string b = makeClip(dir, "b.avi", "-f lavfi -i testsrc2=s=96x64:r=10:d=1 -c:v mpeg4");
    videoSystemInit();
    for (int i : {0, 2})
        layers[i].type = 33;
    ASSERT_TRUE(videoOpenNow(0, a.c_str()));
    ASSERT_TRUE(videoOpenNow(2, b.c_str()));
    videoSetSpeed(2, 2.0f);
    const unsigned texB = g_videoDecoders[2].texture;

    ASSERT_TRUE(layerOpsSwap(0, 2));
    EXPECT_STREQ(videoGetPath(0), b.c_str());
    EXPECT_STREQ(videoGetPath(2), a.c_str());
    EXPECT_EQ(g_videoDecoders[0].texture, texB) << "the texture moves with its clip";
    EXPECT_EQ(g_videoDecoders[0].speed.load(), 2.0f);
    EXPECT_FLOAT_EQ(layerUBOs[0].s[219].f, 1.5f) << "the layer's aspect is its own clip's";

    ASSERT_TRUE(layerOpsDuplicate(0));
    EXPECT_STREQ(videoGetPath(3), b.c_str());
    EXPECT_EQ(g_videoDecoders[3].speed.load(), 2.0f);
    EXPECT_NE(g_videoDecoders[3].texture, texB) << "a copy decodes on its own";

    // Deleting layer 0 closes its clip; the layers above move down with theirs.
    ASSERT_TRUE(layerOpsDelete(0));
    EXPECT_FALSE(glIsTexture(texB));
    EXPECT_STREQ(videoGetPath(0), "");
    EXPECT_STREQ(videoGetPath(1), a.c_str());
    EXPECT_STREQ(videoGetPath(2), b.c_str());
    EXPECT_FALSE(videoIsOpen(3));
    videoSystemShutdown();
}

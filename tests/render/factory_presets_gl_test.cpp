// Pictures of the factory presets: each built-in scene applied as the
// timeline's menu and the library apply it, rendered through the real tool
// files at 256x160 and kept as PNG files ("test-pictures/presets"), with one
// labelled contact sheet. Each picture must have content (not flat, black or
// washed out to white), stay finite and move between two times.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "render/picture_tools.h"
#include "render/render_fixture.h"
#include "scene/factory_presets.h"
#include "state/post_params.h"

using namespace render_test;

namespace {

// Presets drawn for a full screen: their rings are a few pixels apart on a
// 1080-line screen but finer than a pixel at 256x160, where they rightly
// average to an even tone. They are looked at as the middle 256x160 of a
// 1024x640 frame, the pixel density of a screen.
const char* const SCREEN_SIZED[] = {"Interference"};
constexpr int SCREEN_W = 1024, SCREEN_H = 640;

bool screenSized(const char* name)
{
    for (const char* s : SCREEN_SIZED)
        if (strcmp(s, name) == 0)
            return true;
    return false;
}

// The middle PW x PH of the post-processed w x h frame.
Picture grabMiddle(int w, int h)
{
    return grabTarget(g_renderTargets.fboViewport, GL_COLOR_ATTACHMENT0, PW, PH, (w - PW) / 2, (h - PH) / 2);
}

std::string fileName(const char* name)
{
    std::string s = "preset_";
    for (const char* c = name; *c; c++)
        s += (isalnum((unsigned char)*c) ? (char)tolower((unsigned char)*c) : '_');
    return s;
}

} // namespace

TEST(FactoryPresetPictures, EveryPresetHasALivingPicture)
{
    RenderEnv env(PW, PH);
    ASSERT_TRUE(env.ok());
    env.tools.loadFromDirectory(std::string(KESTA_SOURCE_DIR) + "/tools");
    reloadShaders();
    ASSERT_FALSE(shaderError) << shaderErrorMsg;
    post = g_defaultPost;

    auto render = [](float t, bool screen) {
        pausedTime = t;
        if (!screen) {
            renderToViewport(PW, PH);
            return grab();
        }
        renderToViewport(SCREEN_W, SCREEN_H);
        return grabMiddle(SCREEN_W, SCREEN_H);
    };
    std::vector<Picture> pics;
    std::vector<std::string> labels;
    for (int k = 0; k < FACTORY_PRESET_COUNT; k++) {
        const char* name = FACTORY_PRESETS[k].name;
        SCOPED_TRACE(name);
        for (int i = 0; i < MAX_LAYERS; i++)
            initDefaultLayer(i);
        applyPreset(k);
        const bool screen = screenSized(name);
        Picture p = render(3.0f, screen);
        savePng(p, fileName(name), "presets");
        EXPECT_EQ(nonFinitePixels(grabComposite()), 0);
        EXPECT_GT(brightest(p), 0.2f) << "black";
        EXPECT_GT(difference(p, render(4.0f, screen)), 0.002f) << "does not move";
        EXPECT_GT(spread(p), 0.03f) << "flat";
        EXPECT_LT(meanLuma(p), 0.85f) << "washed out to white";
        pics.push_back(p);
        labels.push_back(std::to_string(k) + " " + name);
    }
    saveContactSheet(pics, labels, "preset_contact_sheet", "presets");
    post = g_defaultPost;
}

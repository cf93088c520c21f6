// Screenshots of the whole program window with three layers of different
// types, for a person to look at: every control readable, nothing
// overlapping, the card sections in their order. The pictures are kept in
// the build folder (ui_shot_*.png). The run itself must end cleanly, the
// picture show the layers and post-effect panels where the UI put them,
// and (three cards) no slider label be cut short.
#include <gtest/gtest.h>

#include <GL/glew.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/app.h"
#include "state/ubo.h"
#include "state/layer_defaults.h"
#include "state/layer_state.h"
#include "state/post_params.h"
#include "state/view_state.h"
#include "support/app_run.h"
#include "support/child_process.h"
#include "support/temp_dir.h"
#include "support/window_shot.h"
#include "ui/layer_card_parts.h"
#include "ui/panels.h"
#include "ui/post_fx_panel.h"
#include "ui/window_names.h"

namespace fs = std::filesystem;

namespace {

struct Scene {
    int variant; // 0: three open cards, 1: Architect, collapsed card, skin row, feedback page
};

// Three layers: radial (default), mandelbrot on Shoal, sine with a palette.
void setUpLayers(void* user)
{
    const Scene* s = static_cast<const Scene*>(user);
    layerCount = 3;
    for (int i = 0; i < 3; i++)
        layers[i].enabled = true;
    cardChangeType(1, 20);
    cardChangeBlend(1, 3);
    cardChangeType(2, 10);
    layers[2].fractalPalette = 5;
    layers[2].paletteMode = 2;
    selectedLayer = 1;
    if (s->variant == 1) {
        layers[0].symmetryType = 13;
        layers[0].geometryType = 4;
        layers[1].collapsed = true;
        layers[2].gateMode = 1;
        // A skin on the sine layer shows the skin row instead of the colours.
        GLuint tex = 0;
        glGenTextures(1, &tex);
        glBindTexture(GL_TEXTURE_2D, tex);
        const unsigned char px[16] = {200, 120, 40, 255, 90, 60, 20, 255, 90, 60, 20, 255, 200, 120, 40, 255};
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, px);
        glBindTexture(GL_TEXTURE_2D, 0);
        layers[2].skinTexture = tex;
        layers[2].skinWidth = layers[2].skinHeight = 2;
        snprintf(layers[2].skinPath, sizeof(layers[2].skinPath), "%s", "C:\\skins/wood_grain.png");
        post.feedback = 0.5f;
        postFxTab = 1;
        showGlobalOffsets = true;
        autoZooming = true;
        autoZoomMode = 1;
    }
    for (int i = 0; i < 3; i++)
        syncLayerToUBO(i);
}

void shoot(int variant, const char* name)
{
    TempDir work;
    ASSERT_FALSE(work.str().empty());
    linkRepoFiles(work);
    writeSettingsWithoutWarmup(work);
    const std::string shot = std::string(KESTA_BINARY_DIR) + "/" + name;
    std::error_code ec;
    fs::remove(shot, ec);
    static Scene scene;
    scene.variant = variant;
    AppRunOptions options;
    // A laptop-sized window: the panels read as they do for a performer, and
    // the scene costs a CPU renderer far fewer pixels than a maximized one.
    options.windowWidth = 1280;
    options.windowHeight = 720;
    options.screenshotPath = shot.c_str();
    options.onStarted = setUpLayers;
    options.onFrame = [](int, void*) { shotNoteFrame(); };
    options.user = &scene;
    options.onEnd = [](void*) { shotPrintNotes(); }; // (the process may end in shutdown)
    // 50 ms a frame: the automatic zoom and the scene time of the picture do
    // not depend on how fast the machine draws. Four frames at least (the
    // panels are laid out in full from the second frame on, and the "KESTA
    // ready" toast has faded in by the fourth), and then until the picture
    // is drawn with the layers' own programs, however long they take.
    static const char* const WATCHED[] = {KESTA_WIN_LAYERS, KESTA_WIN_POSTFX};
    ChildResult r = runInChild(
        [&] {
            shotWatchWindows(WATCHED, 2);
            return runAppUntilSettled(options, 50, 4);
        },
        work.str().c_str());
    ASSERT_EQ(r.signal, 0) << r.output;
    EXPECT_EQ(r.exitCode, 0) << r.output;
    // The splash counter ends at its total ("[Splash] step/total message").
    const size_t last = r.output.rfind("[Splash] ");
    ASSERT_NE(last, std::string::npos) << r.output;
    int step = -1, total = -2;
    EXPECT_EQ(sscanf(r.output.c_str() + last, "[Splash] %d/%d", &step, &total), 2);
    EXPECT_EQ(step, total);
    expectWindowInShot(r.output, 0, shot, "layers panel");
    expectWindowInShot(r.output, 1, shot, "post-effect panel");
    expectNoCutLabels(r.output, name);
    printf("[Test] window screenshot: %s\n", shot.c_str());
}

TEST(WindowShot, ThreeLayersOfDifferentTypes) { shoot(0, "ui_shot_three_layers.png"); }

TEST(WindowShot, ArchitectRowsCollapsedCardAndFeedbackPage) { shoot(1, "ui_shot_variant.png"); }

} // namespace

// Screenshots of the program window with one layer of each pattern type that
// has a card section of its own, for a person to look at: every label of the
// section readable, no combo clipped, nothing overlapping. The pictures are
// kept in the build folder (card_shot_<type>.png). Each run must end cleanly.
#include <gtest/gtest.h>

#include <SDL_image.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "state/ubo.h"
#include "state/layer_defaults.h"
#include "state/layer_state.h"
#include "support/app_run.h"
#include "support/child_process.h"
#include "support/temp_dir.h"
#include "ui/card_shot.h"
#include "ui/layer_card_parts.h"
#include "ui/panels.h"

namespace fs = std::filesystem;

namespace {

struct Shot {
    int type;
    int variant; // 0 defaults; 1 the section's optional rows shown
};

void setUpLayer(void* user)
{
    const Shot* s = static_cast<const Shot*>(user);
    layerCount = 1;
    layers[0].enabled = true;
    cardChangeType(0, s->type);
    LayerState& L = layers[0];
    if (s->variant == 1) {
        L.shapeSkew = 3.0f;    // radial: SPIN shows
        L.shapeVariant = 6;    // checker: recursive, STEPS shows
        L.ckSoft = 1.0f;       // checker: SMOOTH shows
        L.flJuliaMode = 1;     // fractal lab: C.re, C.im
        L.flMarkovEnabled = 1; // fractal lab: the matrix
        L.ifsFlame = 1;        // IFS: flame rows
        L.dcGridOn = 1;        // domain: grid sliders
    }
    selectedLayer = 0;
    syncLayerToUBO(0);
}

class CardShot : public ::testing::TestWithParam<Shot> {};

TEST_P(CardShot, CardOfTheType)
{
    static Shot scene;
    scene = GetParam();
    char name[64];
    snprintf(name, sizeof(name), "card_shot_%d%s.png", scene.type, scene.variant ? "_more" : "");
    takeCardShot(name, 720, setUpLayer, &scene);
}

INSTANTIATE_TEST_SUITE_P(Sections, CardShot,
                         ::testing::Values(Shot{11, 0}, Shot{11, 1}, Shot{14, 0}, Shot{15, 0}, Shot{16, 0}, Shot{17, 0},
                                           Shot{18, 1}, Shot{26, 0}, Shot{26, 1}, Shot{27, 0}, Shot{27, 1}, Shot{24, 0},
                                           Shot{24, 1}, Shot{25, 0}, Shot{28, 0}, Shot{48, 0}, Shot{0, 0}, Shot{45, 0},
                                           Shot{60, 0}, Shot{61, 0}, Shot{62, 0}, Shot{63, 0}, Shot{65, 0}, Shot{64, 0},
                                           Shot{42, 0}, Shot{96, 0}),
                         [](const ::testing::TestParamInfo<Shot>& i) {
                             return "type" + std::to_string(i.param.type) + (i.param.variant ? "_more" : "");
                         });

} // namespace

// Screenshots of the program window with one layer showing the physics
// section: an ordinary pattern under each physics blend, and each engine
// type, for a person to look at (labels whole, nothing overlapping). The
// pictures are kept in the build folder (card_physics_<type>_<blend>.png).
// Each run must end cleanly.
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
    int blend;
};

void setUpLayer(void* user)
{
    const Shot* s = static_cast<const Shot*>(user);
    layerCount = 1;
    layers[0].enabled = true;
    cardChangeType(0, s->type);
    cardChangeBlend(0, s->blend);
    selectedLayer = 0;
    syncLayerToUBO(0);
}

class CardPhysicsShot : public ::testing::TestWithParam<Shot> {};

TEST_P(CardPhysicsShot, CardOfTheTypeAndBlend)
{
    static Shot scene;
    scene = GetParam();
    char name[64];
    snprintf(name, sizeof(name), "card_physics_%d_%d.png", scene.type, scene.blend);
    takeCardShot(name, 1080, setUpLayer, &scene); // the engines' rows are long
}

INSTANTIATE_TEST_SUITE_P(Physics, CardPhysicsShot,
                         ::testing::Values(Shot{10, 3}, Shot{10, 4}, Shot{10, 5}, Shot{10, 6}, Shot{10, 7}, Shot{10, 8},
                                           Shot{10, 9}, Shot{10, 10}, Shot{10, 11}, Shot{10, 12}, Shot{10, 15},
                                           Shot{10, 16}, Shot{10, 17}, Shot{83, 0}, Shot{90, 0}, Shot{91, 17},
                                           Shot{92, 0}, Shot{93, 0}, Shot{94, 0}, Shot{95, 0}, Shot{96, 0}, Shot{97, 0},
                                           Shot{98, 0}, Shot{99, 0}, Shot{100, 0}),
                         [](const ::testing::TestParamInfo<Shot>& i) {
                             return "type" + std::to_string(i.param.type) + "_blend" + std::to_string(i.param.blend);
                         });

} // namespace

// Screenshots of the program window with the FX block of a card shut (its
// summary showing), open with every sub-section unfolded, and an upper
// layer's 3D shape and modulation rows, for a person to look at: labels
// readable, nothing clipped or overlapping. Kept in the build folder
// (card_fx_shot_<name>.png). Each run must end cleanly.
#include <gtest/gtest.h>

#include <SDL_image.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "state/ubo.h"
#include "state/layer_state.h"
#include "support/app_run.h"
#include "support/child_process.h"
#include "support/temp_dir.h"
#include "ui/card_shot.h"
#include "ui/layer_card_parts.h"

namespace fs = std::filesystem;

namespace {

enum FxShot { FX_SHUT, FX_OPEN, FX_OPEN_LOWER, FX_MODULATION };

void setUpLayers(void* user)
{
    const FxShot s = *static_cast<const FxShot*>(user);
    layerCount = 1;
    layers[0].enabled = true;
    cardChangeType(0, 11);
    LayerState& L = layers[0];
    L.ftEnabled = 1;
    L.lfxEnabled = 0x48; // twist, ripple
    L.lfxTwist = 2.0f;
    L.lfxRipple = 0.3f;
    L.dance = 1;
    L.crEnabled = 1;
    L.traceMode = 1;
    L.traceShape = 99;
    L.showOffsets = true;
    if (s != FX_SHUT) {
        L.fxOpen = true;
        L.fxTessellationOpen = L.fxSpatialOpen = true;
        L.ftObjectType = 3;
        L.mobiusType = 6;
        L.collapsed = false;
    }
    if (s == FX_OPEN_LOWER) {
        // The spatial rows fold away to show what follows.
        L.fxTessellationOpen = L.fxSpatialOpen = false;
        L.fxWaveShapingOpen = L.fxMotionOpen = L.fxCreatureOpen = true;
        L.overtoneEnabled = true;
        L.perspMode = 2;
        L.perspSky = 2;
    }
    if (s == FX_MODULATION) {
        L.fxOpen = false;
        L.collapsed = true;
        layerCount = 2;
        layers[1].enabled = true;
        cardChangeType(1, 80);
        layers[1].collapsed = false;
        layers[1].modMode = 2;
        layers[1].modStrength = 56.0f;
        syncLayerToUBO(1);
    }
    selectedLayer = s == FX_MODULATION ? 1 : 0;
    syncLayerToUBO(0);
}

class CardFxShot : public ::testing::TestWithParam<FxShot> {};

TEST_P(CardFxShot, Window)
{
    static const char* const NAMES[] = {"shut", "open", "open_lower", "modulation"};
    static FxShot scene;
    scene = GetParam();
    takeCardShot(std::string("card_fx_shot_") + NAMES[scene] + ".png", 1080, setUpLayers, &scene); // the whole card
}

INSTANTIATE_TEST_SUITE_P(Fx, CardFxShot, ::testing::Values(FX_SHUT, FX_OPEN, FX_OPEN_LOWER, FX_MODULATION));

} // namespace

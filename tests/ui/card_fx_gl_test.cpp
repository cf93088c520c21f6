// The FX block, the trace row, GLOW, the 3D shape and the modulation row
// reach the picture: for one control of each, used on the card as a
// performer would, the rendered frame differs from the frame before.
#include <functional>
#include <memory>

#include "render/picture_tools.h"
#include "render/render_fixture.h"
#include "render/shaders.h"
#include "ui/card_section_gl_test.h"

using namespace render_test;

namespace {

// The gestures are public because the case lambdas call them through a CardFxGl reference, and a
// test class derived from this one may not reach protected members that way.
class CardFxGl : public CardSectionGl {
public:
    // The card gestures, for the table of cases.
    using CardSectionUi::clickItem;
    using CardSectionUi::dragTo;
    using CardSectionUi::pickCombo;

protected:
    // Draws layer `shown`'s card in the UI body.
    void showCard(int shown)
    {
        // The lambda is kept in body and runs on each later UI frame, long after this call
        // returns, so the layer index is captured by value.
        body = [this, shown] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(cardWidth, 1100));
            ImGui::Begin("L", nullptr,
                         ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoResize |
                             ImGuiWindowFlags_NoSavedSettings);
            DrawLayerCard(shown);
            ImGui::End();
        };
        ui.frames(3, body);
    }
    // The frame at scene time 1 + frames / 30, after `frames` frames from
    // scene time 1 (the simulations step once a frame).
    Picture render(int frames = 1)
    {
        // Each call starts again at time 1, so two calls with the same count end at the same scene
        // time and their pictures can be compared.
        pausedTime = 1.0f;
        for (int i = 0; i < frames; i++) {
            renderToViewport(PW, PH);
            pausedTime += 1.0f / 30.0f;
        }
        return grab();
    }
};

TEST_F(CardFxGl, OneControlOfEachSubSectionChangesThePicture)
{
    // A plain function pointer is enough for open, as it captures nothing. The use step returns
    // whether the control took effect, so a missed click fails there and not as an unchanged
    // picture.
    struct Case {
        const char* what;
        void (*open)(LayerState&);          // sub-section unfolded
        std::function<bool(CardFxGl&)> use; // the control, used on the card
        int frames;                         // frames to render after
    };
    const Case CASES[] = {
        {"Invert", [](LayerState&) {}, [](CardFxGl& t) { return t.clickItem({"Invert"}); }, 1},
        {"OFF X", [](LayerState& L) { L.showOffsets = true; },
         [](CardFxGl& t) {
             // The drag gives no result to return, so the case reads the field to prove that the
             // slider moved.
             t.dragTo("OFF X", 1.5f);
             return layers[0].offX != 0.0f;
         },
         1},
        {"FT", [](LayerState& L) { L.fxOpen = L.fxTessellationOpen = true; },
         [](CardFxGl& t) { return t.clickItem({"FT##ftenable"}); }, 1},
        {"twist", [](LayerState& L) { L.fxOpen = L.fxSpatialOpen = true; },
         [](CardFxGl& t) { return t.clickItem({"##twt_on"}); }, 1},
        {"conformal map",
         [](LayerState& L) {
             L.fxOpen = L.fxSpatialOpen = true;
             // The strength is set before the first picture, which leaves the map type as the only
             // change between the two.
             L.mobiusStrength = 2.0f;
         },
         [](CardFxGl& t) { return t.pickCombo("##mobtype", "Swirl"); }, 1},
        {"overtones", [](LayerState& L) { L.fxOpen = L.fxWaveShapingOpen = true; },
         [](CardFxGl& t) { return t.clickItem({"OT##otenable"}); }, 1},
        {"perspective", [](LayerState& L) { L.fxOpen = L.fxMotionOpen = true; },
         [](CardFxGl& t) { return t.clickItem({"MANUAL##pm"}); }, 1},
        {"creature", [](LayerState& L) { L.fxOpen = L.fxCreatureOpen = true; },
         [](CardFxGl& t) { return t.clickItem({"Enable##creature"}); }, 20},
        {"trace", [](LayerState&) {}, [](CardFxGl& t) { return t.pickCombo("##tracemode", "Contour"); }, 1},
        {"GLOW", [](LayerState&) {},
         [](CardFxGl& t) {
             t.dragTo("GLOW", 3.0f);
             return layers[0].inverseGlow > 1.0f;
         },
         1},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.what);
        // A fresh scene for each case keeps the control switched on by one case out of the next
        // one's first picture.
        uiTestResetScene(1);
        useType(11);
        c.open(layers[0]);
        ui.frames(2, body);
        // The open step writes the layer directly and not through the card, so the layer block is
        // brought up to date before the first picture.
        syncLayerToUBO(0);
        const Picture before = render(c.frames);
        // This is the control measurement: with nothing touched, two renders must agree to 1e-5.
        // The 0.005 asked for below is 500 times that, so time or leftover simulation state cannot
        // pass for an effect.
        ASSERT_LT(difference(before, render(c.frames)), 1e-5f) << "the same frame again";
        ASSERT_TRUE(c.use(*this));
        ui.frames(2, body);
        const Picture after = render(c.frames);
        char name[64];
        snprintf(name, sizeof(name), "card_fx_%s", c.what);
        for (char* ch = name; *ch; ch++)
            if (*ch == ' ')
                *ch = '_';
        // Saved before the comparison, so a failing case still leaves its picture to look at.
        savePng(after, name, "ui");
        EXPECT_GT(difference(before, after), 0.005f);
    }
}

TEST_F(CardFxGl, ModulationModesBetweenTwoLayersChangeTheComposite)
{
    for (const char* mode : {"AM", "Mask"}) {
        SCOPED_TRACE(mode);
        uiTestResetScene(2);
        layers[0].type = 12;
        applyTypeDefaults(0);
        layers[1].type = 11;
        applyTypeDefaults(1);
        layers[1].collapsed = false;
        // The strength is already 80 in the picture without modulation; picking the mode on the
        // upper layer's card is what must change the composite.
        layers[1].modStrength = 80.0f;
        syncLayerToUBO(0);
        syncLayerToUBO(1);
        showCard(1);
        const Picture off = render();
        ASSERT_TRUE(pickCombo("##modmode", mode));
        ASSERT_NE(layers[1].modMode, 0);
        ui.frames(2, body);
        const Picture on = render();
        savePng(on, std::string("card_mod_") + mode, "ui");
        EXPECT_GT(difference(off, on), 0.005f);
    }
}

TEST_F(CardFxGl, TheSolidsTiltTurnsTheLayersBelow)
{
    uiTestResetScene(2);
    layers[0].type = 12;
    applyTypeDefaults(0);
    // The type is changed through the card's own function and not by writing the field, because
    // the test relies on the blend mode 14 that comes with it.
    cardChangeType(1, 80); // a solid grafting the layer below
    layers[1].collapsed = false;
    ASSERT_EQ(layers[1].blendMode, 14);
    syncLayerToUBO(0);
    syncLayerToUBO(1);
    showCard(1);
    const Picture before = render();
    dragTo("TILT##s3d", 2.0f);
    // Checked before the second render, so a drag that missed is reported as such and not as a
    // picture that did not change.
    ASSERT_GT(layers[1].shapeRotX, 0.5f);
    ui.frames(2, body);
    const Picture after = render();
    savePng(after, "card_solid_tilt", "ui");
    EXPECT_GT(difference(before, after), 0.005f);
}

} // namespace

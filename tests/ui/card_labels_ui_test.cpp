// Layer cards keep every slider label whole at the width the layers panel
// has in the default 1600 x 900 window, for every pattern type and for the
// symmetry rows that only some settings show; and the row layout that makes
// them fit.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "state/layer_defaults.h"
#include "state/pattern_types.h"
#include "ui/jog_slider.h"
#include "ui/layer_card_parts.h"
#include "support/ui_harness.h"
#include "support/ui_input.h"
#include "ui/layer_card.h"
#include "ui/ui_test_scene.h"

namespace {

TEST(CardRowLayout, CellsKeepTheirWidthWrapAndShareTheSpare)
{
    struct Case {
        const char* what;
        std::vector<float> mins;
        float avail;
        unsigned grow;
        std::vector<float> x, w;
        std::vector<int> line;
    };
    const Case cases[] = {
        {"one line: the last cell takes the rest", {70, 80, 100}, 300, 0, {0, 78, 166}, {70, 80, 134}, {0, 0, 0}},
        {"a cell that does not fit starts a line", {100, 100, 100}, 250, 0, {0, 108, 0}, {100, 142, 250}, {0, 0, 1}},
        {"growing cells share the spare evenly", {60, 60, 60}, 208, 0x7u, {0, 72, 144}, {64, 64, 64}, {0, 0, 0}},
        {"only the growing cells grow", {60, 40, 60}, 200, 0x5u, {0, 80, 128}, {72, 40, 72}, {0, 0, 0}},
        {"a cell wider than the row is cut to it", {400, 50}, 300, 0, {0, 0}, {300, 300}, {0, 1}},
    };
    for (const Case& c : cases) {
        const int n = (int)c.mins.size();
        float x[CARD_ROW_MAX], w[CARD_ROW_MAX];
        int line[CARD_ROW_MAX];
        const int lines = cardRowLayout(c.mins.data(), n, c.avail, 8.0f, c.grow, x, w, line);
        EXPECT_EQ(lines, c.line.back() + 1) << c.what;
        for (int i = 0; i < n; i++) {
            EXPECT_NEAR(x[i], c.x[i], 0.01f) << c.what << " cell " << i;
            EXPECT_NEAR(w[i], c.w[i], 0.01f) << c.what << " cell " << i;
            EXPECT_EQ(line[i], c.line[i]) << c.what << " cell " << i;
        }
    }
}

class CardLabelsUi : public ::testing::Test {
protected:
    void SetUp() override
    {
        uiInstallAbortHandler();
        uiTestResetScene(1);
    }
    void TearDown() override { uiTestResetScene(1); }

    // The layers panel's width in the default window (a quarter of what the
    // left column leaves).
    UiHarness ui{900, 1400};
    UiHarness::Body body = [] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(356, 1400));
        ImGui::Begin("Layers", nullptr, ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoSavedSettings);
        DrawLayerCard(0);
        ImGui::End();
    };

    // Labels cut on the card as it is now; "" when none.
    std::string cutLabels()
    {
        ui.frames(2, body);
        KestaUI::jogResetCutLabels();
        ui.frame(body);
        return KestaUI::jogCutLabelCount() ? KestaUI::jogLastCutLabel() : "";
    }
};

TEST_F(CardLabelsUi, EveryTypeShowsItsSliderLabelsWhole)
{
    std::vector<int> ids;
    for (const PatternTypeInfo& t : PATTERN_TYPES)
        ids.push_back(t.id);
    for (int id : {21, 22, 23, 43, 44, 46, 51, 66, 70, 71, 81})
        ids.push_back(id);
    for (int id : ids) {
        uiTestResetScene(1);
        layers[0].type = id;
        applyTypeDefaults(0);
        layers[0].fractalPalette = 3; // palette rows shown too
        EXPECT_EQ(cutLabels(), "") << "type " << id << " (" << patternDisplayName(id) << ")";
    }
}

TEST_F(CardLabelsUi, GeometryAndSymmetryRowsShowTheirLabelsWhole)
{
    struct Case {
        int geometry, symmetry;
    };
    for (const Case c : {Case{0, 0}, Case{4, 9}, Case{5, 13}, Case{6, 13}}) {
        uiTestResetScene(1);
        layers[0].geometryType = c.geometry;
        layers[0].symmetryType = c.symmetry;
        layers[0].useGradient = true;
        EXPECT_EQ(cutLabels(), "") << "geometry " << c.geometry << ", symmetry " << c.symmetry;
    }
}

} // namespace

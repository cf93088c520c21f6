// The Mutation Lab window on a headless UI context: the row toggles push no
// undo entry, the lab's buttons stay inert while every layer is locked, and
// an open layer makes them work.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <imgui_internal.h>

#include "perform/mutation_lab.h"
#include "perform/perform_fixture.h"
#include "state/view_state.h"
#include "support/temp_dir.h"
#include "support/ui_harness.h"
#include "support/ui_input.h"
#include "ui/mutation_lab_window.h"

namespace {

// A constant clock, so nothing that reads the scene time varies between runs.
uint32_t fixedMs() { return 777; }

// Starts from two layers with all locks on, so a test has to open a row before the lab may change
// it. The base fixture is set up first and torn down last, around the lab's own globals.
class MutationLabUi : public performtest::PerformTest {
protected:
    void SetUp() override
    {
        PerformTest::SetUp();
        uiInstallAbortHandler();
        sceneSetClock(fixedMs);
        for (int& l : g_labLocked)
            l = 1;
        layerCount = 2;
        layers[1].enabled = true;
        g_showMutationLab = true;
        ui.frames(2, body);
    }
    void TearDown() override
    {
        g_showMutationLab = false;
        sceneSetClock(nullptr);
        // The locks are global and outlive the fixture, so a row opened by a test is locked again.
        for (int& l : g_labLocked)
            l = 1;
        PerformTest::TearDown();
    }

    UiHarness ui{800, 700};
    UiHarness::Body body = [] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(420, 560));
        DrawMutationLab();
    };

    bool locate(ImGuiWindow* w, ImGuiID id, ImVec2* at)
    {
        // A null window gives false before its position is read.
        return w && uiLocate(ui, id, ImVec2(w->Pos.x + 2, w->Pos.y + 2),
                             ImVec2(w->Pos.x + w->Size.x - 2, w->Pos.y + w->Size.y - 2), 3.0f, body, at);
    }
    ImVec2 button(const char* label)
    {
        ImGuiWindow* w = uiFindWindow("Mutation Lab");
        // Stays at (-1, -1) when the label is not found. The failure is recorded but the test goes
        // on, and its click then lands outside the window.
        ImVec2 at(-1, -1);
        EXPECT_TRUE(locate(w, uiItemId(w, {label}), &at)) << label;
        return at;
    }
    // A button of layer row i inside the "LabLayers" child.
    ImVec2 rowButton(int i, const char* label)
    {
        ImGuiWindow* child = uiFindWindow("LabLayers");
        ImVec2 at(-1, -1);
        if (!child) {
            ADD_FAILURE() << "no layer list";
            return at;
        }
        int rowId = i + 1000;
        ImGuiID seed = child->IDStack.Size > 0 ? child->IDStack[0] : child->ID;
        // Repeats by hand what ImGui does for an integer ID pushed around a label: row 1 hashes
        // 1001 into the child's seed, then the label into that. It must match the row ID the
        // window pushes, or no row button is found.
        ImGuiID id = ImHashStr(label, 0, ImHashData(&rowId, sizeof(rowId), seed));
        EXPECT_TRUE(locate(child, id, &at)) << label;
        return at;
    }
};

} // namespace

TEST_F(MutationLabUi, TogglesPushNoUndoAndLockedButtonsStayInert)
{
    ui.click(button("Randomize Unlocked"), body);
    ui.click(button("Mutate Unlocked"), body);
    ui.click(button("Palettes"), body);
    EXPECT_TRUE(g_undoStack.empty());

    // Row 1 is still locked here: the lock does not hold back the row's own toggles.
    ui.click(rowButton(1, "On##en1"), body);
    EXPECT_FALSE(layers[1].enabled);
    ui.click(rowButton(1, "Lock"), body);
    EXPECT_EQ(g_labLocked[1], 0);
    EXPECT_TRUE(g_undoStack.empty());

    ui.click(button("Randomize Unlocked"), body);
    EXPECT_EQ(g_undoStack.size(), 1u);
    // Randomize has switched the layer on again after the toggle above turned it off.
    EXPECT_TRUE(layers[1].enabled);
    EXPECT_EQ(layers[1].blendMode, 0); // the first open layer
    ui.click(rowButton(1, "M##m1"), body);
    EXPECT_EQ(g_undoStack.size(), 2u);

    ui.click(button("Lock All"), body);
    EXPECT_EQ(g_labLocked[1], 1);
    ui.click(button("+ 3 Random Layers"), body);
    // Two layers plus three, although Lock All has just run: locks do not stop new layers. The
    // three entries come from Randomize, M and this button, so Lock All added none.
    EXPECT_EQ(layerCount, 5);
    EXPECT_EQ(g_undoStack.size(), 3u);
}

TEST_F(MutationLabUi, LayerRowsNameTypesThePickerDoesNotOffer)
{
    layers[1].type = 81;
    // The window's text goes to a log file, closed when the window ends.
    TempDir dir;
    const std::string log = dir.str() + "/lab.txt";
    ui.frame([&] {
        // Logging has to start inside the frame and before the window is drawn, or its text is not
        // captured.
        ImGui::LogToFile(-1, log.c_str());
        body();
    });
    std::ifstream in(log);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Rows are numbered from 1, so layers[1] shows as "2:".
    EXPECT_NE(text.find("2: 3d ring 2"), std::string::npos) << text;
    EXPECT_EQ(text.find("2: ?"), std::string::npos);
}

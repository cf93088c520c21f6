// The Cues window on a headless UI context: slot buttons recall, the context
// menu stores, recalls at once, renames and clears, "Clear All Cues" empties.
#include <SDL.h>
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include "perform/cues.h"
#include "perform/perform_fixture.h"
#include "support/ui_harness.h"
#include "support/ui_input.h"
#include "ui/cue_panel.h"

namespace {

// Drives the cue window with simulated mouse and keyboard input and checks the result in the
// global cue, morph, undo and zoom state. Setup stores one scene in slot 2 and draws the window,
// since items can only be found once it exists. A menu action finds the slot's button,
// right-clicks it, finds the entry in the popup and clicks that, drawing frames in between so the
// UI can react.
class CuesUi : public performtest::PerformTest {
protected:
    void SetUp() override
    {
        PerformTest::SetUp();
        uiInstallAbortHandler();
        cueInit();
        // The stored scene has zoom 2 and the live one goes back to 1, so a recall shows up as a
        // change of zoom.
        zoom = 2.0f;
        cueStore(2);
        zoom = 1.0f;
        g_showCuePanel = true;
        ui.frames(2, body);
    }
    void TearDown() override
    {
        g_showCuePanel = false;
        cueInit();
        // The base class is torn down last, the reverse of setup.
        PerformTest::TearDown();
    }

    UiHarness ui{900, 400};
    UiHarness::Body body = [] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(760, 200));
        DrawCuePanel();
    };

    // Returns the screen position of the item at the end of the ID path, which must not be empty
    // because the failure message reads its last element. ASSERT macros need a void function,
    // hence the EXPECT with a separate null check.
    ImVec2 find(ImGuiWindow* w, std::initializer_list<const char*> path)
    {
        ImVec2 p(-1, -1);
        EXPECT_TRUE(w != nullptr);
        if (!w)
            return p;
        EXPECT_TRUE(uiLocate(ui, uiItemId(w, path), ImVec2(w->Pos.x + 2, w->Pos.y + 2),
                             ImVec2(w->Pos.x + w->Size.x - 2, w->Pos.y + w->Size.y - 2), 6.0f, body, &p))
            << *(path.end() - 1);
        return p;
    }
    ImVec2 slot(int i)
    {
        char id[16];
        // ImGui takes the ID from "###" onward, so the button is found whatever text it shows
        // before that.
        snprintf(id, sizeof(id), "###cue%d", i);
        return find(uiFindWindow("Cues"), {id});
    }
    // Right-clicks slot i and clicks an entry of its context menu.
    void menu(int i, const char* entry)
    {
        uiRightClick(ui, slot(i), body);
        ui.frame(body);
        ImVec2 p = find(uiFindWindow("##Popup_"), {entry});
        ui.click(p, body);
        ui.frames(2, body);
    }
};

} // namespace

TEST_F(CuesUi, ClickingASlotMorphsOnlyWhenItHoldsAScene)
{
    // An empty slot must start no morph and leave no undo step behind.
    ui.click(slot(0), body); // empty
    EXPECT_FALSE(g_morphActive);
    EXPECT_TRUE(g_undoStack.empty());
    ui.click(slot(2), body);
    EXPECT_TRUE(g_morphActive);
    EXPECT_EQ(g_undoStack.size(), 1u);
    EXPECT_EQ(g_lastRecalledCue, 2);
}

TEST_F(CuesUi, ContextMenuStoresRecallsRenamesAndClears)
{
    // The instant recall reaches zoom 2 without a morph but still pushes one undo step.
    menu(2, "Recall (Instant)");
    EXPECT_FLOAT_EQ(zoom, 2.0f);
    EXPECT_FALSE(g_morphActive);
    EXPECT_EQ(g_undoStack.size(), 1u);

    zoom = 5.0f;
    menu(7, "Store Current");
    ASSERT_TRUE(g_cueSlots[7].occupied);
    EXPECT_FLOAT_EQ(g_cueSlots[7].snapshot.zoom, 5.0f);

    menu(7, "Rename...");
    ui.frames(2, body);
    // Select-all comes first so that the typed text replaces the old name. The percent sign checks
    // that a name is kept literally and not read as a format.
    ui.modifiers(true, false);
    ui.keyDown(SDL_SCANCODE_A);
    ui.frame(body);
    ui.keyUp(SDL_SCANCODE_A);
    ui.modifiers(false, false);
    ui.typeText("Chorus 100%");
    ui.frame(body);
    ui.pressKey(SDL_SCANCODE_RETURN, body);
    ui.frames(2, body);
    EXPECT_STREQ(g_cueSlots[7].name, "Chorus 100%");

    menu(7, "Clear Slot");
    EXPECT_FALSE(g_cueSlots[7].occupied);

    // Slot 7 is already cleared, so slot 2 from the setup shows whether the button works.
    ui.click(find(uiFindWindow("Cues"), {"Clear All Cues"}), body);
    EXPECT_FALSE(g_cueSlots[2].occupied);
}

// The layer card on a headless UI context: header actions (enable, type,
// blend, delete, duplicate, solo, lab lock, ghost, collapse), the common
// sections' special rules, and one undo entry per edit.
#include <SDL.h>
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <cmath>
#include <cstring>

#include "support/ui_harness.h"
#include "support/ui_input.h"
#include "ui/icons.h"
#include "ui/layer_card.h"
#include "ui/layer_ops.h"
#include "ui/ui_test_scene.h"

namespace {

// Tells whether an edit already reached layer i's block: it syncs again and compares the bytes.
// The call itself brings the block up to date, so ask only once per edit; a second call would find
// equal bytes even after a missed sync.
bool synced(int i)
{
    // The copy must be taken before the sync, which overwrites the block it is compared with.
    LayerBlock before = layerUBOs[i];
    syncLayerToUBO(i);
    return memcmp(&before, &layerUBOs[i], sizeof(LayerBlock)) == 0;
}

class LayerCardUi : public ::testing::Test {
protected:
    // Layer 0 keeps the scene's own type, 11 in the tests below. The blocks are synced after the
    // types change, so a later synced() reports on the test's edit and not on this setup. The
    // frames let the windows reach their final size before a test measures them.
    void SetUp() override
    {
        uiInstallAbortHandler();
        uiTestResetScene(3);
        layers[1].type = 12;
        layers[2].type = 10;
        for (int i = 0; i < 3; i++)
            syncLayerToUBO(i);
        ui.frames(3, body);
    }

    UiHarness ui{900, 1100};
    // -1 means nothing was dropped; 0 would not do, as it is a valid layer index.
    int dropped = -1; // payload received by the test's drop target
    // Draws one whole frame. The helpers run it again for every mouse step, so it reads the layers
    // afresh and keeps nothing between frames except `dropped`.
    UiHarness::Body body = [this] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(520, 1100));
        ImGui::Begin("L", nullptr,
                     ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoResize |
                         ImGuiWindowFlags_NoSavedSettings);
        // The count is read again after each card, so a card that deletes its layer while being
        // drawn also shortens this loop.
        for (int i = 0; i < layerCount; i++) {
            DrawLayerCard(i);
            ImGui::Spacing();
            ImGui::Spacing();
        }
        ImGui::End();
        // A drop target beside the cards.
        ImGui::SetNextWindowPos(ImVec2(600, 0));
        ImGui::SetNextWindowSize(ImVec2(200, 200));
        ImGui::Begin("Drop", nullptr, ImGuiWindowFlags_NoSavedSettings);
        ImGui::Button("target", ImVec2(150, 100));
        // Applies to the item submitted last, so it has to follow the button directly.
        if (ImGui::BeginDragDropTarget()) {
            // Returns a payload only if the type string matches the drag source's and, with no
            // flags given, only on the frame the mouse is released.
            if (const ImGuiPayload* p = ImGui::AcceptDragDropPayload("LAYER_REORDER")) {
                int v;
                // The payload is raw bytes holding the layer index as an int, copied out because
                // the buffer has no int type or promised alignment.
                memcpy(&v, p->Data, sizeof v);
                dropped = v;
            }
            ImGui::EndDragDropTarget();
        }
        ImGui::End();
    };

    ImGuiWindow* card(int i) { return uiFindWindow("L/card_", i); }

    // Screen point over an item of a card, searched in the card's top rows.
    ImVec2 cardItem(int i, std::initializer_list<const char*> path, float fromY = 4.0f, float toY = 48.0f)
    {
        // The search moves the mouse and runs frames, so it leaves the cursor somewhere on the
        // card. By default it covers the rows from 4 to 48 pixels below the card's top, where the
        // header is. A miss marks the test failed but does not stop it, and the returned (-1, -1)
        // keeps the following click off the cards.
        ImGuiWindow* w = card(i);
        EXPECT_NE(w, nullptr);
        if (!w)
            return ImVec2(-1, -1);
        ImVec2 p(-1, -1);
        ImVec2 a = uiWindowMin(w), b = uiWindowMax(w);
        bool ok = uiLocate(ui, uiItemId(w, path), ImVec2(a.x + 4, a.y + fromY), ImVec2(b.x - 4, a.y + toY), 4.0f, body,
                           &p);
        EXPECT_TRUE(ok) << "item not found on card " << i << ": " << *(path.end() - 1);
        return p;
    }

    // Left and right ends of an item's hover area along the row through p.
    void span(ImVec2 p, float* x0, float* x1)
    {
        // Hover is worked out while a frame is drawn, so the id is only valid after the mouse has
        // moved and a frame has run.
        const ImGuiID id = [&] {
            ui.mouseMove(p);
            ui.frame(body);
            return uiHoveredId();
        }();
        *x0 = *x1 = p.x;
        // Walks one pixel and one frame at a time until another id is hovered. x0 and x1 end on
        // the last pixels still inside, so the item's width is x1 - x0 + 1.
        for (float x = p.x; x > 0; x -= 1.0f) {
            ui.mouseMove(x, p.y);
            ui.frame(body);
            if (uiHoveredId() != id)
                break;
            *x0 = x;
        }
        // 900 is the width of the harness's display, so the walk stops there even if the hovered
        // id does not change.
        for (float x = p.x; x < 900; x += 1.0f) {
            ui.mouseMove(x, p.y);
            ui.frame(body);
            if (uiHoveredId() != id)
                break;
            *x1 = x;
        }
    }

    // Clicks the entry of the open combo or popup labelled `item`.
    bool pick(const char* part, const char* item)
    {
        ui.frame(body); // sized on its second frame
        // False from here means the popup did not open, and false after the search means it has no
        // such entry in view. Callers assert on the result, since nothing has been clicked in
        // either case.
        ImGuiWindow* w = uiFindWindow(part);
        if (!w)
            return false;
        ImVec2 a = uiWindowMin(w), b = uiWindowMax(w), p;
        // One column 14 pixels in is enough, because entries are stacked rows that span the popup.
        if (!uiLocate(ui, uiItemId(w, {item}), ImVec2(a.x + 14, a.y + 2), ImVec2(a.x + 14, b.y - 2), 3.0f, body, &p))
            return false;
        ui.click(p, body);
        return true;
    }
};

TEST_F(LayerCardUi, EnableCheckboxPushesTheStateBeforeTheClick)
{
    ui.click(cardItem(1, {"##en"}), body);
    EXPECT_FALSE(layers[1].enabled);
    ASSERT_EQ(g_undoStack.size(), 1u);
    // The entry must hold the old value: pushed after the toggle it would store `false`, and undo
    // would change nothing.
    EXPECT_TRUE(g_undoStack.back().layers[1].enabled);
    EXPECT_TRUE(synced(1));
}

TEST_F(LayerCardUi, TypeChangeAppliesDefaultsWithOneUndoEntry)
{
    ui.click(cardItem(0, {"##type"}), body);
    ASSERT_TRUE(pick("##Combo_", "mandelbrot"));
    EXPECT_EQ(layers[0].type, 20);
    EXPECT_EQ(layers[0].iter, 349) << "mandelbrot defaults applied";
    EXPECT_FLOAT_EQ(layers[0].homeFreq, 3.3f);
    // The new type and its defaults share one entry, so a single undo brings back type 11 together
    // with its old settings.
    ASSERT_EQ(g_undoStack.size(), 1u);
    EXPECT_EQ(g_undoStack.back().layers[0].type, 11);
    EXPECT_TRUE(synced(0));
    // The fractal shows its iteration slider now.
    ui.frame(body);
    ImGuiWindow* w = card(0);
    ImVec2 a = uiWindowMin(w), b = uiWindowMax(w);
    // The slider can lie anywhere in the body, so this search runs down the card's full height
    // instead of the header rows.
    EXPECT_TRUE(uiLocate(ui, uiItemId(w, {"ITER", "##slider"}), ImVec2(a.x + 30, a.y), ImVec2(a.x + 30, b.y), 4.0f,
                         body, nullptr));
}

TEST_F(LayerCardUi, ShoalLowersTheLayerBelowAndSyncsItAtOnce)
{
    layers[0].amp = 1.0f;
    ui.click(cardItem(1, {"##blend"}), body);
    ASSERT_TRUE(pick("##Combo_", "Shoal"));
    EXPECT_EQ(layers[1].blendMode, 3);
    EXPECT_FLOAT_EQ(layers[1].refract, 2.5f);
    EXPECT_FLOAT_EQ(layers[1].dispersion, 5.0f);
    // The edit on card 1 also writes to layer 0. Card 0 is drawn earlier in the frame than card 1,
    // so its own drawing cannot be relied on to sync this change; the blend change has to do it.
    EXPECT_FLOAT_EQ(layers[0].amp, 0.5f);
    EXPECT_TRUE(synced(0)) << "the layer below is synced in the same frame";
    EXPECT_EQ(g_undoStack.size(), 1u);
}

TEST_F(LayerCardUi, TextLayerIsNotOfferedGraft)
{
    // Set directly, not through the combo, so a frame is needed for the card to be drawn with the
    // new type.
    layers[2].type = 31;
    ui.frame(body);
    ui.click(cardItem(2, {"##blend"}), body);
    ui.frame(body);
    ImGuiWindow* w = uiFindWindow("##Combo_");
    ASSERT_NE(w, nullptr);
    ImVec2 a = uiWindowMin(w), b = uiWindowMax(w);
    // Finding Subtract first shows that the popup is open and the search works, so the miss on
    // Graft below really means the entry is absent.
    EXPECT_TRUE(
        uiLocate(ui, uiItemId(w, {"Subtract"}), ImVec2(a.x + 14, a.y), ImVec2(a.x + 14, b.y), 3.0f, body, nullptr));
    EXPECT_FALSE(
        uiLocate(ui, uiItemId(w, {"Graft"}), ImVec2(a.x + 14, a.y), ImVec2(a.x + 14, b.y), 3.0f, body, nullptr));
}

// Calls the rules directly, with no UI frames. Layer 1 is used for types and layer 2 for blends,
// so both have a layer below them.
TEST(LayerCardRules, TypeAndBlendChanges)
{
    uiTestResetScene(3);
    struct TypeCase {
        int fromType, fromBlend, toType, expectBlend;
    };
    // Blend 14 is Graft. Entering 80, 81 or 82 from a flat type forces it whatever the blend was,
    // as 11 with blend 3 going to 82 gives 14. Leaving them drops only Graft, back to 0: 80 with
    // 14 going to 10 gives 0, but 80 with 3 keeps 3.
    const TypeCase types[] = {
        {11, 14, 31, 0},                                    // text cannot keep Graft
        {11, 0, 80, 14},                                    // 3D solid remaps the layers below
        {11, 3, 82, 14},  {11, 5, 81, 14}, {80, 14, 10, 0}, // leaving 3D on Graft
        {80, 3, 10, 3},                                     // leaving 3D on another blend keeps it
        {10, 14, 12, 14},                                   // Graft kept between flat types
    };
    // Each case writes its own starting type and blend, so the cases do not depend on their order.
    // The undo count is compared with its value just before the call because the entries pile up.
    for (const TypeCase& c : types) {
        layers[1].type = c.fromType;
        layers[1].blendMode = c.fromBlend;
        size_t before = g_undoStack.size();
        cardChangeType(1, c.toType);
        EXPECT_EQ(layers[1].type, c.toType);
        EXPECT_EQ(layers[1].blendMode, c.expectBlend) << c.fromType << "->" << c.toType;
        EXPECT_EQ(g_undoStack.size(), before + 1);
    }
    size_t before = g_undoStack.size();
    cardChangeType(1, layers[1].type);
    EXPECT_EQ(g_undoStack.size(), before) << "same type: nothing";

    struct BlendCase {
        int from, to;
        float p[6];
    };
    // The six numbers are friction, threshold, refract, reflect, dispersion and fade, in the order
    // of got[]. Going from 3 to 0 or from 10 to 16 gives plain resets, while 4, 9 and 17 bring
    // their own values.
    const BlendCase blends[] = {
        {3, 0, {0.5f, 0.5f, 0, 0, 0, 0}},
        {3, 4, {0.5f, 0.5f, 0.12f, 0.5f, 5, 0.5f}},
        {0, 9, {0.57f, 0.77f, 2.91f, 0.15f, 0.69f, 0.36f}},
        {0, 17, {0.46f, 0.1f, 0.01f, 0.23f, 1, 1}},
        {10, 16, {0.5f, 0.5f, 0, 0, 0, 0}},
    };
    for (const BlendCase& c : blends) {
        layers[2].blendMode = c.from;
        // 9.0 is not an expected result in the table, so a parameter the blend change forgot to
        // write shows up as a failure.
        layers[2].friction = layers[2].threshold = layers[2].refract = 9.0f;
        layers[2].reflect = layers[2].dispersion = layers[2].fade = 9.0f;
        layers[2].particleSweep = 7;
        cardChangeBlend(2, c.to);
        const float got[6] = {layers[2].friction, layers[2].threshold,  layers[2].refract,
                              layers[2].reflect,  layers[2].dispersion, layers[2].fade};
        for (int k = 0; k < 6; k++)
            EXPECT_FLOAT_EQ(got[k], c.p[k]) << c.from << "->" << c.to << " k" << k;
        if (c.to == 9) {
            EXPECT_EQ(layers[2].particleSweep, 0);
        }
    }
    // Add -> LED leaves the physics parameters alone.
    layers[2].blendMode = 0;
    // 1.25 is neither the 0 that a reset writes nor a value from the table, so it survives only if
    // refract is not written at all.
    layers[2].refract = 1.25f;
    cardChangeBlend(2, 15);
    EXPECT_FLOAT_EQ(layers[2].refract, 1.25f);
    // Shoal on layer 0 touches no other layer.
    layers[1].amp = 1.0f;
    // Layer 0 has no layer below to lower. Layer 1's amp staying at 1.0 shows that the neighbour
    // above is not lowered in its place.
    cardChangeBlend(0, 3);
    EXPECT_FLOAT_EQ(layers[1].amp, 1.0f);
}

TEST_F(LayerCardUi, DeleteShiftsLayersAndFollowsSolo)
{
    soloLayer = 2;
    // This odd value marks layer 2, so its move can be followed: after the delete the 0 is in slot
    // 1, and the vacated slot 2 reads 1.
    g_labLocked[2] = 0;
    ui.click(cardItem(1, {ICON_XMARK "##del"}), body);
    EXPECT_EQ(layerCount, 2);
    EXPECT_EQ(layers[1].type, 10) << "the next layer moved down";
    EXPECT_EQ(soloLayer, 1) << "the same layer stays soloed";
    EXPECT_EQ(g_labLocked[1], 0);
    EXPECT_EQ(g_labLocked[2], 1);
    EXPECT_EQ(g_undoStack.size(), 1u);
    EXPECT_EQ(g_undoStack.back().layerCount, 3);
    // Slot 1 now holds another layer, so its block must have been rewritten with that layer's
    // data, not just the count lowered.
    EXPECT_TRUE(synced(1));

    // Deleting the soloed layer clears solo; the last of two selected moves the selection.
    selectedLayer = 1;
    // Lets the two remaining cards be drawn in their new places before one of them is searched
    // for.
    ui.frame(body);
    ui.click(cardItem(1, {ICON_XMARK "##del"}), body);
    EXPECT_EQ(layerCount, 1);
    EXPECT_EQ(soloLayer, -1);
    EXPECT_EQ(selectedLayer, 0);
    // The last layer cannot be deleted.
    ui.frame(body);
    ui.click(cardItem(0, {ICON_XMARK "##del"}), body);
    EXPECT_EQ(layerCount, 1);
    // Still two entries, from the two deletes that worked: a refused delete must not leave an
    // empty undo step.
    EXPECT_EQ(g_undoStack.size(), 2u);
}

TEST_F(LayerCardUi, ContextMenuDuplicatesOnceWithLabLockAndSlot)
{
    g_labLocked[1] = 2;
    layers[1].amp = 2.5f;
    // The byte comparison with the copy at the end needs the source's block to hold the new amp
    // first.
    syncLayerToUBO(1);
    // Starts on another layer, so the selection check below can pass only if the right-click
    // changed it.
    selectedLayer = 0;
    ImGuiWindow* w = card(1);
    ASSERT_NE(w, nullptr);
    // The card's background: the bottom padding, not over an item.
    uiRightClick(ui, ImVec2(w->Pos.x + w->Size.x * 0.5f, w->Pos.y + w->Size.y - 3), body);
    ASSERT_TRUE(pick("##Popup_", "Duplicate Layer"));
    EXPECT_EQ(layerCount, 4);
    EXPECT_EQ(layers[3].type, 12);
    EXPECT_FLOAT_EQ(layers[3].amp, 2.5f);
    EXPECT_EQ(g_labLocked[3], 2);
    // The copy goes to the end of the list, slot 3, and its block must be filled at once, without
    // a further edit.
    EXPECT_EQ(memcmp(&layerUBOs[3], &layerUBOs[1], sizeof(LayerBlock)), 0);
    EXPECT_EQ(selectedLayer, 1) << "the right-click selected the card";
    EXPECT_EQ(g_undoStack.size(), 1u);
}

TEST_F(LayerCardUi, SoloAndLabLockPushNoUndo)
{
    ui.click(cardItem(2, {ICON_EYE "##solo"}), body);
    EXPECT_EQ(soloLayer, 2);
    ui.frame(body);
    // The icon is part of the label and so of the item's id, which makes the lookup check the icon
    // too. While layer 2 is soloed, layer 0 shows the slashed eye; once soloed itself it shows the
    // open one.
    ui.click(cardItem(0, {ICON_EYE_SLASH "##solo"}), body);
    EXPECT_EQ(soloLayer, 0) << "solo this layer instead";
    ui.frame(body);
    ui.click(cardItem(0, {ICON_EYE "##solo"}), body);
    EXPECT_EQ(soloLayer, -1);

    ui.click(cardItem(1, {ICON_LOCK "##lock"}), body);
    EXPECT_EQ(g_labLocked[1], 2);
    EXPECT_TRUE(g_undoStack.empty());
    // A fresh sync must give the same bytes for all three layers, so these clicks may not leave a
    // block out of date.
    for (int i = 0; i < 3; i++)
        EXPECT_TRUE(synced(i));
}

TEST_F(LayerCardUi, FullyLockedCardKeepsItsHeaderButDisablesTypeAndBody)
{
    ImGuiWindow* w = card(0);
    ImVec2 a = uiWindowMin(w), b = uiWindowMax(w), rotAt;
    // The slider is located while the card is still unlocked, and the point is used again after
    // locking.
    ASSERT_TRUE(uiLocate(ui, uiItemId(w, {"ROT", "##slider"}), ImVec2(a.x + 20, a.y + 40), ImVec2(a.x + 20, b.y), 4.0f,
                         body, &rotAt));
    g_labLocked[0] = 2;
    ui.frame(body);
    ui.click(cardItem(0, {"##type"}), body);
    ui.frame(body);
    // The popup's absence is the evidence here: the click did land on the type combo, since
    // cardItem found it, yet nothing opened.
    EXPECT_EQ(uiFindWindow("##Combo_"), nullptr) << "type combo disabled";
    ui.click(cardItem(0, {"--##ghost"}), body);
    EXPECT_EQ(layers[0].ghostFeed, 1) << "ghost stays live";
    EXPECT_EQ(g_undoStack.size(), 1u);
    // A body slider ignores presses.
    const float rot = layers[0].rotation;
    // Sixty pixels along the bar, where a click on a live slider would set a different rotation.
    // The exact comparison is fine because the value must not be written at all.
    ui.click(ImVec2(rotAt.x + 60, rotAt.y), body);
    EXPECT_EQ(layers[0].rotation, rot);
    EXPECT_EQ(g_undoStack.size(), 1u);
}

TEST_F(LayerCardUi, CollapsedCardShowsOnlyItsHeader)
{
    ui.click(cardItem(0, {ICON_CHEVRON_DOWN "##exp"}), body);
    EXPECT_TRUE(layers[0].collapsed);
    EXPECT_TRUE(g_undoStack.empty());
    // The card fits its height to its content a frame late, so measuring straight after the click
    // could still give the open size.
    ui.frames(2, body);
    ImGuiWindow* w = card(0);
    ASSERT_NE(w, nullptr);
    EXPECT_LE(w->Size.y, 60.0f);
    EXPECT_GE(w->Size.y, 34.0f);
}

TEST_F(LayerCardUi, BadgeDragDeliversTheLayerAcrossFrames)
{
    ImVec2 badge = cardItem(2, {"2"});
    // (680, 60) is on the target button, in the window that starts at x = 600. The drag takes
    // several frames, so the badge has to remain the drag source while the mouse is off its card.
    ui.drag(badge, ImVec2(680, 60), 8, body);
    EXPECT_EQ(dropped, 2);
}

// While a badge is dragged every other card shows its drop bar: on its lower
// edge when the dragged layer comes from above, on its upper edge when it
// comes from below; a card dropped on itself changes nothing.
TEST_F(LayerCardUi, DraggedBadgeShowsTheDropBarOnEveryOtherCard)
{
    // Replaces the three-layer scene from SetUp. The types 10 to 13 are distinct, so the order of
    // the layers can be read back from them.
    uiTestResetScene(4);
    for (int i = 0; i < 4; i++)
        layers[i].type = 10 + i;
    ui.frames(3, body);
    const ImVec2 badge = cardItem(1, {"1"});
    ImGuiWindow* target = card(3);
    ASSERT_NE(target, nullptr);
    const ImVec2 over(target->Pos.x + target->Size.x * 0.5f, target->Pos.y + target->Size.y * 0.5f);
    // The last argument keeps the button held at the end, so the bars can be inspected in the
    // middle of the drag; mouseUp() comes later.
    ui.drag(badge, over, 6, body, false);
    // Looks for the bar in the vertices of the last frame drawn. It reads the parent window's draw
    // list, as the bar is drawn there and not in the card's own. A hit needs the exact colour, a
    // height within 2.5 pixels of the edge and an x within the card.
    auto hasBar = [](ImGuiWindow* w, float y) {
        const ImDrawList* dl = w->ParentWindow->DrawList;
        for (int i = 0; i < dl->VtxBuffer.Size; i++) {
            const ImDrawVert& v = dl->VtxBuffer[i];
            if (v.col == IM_COL32(16, 185, 129, 255) && std::fabs(v.pos.y - y) < 2.5f && v.pos.x > w->Pos.x - 2 &&
                v.pos.x < w->Pos.x + w->Size.x + 2)
                return true;
        }
        return false;
    };
    // Layer 1 is dragged, so cards 2 and 3 lie below it and show the bar at their lower edge,
    // while card 0 lies above and shows it at its upper edge.
    EXPECT_TRUE(hasBar(card(3), card(3)->Pos.y + card(3)->Size.y - 1.0f));
    EXPECT_TRUE(hasBar(card(2), card(2)->Pos.y + card(2)->Size.y - 1.0f));
    EXPECT_TRUE(hasBar(card(0), card(0)->Pos.y + 1.0f));
    EXPECT_FALSE(hasBar(card(1), card(1)->Pos.y + 1.0f)) << "the dragged card shows no bar";
    EXPECT_FALSE(hasBar(card(1), card(1)->Pos.y + card(1)->Size.y - 1.0f));
    // Let go over the dragged card itself: nothing moves, no undo entry.
    ui.mouseMove(badge);
    // A frame with the button still down moves the hover back to the badge, so the release counts
    // as a drop on card 1 and not on card 3.
    ui.frame(body);
    ui.mouseUp();
    ui.frame(body);
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(layers[i].type, 10 + i);
    EXPECT_TRUE(g_undoStack.empty());
}

TEST_F(LayerCardUi, ColourPickerPushesOneUndoEntryPerGesture)
{
    ImGuiWindow* w = card(0);
    ImVec2 a = uiWindowMin(w), b = uiWindowMax(w), sw;
    ASSERT_TRUE(uiLocate(ui, uiItemId(w, {"##c1", "##ColorButton"}), ImVec2(a.x + 60, a.y + 40), ImVec2(b.x - 60, b.y),
                         4.0f, body, &sw));
    ui.click(sw, body);
    ui.frame(body);
    ImGuiWindow* picker = uiFindWindow("##Popup_");
    ASSERT_NE(picker, nullptr);
    const float r0 = layers[0].r, g0 = layers[0].g, b0 = layers[0].b;
    // Drag inside the saturation/value square over several frames.
    ImVec2 p0(picker->Pos.x + 30, picker->Pos.y + 40), p1(picker->Pos.x + 90, picker->Pos.y + 90);
    // The colour changes on several frames while the button is down. An entry per changed frame
    // would make undo step through the drag bit by bit.
    ui.drag(p0, p1, 6, body);
    EXPECT_TRUE(layers[0].r != r0 || layers[0].g != g0 || layers[0].b != b0);
    ASSERT_EQ(g_undoStack.size(), 1u) << "one entry for the whole drag";
    // The entry holds the colour from before the press, not one from the middle of the drag.
    EXPECT_FLOAT_EQ(g_undoStack.back().layers[0].r, r0);
    EXPECT_FLOAT_EQ(g_undoStack.back().layers[0].b, b0);
    ui.drag(p1, p0, 4, body);
    EXPECT_EQ(g_undoStack.size(), 2u) << "a second gesture, a second entry";
}

TEST_F(LayerCardUi, MandalaSidesSnapAndArchitectRowsFollowTheSymmetry)
{
    layers[0].symmetryType = 13;
    ui.frames(2, body);
    ImGuiWindow* w = card(0);
    ImVec2 a = uiWindowMin(w), b = uiWindowMax(w);
    ImVec2 sides;
    ASSERT_TRUE(uiLocate(ui, uiItemId(w, {"SIDES##mandala", "##slider"}), ImVec2(a.x + 4, a.y + 40),
                         ImVec2(b.x - 4, a.y + 160), 4.0f, body, &sides));
    // Starting at the SIDES row also checks that BLEED is not above it.
    EXPECT_TRUE(uiLocate(ui, uiItemId(w, {"BLEED", "##slider"}), ImVec2(a.x + 20, sides.y), ImVec2(a.x + 20, b.y), 4.0f,
                         body, nullptr));
    struct Case {
        const char* typed;
        float expect;
    };
    // Results are whole numbers and skip 1 and 2: 2.4 goes up to 3 where plain rounding would give
    // 2, 1.2 falls to 0, and 5.5 rounds up to 6.
    const Case cases[] = {{"2.4", 3.0f}, {"1.2", 0.0f}, {"5.5", 6.0f}, {"7", 7.0f}};
    float sx0, sx1;
    span(ImVec2(sides.x, sides.y + 4), &sx0, &sx1);
    for (const Case& c : cases) {
        // The double-click opens the typed entry, which needs a few frames to appear and take the
        // keyboard.
        uiDoubleClick(ui, ImVec2(sx1 - 6, sides.y + 4), body);
        ui.frames(3, body);
        // Ctrl+A selects the old text so that typing replaces it. The key is held for a frame so
        // the press is seen, and the modifier is released before typing so the characters arrive
        // as text.
        ui.modifiers(true, false);
        ui.keyDown(SDL_SCANCODE_A);
        ui.frame(body);
        ui.keyUp(SDL_SCANCODE_A);
        ui.modifiers(false, false);
        ui.typeText(c.typed);
        ui.frame(body);
        ui.pressKey(SDL_SCANCODE_RETURN, body);
        EXPECT_FLOAT_EQ(layers[0].mandalaSides, c.expect) << c.typed;
    }
}

TEST_F(LayerCardUi, DanceBaseFollowsRotSizeAmpOnlyWhileDancing)
{
    layers[0].dance = 1;
    // Stores the layer's present values as the dance's base, which the slider edit below must then
    // update.
    danceInit(0, &layers[0]);
    ImGuiWindow* w = card(0);
    ImVec2 a = uiWindowMin(w), b = uiWindowMax(w), rot;
    ASSERT_TRUE(uiLocate(ui, uiItemId(w, {"ROT", "##slider"}), ImVec2(a.x + 20, a.y + 40), ImVec2(a.x + 20, b.y), 4.0f,
                         body, &rot));
    ui.click(ImVec2(rot.x + 40, rot.y), body);
    EXPECT_GT(layers[0].rotation, 0.1f);
    EXPECT_FLOAT_EQ(g_danceState[0].baseRotation, layers[0].rotation);
    layers[0].dance = 0;
    const float base = g_danceState[0].baseRotation;
    // A different spot from the first click, so the rotation moves away from the stored base and
    // the two checks can tell them apart.
    ui.click(ImVec2(rot.x + 20, rot.y), body);
    EXPECT_NE(layers[0].rotation, base);
    EXPECT_FLOAT_EQ(g_danceState[0].baseRotation, base);
}

TEST_F(LayerCardUi, FrequencyBarMapsThirtyTwoDecadesAndKeepsTypedValuesSafe)
{
    ImGuiWindow* w = card(0);
    ImVec2 a = uiWindowMin(w), b = uiWindowMax(w), p;
    const ImGuiID bar = uiItemId(w, {"freqslider", "##freqslider"});
    ASSERT_TRUE(uiLocate(ui, bar, ImVec2(a.x + 20, a.y + 40), ImVec2(a.x + 20, b.y), 3.0f, body, &p));
    // The bar's ends, found by hovering along its row.
    float x0, x1;
    span(ImVec2(p.x, p.y + 4), &x0, &x1);
    // Both ends lie inside the bar, hence the + 1. The scale is even in log10: fraction t gives
    // 32t - 2, so 0.5 is 14, 0.25 is 6, and the ends are 1e-2 and 1e30 Hz.
    const float w18 = x1 - x0 + 1.0f;
    ui.click(ImVec2(x0 + 0.5f * w18, p.y + 4), body);
    EXPECT_NEAR(std::log10(layers[0].freq), 14.0, 0.2) << "the middle of the bar is 1e14 Hz";
    EXPECT_EQ(g_undoStack.size(), 1u);

    // Typed entry: opens with a text that reads back exactly, on the
    // frequency the bar had before the double-click's first press.
    layers[0].freq = 1.2345e20f;
    // At 0.9 the first press alone would set about 10^26.8 Hz, far from 1.2345e20, so a frequency
    // that was not put back is easy to see.
    uiDoubleClick(ui, ImVec2(x0 + 0.9f * w18, p.y + 4), body);
    ui.frames(3, body);
    const float opened = layers[0].freq;
    EXPECT_EQ(opened, 1.2345e20f) << "the first press's frequency was put back";
    ui.pressKey(SDL_SCANCODE_RETURN, body);
    // Compared exactly, because the text must carry enough digits for the same float to be read
    // back.
    EXPECT_EQ(layers[0].freq, opened) << "Enter without editing changes nothing";
    // One value above the bar's range, one below it and one that is not a number; all three must
    // leave the frequency as it was.
    for (const char* bad : {"1e31", "0.001", "abc"}) {
        uiDoubleClick(ui, ImVec2(x0 + 0.9f * w18, p.y + 4), body);
        ui.frames(3, body);
        const float before = layers[0].freq;
        ui.modifiers(true, false);
        ui.keyDown(SDL_SCANCODE_A);
        ui.frame(body);
        ui.keyUp(SDL_SCANCODE_A);
        ui.modifiers(false, false);
        ui.typeText(bad);
        ui.frame(body);
        ui.pressKey(SDL_SCANCODE_RETURN, body);
        EXPECT_EQ(layers[0].freq, before) << bad;
    }

    // Home on, link off: the lower half moves only the home marker.
    layers[0].homeEnabled = true;
    layers[0].homeFreq = 1.0f;
    const float f = layers[0].freq;
    // The row 13 pixels down is the lower half of the bar; the earlier clicks at 4 pixels were in
    // the upper half.
    ui.click(ImVec2(x0 + 0.25f * w18, p.y + 13), body);
    EXPECT_EQ(layers[0].freq, f);
    EXPECT_NEAR(std::log10(layers[0].homeFreq), 6.0, 0.2);
    // Linked: frequency and home move together.
    layers[0].freqLinked = true;
    // The next click is on the same spot, and too soon after the last one it would open the typed
    // entry instead of moving the markers.
    ui.frames(20, body); // not a double-click
    ui.click(ImVec2(x0 + 0.25f * w18, p.y + 13), body);
    EXPECT_NEAR(std::log10(layers[0].freq), 6.0, 0.2);
    EXPECT_EQ(layers[0].homeFreq, layers[0].freq);
}

TEST_F(LayerCardUi, IterationSliderOverACopyOffersNoControl)
{
    layers[0].type = 20;
    layers[0].iter = 999;
    ui.frames(2, body);
    ImGuiWindow* w = card(0);
    ImVec2 a = uiWindowMin(w), b = uiWindowMax(w), p;
    ASSERT_TRUE(uiLocate(ui, uiItemId(w, {"ITER", "##slider"}), ImVec2(a.x + 30, a.y + 40), ImVec2(a.x + 30, b.y), 4.0f,
                         body, &p));
    uiRightClick(ui, p, body);
    ui.frame(body);
    ImGuiWindow* popup = uiFindWindow("##Popup_");
    ASSERT_NE(popup, nullptr);
    ImVec2 pa = uiWindowMin(popup), pb = uiWindowMax(popup);
    // Lock being found proves that the menu is open and searchable, so the miss on Control is a
    // real absence. A control slot keeps a pointer to the value it drives, which a value living in
    // a temporary copy could not supply for long.
    EXPECT_TRUE(
        uiLocate(ui, uiItemId(popup, {"Lock"}), ImVec2(pa.x + 12, pa.y), ImVec2(pa.x + 12, pb.y), 3.0f, body, nullptr));
    EXPECT_FALSE(uiLocate(ui, uiItemId(popup, {"Control"}), ImVec2(pa.x + 12, pa.y), ImVec2(pa.x + 12, pb.y), 3.0f,
                          body, nullptr));
}

// Move, delete and duplicate keep control-slot targets and engine slots with
// their layer.
TEST(LayerOps, ControlSlotsAndEngineSlotsFollowTheirLayer)
{
    uiTestResetScene(3);
    layers[2].amp = 0.7f;
    // A slot names its layer three times: in the id's prefix, in the index and in the pointer into
    // layers[]. All three must change together when the layer moves. The prefix -1 marks a value
    // that belongs to no layer.
    addControlSlot("2:AMP", "AMP", 2, &layers[2].amp, 0, 3, false);
    addControlSlot("0:SIZE", "SIZE", 0, &layers[0].size, 0, 5, false);
    addControlSlot("-1:GLOW", "GLOW", -1, &post.glow, 0, 10, false);
    g_shadertoy[2].shaderCode = "void mainImage(){}";
    g_danceState[2].baseAmp = 0.7f;
    g_danceState[2].valid = true;

    selectedLayer = 2;
    soloLayer = 1;
    // Swaps layers 2 and 1, so the code text and dance state are checked on both sides: they
    // arrive at 1 and are gone from 2.
    ASSERT_TRUE(layerOpsMoveSelected(-1));
    EXPECT_EQ(selectedLayer, 1);
    EXPECT_EQ(soloLayer, 2) << "the neighbour's solo moves the other way";
    EXPECT_EQ(g_controlSlots[0].target, &layers[1].amp);
    EXPECT_EQ(g_controlSlots[0].paramId, "1:AMP");
    EXPECT_EQ(g_controlSlots[0].layerIndex, 1);
    EXPECT_EQ(g_shadertoy[1].shaderCode, "void mainImage(){}");
    EXPECT_TRUE(g_shadertoy[2].shaderCode.empty());
    EXPECT_TRUE(g_danceState[1].valid);
    EXPECT_FALSE(g_danceState[2].valid);

    // Delete layer 0: the others move down, its slot goes.
    ASSERT_TRUE(layerOpsDelete(0));
    // The SIZE slot went with layer 0, so GLOW moves from the third place to the second. The AMP
    // slot has now followed its layer from 2 to 1 to 0.
    ASSERT_EQ(g_controlSlots.size(), 2u);
    EXPECT_EQ(g_controlSlots[0].target, &layers[0].amp);
    EXPECT_EQ(g_controlSlots[0].paramId, "0:AMP");
    EXPECT_EQ(g_controlSlots[1].paramId, "-1:GLOW");
    EXPECT_EQ(g_controlSlots[1].target, &post.glow);
    EXPECT_EQ(g_shadertoy[0].shaderCode, "void mainImage(){}");
    // The slot drives the moved layer, never the stale record above the count.
    processControlSlots(1.0f, 0.016f);
    EXPECT_NE(layers[0].amp, 0.0f);

    // Duplicate: the copy gets its own code text and no slot of its own.
    ASSERT_TRUE(layerOpsDuplicate(0));
    EXPECT_EQ(layerCount, 3);
    EXPECT_EQ(g_shadertoy[2].shaderCode, "void mainImage(){}");
    EXPECT_EQ(g_controlSlots.size(), 2u);
    // Deleting the original leaves the copy's code.
    ASSERT_TRUE(layerOpsDelete(0));
    EXPECT_EQ(g_shadertoy[1].shaderCode, "void mainImage(){}");
    EXPECT_TRUE(g_controlSlots.size() == 1u && g_controlSlots[0].paramId == "-1:GLOW");
}

} // namespace

TEST(LayerCardTypeCombo, WideEnoughForTheLongestTypeName)
{
    uiInstallAbortHandler();
    uiTestResetScene(1);
    layers[0].type = 62; // "tonal topography", the longest picker name
    UiHarness ui(900, 700);
    auto body = [] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(520, 700));
        ImGui::Begin("L", nullptr, ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoSavedSettings);
        DrawLayerCard(0);
        ImGui::End();
    };
    ui.frames(3, body);
    ImGuiWindow* w = uiFindWindow("L/card_", 0);
    ASSERT_NE(w, nullptr);
    ImVec2 a = uiWindowMin(w), b = uiWindowMax(w), p;
    // Searched in steps of 2 pixels, finer than elsewhere, because the point found serves as the
    // combo's left edge. It can be up to 2 pixels too far right, which the + 2.0f in the check
    // makes up for.
    ASSERT_TRUE(
        uiLocate(ui, uiItemId(w, {"##type"}), ImVec2(a.x + 4, a.y + 4), ImVec2(b.x - 4, a.y + 48), 2.0f, body, &p));
    const float right = uiItemRightEnd(ui, p, 900.0f, 1.0f, body);
    const float text = ImGui::CalcTextSize("tonal topography").x;
    EXPECT_GE(right - p.x + 2.0f, text) << "the name shows whole";
}

TEST_F(LayerCardUi, BadgeDroppedOnAnotherCardMovesTheLayerThere)
{
    uiTestResetScene(4);
    for (int i = 0; i < 4; i++)
        layers[i].type = 10 + i;
    soloLayer = 2;
    ui.frames(3, body);
    ImVec2 badge = cardItem(1, {"1"});
    ImGuiWindow* target = card(3);
    ASSERT_NE(target, nullptr);
    const ImVec2 onto(target->Pos.x + target->Size.x * 0.5f, target->Pos.y + target->Size.y * 0.5f);
    // Unlike the drop bar test, this drag releases the button at the end, so the drop takes place.
    ui.drag(badge, onto, 8, body);
    ui.frame(body);
    EXPECT_EQ(layers[0].type, 10);
    // Moving 1 to 3 turns 10, 11, 12, 13 into 10, 12, 13, 11: the layers between close up by one.
    // The soloed layer, type 12, therefore goes from 2 to 1, and the selection goes with the
    // dragged layer to 3.
    EXPECT_EQ(layers[1].type, 12);
    EXPECT_EQ(layers[2].type, 13);
    EXPECT_EQ(layers[3].type, 11) << "layer 1 now at 3";
    EXPECT_EQ(selectedLayer, 3);
    EXPECT_EQ(soloLayer, 1) << "the solo stays on its layer";
    // The move passes two other layers but must be undone in one step, and the entry holds the
    // order from before it.
    ASSERT_EQ(g_undoStack.size(), 1u) << "one undo step";
    EXPECT_EQ(g_undoStack.back().layers[1].type, 11);
}

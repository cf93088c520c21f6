// A layer card on a headless UI, for the tests of the pattern types' own
// sections: one layer of a given type drawn in a window of the default
// card width; sliders are found by their label through the jog slider's
// probe, other items by scanning the card.
#pragma once

#include <SDL.h>
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <cstring>
#include <string>

#include "support/ui_harness.h"
#include "support/ui_input.h"
#include "ui/layer_card.h"
#include "ui/ui_test_scene.h"

inline const float* cardField(size_t offset)
{
    return reinterpret_cast<const float*>(reinterpret_cast<const char*>(&layers[0]) + offset);
}

// The field of layer 0's default record at this offset.
inline float cardDefault(size_t offset)
{
    return *reinterpret_cast<const float*>(reinterpret_cast<const char*>(&g_defaultLayerState) + offset);
}

class CardSectionUi : public ::testing::Test {
protected:
    void SetUp() override
    {
        uiInstallAbortHandler();
        uiTestResetScene(1);
    }
    void TearDown() override { KestaUI::jogSetProbe(nullptr); }

    // Makes layer 0 a fresh layer of the type (its type defaults applied)
    // and lays the card out.
    void useType(int type)
    {
        layers[0].type = type;
        layers[0].collapsed = false; // a loaded scene's cards start collapsed
        applyTypeDefaults(0);
        g_defaultLayerState = layers[0];
        syncLayerToUBO(0);
        ui.frames(3, body);
    }

    // The slider with this label as drawn in a new frame (seen 0: absent).
    KestaUI::JogProbe probe(const char* label)
    {
        ui.frame(body); // a card is as high as it was last frame: rows just shown fit from the next
        KestaUI::JogProbe p;
        p.label = label;
        KestaUI::jogSetProbe(&p);
        ui.frame(body);
        KestaUI::jogSetProbe(nullptr);
        return p;
    }
    // The point of the bar where the slider's value would be v (the bar's
    // ends are held 2 px inside, where the card's clipping lets it be hit).
    ImVec2 barPoint(const KestaUI::JogProbe& p, float v) const
    {
        float u = (v - p.min) / (p.max - p.min);
        float x = p.barMin.x + u * (p.barMax.x - p.barMin.x);
        x = x < p.barMin.x + 2 ? p.barMin.x + 2 : (x > p.barMax.x - 2 ? p.barMax.x - 2 : x);
        return ImVec2(x, (p.barMin.y + p.barMax.y) / 2);
    }
    // A slider of a table row: drawn over its field with its range (and its
    // scale, when log is given), a drag to `target` stores `stored`, and its
    // menu's Reset brings back the default. Call through
    // ASSERT_NO_FATAL_FAILURE.
    void checkSliderEditsAndResets(const char* label, size_t offset, float min, float max, float target, float stored,
                                   const bool* log = nullptr)
    {
        KestaUI::JogProbe p = probe(label);
        ASSERT_EQ(p.seen, 1);
        EXPECT_EQ(p.v, cardField(offset));
        EXPECT_FLOAT_EQ(p.min, min);
        EXPECT_FLOAT_EQ(p.max, max);
        if (log) {
            EXPECT_EQ(p.log, *log);
        }
        dragTo(label, target);
        EXPECT_FLOAT_EQ(*cardField(offset), stored);
        ASSERT_TRUE(menuItem(label, "Reset", true));
        EXPECT_FLOAT_EQ(*cardField(offset), cardDefault(offset));
    }
    // Presses the middle of the bar and drags to where value v lies (to
    // beyond an end for a value outside the range).
    void dragTo(const char* label, float v, int frames = 2)
    {
        KestaUI::JogProbe p = probe(label);
        ASSERT_GT(p.seen, 0) << label;
        const float u = (v - p.min) / (p.max - p.min);
        const ImVec2 mid((p.barMin.x + p.barMax.x) / 2, (p.barMin.y + p.barMax.y) / 2);
        const ImVec2 to(p.barMin.x + u * (p.barMax.x - p.barMin.x), mid.y);
        // A gesture of its own, never the second click of a double-click
        // with a press just before it at the same place (that opens the
        // typed entry).
        ui.io().MouseClickedTime[0] = -1e9;
        ui.drag(mid, to, frames, body);
    }
    // Double-clicks the value, types text and commits it.
    void typeInto(const char* label, const char* text)
    {
        KestaUI::JogProbe p = probe(label);
        ASSERT_GT(p.seen, 0) << label;
        uiDoubleClick(ui, ImVec2(p.barMax.x - 8, (p.barMin.y + p.barMax.y) / 2), body);
        ui.frames(3, body);
        ui.keyDown(SDL_SCANCODE_A);
        ui.modifiers(true, false);
        ui.frame(body);
        ui.keyUp(SDL_SCANCODE_A);
        ui.modifiers(false, false);
        ui.typeText(text);
        ui.frame(body);
        ui.pressKey(SDL_SCANCODE_RETURN, body);
    }
    // Opens the slider's menu; true when it offers `item` (then clicked when
    // click is set). The menu is closed afterwards.
    bool menuItem(const char* label, const char* item, bool click = false)
    {
        KestaUI::JogProbe p = probe(label);
        if (!p.seen)
            return false;
        uiRightClick(ui, ImVec2((p.barMin.x + p.barMax.x) / 2, (p.barMin.y + p.barMax.y) / 2), body);
        ui.frame(body);
        ImGuiWindow* popup = uiFindWindow("##Popup_");
        if (!popup)
            return false;
        ImVec2 a = uiWindowMin(popup), b = uiWindowMax(popup), at;
        const bool found = uiLocate(ui, uiItemId(popup, {item}), ImVec2(a.x + 12, a.y + 4), ImVec2(a.x + 12, b.y - 2),
                                    3.0f, body, &at);
        if (found && click) {
            ui.click(at, body);
        } else {
            ui.click(ImVec2(cardWidth + 40, 1080), body); // outside the card: the menu closes
            ui.frame(body);
        }
        return found;
    }
    // A point over an item of the card (path of labels below the card).
    bool find(std::initializer_list<const char*> path, ImVec2* p)
    {
        ui.frames(2, body); // a card is as high as it was last frame
        ImGuiWindow* w = uiFindWindow("L/card_", 0);
        if (!w)
            return false;
        ImVec2 a = uiWindowMin(w), b = uiWindowMax(w);
        return uiLocate(ui, uiItemId(w, path), ImVec2(a.x + 4, a.y + 4), ImVec2(b.x - 4, b.y - 4), 4.0f, body, p);
    }
    // Clicks an item of the card; false when it is not there.
    bool clickItem(std::initializer_list<const char*> path)
    {
        ImVec2 p;
        if (!find(path, &p))
            return false;
        ui.click(p, body);
        return true;
    }
    // Opens a combo of the card and picks an entry by its label.
    bool pickCombo(const char* combo, const char* entry)
    {
        if (!clickItem({combo}))
            return false;
        ui.frame(body);
        ImGuiWindow* list = uiFindWindow("##Combo_");
        if (!list)
            return false;
        ImVec2 a = uiWindowMin(list), b = uiWindowMax(list), at;
        if (!uiLocate(ui, uiItemId(list, {entry}), ImVec2(a.x + 14, a.y + 2), ImVec2(a.x + 14, b.y - 2), 3.0f, body,
                      &at))
            return false;
        ui.click(at, body);
        return true;
    }

    float cardWidth = 520.0f;
    UiHarness ui{900, 1100};
    UiHarness::Body body = [this] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(cardWidth, 1100));
        ImGui::Begin("L", nullptr,
                     ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoResize |
                         ImGuiWindowFlags_NoSavedSettings);
        DrawLayerCard(0);
        ImGui::End();
    };
};

// One slider of a type's card section: its label, the field it edits, its
// range and whether it drags on a log scale.
struct CardSliderCase {
    int type;
    const char* label;
    size_t offset; // of the field in LayerState
    float min, max;
    bool log;
};
#define CARD_FIELD(f) offsetof(LayerState, f)

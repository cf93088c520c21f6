/*
 * Runs input gestures over several frames and finds widgets by reading Dear ImGui's internal
 * context. Input is set first and a frame run after it, because hovering and clicking take effect
 * only when a frame processes the new state. The position searches build on this: they move the
 * mouse, run a frame, read the hovered id, and leave the mouse where they stopped. The lookups use
 * the current context, so a harness must be alive.
 */
#include "support/ui_input.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>
#include <imgui_internal.h>

static void onAbort(int)
{
    const testing::TestInfo* t = testing::UnitTest::GetInstance()->current_test_info();
    char msg[512];
    int n = snprintf(msg, sizeof(msg), "\n[UiTest] FAILED: a UI library assertion aborted %s.%s\n",
                     t ? t->test_suite_name() : "?", t ? t->name() : "?");
    // snprintf returns the length it wanted, which can exceed the buffer, so the write is capped
    // at the 511 characters that fit.
    if (n > 0)
        (void)!write(2, msg, (size_t)n < sizeof(msg) ? (size_t)n : sizeof(msg) - 1);
    // _exit ends the process without running exit handlers or static destructors.
    _exit(1);
}

void uiInstallAbortHandler() { std::signal(SIGABRT, onAbort); }

void uiDoubleClick(UiHarness& ui, ImVec2 p, const UiHarness::Body& body)
{
    // Earlier clicks closer than the double-click time would make this a
    // triple or quadruple click: let them age first.
    ui.mouseMove(p);
    // At 1/60 s a frame this is about 0.33 s, just over the default double-click time of 0.30 s.
    // The two presses below are only two frames apart.
    ui.frames(20, body);
    ui.mouseDown(0);
    ui.frame(body);
    ui.mouseUp(0);
    ui.frame(body);
    ui.mouseDown(0);
    ui.frame(body);
    ui.mouseUp(0);
    ui.frame(body);
}

void uiRightClick(UiHarness& ui, ImVec2 p, const UiHarness::Body& body)
{
    ui.mouseMove(p);
    ui.frame(body);
    ui.mouseDown(1);
    ui.frame(body);
    ui.mouseUp(1);
    ui.frame(body);
}

void uiDragWith(UiHarness& ui, ImVec2 from, ImVec2 to, int steps, bool ctrl, bool shift, const UiHarness::Body& body)
{
    ui.mouseMove(from);
    ui.frame(body);
    ui.modifiers(ctrl, shift);
    ui.mouseDown(0);
    ui.frame(body);
    // At least one step is needed for the mouse to reach `to`, and it keeps the division below
    // away from zero.
    if (steps < 1)
        steps = 1;
    for (int i = 1; i <= steps; i++) {
        // From x 10 to 50 in 4 steps the mouse visits 20, 30, 40 and 50.
        float k = (float)i / (float)steps;
        ui.mouseMove(from.x + (to.x - from.x) * k, from.y + (to.y - from.y) * k);
        ui.frame(body);
    }
    ui.mouseUp(0);
    ui.frame(body);
    // Cleared only after the release frame, so that frame still sees the modifiers.
    ui.modifiers(false, false);
}

ImGuiWindow* uiFindWindow(const char* part, int n)
{
    ImGuiContext& g = *ImGui::GetCurrentContext();
    std::vector<ImGuiWindow*> found;
    for (ImGuiWindow* w : g.Windows)
        if (w->Active && strstr(w->Name, part))
            found.push_back(w);
    // g.Windows is in display order, which changes with focus, so sorting by top edge keeps n
    // steady.
    std::stable_sort(found.begin(), found.end(), [](ImGuiWindow* a, ImGuiWindow* b) { return a->Pos.y < b->Pos.y; });
    return n >= 0 && n < (int)found.size() ? found[(size_t)n] : nullptr;
}

ImGuiID uiItemId(ImGuiWindow* window, std::initializer_list<const char*> path)
{
    if (!window)
        return 0;
    ImGuiID seed = window->IDStack.Size > 0 ? window->IDStack[0] : window->ID;
    // Each hash seeds the next, as nested PushID calls do, so the order of labels matters.
    for (const char* label : path)
        seed = ImHashStr(label, 0, seed);
    return seed;
}

ImGuiID uiHoveredId() { return ImGui::GetCurrentContext()->HoveredId; }

float uiItemRightEnd(UiHarness& ui, ImVec2 p, float maxX, float step, const UiHarness::Body& body)
{
    ui.mouseMove(p);
    ui.frame(body);
    const ImGuiID id = uiHoveredId();
    float x = p.x;
    // The result is exact only to a step: from 100 by 4, an item ending at 110 still holds at 108,
    // is lost at 112, and gives 108. The step must be positive.
    for (float t = p.x; t < maxX; t += step) {
        ui.mouseMove(t, p.y);
        ui.frame(body);
        if (uiHoveredId() != id)
            break;
        x = t;
    }
    return x;
}

std::map<ImGuiID, ImVec2> uiScanItems(UiHarness& ui, ImVec2 min, ImVec2 max, float step, const UiHarness::Body& body)
{
    std::map<ImGuiID, ImVec2> found;
    if (step < 1.0f)
        step = 1.0f;
    for (float y = min.y; y <= max.y; y += step)
        for (float x = min.x; x <= max.x; x += step) {
            ui.mouseMove(x, y);
            ui.frame(body);
            ImGuiID id = uiHoveredId();
            // Rows are scanned top down, so an item keeps the leftmost hit of its highest row.
            if (id != 0 && !found.count(id))
                found[id] = ImVec2(x, y);
        }
    return found;
}

bool uiLocate(UiHarness& ui, ImGuiID id, ImVec2 min, ImVec2 max, float step, const UiHarness::Body& body, ImVec2* out)
{
    if (step < 1.0f)
        step = 1.0f;
    for (float y = min.y; y <= max.y; y += step)
        for (float x = min.x; x <= max.x; x += step) {
            ui.mouseMove(x, y);
            ui.frame(body);
            if (uiHoveredId() == id) {
                if (out)
                    *out = ImVec2(x, y);
                return true;
            }
        }
    return false;
}

ImVec2 uiWindowMin(ImGuiWindow* w) { return w ? w->Pos : ImVec2(0, 0); }
ImVec2 uiWindowMax(ImGuiWindow* w) { return w ? ImVec2(w->Pos.x + w->Size.x, w->Pos.y + w->Size.y) : ImVec2(0, 0); }

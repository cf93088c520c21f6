// The jog slider's handle never shows through its label or value: where it
// passes beneath them their backing is opaque and drawn over it.
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include "support/ui_harness.h"
#include "support/ui_input.h"
#include "ui/ui_test_scene.h"

namespace {

// Index of the first vertex of the given colour whose x lies in [x0, x1],
// or -1.
int firstVertex(const ImDrawList* dl, ImU32 col, float x0, float x1, int from = 0)
{
    for (int i = from; i < dl->VtxBuffer.Size; i++) {
        const ImDrawVert& v = dl->VtxBuffer[i];
        if (v.col == col && v.pos.x >= x0 && v.pos.x <= x1)
            return i;
    }
    return -1;
}

} // namespace

TEST(JogSliderHandle, LabelAndValueStayOverTheHandle)
{
    uiInstallAbortHandler();
    uiTestResetScene(1);
    UiHarness ui(600, 200);
    // Values that put the handle under the label, then under the value.
    struct Case {
        float value;
        bool underLabel;
    };
    for (const Case c : {Case{0.06f, true}, Case{0.95f, false}}) {
        SCOPED_TRACE(c.value);
        float v = c.value;
        ImVec2 barMin, barMax;
        ImDrawList* dl = nullptr;
        auto body = [&] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(400, 100));
            ImGui::Begin("T", nullptr, ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoSavedSettings);
            g_currentLayer = 0;
            ImGui::SetNextItemWidth(200);
            KestaUI::JogSlider("CONTRAST", &v, 0.0f, 1.0f, "%.2f", -999.0f);
            barMin = ImGui::GetItemRectMin();
            barMax = ImGui::GetItemRectMax();
            dl = ImGui::GetWindowDrawList();
            ImGui::End();
        };
        ui.frames(2, body);
        const float hx = barMin.x + c.value * (barMax.x - barMin.x);
        // The diamond's fill, then the opaque backing across the handle's place.
        const int diamond = firstVertex(dl, IM_COL32(245, 190, 0, 255), hx - 6, hx + 6);
        ASSERT_GE(diamond, 0);
        const int backing = firstVertex(dl, JOG_TEXT_BACKING, barMin.x, barMax.x, diamond);
        ASSERT_GE(backing, 0) << "a text backing is drawn after the handle";
        // The backing drawn after the handle spans the handle's x.
        float lo = 1e9f, hi = -1e9f;
        for (int i = backing; i < dl->VtxBuffer.Size; i++) {
            const ImDrawVert& vx = dl->VtxBuffer[i];
            if (vx.col != JOG_TEXT_BACKING)
                continue;
            if ((c.underLabel && vx.pos.x < barMin.x + 100) || (!c.underLabel && vx.pos.x > barMin.x + 100)) {
                lo = ImMin(lo, vx.pos.x);
                hi = ImMax(hi, vx.pos.x);
            }
        }
        EXPECT_LE(lo, hx);
        EXPECT_GE(hi, hx);
        EXPECT_EQ((JOG_TEXT_BACKING >> IM_COL32_A_SHIFT) & 0xFF, 255u) << "opaque";
    }
}

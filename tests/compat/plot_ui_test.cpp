// Plot layer in a headless UI: the plot rectangle and its mapping, what
// lines and shaded areas add to the window's draw list, item styles, and the
// style stacks.
#include <gtest/gtest.h>

#include "compat/plot/plot.h"
#include "support/ui_harness.h"

namespace {

// The most opaque colour among the vertices the window's draw list received
// since vertex `from` (antialiased edges add transparent fringe vertices).
ImU32 solidColorSince(int from)
{
    ImDrawList* dl = ImGui::GetWindowDrawList();
    // Stays 0, fully transparent, when no vertices were added.
    ImU32 best = 0;
    for (int i = from; i < dl->VtxBuffer.Size; i++)
        if ((dl->VtxBuffer[i].col >> IM_COL32_A_SHIFT) > (best >> IM_COL32_A_SHIFT))
            best = dl->VtxBuffer[i].col;
    return best;
}

} // namespace

// Everything is drawn and measured in one frame, and the checks follow once it is over. Vertex
// counts taken before and after a call show whether it drew something.
TEST(PlotUi, RectangleMappingAndItems)
{
    UiHarness ui(800, 600);
    ImPlot::CreateContext();
    ImPlot::StyleColorsDark();
    const float xs[4] = {0, 2000, 4000, 8000};
    const float ys[4] = {0, 1.05f, 0.5f, 0.2f};
    ImVec2 cursor, pmin, pmax, origin, corner;
    int frameVtx = 0, noFrameVtx = 0, lineVtx = 0, shadedVtx = 0, emptyVtx = 0;
    bool nestedRefused = false;
    ImU32 lineCol = 0, fillCol = 0;
    ui.frame([&] {
        ImGui::SetNextWindowPos(ImVec2(10, 10));
        ImGui::SetNextWindowSize(ImVec2(400, 400));
        ImGui::Begin("P");
        ImDrawList* dl = ImGui::GetWindowDrawList();
        cursor = ImGui::GetCursorScreenPos();
        // Four pixels of padding on each side turn the 200 by 80 plot into a drawing area of 192
        // by 72, which the corner checks below expect.
        ImPlot::PushStyleVar(ImPlotStyleVar_PlotPadding, ImVec2(4, 4));
        ImPlot::PushStyleVar(ImPlotStyleVar_PlotBorderSize, 0.0f);
        int v0 = dl->VtxBuffer.Size;
        ASSERT_TRUE(ImPlot::BeginPlot("##a", ImVec2(200, 80)));
        frameVtx = dl->VtxBuffer.Size - v0;
        ImPlot::SetupAxes(nullptr, nullptr, ImPlotAxisFlags_NoLabel, ImPlotAxisFlags_NoLabel);
        // Fixed limits make the mapping known: the axes end exactly at the last x and the highest
        // y value.
        ImPlot::SetupAxesLimits(0, 8000, 0, 1.05, ImPlotCond_Always);
        ImPlot::GetLastPlotRect(&pmin, &pmax);
        origin = ImPlot::PlotToPixels(0, 0);
        corner = ImPlot::PlotToPixels(8000, 1.05);
        // A refused BeginPlot must not be paired with EndPlot, so only the outer plot is closed
        // below.
        nestedRefused = !ImPlot::BeginPlot("##nested");
        int v1 = dl->VtxBuffer.Size;
        ImPlot::SetNextLineStyle(ImVec4(1, 0, 0, 1), 1.5f);
        ImPlot::PlotLine("##l", xs, ys, 4);
        lineVtx = dl->VtxBuffer.Size - v1;
        lineCol = solidColorSince(v1);
        int v2 = dl->VtxBuffer.Size;
        // The style applies to the next item. Half of 255 is 127.5, which gives the alpha of 128
        // checked at the end.
        ImPlot::SetNextFillStyle(ImVec4(0, 0, 1, 1), 0.5f);
        ImPlot::PlotShaded("##s", xs, ys, 4, 0.0);
        shadedVtx = dl->VtxBuffer.Size - v2;
        fillCol = solidColorSince(v2);
        int v3 = dl->VtxBuffer.Size;
        ImPlot::PlotLine("##one", xs, ys, 1); // a single point draws nothing
        ImPlot::PlotShaded("##none", xs, ys, 0);
        emptyVtx = dl->VtxBuffer.Size - v3;
        ImPlot::EndPlot();
        int v4 = dl->VtxBuffer.Size;
        // The same size without a frame, so the difference in vertices comes from the frame and
        // the items drawn above.
        if (ImPlot::BeginPlot("##b", ImVec2(200, 80), ImPlotFlags_NoFrame))
            ImPlot::EndPlot();
        noFrameVtx = dl->VtxBuffer.Size - v4;
        ImPlot::PopStyleVar(2);
        ImGui::End();
    });
    EXPECT_EQ(pmin.x, cursor.x + 4);
    EXPECT_EQ(pmin.y, cursor.y + 4);
    EXPECT_EQ(pmax.x, cursor.x + 196);
    EXPECT_EQ(pmax.y, cursor.y + 76);
    EXPECT_EQ(origin.x, pmin.x);
    // Screen y grows downwards while plot y grows upwards, so the plot's origin lies at the bottom
    // left of the rectangle.
    EXPECT_EQ(origin.y, pmax.y);
    EXPECT_FLOAT_EQ(corner.x, pmax.x);
    EXPECT_FLOAT_EQ(corner.y, pmin.y);
    EXPECT_TRUE(nestedRefused);
    EXPECT_GT(lineVtx, 0);
    EXPECT_GT(shadedVtx, 0);
    EXPECT_EQ(emptyVtx, 0);
    EXPECT_LT(noFrameVtx, frameVtx); // no frame background
    EXPECT_EQ(lineCol, IM_COL32(255, 0, 0, 255));
    EXPECT_EQ(fillCol, IM_COL32(0, 0, 255, 128)); // alpha scaled by the fill alpha
    ImPlot::DestroyContext();
}

TEST(PlotUi, StyleStacksRestore)
{
    UiHarness ui(400, 300);
    ImU32 pushed = 0, restored = 0;
    const float xs[2] = {0, 1}, ys[2] = {0, 1};
    ui.frame([&] {
        ImGui::Begin("S");
        // A pushed colour applies until it is popped, unlike SetNextLineStyle, so the line below
        // needs no style of its own.
        ImPlot::PushStyleColor(ImPlotCol_Line, ImVec4(0, 1, 0, 1));
        if (ImPlot::BeginPlot("##p", ImVec2(100, 50))) {
            int v = ImGui::GetWindowDrawList()->VtxBuffer.Size;
            ImPlot::PlotLine("##l", xs, ys, 2);
            pushed = solidColorSince(v);
            ImPlot::EndPlot();
        }
        ImPlot::PopStyleColor();
        // The stack is already empty here; the second plot must still draw with the base colour.
        ImPlot::PopStyleColor(5); // more pops than pushes are ignored
        if (ImPlot::BeginPlot("##q", ImVec2(100, 50))) {
            int v = ImGui::GetWindowDrawList()->VtxBuffer.Size;
            ImPlot::PlotLine("##l", xs, ys, 2);
            restored = solidColorSince(v);
            ImPlot::EndPlot();
        }
        ImGui::End();
    });
    EXPECT_EQ(pushed, IM_COL32(0, 255, 0, 255));
    // Only the difference is checked, because the base colour is up to the style.
    EXPECT_NE(restored, pushed);
}

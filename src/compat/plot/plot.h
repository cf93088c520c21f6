// Plot layer: the few ImPlot calls the audio panel's spectrum uses, drawn
// with the current window's draw list in Dear ImGui 1.86.
//
// A plot is a rectangle with fixed axis limits; inside BeginPlot/EndPlot,
// PlotLine draws a polyline and PlotShaded fills the area between a curve
// and a reference value. Style colours and variables can be pushed and
// popped as in ImPlot; SetNextLineStyle/SetNextFillStyle apply to the next
// item only.
//
// What differs from ImPlot: no axes drawing (labels, ticks, grid), legends,
// mouse interaction, fitting, menus or selections; the axis flags are
// accepted and ignored. Limits given with SetupAxesLimits/SetupAxisLimits
// hold for the plot they are set in (default 0..1 on both axes). Contexts
// exist only for the API's shape. Main thread only.
#pragma once

#include <imgui.h>

struct ImPlotContext;
struct ImPlotStyle;

typedef int ImPlotFlags;
typedef int ImPlotAxisFlags;
typedef int ImPlotCond;
typedef int ImPlotCol;
typedef int ImPlotStyleVar;
typedef int ImAxis;
typedef int ImPlotLineFlags;
typedef int ImPlotShadedFlags;

enum ImPlotFlags_ {
    ImPlotFlags_None = 0,
    ImPlotFlags_NoTitle = 1 << 0,
    ImPlotFlags_NoLegend = 1 << 1,
    ImPlotFlags_NoMouseText = 1 << 2,
    ImPlotFlags_NoInputs = 1 << 3,
    ImPlotFlags_NoMenus = 1 << 4,
    ImPlotFlags_NoBoxSelect = 1 << 5,
    ImPlotFlags_NoFrame = 1 << 6, // no frame background
};

enum ImPlotAxisFlags_ {
    ImPlotAxisFlags_None = 0,
    ImPlotAxisFlags_NoLabel = 1 << 0,
    ImPlotAxisFlags_NoGridLines = 1 << 1,
    ImPlotAxisFlags_NoTickMarks = 1 << 2,
    ImPlotAxisFlags_NoTickLabels = 1 << 3,
    ImPlotAxisFlags_NoInitialFit = 1 << 4,
    ImPlotAxisFlags_NoMenus = 1 << 5,
};

enum ImPlotCond_ {
    ImPlotCond_None = ImGuiCond_None,
    ImPlotCond_Always = ImGuiCond_Always,
    ImPlotCond_Once = ImGuiCond_Once,
};

enum ImAxis_ { ImAxis_X1 = 0, ImAxis_Y1 = 3 };

enum ImPlotCol_ {
    ImPlotCol_Line = 0,
    ImPlotCol_Fill,
    ImPlotCol_MarkerOutline,
    ImPlotCol_MarkerFill,
    ImPlotCol_ErrorBar,
    ImPlotCol_FrameBg,
    ImPlotCol_PlotBg,
    ImPlotCol_PlotBorder,
    ImPlotCol_COUNT
};

enum ImPlotStyleVar_ {
    ImPlotStyleVar_LineWeight = 0, // float
    ImPlotStyleVar_FillAlpha,      // float
    ImPlotStyleVar_PlotBorderSize, // float
    ImPlotStyleVar_PlotPadding,    // ImVec2
    ImPlotStyleVar_COUNT
};

#define IMPLOT_AUTO -1.0f
#define IMPLOT_AUTO_COL ImVec4(0, 0, 0, -1)

namespace ImPlot {

// Contexts and the dark style: nothing to hold or set; present for shape.
ImPlotContext* CreateContext();
void DestroyContext(ImPlotContext* ctx = nullptr);
void StyleColorsDark(ImPlotStyle* dst = nullptr);

// Starts a plot of size (a negative or zero width takes the available
// width; a zero height takes 200 pixels). Returns false when the plot is
// clipped away; then EndPlot must not be called.
bool BeginPlot(const char* title_id, const ImVec2& size = ImVec2(-1, 0), ImPlotFlags flags = 0);
void EndPlot();

void SetupAxes(const char* x_label, const char* y_label, ImPlotAxisFlags x_flags = 0, ImPlotAxisFlags y_flags = 0);
void SetupAxesLimits(double x_min, double x_max, double y_min, double y_max, ImPlotCond cond = ImPlotCond_Once);
void SetupAxisLimits(ImAxis axis, double v_min, double v_max, ImPlotCond cond = ImPlotCond_Once);

void SetNextLineStyle(const ImVec4& col = IMPLOT_AUTO_COL, float weight = IMPLOT_AUTO);
void SetNextFillStyle(const ImVec4& col = IMPLOT_AUTO_COL, float alpha_mod = IMPLOT_AUTO);

// Draws count points (fewer than 2 draw nothing).
void PlotLine(const char* label_id, const float* xs, const float* ys, int count, ImPlotLineFlags flags = 0);
// Fills between the curve and the horizontal line y = yref.
void PlotShaded(const char* label_id, const float* xs, const float* ys, int count, double yref = 0,
                ImPlotShadedFlags flags = 0);

void PushStyleColor(ImPlotCol idx, const ImVec4& col);
void PopStyleColor(int count = 1);
void PushStyleVar(ImPlotStyleVar idx, float val);
void PushStyleVar(ImPlotStyleVar idx, const ImVec2& val);
void PopStyleVar(int count = 1);

// Plot-to-screen mapping of the current plot (for tests and overlays).
ImVec2 PlotToPixels(double x, double y);
// Inner rectangle of the last plot begun (after padding).
void GetLastPlotRect(ImVec2* outMin, ImVec2* outMax);

} // namespace ImPlot

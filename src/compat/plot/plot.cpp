// Plot layer over the ImGui draw list. See the header.
#include "compat/plot/plot.h"

#include <cstdio>

namespace {

// Keeps one global plot state and turns data points into Dear ImGui draw-list shapes. BeginPlot
// reserves the rectangle, resets the axis limits, draws the backgrounds and pushes a clip
// rectangle; PlotLine and PlotShaded then map their points through toPixels until EndPlot pops the
// clip and draws the border. Limits have to be set after BeginPlot, which would overwrite earlier
// ones, and before the items that use them, since points are converted at the moment of drawing.
// Style pushes save the old value on fixed-size stacks, while the next-item styles are used up by
// the item that follows.
constexpr int STYLE_STACK = 16;

struct PlotStyle {
    ImVec4 colors[ImPlotCol_COUNT];
    float lineWeight = 1.0f;
    float fillAlpha = 1.0f;
    float borderSize = 1.0f;
    ImVec2 padding = ImVec2(10, 10);
};

struct ColorBackup {
    ImPlotCol idx;
    ImVec4 col;
};

struct VarBackup {
    ImPlotStyleVar idx;
    float f;
    ImVec2 v;
};

// The rectangles and limits keep their values after EndPlot, so PlotToPixels and GetLastPlotRect
// still answer for the last plot begun. A negative alpha or weight in the next-item fields means
// that nothing was set.
struct PlotState {
    PlotStyle style;
    bool styleReady = false;
    ColorBackup colorStack[STYLE_STACK];
    int colorDepth = 0;
    VarBackup varStack[STYLE_STACK];
    int varDepth = 0;

    bool inPlot = false;
    ImVec2 frameMin, frameMax; // whole plot rectangle
    ImVec2 plotMin, plotMax;   // inside the padding
    double xMin = 0, xMax = 1, yMin = 0, yMax = 1;

    ImVec4 nextLineCol = IMPLOT_AUTO_COL;
    float nextLineWeight = IMPLOT_AUTO;
    ImVec4 nextFillCol = IMPLOT_AUTO_COL;
    float nextFillAlpha = IMPLOT_AUTO;
};

PlotState g_plot;

// Fills the colours once, on the first call that needs them. The flag keeps later calls from
// overwriting colours that were pushed in the meantime. Line weight, fill alpha, border size and
// padding are not touched here.
void ensureStyle()
{
    if (g_plot.styleReady)
        return;
    g_plot.styleReady = true;
    PlotStyle& s = g_plot.style;
    for (ImVec4& c : s.colors)
        c = ImVec4(0, 0, 0, 0);
    s.colors[ImPlotCol_Line] = IMPLOT_AUTO_COL;
    s.colors[ImPlotCol_Fill] = IMPLOT_AUTO_COL;
    s.colors[ImPlotCol_FrameBg] = ImVec4(1, 1, 1, 0.07f);
    s.colors[ImPlotCol_PlotBg] = ImVec4(0, 0, 0, 0.5f);
    s.colors[ImPlotCol_PlotBorder] = ImVec4(0.43f, 0.43f, 0.5f, 0.5f);
}

// A negative alpha marks a colour as unset, so a fully transparent colour with alpha 0 still
// counts as a deliberate choice.
bool isAuto(const ImVec4& c) { return c.w < 0.0f; }

// The default item colour when nothing else is set.
ImVec4 autoColor() { return ImVec4(0.0f, 0.75f, 1.0f, 1.0f); }

// Maps linearly, with y turned over because screen y grows downwards. With y limits 0..1 and a
// plot from pixel 10 to 190, y = 0.25 gives 190 - 0.25 * 180 = 145. A limit range of zero width
// puts the points on the left or bottom edge instead of dividing by zero. Values outside the
// limits are not clamped; the clip rectangle cuts them off.
ImVec2 toPixels(double x, double y)
{
    const PlotState& p = g_plot;
    double w = p.xMax - p.xMin, h = p.yMax - p.yMin;
    double tx = w != 0.0 ? (x - p.xMin) / w : 0.0;
    double ty = h != 0.0 ? (y - p.yMin) / h : 0.0;
    return ImVec2(p.plotMin.x + (float)(tx * (p.plotMax.x - p.plotMin.x)),
                  p.plotMax.y - (float)(ty * (p.plotMax.y - p.plotMin.y)));
}

void clearNext()
{
    g_plot.nextLineCol = IMPLOT_AUTO_COL;
    g_plot.nextLineWeight = IMPLOT_AUTO;
    g_plot.nextFillCol = IMPLOT_AUTO_COL;
    g_plot.nextFillAlpha = IMPLOT_AUTO;
}

} // namespace

namespace ImPlot {

ImPlotContext* CreateContext()
{
    ensureStyle();
    static int token;
    return (ImPlotContext*)&token;
}

void DestroyContext(ImPlotContext* ctx) { (void)ctx; }

void StyleColorsDark(ImPlotStyle* dst)
{
    (void)dst;
    // Clearing the flag makes ensureStyle write the default colours again. The colour stack keeps
    // its entries, so a later pop still restores what was saved before this call.
    g_plot.styleReady = false;
    ensureStyle();
}

bool BeginPlot(const char* title_id, const ImVec2& size, ImPlotFlags flags)
{
    ensureStyle();
    if (g_plot.inPlot) {
        printf("[Plot] BeginPlot(%s) inside another plot\n", title_id ? title_id : "");
        return false;
    }
    ImVec2 avail = ImGui::GetContentRegionAvail();
    ImVec2 sz(size.x > 0 ? size.x : (avail.x > 1.0f ? avail.x : 1.0f), size.y > 0 ? size.y : 200.0f);
    ImVec2 pos = ImGui::GetCursorScreenPos();
    ImGui::PushID(title_id ? title_id : "##plot");
    // The dummy item claims the space in the layout even when the plot is clipped, so scrolling
    // does not shift what follows. The visibility test below refers to this item.
    ImGui::Dummy(sz);
    ImGui::PopID();
    if (!ImGui::IsItemVisible())
        return false;

    PlotState& p = g_plot;
    p.inPlot = true;
    p.frameMin = pos;
    p.frameMax = ImVec2(pos.x + sz.x, pos.y + sz.y);
    p.plotMin = ImVec2(pos.x + p.style.padding.x, pos.y + p.style.padding.y);
    p.plotMax = ImVec2(p.frameMax.x - p.style.padding.x, p.frameMax.y - p.style.padding.y);
    // Padding larger than half the size would turn the inner rectangle inside out. With a width of
    // 12 and a padding of 10, plotMax.x would be 2 left of plotMin.x... it is pulled back to give
    // zero width.
    if (p.plotMax.x < p.plotMin.x)
        p.plotMax.x = p.plotMin.x;
    if (p.plotMax.y < p.plotMin.y)
        p.plotMax.y = p.plotMin.y;
    p.xMin = 0;
    p.xMax = 1;
    p.yMin = 0;
    p.yMax = 1;
    // Drops item styles left over from before the plot, so SetNextLineStyle and SetNextFillStyle
    // take effect only when called after BeginPlot.
    clearNext();

    ImDrawList* dl = ImGui::GetWindowDrawList();
    if (!(flags & ImPlotFlags_NoFrame))
        dl->AddRectFilled(p.frameMin, p.frameMax, ImGui::GetColorU32(p.style.colors[ImPlotCol_FrameBg]),
                          ImGui::GetStyle().FrameRounding);
    dl->AddRectFilled(p.plotMin, p.plotMax, ImGui::GetColorU32(p.style.colors[ImPlotCol_PlotBg]));
    dl->PushClipRect(p.plotMin, p.plotMax, true);
    return true;
}

void EndPlot()
{
    PlotState& p = g_plot;
    if (!p.inPlot)
        return;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    // The clip rectangle goes first, because the border straddles the plot's edge and would
    // otherwise be cut in half.
    dl->PopClipRect();
    if (p.style.borderSize > 0.0f)
        dl->AddRect(p.plotMin, p.plotMax, ImGui::GetColorU32(p.style.colors[ImPlotCol_PlotBorder]), 0.0f, 0,
                    p.style.borderSize);
    p.inPlot = false;
    clearNext();
}

void SetupAxes(const char* x_label, const char* y_label, ImPlotAxisFlags x_flags, ImPlotAxisFlags y_flags)
{
    (void)x_label;
    (void)y_label;
    (void)x_flags;
    (void)y_flags;
}

void SetupAxesLimits(double x_min, double x_max, double y_min, double y_max, ImPlotCond cond)
{
    SetupAxisLimits(ImAxis_X1, x_min, x_max, cond);
    SetupAxisLimits(ImAxis_Y1, y_min, y_max, cond);
}

void SetupAxisLimits(ImAxis axis, double v_min, double v_max, ImPlotCond cond)
{
    (void)cond; // limits hold for this plot whatever the condition
    if (axis == ImAxis_X1) {
        g_plot.xMin = v_min;
        g_plot.xMax = v_max;
    } else if (axis == ImAxis_Y1) {
        g_plot.yMin = v_min;
        g_plot.yMax = v_max;
    }
}

void SetNextLineStyle(const ImVec4& col, float weight)
{
    g_plot.nextLineCol = col;
    g_plot.nextLineWeight = weight;
}

void SetNextFillStyle(const ImVec4& col, float alpha_mod)
{
    g_plot.nextFillCol = col;
    g_plot.nextFillAlpha = alpha_mod;
}

void PlotLine(const char* label_id, const float* xs, const float* ys, int count, ImPlotLineFlags flags)
{
    (void)label_id;
    (void)flags;
    PlotState& p = g_plot;
    if (!p.inPlot || !xs || !ys || count < 2) {
        // The pending style is dropped even when nothing is drawn; otherwise it would leak into
        // the next item.
        clearNext();
        return;
    }
    // The colour is chosen in three steps: the next-item colour, then the pushed style colour,
    // then the built-in default when both are unset.
    ImVec4 col = !isAuto(p.nextLineCol) ? p.nextLineCol : p.style.colors[ImPlotCol_Line];
    if (isAuto(col))
        col = autoColor();
    float weight = p.nextLineWeight >= 0.0f ? p.nextLineWeight : p.style.lineWeight;
    ImU32 c = ImGui::GetColorU32(col);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    ImVec2 prev = toPixels(xs[0], ys[0]);
    for (int i = 1; i < count; i++) {
        ImVec2 cur = toPixels(xs[i], ys[i]);
        dl->AddLine(prev, cur, c, weight);
        prev = cur;
    }
    clearNext();
}

void PlotShaded(const char* label_id, const float* xs, const float* ys, int count, double yref, ImPlotShadedFlags flags)
{
    (void)label_id;
    (void)flags;
    PlotState& p = g_plot;
    if (!p.inPlot || !xs || !ys || count < 2) {
        clearNext();
        return;
    }
    ImVec4 col = !isAuto(p.nextFillCol) ? p.nextFillCol : p.style.colors[ImPlotCol_Fill];
    if (isAuto(col))
        col = autoColor();
    float alpha = p.nextFillAlpha >= 0.0f ? p.nextFillAlpha : p.style.fillAlpha;
    col.w *= alpha;
    ImU32 c = ImGui::GetColorU32(col);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    for (int i = 0; i + 1 < count; i++) {
        ImVec2 a = toPixels(xs[i], ys[i]);
        ImVec2 b = toPixels(xs[i + 1], ys[i + 1]);
        ImVec2 a0 = toPixels(xs[i], yref);
        ImVec2 b0 = toPixels(xs[i + 1], yref);
        // A segment that crosses the reference line is split at the crossing
        // so both halves stay convex.
        float da = a.y - a0.y, db = b.y - b0.y;
        if ((da < 0 && db > 0) || (da > 0 && db < 0)) {
            // t is the fraction of the way from a to b at which the curve meets the reference.
            // With da = -30 and db = 10, t = -30 / -40 = 0.75. The signs differ here, so the
            // divisor cannot be zero.
            float t = da / (da - db);
            ImVec2 m(a.x + (b.x - a.x) * t, a0.y + (b0.y - a0.y) * t);
            dl->AddTriangleFilled(a0, a, m, c);
            dl->AddTriangleFilled(m, b, b0, c);
        } else {
            dl->AddQuadFilled(a0, a, b, b0, c);
        }
    }
    clearNext();
}

void PushStyleColor(ImPlotCol idx, const ImVec4& col)
{
    ensureStyle();
    if (idx < 0 || idx >= ImPlotCol_COUNT || g_plot.colorDepth >= STYLE_STACK)
        return;
    // The backup has to be taken before the new colour is written. An index out of range or a full
    // stack leaves both the style and the stack unchanged.
    g_plot.colorStack[g_plot.colorDepth++] = {idx, g_plot.style.colors[idx]};
    g_plot.style.colors[idx] = col;
}

void PopStyleColor(int count)
{
    // Stops at an empty stack, so a count larger than the number of saved colours is harmless to
    // the stack index.
    while (count-- > 0 && g_plot.colorDepth > 0) {
        const ColorBackup& b = g_plot.colorStack[--g_plot.colorDepth];
        g_plot.style.colors[b.idx] = b.col;
    }
}

static void setVar(ImPlotStyleVar idx, float f, ImVec2 v)
{
    PlotStyle& s = g_plot.style;
    switch (idx) {
    case ImPlotStyleVar_LineWeight: s.lineWeight = f; break;
    case ImPlotStyleVar_FillAlpha: s.fillAlpha = f; break;
    case ImPlotStyleVar_PlotBorderSize: s.borderSize = f; break;
    case ImPlotStyleVar_PlotPadding: s.padding = v; break;
    default: break;
    }
}

// Saves just the field that idx selects, as a float or as a vector, and hands the new value to
// setVar. PopStyleVar sends the backup through the same setVar, so a new variable needs a case in
// both switches.
static void pushVar(ImPlotStyleVar idx, float f, ImVec2 v)
{
    ensureStyle();
    if (idx < 0 || idx >= ImPlotStyleVar_COUNT || g_plot.varDepth >= STYLE_STACK)
        return;
    const PlotStyle& s = g_plot.style;
    VarBackup b{idx, 0.0f, ImVec2(0, 0)};
    switch (idx) {
    case ImPlotStyleVar_LineWeight: b.f = s.lineWeight; break;
    case ImPlotStyleVar_FillAlpha: b.f = s.fillAlpha; break;
    case ImPlotStyleVar_PlotBorderSize: b.f = s.borderSize; break;
    case ImPlotStyleVar_PlotPadding: b.v = s.padding; break;
    default: break;
    }
    g_plot.varStack[g_plot.varDepth++] = b;
    setVar(idx, f, v);
}

// Both overloads fill the float and the vector form, so a single float given for the padding sets
// x and y alike, and a vector given for a float variable contributes its x.
void PushStyleVar(ImPlotStyleVar idx, float val) { pushVar(idx, val, ImVec2(val, val)); }

void PushStyleVar(ImPlotStyleVar idx, const ImVec2& val) { pushVar(idx, val.x, val); }

void PopStyleVar(int count)
{
    while (count-- > 0 && g_plot.varDepth > 0) {
        const VarBackup& b = g_plot.varStack[--g_plot.varDepth];
        setVar(b.idx, b.f, b.v);
    }
}

ImVec2 PlotToPixels(double x, double y) { return toPixels(x, y); }

void GetLastPlotRect(ImVec2* outMin, ImVec2* outMax)
{
    if (outMin)
        *outMin = g_plot.plotMin;
    if (outMax)
        *outMax = g_plot.plotMax;
}

} // namespace ImPlot

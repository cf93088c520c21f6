// Layers window contents: toolbar, status strip, view controls (zoom with
// automatic zoom, gain, pan offsets) and the scrolling list of layer cards.
#include "ui/layers_panel.h"

#include <cmath>
#include <cstdio>

#include <SDL.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "perform/mutation_lab.h"
#include "render/post.h"
#include "render/render_graph.h"
#include "state/ubo.h"
#include "scene/settings.h"
#include "state/control_slots.h"
#include "state/layer_defaults.h"
#include "state/layer_state.h"
#include "state/undo.h"
#include "state/view_state.h"
#include "ui/icons.h"
#include "ui/jog_slider.h"
#include "ui/layer_card.h"
#include "ui/layer_ops.h"
#include "ui/panels.h"

using KestaUI::JogSlider;
using KestaUI::JogSliderLog;

static const char* const AZ_MODE_NAMES[3] = {"Free", "Bounce", "Loop"};
static const ImVec4 GREY(0.627f, 0.627f, 0.722f, 1.0f);
static const ImVec4 AMBER(0.961f, 0.62f, 0.043f, 1.0f);
static const ImVec4 GREEN(0.204f, 0.827f, 0.6f, 1.0f);
static const ImVec4 RED(0.984f, 0.443f, 0.522f, 1.0f);
static const ImVec4 CYAN(0.024f, 0.714f, 0.831f, 1.0f);

static void tooltipAlways(const char* text)
{
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        ImGui::SetTooltip("%s", text);
}

static void pushSet(ImVec4 rgb, float a, float ah, float aa, ImVec4 text)
{
    ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(rgb.x, rgb.y, rgb.z, a));
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, ImVec4(rgb.x, rgb.y, rgb.z, ah));
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, ImVec4(rgb.x, rgb.y, rgb.z, aa));
    ImGui::PushStyleColor(ImGuiCol_Text, text);
}

static void pushDark(ImVec4 text)
{
    ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0.12f, 0.12f, 0.18f, 1.0f));
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, ImVec4(0.18f, 0.18f, 0.26f, 1.0f));
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, ImVec4(0.18f, 0.18f, 0.26f, 1.0f));
    ImGui::PushStyleColor(ImGuiCol_Text, text);
}

static void syncLayersInUse()
{
    for (int i = 0; i < layerCount && i < MAX_LAYERS; i++)
        syncLayerToUBO(i);
}

void layersPanelTogglePause()
{
    float now = sceneClockSeconds();
    if (!paused) {
        paused = 1;
        pausedTime = now - startTime;
    } else {
        paused = 0;
        startTime = now - pausedTime;
    }
}

void layersPanelFormatZoom(char* out, size_t n, float z)
{
    if (z >= 1e9f)
        snprintf(out, n, "10^%.1f", std::log10(z));
    else if (z >= 1e6f)
        snprintf(out, n, "%.1fM", z / 1e6f);
    else if (z >= 1000.0f)
        snprintf(out, n, "%.1fK", z / 1000.0f);
    else
        snprintf(out, n, "%.2f", z);
}

// ---------------------------------------------------------------------------
// Toolbar
// ---------------------------------------------------------------------------

static void drawToolbar()
{
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(8, 3));
    ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, 3.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(4, 4));
    const ImVec2 btn(0.0f, 22.0f);

    // Add.
    pushSet(GREEN, 0.15f, 0.3f, 0.5f, GREEN);
    ImGui::BeginDisabled(layerCount > 15);
    if (ImGui::Button(ICON_CIRCLE_PLUS "##add", btn)) {
        pushUndoStateImmediate();
        layerOpsAdd();
    }
    ImGui::EndDisabled();
    ImGui::PopStyleColor(4);
    tooltipAlways(layerCount < MAX_LAYERS ? "Add new layer" : "Max layers reached (16)");

    // Duplicate.
    ImGui::SameLine();
    pushSet(CYAN, 0.12f, 0.25f, 0.45f, CYAN);
    ImGui::BeginDisabled(!layerOpsSelectedInUse() || layerCount > 15);
    if (ImGui::Button(ICON_CLONE "##dup", btn)) {
        pushUndoStateImmediate();
        layerOpsDuplicate(selectedLayer);
    }
    ImGui::EndDisabled();
    ImGui::PopStyleColor(4);
    tooltipAlways("Duplicate selected layer");

    // Undo, redo.
    char tip[48];
    ImGui::SameLine();
    pushDark(ImGui::GetStyleColorVec4(ImGuiCol_Text));
    ImGui::BeginDisabled(g_undoStack.empty());
    if (ImGui::Button(ICON_UNDO "##undo", btn)) {
        undo();
        syncLayersInUse();
    }
    ImGui::EndDisabled();
    snprintf(tip, sizeof(tip), "Undo (Ctrl+Z)\n%d states", (int)g_undoStack.size());
    tooltipAlways(tip);
    ImGui::SameLine();
    ImGui::BeginDisabled(g_redoStack.empty());
    if (ImGui::Button(ICON_REDO "##redo", btn)) {
        redo();
        syncLayersInUse();
    }
    ImGui::EndDisabled();
    snprintf(tip, sizeof(tip), "Redo (Ctrl+Y)\n%d states", (int)g_redoStack.size());
    tooltipAlways(tip);
    ImGui::PopStyleColor(4);

    // Right-hand group: up, down, reset, pause and the count.
    char count[16];
    snprintf(count, sizeof(count), "%d/%d", layerCount, MAX_LAYERS);
    const float w = ImGui::CalcTextSize(count).x + 104.0f + 6.0f;
    ImGui::SameLine();
    const float avail = ImGui::GetContentRegionAvail().x;
    if (avail > w + 8.0f)
        ImGui::SetCursorPosX(ImGui::GetCursorPosX() + avail - w - 4.0f);
    const ImVec2 sq(22.0f, 22.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(2, 3));
    pushDark(ImGui::GetStyleColorVec4(ImGuiCol_Text));
    ImGui::BeginDisabled(selectedLayer <= 0);
    if (ImGui::Button(ICON_ARROW_UP "##up", sq)) {
        pushUndoStateImmediate();
        layerOpsMoveSelected(-1);
    }
    ImGui::EndDisabled();
    tooltipAlways("Move layer up");
    ImGui::SameLine();
    ImGui::BeginDisabled(selectedLayer < 0 || selectedLayer >= layerCount - 1);
    if (ImGui::Button(ICON_ARROW_DOWN "##down", sq)) {
        pushUndoStateImmediate();
        layerOpsMoveSelected(+1);
    }
    ImGui::EndDisabled();
    tooltipAlways("Move layer down");
    ImGui::PopStyleColor(4);
    ImGui::SameLine();
    pushSet(AMBER, 0.1f, 0.22f, 0.4f, AMBER);
    ImGui::BeginDisabled(!layerOpsSelectedInUse());
    if (ImGui::Button(ICON_ROTATE "##rst", sq)) {
        pushUndoStateImmediate();
        resetLayerKeepType(selectedLayer);
    }
    ImGui::EndDisabled();
    ImGui::PopStyleColor(4);
    tooltipAlways("Reset selected layer to defaults");
    ImGui::SameLine();
    if (paused)
        pushSet(GREEN, 0.15f, 0.3f, 0.5f, GREEN);
    else
        pushDark(GREY);
    if (ImGui::Button(paused ? ICON_PLAY "##pause" : ICON_PAUSE "##pause", sq))
        layersPanelTogglePause();
    ImGui::PopStyleColor(4);
    tooltipAlways("Play/Pause (Space)");
    ImGui::PopStyleVar();
    ImGui::SameLine();
    ImGui::AlignTextToFramePadding();
    ImGui::TextColored(GREY, "%s", count);
    ImGui::PopStyleVar(3);
}

// ---------------------------------------------------------------------------
// Status strip
// ---------------------------------------------------------------------------

void layersPanelStatusLabel(char* out, size_t n, ImVec4* colour)
{
    int on = 0;
    for (int i = 0; i < layerCount && i < MAX_LAYERS; i++)
        if (layers[i].enabled)
            on++;
    const int off = layerCount - on;
    ImVec4 col;
    if (soloLayer >= 0 && soloLayer < layerCount) {
        snprintf(out, n, "SOLO %d", soloLayer + 1);
        col = ImVec4(0.9f, 0.7f, 0.1f, 1.0f);
    } else if (on == 0) {
        snprintf(out, n, "ALL OFF");
        col = RED;
    } else if (off == 0) {
        snprintf(out, n, "all on");
        col = ImVec4(GREEN.x, GREEN.y, GREEN.z, 0.5f);
    } else {
        snprintf(out, n, "%d on  %d off", on, off);
        col = GREY;
    }
    if (colour)
        *colour = col;
}

static void drawStatusStrip()
{
    int on = 0;
    for (int i = 0; i < layerCount && i < MAX_LAYERS; i++)
        if (layers[i].enabled)
            on++;
    char label[32];
    ImVec4 col;
    layersPanelStatusLabel(label, sizeof(label), &col);

    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 p = ImGui::GetCursorScreenPos();
    const float startY = ImGui::GetCursorPosY();
    const float width = ImGui::GetContentRegionAvail().x;
    dl->AddRectFilled(p, ImVec2(p.x + width, p.y + 18), IM_COL32(20, 20, 30, 200), 3.0f);
    dl->AddText(ImVec2(p.x + 6, p.y + 2), ImGui::ColorConvertFloat4ToU32(col), label);
    const float labelW = ImGui::CalcTextSize(label).x;

    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(4, 1));
    const float x0 = ImGui::GetCursorPosX();
    if (soloLayer >= 0) {
        ImGui::SetCursorPos(ImVec2(x0 + 6 + labelW + 6, startY + 1));
        if (ImGui::SmallButton("x##clearsolo")) {
            soloLayer = -1;
            syncLayersInUse();
        }
        if (ImGui::IsItemHovered())
            ImGui::SetTooltip("Clear solo");
    }

    // Right-aligned: blackout, render size, precision.
    const bool anyOn = on > 0;
    const char* blackout = anyOn ? "ALL OFF" : "ALL ON";
    char size[24];
    snprintf(size, sizeof(size), "%dx%d", currentRenderWidth, currentRenderHeight);
    const char* prec = useDoubleSingle ? "DS" : "ds";
    const float groupW = ImGui::CalcTextSize(blackout).x + 12 + 8 + ImGui::CalcTextSize(size).x + 6 +
                         ImGui::CalcTextSize(prec).x + 8 + 6;
    ImGui::SetCursorPos(ImVec2(x0 + width - groupW, startY + 1));
    if (ImGui::SmallButton(blackout)) {
        pushUndoStateImmediate();
        for (int i = 0; i < layerCount && i < MAX_LAYERS; i++) {
            layers[i].enabled = !anyOn;
            syncLayerToUBO(i);
        }
    }
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("%s", anyOn ? "Disable all layers (blackout)" : "Enable all layers");
    ImGui::SameLine(0, 8);
    ImGui::TextColored(GREY, "%s", size);
    ImGui::SameLine(0, 6);
    if (ImGui::SmallButton(prec))
        useDoubleSingle = !useDoubleSingle;
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("%s", "Double-Single Precision\nON: 14 digits (10^14 range)\n"
                                "OFF: 7 digits (10^7 range)\nNo performance cost!");
    ImGui::PopStyleVar();
    ImGui::SetCursorPosY(startY + 20);
    ImGui::Separator();
}

// ---------------------------------------------------------------------------
// View controls
// ---------------------------------------------------------------------------

static void drawAutoZoomRow()
{
    const float A = ImGui::GetContentRegionAvail().x;
    const bool free = autoZoomMode == 0;
    char rateText[24];
    float lower;
    if (!free) {
        snprintf(rateText, sizeof(rateText), "%.3f c/s", std::fabs(autoZoomRate));
        lower = 0.001f;
    } else {
        if (std::fabs(autoZoomRate) < 0.0005f)
            snprintf(rateText, sizeof(rateText), "stopped");
        else
            snprintf(rateText, sizeof(rateText), "%+.3f d/s", autoZoomRate);
        lower = -0.2f;
    }
    const float sw = A - 70.0f - 6.0f;
    const ImVec2 p = ImGui::GetCursorScreenPos();
    ImGui::SetNextItemWidth(sw);
    bool changed = JogSlider("RATE##az", &autoZoomRate, lower, 0.2f, rateText, 0.05f);
    const bool hovered = ImGui::IsItemHovered();
    // Ticks at 0 (Free only) and at the default 0.05.
    ImDrawList* dl = ImGui::GetWindowDrawList();
    auto xOf = [&](float v) { return p.x + (v - lower) / (0.2f - lower) * sw; };
    if (free) {
        float x = xOf(0.0f);
        dl->AddLine(ImVec2(x, p.y + 1), ImVec2(x, p.y + 17), IM_COL32(255, 255, 255, 18), 4.0f);
        dl->AddLine(ImVec2(x, p.y + 1), ImVec2(x, p.y + 17), IM_COL32(255, 255, 255, 70), 1.0f);
        dl->AddText(ImGui::GetFont(), ImGui::GetFontSize() * 0.7f, ImVec2(x + 2, p.y + 9), IM_COL32(255, 255, 255, 45),
                    "0");
    }
    {
        float x = xOf(0.05f);
        dl->AddLine(ImVec2(x, p.y + 1), ImVec2(x, p.y + 17), IM_COL32(245, 158, 11, 55), 1.0f);
        dl->AddQuadFilled(ImVec2(x, p.y + 14.5f), ImVec2(x + 2.5f, p.y + 17), ImVec2(x, p.y + 19.5f),
                          ImVec2(x - 2.5f, p.y + 17), IM_COL32(245, 158, 11, 50));
    }
    if (changed) {
        if (free && std::fabs(autoZoomRate) < 0.008f)
            autoZoomRate = 0.0f;
        else if (std::fabs(autoZoomRate - 0.05f) < 0.008f)
            autoZoomRate = 0.05f;
    }
    if (hovered)
        ImGui::SetTooltip("%s", free ? "Zoom speed in decades/sec\nPositive = zoom in, Negative = zoom out\n"
                                       "0 = paused\n0.05 = ~1 decade per 20 sec (default)\n"
                                       "Shift-drag for fine control near zero"
                                     : "Sweep speed in cycles/sec\n0.05 = one full sweep per 20 sec "
                                       "(default)\nShift-drag for fine control");
    ImGui::SameLine(0, 6);
    ImGui::SetNextItemWidth(70.0f);
    int mode = (autoZoomMode >= 0 && autoZoomMode < 3) ? autoZoomMode : 0;
    if (ImGui::Combo("##azmode", &mode, AZ_MODE_NAMES, 3) && mode != autoZoomMode) {
        autoZoomMode = mode;
        autoZoomPhase = 0.0f;
        if ((mode == 0 && std::fabs(autoZoomRate) < 0.001f) || (mode != 0 && autoZoomRate <= 0.0f))
            autoZoomRate = 0.05f;
    }
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("%s", "FREE: continuous drift (rate sets direction)\nBOUNCE: oscillates "
                                "between Min and Max\nLOOP: sweeps Min->Max then wraps");
    if (autoZoomMode == 0)
        return;

    ImGui::SetNextItemWidth(70.0f);
    int easing = (autoZoomEasing >= 0 && autoZoomEasing < EASING_COUNT) ? autoZoomEasing : 0;
    if (ImGui::Combo("##azease", &easing, EASING_NAMES, EASING_COUNT))
        autoZoomEasing = easing;
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("%s", "Shape of the zoom sweep\nSine/Ease = smooth turnarounds\nTriangle = "
                                "linear\nElastic = springy bounce\nSteps = stepped zoom levels");
    const float bw = (A - 70.0f - 12.0f) / 2.0f;
    auto boundText = [](char* out, size_t n, float v) {
        if (v >= 1e9f)
            snprintf(out, n, "10^%.1f", std::log10(v));
        else if (v >= 1000.0f)
            snprintf(out, n, "%.0fK", v / 1000.0f);
        else
            snprintf(out, n, "%.1f", v);
    };
    char minText[24], maxText[24];
    boundText(minText, sizeof(minText), autoZoomMin);
    boundText(maxText, sizeof(maxText), autoZoomMax);
    ImGui::SameLine(0, 6);
    ImGui::SetNextItemWidth(bw);
    JogSliderLog("MIN##az", &autoZoomMin, 1.0f, 1e28f, minText, KestaUI::JOG_RESET_DEFAULT);
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("%s", "Lower zoom bound");
    if (autoZoomMin >= autoZoomMax)
        autoZoomMin = autoZoomMax * 0.001f;
    ImGui::SameLine(0, 6);
    ImGui::SetNextItemWidth(bw);
    JogSliderLog("MAX##az", &autoZoomMax, 1.0f, 1e30f, maxText, KestaUI::JOG_RESET_DEFAULT);
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("%s", "Upper zoom bound");
    if (autoZoomMin >= autoZoomMax)
        autoZoomMax = autoZoomMin * 1000.0f;
}

static void drawPanBar(const char* id, const char* letter, double* centre, float zoomBefore)
{
    ImGui::PushID(id);
    const float w = ImMax(10.0f, ImGui::CalcItemWidth());
    const ImVec2 p = ImGui::GetCursorScreenPos();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(p, ImVec2(p.x + w, p.y + 18), IM_COL32(20, 20, 30, 230), 3.0f);
    dl->AddRect(p, ImVec2(p.x + w, p.y + 18), IM_COL32(58, 58, 74, 255), 3.0f, 0, 1.0f);
    dl->AddLine(ImVec2(p.x + w * 0.5f, p.y + 2), ImVec2(p.x + w * 0.5f, p.y + 16), IM_COL32(100, 100, 120, 128));
    dl->AddText(ImVec2(p.x + 4, p.y + 2), IM_COL32(180, 180, 200, 180), letter);
    char value[32];
    snprintf(value, sizeof(value), "%.6f", (double)(float)*centre);
    const float vw = ImGui::CalcTextSize(value).x;
    dl->AddText(ImVec2(p.x + w - 4 - vw, p.y + 2), IM_COL32(245, 158, 11, 255), value);
    char button[8];
    snprintf(button, sizeof(button), "##pan%s", letter);
    ImGui::InvisibleButton(button, ImVec2(w, 18));
    if (ImGui::IsItemActivated())
        pushUndoStateImmediate();
    if (ImGui::IsItemActive()) {
        const ImGuiIO& io = ImGui::GetIO();
        float f = io.KeyShift ? fineControlAmount : 1.0f;
        float z = zoomBefore != 0.0f ? zoomBefore : 1.0f;
        float inc = (io.MouseDelta.x / w) * (2.5f / z) * 2.0f * f;
        *centre += inc;
    }
    ImGui::PopID();
}

static void drawViewControls()
{
    g_currentLayer = -2;
    char zoomText[24];
    layersPanelFormatZoom(zoomText, sizeof(zoomText), zoom);
    const float zoomBefore = zoom;

    // The slider leaves room for AUTO, "@" and, in deep zoom, "[DEEP]".
    const float sp = ImGui::GetStyle().ItemSpacing.x;
    float beside = 50.0f + 20.0f + 2.0f * sp;
    if (zoom > 100000.0f)
        beside += ImGui::CalcTextSize("[DEEP]").x + sp;
    ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x - beside);
    JogSliderLog("ZOOM", &zoom, 1.0f, 1e30f, zoomText, 1.0f);
    ImGui::SameLine();
    ImGui::PushStyleColor(ImGuiCol_Button,
                          autoZooming ? ImVec4(AMBER.x, AMBER.y, AMBER.z, 0.8f) : ImVec4(0.1f, 0.1f, 0.15f, 1.0f));
    if (ImGui::Button(autoZooming ? "STOP" : "AUTO", ImVec2(50, 0))) {
        autoZooming = !autoZooming;
        autoZoomPhase = 0.0f;
    }
    ImGui::PopStyleColor();
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("%s", "Auto-zoom for infinite fractal journeys (A key)\nFREE: continuous zoom "
                                "in/out\nBOUNCE: oscillates between Min and Max\nLOOP: sweeps Min->Max "
                                "then snaps back");
    ImGui::SameLine();
    if (ImGui::Button("@", ImVec2(20, 0))) {
        centerX = 0.0;
        centerY = 0.0;
    }
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("%s", "Reset to origin (0,0)");
    if (zoom > 100000.0f) {
        ImGui::SameLine();
        ImGui::TextColored(CYAN, "[DEEP]");
    }
    if (autoZooming)
        drawAutoZoomRow();

    const float offsetsW = ImGui::CalcTextSize("Offsets").x + ImGui::GetStyle().FramePadding.x * 2.0f;
    ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x - offsetsW - sp);
    JogSlider("GAIN", &gain, 0.0f, 3.0f, "%.2f", 1.0f);
    ImGui::SameLine();
    const bool offsetsActive = showGlobalOffsets || centerX != 0.0 || centerY != 0.0;
    ImGui::PushStyleColor(ImGuiCol_Button, showGlobalOffsets ? ImVec4(AMBER.x, AMBER.y, AMBER.z, 0.3f)
                                                             : ImGui::GetStyleColorVec4(ImGuiCol_Button));
    ImGui::PushStyleColor(ImGuiCol_Text, offsetsActive ? AMBER : GREY);
    if (ImGui::SmallButton("Offsets##global"))
        showGlobalOffsets = !showGlobalOffsets;
    ImGui::PopStyleColor(2);
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("%s", "Show/hide X,Y pan controls");

    if (showGlobalOffsets) {
        ImGui::Columns(2, "##panrow", false);
        ImGui::SetNextItemWidth(-1.0f);
        drawPanBar("panX", "X", &centerX, zoomBefore);
        ImGui::NextColumn();
        ImGui::SetNextItemWidth(-1.0f);
        drawPanBar("panY", "Y", &centerY, zoomBefore);
        ImGui::Columns(1);
    }
}

// ---------------------------------------------------------------------------
// Panel
// ---------------------------------------------------------------------------

void DrawLayersPanel()
{
    drawToolbar();
    drawStatusStrip();
    drawViewControls();
    ImGui::Separator();
    ImGui::BeginChild("LayerList", ImVec2(0, 0), false);
    for (int i = 0; i < layerCount && i < MAX_LAYERS; i++) {
        DrawLayerCard(i);
        ImGui::Spacing();
        ImGui::Spacing();
    }
    ImGui::EndChild();
}

/*
 * Renders the picture at the size of the window's content area, shows it as an image, then turns
 * the mouse over that image into changes of the shared view (zoom, centerX, centerY) or of the
 * selected layer. Input is read after the render, so a changed view can reach the picture in the
 * next frame at the earliest. The zoom, pan and look functions work on what they are passed, while
 * raiseFractalIterations writes to the shared layers and syncs them. A pan is worked out from the
 * position stored when the drag began, which is why the drag state outlives a frame.
 */
#include "app/viewport.h"

#include <SDL.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "core/clock.h"
#include "perform/morph.h"
#include "perform/recorder.h"
#include "render/post.h"
#include "render/render_graph.h"
#include "render/render_targets.h"
#include "state/ubo.h"
#include "scene/settings.h"
#include "state/layer_state.h"
#include "state/view_state.h"
#include "ui/debug_overlay.h"
#include "ui/panels.h"
#include "ui/window_names.h"

bool viewportHovered = false;
bool viewportDragging = false;
float dragStartX = 0.0f, dragStartY = 0.0f;
double dragCenterX = 0.0, dragCenterY = 0.0;

// ---------------------------------------------------------------------------
// Navigation maths
// ---------------------------------------------------------------------------

float viewportWheelZoom(float z, float wheel, bool shift, float fine)
{
    // Returns before the 0.1 floor is applied, so even a smaller z comes back unchanged.
    if (wheel == 0.0f)
        return z;
    // With Shift and fine 0.2 the factor is 1.02. Zooming out multiplies by its inverse, so a step
    // in and a step out cancel, apart from rounding and the floor.
    float f = shift ? 1.0f + (1.1f - 1.0f) * fine : 1.1f;
    return wheel > 0.0f ? std::max(0.1f, z * f) : std::max(0.1f, z * (1.0f / f));
}

void viewportPanCenter(double startCenterX, double startCenterY, float dx, float dy, bool shift, float fine,
                       float availW, float availH, float z, double* outCenterX, double* outCenterY)
{
    if (shift) {
        dx *= fine;
        dy *= fine;
    }
    // Worked in double because a deep zoom moves the centre by tiny amounts. At zoom 1 in an
    // 800x400 area, 100 pixels to the right subtract 0.25 * 2.5 * 2 = 1.25 from X. The caller must
    // pass a non-zero size and zoom.
    double span = 2.5 / (double)z;
    double aspect = (double)availW / (double)availH;
    *outCenterX = startCenterX - (2.0 * dx / availW) * span * aspect;
    *outCenterY = startCenterY + (2.0 * dy / availH) * span;
}

void viewportPerspLook(LayerState& L, float dx, float dy, bool shift)
{
    // At perspSpeed 1 a drag of 100 pixels changes the angle by 0.5, or by 0.1 with Shift.
    float s = 0.005f * L.perspSpeed * (shift ? 0.2f : 1.0f);
    L.perspPitch = std::clamp(L.perspPitch + dy * s, -1.4f, 1.4f);
    L.perspYaw = L.perspYaw + dx * s;
}

void viewportFormatZoom(char* buf, size_t size, float z)
{
    // Tested from the largest limit down, so the first match picks the unit: 2.5e9 prints as
    // 10^9.4 and 1500 as 1.5K.
    if (z >= 1e9f)
        snprintf(buf, size, "10^%.1f", std::log10(z));
    else if (z >= 1e6f)
        snprintf(buf, size, "%.1fM", z / 1e6f);
    else if (z >= 1000.0f)
        snprintf(buf, size, "%.1fK", z / 1000.0f);
    else if (z >= 10.0f)
        snprintf(buf, size, "%.0fx", z);
    else
        snprintf(buf, size, "%.2fx", z);
}

bool viewportZoomIsDeep(float z) { return z > 1e5f; }

int fractalIterationsForZoom(float zoom)
{
    // Each factor of ten adds 100 iterations: zoom 1 gives 64, zoom 1000 gives 364. The inner max
    // keeps the logarithm from going negative below zoom 1.
    float it = std::log10(std::max(zoom, 1.0f)) * 100.0f + 64.0f;
    return (int)std::min(it, 16384.0f);
}

void raiseFractalIterations(float z)
{
    int it = fractalIterationsForZoom(z);
    for (int i = 0; i < layerCount && i < MAX_LAYERS; i++) {
        LayerState& L = layers[i];
        // The range test relies on the fractal types being consecutive values. Layers that already
        // have enough iterations are skipped with their sync.
        if (!L.enabled || L.type < LT_MANDELBROT || L.type > LT_ESCAPE_FRACTAL || L.iter >= it)
            continue;
        L.iter = it;
        syncLayerToUBO(i);
    }
}

// ---------------------------------------------------------------------------
// The window
// ---------------------------------------------------------------------------

static void navigate(ImVec2 avail)
{
    ImGuiIO& io = ImGui::GetIO();
    if (io.MouseWheel != 0.0f) {
        zoom = viewportWheelZoom(zoom, io.MouseWheel, io.KeyShift, fineControlAmount);
        raiseFractalIterations(zoom);
    }
    if (!ImGui::IsMouseDragging(ImGuiMouseButton_Left)) {
        // The button can be down before ImGui counts the movement as a drag, so the flag is
        // cleared only once it is up.
        if (!ImGui::IsMouseDown(ImGuiMouseButton_Left))
            viewportDragging = false;
        return;
    }
    if (selectedLayer >= 0 && selectedLayer < layerCount && selectedLayer < MAX_LAYERS &&
        layers[selectedLayer].perspMode == 1) {
        // viewportPerspLook adds to the angles, so the delta is reset after each read; otherwise
        // the same movement would be added again every frame.
        ImVec2 d = ImGui::GetMouseDragDelta(ImGuiMouseButton_Left, 0.0f);
        ImGui::ResetMouseDragDelta(ImGuiMouseButton_Left);
        viewportPerspLook(layers[selectedLayer], d.x, d.y, io.KeyShift);
        syncLayerToUBO(selectedLayer);
        return;
    }
    // The first frame of a drag stores the anchor. Later frames compute from it rather than from
    // the last centre, so rounding errors do not add up.
    if (!viewportDragging) {
        viewportDragging = true;
        dragStartX = io.MousePos.x;
        dragStartY = io.MousePos.y;
        dragCenterX = centerX;
        dragCenterY = centerY;
    }
    viewportPanCenter(dragCenterX, dragCenterY, io.MousePos.x - dragStartX, io.MousePos.y - dragStartY, io.KeyShift,
                      fineControlAmount, avail.x, avail.y, zoom, &centerX, &centerY);
}

static void drawOverlays(ImVec2 pos, ImVec2 avail)
{
    char label[32];
    viewportFormatZoom(label, sizeof(label), zoom);
    // Setting the cursor in screen coordinates places the text over the image instead of below it.
    ImGui::SetCursorScreenPos(ImVec2(pos.x + 8, pos.y + 8));
    ImGui::TextColored(ImVec4(0.961f, 0.62f, 0.043f, 1.0f), "%s", label);
    if (viewportZoomIsDeep(zoom)) {
        ImGui::SameLine();
        ImGui::TextColored(ImVec4(0.024f, 0.714f, 0.831f, 1.0f), "[DEEP]");
    }

    const ImVec4 grey(0.627f, 0.627f, 0.722f, 1.0f);
    ImGui::SetCursorScreenPos(ImVec2(pos.x + 8, pos.y + 28));
    ImGui::TextColored(grey, "%dx%d", currentRenderWidth, currentRenderHeight);
    ImGui::SameLine();
    if (useDoubleSingle)
        ImGui::TextColored(ImVec4(0.204f, 0.827f, 0.6f, 1.0f), "DS");
    else
        ImGui::TextColored(grey, "SP");

    // The quality controller runs every frame, shown or not.
    debugStatsStep(lastFrameTime, sceneTimeNow());
    if (!debugOverlayVisible) {
        ImGui::SetCursorScreenPos(ImVec2(pos.x + 8, pos.y + 48));
        ImGui::TextColored(ImVec4(0.4f, 0.4f, 0.5f, 0.6f), "[F3] debug");
    } else {
        float t = sceneTimeNow();
        DrawDebugOverlay(pos.x, pos.y, avail.x, avail.y, t, viewportDragging, viewportHovered);
    }

    // 35 pixels above the bottom edge leaves a gap of 10 under the 25 pixel high button.
    ImGui::SetCursorScreenPos(ImVec2(pos.x + 8, pos.y + avail.y - 35));
    ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0.15f, 0.15f, 0.2f, 0.8f));
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, ImVec4(0.2f, 0.2f, 0.3f, 0.9f));
    const char* icon = g_uiCollapsed ? "\xef\x84\x81##uitoggle" : "\xef\x84\x80##uitoggle"; // U+F101 / U+F100
    if (ImGui::Button(icon, ImVec2(30, 25)))
        g_uiCollapsed = !g_uiCollapsed;
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("%s", g_uiCollapsed ? "Show UI Panels" : "Hide UI Panels");
    ImGui::PopStyleColor(2);
}

void DrawViewportWindow()
{
    // Docked windows do not move when their body is dragged: the drag pans.
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoScrollbar |
                                   ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoCollapse |
                                   ImGuiWindowFlags_NoMove;
    // With the panels hidden the picture fills the window, edge to edge.
    const bool full = g_uiCollapsed;
    if (full) {
        // Begin reads both values for this window, so they are pushed before it and popped
        // straight after, which keeps them from later windows.
        ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
        ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    }
    ImGui::Begin(KESTA_WIN_VIEWPORT, nullptr, flags);
    if (full)
        ImGui::PopStyleVar(2);
    ImVec2 avail = ImGui::GetContentRegionAvail();
    ImVec2 pos = ImGui::GetCursorScreenPos();
    if (avail.x > 0.0f && avail.y > 0.0f) {
        renderToViewport((int)avail.x, (int)avail.y);
        recCaptureFrame();
        // V runs from 1 to 0 because OpenGL's first texture row is the bottom one while ImGui
        // draws from the top.
        ImGui::Image((ImTextureID)(intptr_t)g_renderTargets.texViewport, avail, ImVec2(0, 1), ImVec2(1, 0));
        if (g_morphActive) {
            // Draw list shapes are not items, so IsItemHovered below still refers to the image.
            ImDrawList* dl = ImGui::GetWindowDrawList();
            dl->AddRectFilled(pos, ImVec2(pos.x + avail.x, pos.y + 4), IM_COL32(40, 20, 60, 150));
            dl->AddRectFilled(pos, ImVec2(pos.x + avail.x * g_morphProgress, pos.y + 4), IM_COL32(140, 100, 220, 220));
        }
        viewportHovered = ImGui::IsItemHovered();
        if (viewportHovered)
            navigate(avail);
    } else {
        viewportHovered = false;
    }
    // navigate does not run while the mouse is off the image, so a button released there has to
    // end the drag here.
    if (viewportDragging && !ImGui::IsMouseDown(ImGuiMouseButton_Left))
        viewportDragging = false;
    drawOverlays(pos, avail);
    ImGui::End();
}

// Debug overlay over the viewport, its statistics and the automatic quality
// controller.
#include "ui/debug_overlay.h"

#include <cmath>
#include <cstdio>

#include <imgui.h>

#include "render/render_graph.h"
#include "state/view_state.h"

bool debugOverlayVisible = false;
int debugSections = ~0;
bool autoQuality = true;
int qualityIterLimit = 0;
float panVelocityX = 0.0f, panVelocityY = 0.0f, zoomVelocity = 0.0f;

float fpsHistory[DEBUG_FPS_HISTORY] = {};
int fpsHistoryIdx = 0;
float fpsMin = 999.0f, fpsMax = 0.0f, fpsAvg = 0.0f;
double totalPanDistance = 0.0;
DebugPosSnapshot posHistory[DEBUG_POS_HISTORY] = {};
int posHistoryIdx = 0;

static float s_timeSinceStopped = 0.0f; // seconds since the view last moved
static double s_lastCenterX = 0.0, s_lastCenterY = 0.0;
static float s_lastZoom = 1.0f;
static float s_lastHistorySave = 0.0f;

void debugStatsReset()
{
    for (float& f : fpsHistory)
        f = 0.0f;
    fpsHistoryIdx = 0;
    fpsMin = 999.0f;
    fpsMax = fpsAvg = 0.0f;
    totalPanDistance = 0.0;
    for (DebugPosSnapshot& p : posHistory)
        p = DebugPosSnapshot{};
    posHistoryIdx = 0;
    s_timeSinceStopped = 0.0f;
    s_lastCenterX = s_lastCenterY = 0.0;
    s_lastZoom = 1.0f;
    s_lastHistorySave = 0.0f;
    panVelocityX = panVelocityY = zoomVelocity = 0.0f;
}

void debugStatsStep(float frameMs, float time)
{
    const float dt = frameMs / 1000.0f;
    const float fps = frameMs > 0.0f ? 1000.0f / frameMs : 0.0f;

    fpsHistory[fpsHistoryIdx] = fps;
    fpsHistoryIdx = (fpsHistoryIdx + 1) % DEBUG_FPS_HISTORY;
    fpsMin = 999.0f;
    fpsMax = 0.0f;
    fpsAvg = 0.0f;
    int n = 0;
    float sum = 0.0f;
    for (float f : fpsHistory) {
        if (f <= 0.0f)
            continue;
        fpsMin = f < fpsMin ? f : fpsMin;
        fpsMax = f > fpsMax ? f : fpsMax;
        sum += f;
        n++;
    }
    if (n > 0)
        fpsAvg = sum / (float)n;

    const bool moving = std::fabs((double)panVelocityX) > 1e-10 || std::fabs((double)panVelocityY) > 1e-10 ||
                        std::fabs((double)zoomVelocity) > 0.01;
    if (moving) {
        s_timeSinceStopped = 0.0f;
        if (!autoQuality) {
            qualityIterLimit = 0;
        } else if (fps > 0.1f && fps < 2.0f) {
            qualityIterLimit = 128;
            if (resolutionMultiplier > 1)
                resolutionMultiplier = 1;
        } else if (fps >= 2.0f && fps < 5.0f) {
            qualityIterLimit = 256;
            if (resolutionMultiplier > 1)
                resolutionMultiplier = 1;
        } else if (fps >= 5.0f && fps < 15.0f) {
            qualityIterLimit = 512;
        }
    } else {
        s_timeSinceStopped += dt;
        if (!autoQuality) {
            qualityIterLimit = 0;
        } else if (qualityIterLimit > 0 && s_timeSinceStopped > 0.3f) {
            s_timeSinceStopped = 0.0f;
            qualityIterLimit = qualityIterLimit > 16383 ? 0 : qualityIterLimit * 2;
        }
    }

    const float dx = (float)(centerX - s_lastCenterX), dy = (float)(centerY - s_lastCenterY);
    totalPanDistance += std::sqrt((double)dx * dx + (double)dy * dy);
    const float dtc = dt > 0.001f ? dt : 0.001f;
    panVelocityX = dx / dtc;
    panVelocityY = dy / dtc;
    zoomVelocity = (zoom - s_lastZoom) / dtc;
    s_lastCenterX = centerX;
    s_lastCenterY = centerY;
    s_lastZoom = zoom;

    if (time - s_lastHistorySave > 10.0f) {
        s_lastHistorySave = time;
        posHistory[posHistoryIdx] = DebugPosSnapshot{centerX, centerY, zoom, time};
        posHistoryIdx = (posHistoryIdx + 1) % DEBUG_POS_HISTORY;
    }
}

void DrawDebugOverlay(float x, float y, float width, float height, float t)
{
    (void)height;
    if (!debugOverlayVisible)
        return;
    char text[256];
    const int at = (fpsHistoryIdx + DEBUG_FPS_HISTORY - 1) % DEBUG_FPS_HISTORY;
    int n = snprintf(text, sizeof(text),
                     "%.1f fps (min %.1f / max %.1f / avg %.1f)  t %.2f s\nzoom %.3g  centre %.6f, %.6f",
                     fpsHistory[at], fpsMin < 999.0f ? fpsMin : 0.0f, fpsMax, fpsAvg, t, zoom, centerX, centerY);
    if (qualityIterLimit > 0 && n > 0 && n < (int)sizeof(text))
        snprintf(text + n, sizeof(text) - n, "\nquality cap: %d iterations%s", qualityIterLimit,
                 autoQuality ? "" : " (auto quality off)");
    // Drawn with the viewport window, so menus and popups stay above it, in
    // the corner across from the viewport's own labels.
    ImDrawList* dl = ImGui::GetWindowDrawList();
    ImVec2 size = ImGui::CalcTextSize(text);
    ImVec2 p(x + width - size.x - 12, y + 8);
    dl->AddRectFilled(ImVec2(p.x - 4, p.y - 4), ImVec2(p.x + size.x + 4, p.y + size.y + 4),
                      IM_COL32(0, 0, 0, 160), 3.0f);
    dl->AddText(p, IM_COL32(220, 220, 230, 255), text);
}

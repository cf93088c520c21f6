// Debug overlay: frame rate and view over the viewport. The automatic
// quality controller is not active yet (no iteration cap).
#include "ui/debug_overlay.h"

#include <cstdio>

#include <imgui.h>

#include "state/view_state.h"

bool debugOverlayVisible = false;
int debugSections = ~0;
bool autoQuality = true;
int qualityIterLimit = 0;
float panVelocityX = 0.0f, panVelocityY = 0.0f, zoomVelocity = 0.0f;

void DrawDebugOverlay(float x, float y, float width, float height, float t)
{
    (void)height;
    if (!debugOverlayVisible)
        return;
    char text[160];
    snprintf(text, sizeof(text), "%.1f fps  t %.2f s\nzoom %.3g  centre %.6f, %.6f",
             ImGui::GetIO().Framerate, t, zoom, centerX, centerY);
    // Drawn with the viewport window, so menus and popups stay above it, in
    // the corner across from the viewport's own labels.
    ImDrawList* dl = ImGui::GetWindowDrawList();
    ImVec2 size = ImGui::CalcTextSize(text);
    ImVec2 p(x + width - size.x - 12, y + 8);
    dl->AddRectFilled(ImVec2(p.x - 4, p.y - 4), ImVec2(p.x + size.x + 4, p.y + size.y + 4),
                      IM_COL32(0, 0, 0, 160), 3.0f);
    dl->AddText(p, IM_COL32(220, 220, 230, 255), text);
}

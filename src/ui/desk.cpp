// The desk: places of the floating windows (see desk.h).
#include "ui/desk.h"

#include <algorithm>
#include <cstdio>

#include <imgui_internal.h>

#include "ui/help.h"

// ---------------------------------------------------------------------------
// Pure layout maths
// ---------------------------------------------------------------------------

void deskPlaces(const DockRect& v, DockRect out[DESK_PLACES])
{
    const float w = std::min(std::max(v.w * 0.42f, DESK_PLACE_MIN_W), std::min(DESK_PLACE_MAX_W, v.w));
    // The right column from the viewport's top, the left one below the labels.
    const float rightH = std::max((v.h - 2.0f * DESK_GAP) / 3.0f, DESK_PLACE_MIN_H);
    const float leftTop = v.y + DESK_LABELS_H;
    const float leftH = std::max((v.y + v.h - leftTop - 2.0f * DESK_GAP) / 3.0f, DESK_PLACE_MIN_H);
    for (int k = 0; k < 3; k++) {
        out[k] = DockRect{v.x + v.w - w, v.y + (float)k * (rightH + DESK_GAP), w, rightH};
        out[3 + k] = DockRect{v.x, leftTop + (float)k * (leftH + DESK_GAP), w, leftH};
    }
}

bool deskOverlap(const DockRect& a, const DockRect& b)
{
    return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

int deskFreePlace(const DockRect places[DESK_PLACES], const DockRect* taken, int takenCount, int preferred)
{
    auto isFree = [&](int k) {
        for (int i = 0; i < takenCount; i++)
            if (deskOverlap(places[k], taken[i]))
                return false;
        return true;
    };
    const bool known = preferred >= 0 && preferred < DESK_PLACES;
    if (known && isFree(preferred))
        return preferred;
    for (int k = 0; k < DESK_PLACES; k++)
        if (isFree(k))
            return k;
    return known ? preferred : 0;
}

// ---------------------------------------------------------------------------
// Layout
// ---------------------------------------------------------------------------

struct DeskEntry {
    DeskWindow window;
    ImGuiID node;   // its floating dock node
    int place;      // the place it took last
    bool wasShown;  // its flag at the last update
};

static DeskEntry g_deskEntries[DESK_MAX_WINDOWS];
static int g_deskCount = 0;
static const char* g_deskViewport = nullptr; // the viewport's window name
static DockRect g_deskViewportRect;          // the viewport at layout time

void deskReset()
{
    g_deskCount = 0;
    g_deskViewport = nullptr;
}

// A floating node of its own at a rectangle, held inside the work area.
static ImGuiID floatingNode(ImGuiID id, DockRect r)
{
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    r.w = std::min(r.w, vp->WorkSize.x);
    r.h = std::min(r.h, vp->WorkSize.y);
    r.x = std::max(vp->WorkPos.x, std::min(r.x, vp->WorkPos.x + vp->WorkSize.x - r.w));
    r.y = std::max(vp->WorkPos.y, std::min(r.y, vp->WorkPos.y + vp->WorkSize.y - r.h));
    id = ImGui::DockBuilderAddNode(id, 0);
    ImGui::DockBuilderSetNodePos(id, ImVec2(r.x, r.y));
    ImGui::DockBuilderSetNodeSize(id, ImVec2(r.w, r.h));
    return id;
}

static void placeOnNode(const char* window, ImGuiID node)
{
    ImGui::DockBuilderDockWindow(window, node);
    ImGui::DockBuilderFinish(node);
}

void deskLayout(const DockRect& v, const char* viewportWindow, const DeskWindow* windows, int count,
                const DeskWindow help[3], const char* abBanner)
{
    g_deskViewport = viewportWindow;
    g_deskViewportRect = v;
    DockRect places[DESK_PLACES];
    deskPlaces(v, places);
    g_deskCount = std::min(count, DESK_MAX_WINDOWS);
    for (int k = 0; k < g_deskCount; k++) {
        DeskEntry& e = g_deskEntries[k];
        e.window = windows[k];
        e.place = -1; // takes the first free place when it first opens
        e.node = floatingNode(ImHashStr(e.window.name, 0, ImHashStr("KestaDesk")), places[k % DESK_PLACES]);
        e.wasShown = false; // placed afresh when shown
        placeOnNode(e.window.name, e.node);
    }

    // Help: the shortcuts at their full size right of the viewport's labels,
    // About below them, the overview beside them.
    const ImVec2 keys = helpKeysWindowSize();
    const DockRect keysRect{v.x + DESK_LABELS_W, v.y, keys.x, keys.y};
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    const float aboutY = keysRect.y + keysRect.h + DESK_GAP;
    const float aboutH = std::max(std::min(300.0f, vp->WorkPos.y + vp->WorkSize.y - aboutY), 220.0f);
    const DockRect HELP[3] = {
        keysRect,
        {keysRect.x, aboutY, 400.0f, aboutH},
        {keysRect.x + keysRect.w + DESK_GAP, v.y, 560.0f, 680.0f},
    };
    for (int k = 0; k < 3; k++)
        placeOnNode(help[k].name, floatingNode(ImHashStr(help[k].name, 0, ImHashStr("KestaHelp")), HELP[k]));

    // The A/B banner sizes itself to its text: only its corner is placed.
    if (abBanner)
        placeOnNode(abBanner, floatingNode(ImHashStr("KestaABBanner"),
                                           DockRect{v.x + DESK_LABELS_W, v.y + DESK_GAP, 10.0f, 10.0f}));
}

// Where a shown window is: the layout's rectangle while the layout places
// it, else the window's own.
static bool shownRect(const DeskEntry& e, DockRect* out)
{
    if (DockGetWindowRect(e.window.name, out))
        return true;
    const ImGuiWindow* w = ImGui::FindWindowByName(e.window.name);
    if (!w)
        return false;
    *out = DockRect{w->Pos.x, w->Pos.y, w->Size.x, w->Size.y};
    return true;
}

void deskUpdate()
{
    if (!g_deskViewport || g_deskCount == 0)
        return;
    DockRect v = g_deskViewportRect;
    if (const ImGuiWindow* vw = ImGui::FindWindowByName(g_deskViewport))
        if (vw->WasActive && vw->Size.x > 0.0f && vw->Size.y > 0.0f)
            v = DockRect{vw->Pos.x, vw->Pos.y, vw->Size.x, vw->Size.y};
    DockRect places[DESK_PLACES];
    bool havePlaces = false;
    for (int k = 0; k < g_deskCount; k++) {
        DeskEntry& e = g_deskEntries[k];
        const bool shown = *e.window.shown;
        const bool opening = shown && !e.wasShown;
        e.wasShown = shown;
        DockRect current;
        if (!opening || !DockGetWindowRect(e.window.name, &current))
            continue; // not opening, or moved by the performer: left alone
        if (!havePlaces) {
            deskPlaces(v, places);
            havePlaces = true;
        }
        DockRect taken[DESK_MAX_WINDOWS];
        int n = 0;
        for (int j = 0; j < g_deskCount; j++)
            if (j != k && *g_deskEntries[j].window.shown && shownRect(g_deskEntries[j], &taken[n]))
                n++;
        e.place = deskFreePlace(places, taken, n, e.place);
        const DockRect& r = places[e.place];
        ImGui::DockBuilderSetNodePos(e.node, ImVec2(r.x, r.y));
        ImGui::DockBuilderSetNodeSize(e.node, ImVec2(r.w, r.h));
        ImGui::DockBuilderFinish(e.node);
    }
}

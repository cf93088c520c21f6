// The desk: places of the floating windows (see desk.h).
#include "ui/desk.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <imgui_internal.h>

#include "ui/help.h"
#include "ui/window_names.h"

// ---------------------------------------------------------------------------
// Pure layout maths
// ---------------------------------------------------------------------------

bool deskOverlap(const DockRect& a, const DockRect& b)
{
    return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

static float overlapArea(const DockRect& a, const DockRect& b)
{
    const float w = std::min(a.x + a.w, b.x + b.w) - std::max(a.x, b.x);
    const float h = std::min(a.y + a.h, b.y + b.h) - std::max(a.y, b.y);
    return w > 0.0f && h > 0.0f ? w * h : 0.0f;
}

static DockRect titleBar(const DockRect& r, float titleH) { return DockRect{r.x, r.y, r.w, std::min(titleH, r.h)}; }

// Weights of what a window covers, per square pixel: its own title bar over
// a docked panel (hidden when the panel is clicked) weighs most, then other
// windows' title bars (their only handle), its own title bar over another
// window, the viewport's labels, its body over a docked panel, and last its
// body over another window. Leaving another window less of its title bar
// in view than it takes to grab weighs more than anything else.
constexpr float COST_TITLE_LOST = 1.0e9f;
constexpr float COST_TITLE_ON_PANEL = 1000.0f;
constexpr float COST_ON_TITLE = 100.0f;
constexpr float COST_TITLE_ON_WINDOW = 20.0f;
constexpr float COST_ON_LABELS = 8.0f;
constexpr float COST_ON_PANEL = 2.0f;
constexpr float COST_ON_WINDOW = 1.0f;

// The longest stretch of a title bar left in view by the windows in front
// of it (and by `extra`, when given).
static float titleInView(const DockRect& bar, const DockRect* front, int n, const DockRect* extra)
{
    float lo[DESK_MAX_WINDOWS + 1], hi[DESK_MAX_WINDOWS + 1];
    int m = 0;
    for (int i = 0; i <= n && m <= DESK_MAX_WINDOWS; i++) {
        const DockRect* f = i < n ? &front[i] : extra;
        if (!f || !deskOverlap(*f, bar))
            continue;
        // Sorted by their left ends as they come in.
        const float l = std::max(f->x, bar.x), h = std::min(f->x + f->w, bar.x + bar.w);
        int k = m++;
        for (; k > 0 && lo[k - 1] > l; k--) {
            lo[k] = lo[k - 1];
            hi[k] = hi[k - 1];
        }
        lo[k] = l;
        hi[k] = h;
    }
    float best = 0.0f, from = bar.x;
    for (int k = 0; k < m; k++) {
        best = std::max(best, lo[k] - from);
        from = std::max(from, hi[k]);
    }
    return std::max(best, bar.x + bar.w - from);
}

float deskCost(const DeskScene& s, const DockRect& r)
{
    const DockRect title = titleBar(r, s.titleH);
    float cost = COST_TITLE_ON_PANEL * (title.w * title.h - overlapArea(title, s.view));
    cost += COST_ON_PANEL * (r.w * r.h - overlapArea(r, s.view));
    for (int i = 0; i < s.keepClearCount; i++)
        cost += COST_ON_LABELS * overlapArea(r, s.keepClear[i]);
    for (int i = 0; i < s.shownCount; i++) {
        const DockRect& o = s.shown[i];
        const DockRect bar = titleBar(o, s.titleH);
        cost += COST_ON_WINDOW * overlapArea(r, o);
        cost += COST_ON_TITLE * overlapArea(r, bar);
        cost += COST_TITLE_ON_WINDOW * overlapArea(title, o);
        if (deskOverlap(r, bar)) {
            const float grab = std::min(DESK_TITLE_GRAB, bar.w);
            const DockRect* front = s.shown + i + 1;
            const int n = s.shownCount - i - 1;
            if (titleInView(bar, front, n, &r) < grab && titleInView(bar, front, n, nullptr) >= grab)
                cost += COST_TITLE_LOST;
        }
    }
    return std::max(cost, 0.0f);
}

// Candidate coordinates along one axis (fixed capacity; duplicates dropped).
struct DeskAxis {
    float v[96];
    int n = 0;
    void add(float x)
    {
        x = std::floor(x);
        for (int i = 0; i < n; i++)
            if (v[i] == x)
                return;
        if (n < (int)(sizeof(v) / sizeof(v[0])))
            v[n++] = x;
    }
};

DockRect deskPlace(const DeskScene& s, float w, float h, const DockRect* earlier)
{
    w = std::max(std::min(w, s.area.w), 1.0f);
    h = std::max(std::min(h, s.area.h), 1.0f);
    auto inArea = [&](DockRect r) {
        r.x = std::floor(std::max(s.area.x, std::min(r.x, s.area.x + s.area.w - w)));
        r.y = std::floor(std::max(s.area.y, std::min(r.y, s.area.y + s.area.h - h)));
        return r;
    };
    if (earlier) {
        const DockRect r = inArea(DockRect{earlier->x, earlier->y, w, h});
        if (deskCost(s, r) < 0.5f)
            return r;
    }

    // Places flush with the viewport's and the area's edges, beside the
    // labels and beside or below each shown window, or just below its title
    // bar (a cascade that leaves the title bar in view).
    DeskAxis xs, ys;
    xs.add(s.view.x + s.view.w - w);
    xs.add(s.view.x);
    xs.add(s.area.x + s.area.w - w);
    xs.add(s.area.x);
    ys.add(s.view.y);
    ys.add(s.view.y + s.view.h - h);
    ys.add(s.area.y);
    ys.add(s.area.y + s.area.h - h);
    for (int i = 0; i < s.keepClearCount; i++) {
        const DockRect& k = s.keepClear[i];
        xs.add(k.x + k.w + DESK_GAP);
        ys.add(k.y + k.h + DESK_GAP);
        ys.add(k.y - h - DESK_GAP);
    }
    for (int i = 0; i < s.shownCount; i++) {
        const DockRect& o = s.shown[i];
        xs.add(o.x);
        xs.add(o.x + o.w - w);
        xs.add(o.x + o.w + DESK_GAP);
        xs.add(o.x - w - DESK_GAP);
        xs.add(o.x + s.titleH);
        ys.add(o.y);
        ys.add(o.y + o.h - h);
        ys.add(o.y + o.h + DESK_GAP);
        ys.add(o.y - h - DESK_GAP);
        ys.add(o.y + s.titleH + DESK_GAP);
    }

    // The least covered place, then the one nearest the viewport's top-right
    // corner.
    DockRect best{};
    float bestCost = 0.0f, bestDistance = 0.0f;
    bool found = false;
    for (int i = 0; i < xs.n; i++)
        for (int j = 0; j < ys.n; j++) {
            const DockRect r = inArea(DockRect{xs.v[i], ys.v[j], w, h});
            const float cost = deskCost(s, r);
            const float distance = std::fabs(s.view.x + s.view.w - (r.x + r.w)) + std::fabs(r.y - s.view.y);
            if (!found || cost < bestCost - 0.5f || (cost < bestCost + 0.5f && distance < bestDistance)) {
                best = r;
                bestCost = cost;
                bestDistance = distance;
                found = true;
            }
        }
    return best;
}

// ---------------------------------------------------------------------------
// Layout
// ---------------------------------------------------------------------------

ImVec2 deskWindowSize(const char* name)
{
    struct Size {
        const char* name;
        KestaWindowSize size;
    };
    static const Size SIZES[] = {
        {KESTA_WIN_LIBRARY, KESTA_SIZE_LIBRARY},     {KESTA_WIN_CONTROL, KESTA_SIZE_CONTROL},
        {KESTA_WIN_AUDIO, KESTA_SIZE_AUDIO},         {KESTA_WIN_LAB, KESTA_SIZE_LAB},
        {KESTA_WIN_ABOUT, KESTA_SIZE_ABOUT},         {KESTA_WIN_OVERVIEW, KESTA_SIZE_OVERVIEW},
        {KESTA_WIN_MIDI, KESTA_SIZE_MIDI},           {KESTA_WIN_PREFS, KESTA_SIZE_PREFS},
        {KESTA_WIN_RECORDING, KESTA_SIZE_RECORDING},
    };
    if (std::strcmp(name, KESTA_WIN_KEYS) == 0)
        return helpKeysWindowSize();
    for (const Size& s : SIZES)
        if (std::strcmp(name, s.name) == 0)
            return ImVec2(s.size.w, s.size.h);
    return ImVec2(KESTA_SIZE_MIDI.w, KESTA_SIZE_MIDI.h);
}

struct DeskEntry {
    DeskWindow window;
    ImGuiID id;       // its window's id
    ImGuiID node;     // its floating dock node
    DockRect earlier; // where it opened last
    bool hasEarlier;  // it has opened since the layout was built
    bool wasShown;    // its flag at the last update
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

// The main window below the menu bar.
static DockRect deskArea()
{
    DockRect r;
    if (DockGetSpaceRect(&r) && r.w > 0.0f && r.h > 0.0f)
        return r;
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    return DockRect{vp->WorkPos.x, vp->WorkPos.y, vp->WorkSize.x, vp->WorkSize.y};
}

static float deskTitleHeight() { return ImGui::GetFontSize() + ImGui::GetStyle().FramePadding.y * 2.0f; }

// The viewport's corners the windows keep clear of.
static int viewportCorners(const DockRect& v, DockRect out[2])
{
    out[0] = DockRect{v.x, v.y, DESK_LABELS_W, DESK_LABELS_H};
    out[1] = DockRect{v.x, v.y + v.h - DESK_BUTTON_H, DESK_BUTTON_W, DESK_BUTTON_H};
    return 2;
}

// A floating node of its own at a rectangle, held inside the work area.
static ImGuiID floatingNode(ImGuiID id, DockRect r)
{
    const DockRect a = deskArea();
    r.w = std::min(r.w, a.w);
    r.h = std::min(r.h, a.h);
    r.x = std::max(a.x, std::min(r.x, a.x + a.w - r.w));
    r.y = std::max(a.y, std::min(r.y, a.y + a.h - r.h));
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
    // A drag on a window's body works its controls or does nothing; only the
    // title bar moves a window, as with the docked panels.
    ImGui::GetIO().ConfigWindowsMoveFromTitleBarOnly = true;
    // The desk keeps every title bar whole inside the main window; the UI
    // library's own clamp (a part of the title bar in view, the padding
    // deep) would push a window at the top or bottom edge off its place.
    ImGui::GetStyle().DisplayWindowPadding = ImVec2(0.0f, 0.0f);

    g_deskViewport = viewportWindow;
    g_deskViewportRect = v;
    DeskScene scene;
    scene.area = deskArea();
    scene.view = v;
    scene.keepClearCount = viewportCorners(v, scene.keepClear);
    scene.titleH = deskTitleHeight();
    g_deskCount = 0;
    for (int k = 0; k < count + 3 && g_deskCount < DESK_MAX_WINDOWS; k++) {
        DeskEntry& e = g_deskEntries[g_deskCount++];
        e.window = k < count ? windows[k] : help[k - count];
        e.id = ImHashStr(e.window.name);
        e.hasEarlier = false; // placed afresh when it first opens
        e.wasShown = false;
        const ImVec2 size = deskWindowSize(e.window.name);
        e.node = floatingNode(ImHashStr(e.window.name, 0, ImHashStr("KestaDesk")),
                              deskPlace(scene, size.x, size.y, nullptr));
        placeOnNode(e.window.name, e.node);
    }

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

// Every movable window shown last frame keeps its title bar inside the main
// window: moved past an edge, or left outside when the main window shrank,
// it comes back in reach. One wider than the main window narrows to it.
static void keepTitleBarsInside(const DockRect& a)
{
    ImGuiContext& g = *GImGui;
    const ImGuiWindowFlags skip = ImGuiWindowFlags_ChildWindow | ImGuiWindowFlags_Popup | ImGuiWindowFlags_Tooltip |
                                  ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoMove;
    for (ImGuiWindow* w : g.Windows) {
        if (!w->WasActive || (w->Flags & skip))
            continue;
        if (w->SizeFull.x > a.w) {
            ImGui::SetWindowSize(w, ImVec2(a.w, w->SizeFull.y), ImGuiCond_Always);
        }
        const float width = std::min(w->Size.x, a.w);
        const float x = std::max(a.x, std::min(w->Pos.x, a.x + a.w - width));
        const float y = std::max(a.y, std::min(w->Pos.y, a.y + a.h - w->TitleBarHeight()));
        if (x != w->Pos.x || y != w->Pos.y)
            ImGui::SetWindowPos(w, ImVec2(x, y), ImGuiCond_Always);
    }
}

void deskUpdate()
{
    const DockRect area = deskArea();
    keepTitleBarsInside(area);
    if (!g_deskViewport || g_deskCount == 0)
        return;
    DeskScene scene;
    scene.area = area;
    scene.view = g_deskViewportRect;
    if (const ImGuiWindow* vw = ImGui::FindWindowByName(g_deskViewport))
        if (vw->WasActive && vw->Size.x > 0.0f && vw->Size.y > 0.0f)
            scene.view = DockRect{vw->Pos.x, vw->Pos.y, vw->Size.x, vw->Size.y};
    scene.keepClearCount = viewportCorners(scene.view, scene.keepClear);
    scene.titleH = deskTitleHeight();

    bool opening[DESK_MAX_WINDOWS];
    for (int k = 0; k < g_deskCount; k++) {
        DeskEntry& e = g_deskEntries[k];
        opening[k] = *e.window.shown && !e.wasShown;
        e.wasShown = *e.window.shown;
    }
    for (int k = 0; k < g_deskCount; k++) {
        DeskEntry& e = g_deskEntries[k];
        DockRect current;
        if (!opening[k] || !DockGetWindowRect(e.window.name, &current))
            continue; // not opening, or moved by the performer: left alone
        // Clear of the windows shown, back to front, then of those placed
        // before it now (they open in front).
        DockRect taken[DESK_MAX_WINDOWS];
        int n = 0;
        for (ImGuiWindow* w : GImGui->Windows)
            for (int j = 0; j < g_deskCount; j++)
                if (j != k && !opening[j] && *g_deskEntries[j].window.shown && w->ID == g_deskEntries[j].id &&
                    n < DESK_MAX_WINDOWS && shownRect(g_deskEntries[j], &taken[n]))
                    n++;
        for (int j = 0; j < k; j++)
            if (opening[j] && n < DESK_MAX_WINDOWS && shownRect(g_deskEntries[j], &taken[n]))
                n++;
        scene.shown = taken;
        scene.shownCount = n;
        const ImVec2 size = deskWindowSize(e.window.name);
        const DockRect r = deskPlace(scene, size.x, size.y, e.hasEarlier ? &e.earlier : nullptr);
        e.earlier = r;
        e.hasEarlier = true;
        ImGui::DockBuilderSetNodePos(e.node, ImVec2(r.x, r.y));
        ImGui::DockBuilderSetNodeSize(e.node, ImVec2(r.w, r.h));
        ImGui::DockBuilderFinish(e.node);
    }
}

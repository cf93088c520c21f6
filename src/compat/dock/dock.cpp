#include "compat/dock/dock.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include <imgui_internal.h>

// ---------------------------------------------------------------------------
// Pure layout maths
// ---------------------------------------------------------------------------

void DockSplitRect(const DockRect& r, ImGuiDir dir, float ratio, DockRect* atDir, DockRect* other)
{
    bool horizontal = dir == ImGuiDir_Left || dir == ImGuiDir_Right;
    bool dirFirst = dir == ImGuiDir_Left || dir == ImGuiDir_Up;
    if (ratio < 0.0f)
        ratio = 0.0f;
    if (ratio > 1.0f)
        ratio = 1.0f;
    // Child 0 is the left or upper part, as in the docking branch.
    float ratio0 = dirFirst ? ratio : 1.0f - ratio;
    float total = horizontal ? r.w : r.h;
    float avail = total - DOCK_SPLITTER_SIZE;
    if (avail < 0.0f)
        avail = 0.0f;
    float size0 = std::floor(avail * ratio0);
    float size1 = std::floor(avail - size0);
    DockRect c0 = r, c1 = r;
    if (horizontal) {
        c0.w = size0;
        c1.x = r.x + size0 + DOCK_SPLITTER_SIZE;
        c1.w = size1;
    } else {
        c0.h = size0;
        c1.y = r.y + size0 + DOCK_SPLITTER_SIZE;
        c1.h = size1;
    }
    if (atDir)
        *atDir = dirFirst ? c0 : c1;
    if (other)
        *other = dirFirst ? c1 : c0;
}

DockRect DockCascadeRect(const DockRect& node, int index, float titleBarHeight)
{
    DockRect r = node;
    if (index <= 0)
        return r;
    float offset = titleBarHeight * (float)index;
    float maxOffset = node.h - titleBarHeight;
    if (maxOffset < 0.0f)
        maxOffset = 0.0f;
    if (offset > maxOffset)
        offset = maxOffset;
    r.y += offset;
    r.h -= offset;
    return r;
}

// ---------------------------------------------------------------------------
// Layout state
// ---------------------------------------------------------------------------

struct DockNode {
    bool used;
    ImGuiID id;
    ImGuiID parent;    // 0 for a root
    ImGuiID child[2];  // left/up and right/down part; 0 while a leaf
    ImGuiDir splitDir; // direction the split was asked for
    float ratio;       // the split's ratio for the part on splitDir's side
    bool dockSpace;    // covers the dock space's rectangle
    bool hidden;       // none of its windows was shown last frame
    bool folded;       // a leaf whose one shown window is collapsed to its title bar
    float foldedH;     // the height it keeps while folded (a title bar)
    DockRect rect;     // as last computed
    DockRect openRect; // its rectangle were it not folded
};

struct DockWindow {
    bool used;
    char name[DOCK_MAX_NAME];
    ImGuiID node;
    bool placed; // rect holds where the layout last put the window
    bool fill;   // covers the whole dock space instead of its node
    DockRect rect;
};

struct DockState {
    DockNode nodes[DOCK_MAX_NODES];
    DockWindow windows[DOCK_MAX_WINDOWS];
    ImGuiID spaceId;    // id of the dock space (0 before the first call)
    DockRect spaceRect; // its rectangle this frame
    ImGuiID nextId;     // ids handed out for split and anonymous nodes
};
static DockState g_dock;

void DockLayoutReset() { g_dock = DockState{}; }

static DockNode* findNode(ImGuiID id)
{
    if (id == 0)
        return nullptr;
    for (DockNode& n : g_dock.nodes)
        if (n.used && n.id == id)
            return &n;
    return nullptr;
}

static DockNode* newNode(ImGuiID id)
{
    for (DockNode& n : g_dock.nodes) {
        if (!n.used) {
            n = DockNode{};
            n.used = true;
            n.id = id;
            return &n;
        }
    }
    return nullptr;
}

static ImGuiID freshId()
{
    // Ids of nodes made here; kept away from the hashed ids of dock spaces.
    do {
        g_dock.nextId = g_dock.nextId ? g_dock.nextId + 1 : 0x4B000001u;
    } while (findNode(g_dock.nextId));
    return g_dock.nextId;
}

static DockWindow* findWindow(const char* name)
{
    for (DockWindow& w : g_dock.windows)
        if (w.used && strcmp(w.name, name) == 0)
            return &w;
    return nullptr;
}

// Recomputes the rectangles below a node from its own rectangle.
static void layoutTree(DockNode* node)
{
    if (!node || !node->child[0])
        return;
    DockNode* a = findNode(node->child[0]);
    DockNode* b = findNode(node->child[1]);
    DockRect atDir, other;
    DockSplitRect(node->rect, node->splitDir, node->ratio, &atDir, &other);
    bool dirFirst = node->splitDir == ImGuiDir_Left || node->splitDir == ImGuiDir_Up;
    if (a)
        a->rect = dirFirst ? atDir : other;
    if (b)
        b->rect = dirFirst ? other : atDir;
    // A part with nothing shown gives its room to the other part, as the
    // docking branch does with a node whose windows are all closed (the
    // hidden part keeps its rectangle for when a window opens there again).
    if (a && b && a->hidden != b->hidden)
        (a->hidden ? b : a)->rect = node->rect;
    if (a)
        a->openRect = a->rect;
    if (b)
        b->openRect = b->rect;
    // A part of a split across whose one window is collapsed keeps only its
    // title bar's height, on its own side; the other part takes the rest.
    const bool across = node->splitDir == ImGuiDir_Up || node->splitDir == ImGuiDir_Down;
    if (a && b && across && !a->hidden && !b->hidden && a->folded != b->folded) {
        DockNode* f = a->folded ? a : b;
        DockNode* o = a->folded ? b : a;
        const float h = ImMin(f->foldedH, node->rect.h);
        const float rest = ImMax(node->rect.h - h - DOCK_SPLITTER_SIZE, 0.0f);
        f->rect = o->rect = node->rect;
        f->rect.h = h;
        o->rect.h = rest;
        if (f == a)
            o->rect.y = node->rect.y + node->rect.h - rest; // a is the upper part
        else
            f->rect.y = node->rect.y + node->rect.h - h;
    }
    layoutTree(a);
    layoutTree(b);
}

static bool isUnder(ImGuiID nodeId, ImGuiID rootId)
{
    for (DockNode* n = findNode(nodeId); n; n = findNode(n->parent))
        if (n->id == rootId)
            return true;
    return false;
}

// Cascade index of a window among the windows assigned to its node.
static int cascadeIndex(const DockWindow* w)
{
    int index = 0;
    for (const DockWindow& o : g_dock.windows) {
        if (&o == w)
            break;
        if (o.used && o.node == w->node)
            index++;
    }
    return index;
}

static bool nearlyEqual(float a, float b) { return std::fabs(a - b) < 1.0f; }

// Puts a window on its node's rectangle. With force the window is moved
// wherever it is; otherwise only while it still sits where the layout put it.
static void placeWindow(DockWindow* w, bool force)
{
    DockNode* node = findNode(w->node);
    if (!node)
        return;
    ImGuiContext* ctx = ImGui::GetCurrentContext();
    float title = ctx ? ImGui::GetFontSize() + ImGui::GetStyle().FramePadding.y * 2.0f : 0.0f;
    DockRect r = DockCascadeRect(node->rect, cascadeIndex(w), title);
    if (!ctx)
        return;

    ImGuiWindow* win = ImGui::FindWindowByName(w->name);
    if (win) {
        if (!force) {
            bool untouched = w->placed && nearlyEqual(win->Pos.x, w->rect.x) && nearlyEqual(win->Pos.y, w->rect.y) &&
                             nearlyEqual(win->SizeFull.x, w->rect.w) && nearlyEqual(win->SizeFull.y, w->rect.h);
            if (!untouched)
                return;
        }
        ImGui::SetWindowPos(win, ImVec2(r.x, r.y), ImGuiCond_Always);
        ImGui::SetWindowSize(win, ImVec2(r.w, r.h), ImGuiCond_Always);
        if (force)
            ImGui::SetWindowCollapsed(win, false, ImGuiCond_Always);
    } else {
        // Not created yet: the settings entry places it on its first use,
        // whatever position its own code asks for with FirstUseEver.
        if (!force && !w->placed)
            return;
        ImGuiWindowSettings* s = ImGui::FindWindowSettings(ImHashStr(w->name));
        if (!s)
            s = ImGui::CreateNewWindowSettings(w->name);
        if (!s)
            return;
        s->Pos = ImVec2ih((short)r.x, (short)r.y);
        s->Size = ImVec2ih((short)r.w, (short)r.h);
        s->Collapsed = false;
        s->WantApply = false;
    }
    w->rect = r;
    w->placed = true;
}

// Windows that share a node take turns: of the ones drawn last frame, the
// one the performer focused last is shown expanded and the others collapse
// to their title bars, stacked in the order they were docked, so no window
// covers another's text and every title stays in reach. A window the
// performer moved or resized leaves its group for good.
static float titleBarHeight() { return ImGui::GetFontSize() + ImGui::GetStyle().FramePadding.y * 2.0f; }

static bool isShown(const ImGuiWindow* win) { return win && (win->WasActive || win->Active); }

static void arrangeNode(const DockNode& node)
{
    ImGuiWindow* wins[DOCK_MAX_WINDOWS];
    DockWindow* entries[DOCK_MAX_WINDOWS];
    int n = 0;
    for (DockWindow& w : g_dock.windows) {
        if (!w.used || w.node != node.id || !w.placed)
            continue;
        ImGuiWindow* win = ImGui::FindWindowByName(w.name);
        if (!isShown(win))
            continue;
        if (w.fill) {
            const DockRect& r = g_dock.spaceRect;
            ImGui::SetWindowPos(win, ImVec2(r.x, r.y), ImGuiCond_Always);
            ImGui::SetWindowSize(win, ImVec2(r.w, r.h), ImGuiCond_Always);
            ImGui::SetWindowCollapsed(win, false, ImGuiCond_Always);
            w.rect = r;
            continue;
        }
        // (The library nudges a collapsed title bar by a pixel or two.)
        const float slack = win->Collapsed ? 4.0f : 1.0f;
        const bool untouched = std::fabs(win->Pos.x - w.rect.x) < slack && std::fabs(win->Pos.y - w.rect.y) < slack &&
                               nearlyEqual(win->SizeFull.x, w.rect.w) && nearlyEqual(win->SizeFull.y, w.rect.h);
        if (!untouched) {
            w.placed = false; // moved or resized by hand: a window of its own now
            continue;
        }
        wins[n] = win;
        entries[n] = &w;
        n++;
    }
    if (n == 0)
        return;
    if (node.folded && n == 1) {
        // Its title bar where the node now is; its size kept for when it opens.
        ImGui::SetWindowPos(wins[0], ImVec2(node.rect.x, node.rect.y), ImGuiCond_Always);
        ImGui::SetWindowSize(wins[0], ImVec2(node.openRect.w, node.openRect.h), ImGuiCond_Always);
        entries[0]->rect = DockRect{node.rect.x, node.rect.y, node.openRect.w, node.openRect.h};
        return;
    }
    int front = 0;
    for (int i = 1; i < n; i++)
        if (wins[i]->FocusOrder > wins[front]->FocusOrder)
            front = i;
    // A collapsed title bar's slot leaves a splitter's gap: the library may
    // nudge the bar down by a pixel.
    const float title = titleBarHeight() + DOCK_SPLITTER_SIZE;
    float y = node.rect.y;
    for (int i = 0; i < n; i++) {
        DockRect r = node.rect;
        r.y = y;
        r.h = i == front ? ImMax(node.rect.h - title * (float)(n - 1), title) : title;
        y += r.h;
        // A collapsed window keeps the node's full size for when it opens.
        DockRect sized = r;
        if (i != front)
            sized.h = ImMax(node.rect.h - title * (float)(n - 1), title);
        ImGui::SetWindowPos(wins[i], ImVec2(r.x, r.y), ImGuiCond_Always);
        ImGui::SetWindowSize(wins[i], ImVec2(sized.w, sized.h), ImGuiCond_Always);
        // (A window alone on its node keeps the performer's collapse.)
        if (n > 1)
            ImGui::SetWindowCollapsed(wins[i], i != front, ImGuiCond_Always);
        entries[i]->rect = sized;
        entries[i]->rect.y = r.y;
    }
}

// Marks the nodes with nothing to show: a leaf whose windows (those the
// layout still places) were all hidden last frame, a split whose parts are
// both such. A leaf without windows counts as shown. Marks the leaves whose
// one shown window is collapsed (or collapses this frame: a click on its
// title bar takes effect when it begins, after the layout). True on a change.
static bool updateHidden(DockNode* node)
{
    if (!node)
        return false;
    bool hidden, folded = false;
    bool changed = false;
    if (node->child[0]) {
        DockNode* a = findNode(node->child[0]);
        DockNode* b = findNode(node->child[1]);
        changed |= updateHidden(a);
        changed |= updateHidden(b);
        hidden = (!a || a->hidden) && (!b || b->hidden);
    } else {
        bool any = false;
        int shown = 0;
        const ImGuiWindow* one = nullptr;
        for (const DockWindow& w : g_dock.windows) {
            if (!w.used || w.node != node->id || !w.placed)
                continue;
            any = true;
            const ImGuiWindow* win = ImGui::FindWindowByName(w.name);
            if (isShown(win)) {
                shown++;
                one = w.fill ? nullptr : win;
            }
        }
        hidden = any && shown == 0;
        folded = shown == 1 && one && one->Collapsed != one->WantCollapseToggle;
        node->foldedH = titleBarHeight();
    }
    changed |= hidden != node->hidden || folded != node->folded;
    node->hidden = hidden;
    node->folded = folded;
    return changed;
}

static void arrangeGroups()
{
    for (const DockNode& node : g_dock.nodes)
        if (node.used && !node.child[0])
            arrangeNode(node);
}

// ---------------------------------------------------------------------------
// Docking API
// ---------------------------------------------------------------------------
namespace ImGui {

ImGuiID DockSpaceOverViewport(ImGuiID dockspaceId, const ImGuiViewport* viewport, ImGuiDockNodeFlags,
                              const ImGuiWindowClass*)
{
    if (!viewport)
        viewport = GetMainViewport();
    // The work area this frame: a menu bar submitted earlier in the frame
    // already counts, even on the first frame.
    const ImGuiViewportP* vp = (const ImGuiViewportP*)viewport;
    ImVec2 offMin(ImMax(vp->WorkOffsetMin.x, vp->BuildWorkOffsetMin.x),
                  ImMax(vp->WorkOffsetMin.y, vp->BuildWorkOffsetMin.y));
    ImVec2 offMax(ImMin(vp->WorkOffsetMax.x, vp->BuildWorkOffsetMax.x),
                  ImMin(vp->WorkOffsetMax.y, vp->BuildWorkOffsetMax.y));
    DockRect r;
    r.x = vp->Pos.x + offMin.x;
    r.y = vp->Pos.y + offMin.y;
    r.w = ImMax(vp->Size.x - offMin.x + offMax.x, 0.0f);
    r.h = ImMax(vp->Size.y - offMin.y + offMax.y, 0.0f);
    // The main menu bar is drawn a little taller than the work area it takes
    // (the safe-area padding): start below what it really covers.
    if (ImGuiWindow* bar = FindWindowByName("##MainMenuBar")) {
        const float below = bar->Pos.y + bar->Size.y;
        if (bar->Active && bar->Pos.y <= r.y && below > r.y && below < r.y + r.h) {
            r.h -= below - r.y;
            r.y = below;
        }
    }

    const ImGuiID id = dockspaceId ? dockspaceId : ImHashStr("DockSpaceOverViewport");
    g_dock.spaceId = id;
    g_dock.spaceRect = r;

    // Follow a change of the work area: recompute the tree and move the
    // windows that are still where the layout put them.
    DockNode* root = findNode(id);
    if (root && root->dockSpace &&
        (!nearlyEqual(root->rect.x, r.x) || !nearlyEqual(root->rect.y, r.y) || !nearlyEqual(root->rect.w, r.w) ||
         !nearlyEqual(root->rect.h, r.h))) {
        // Floating roots keep their place relative to the dock space.
        const float dx = r.x - root->rect.x, dy = r.y - root->rect.y;
        root->rect = r;
        layoutTree(root);
        for (DockNode& n : g_dock.nodes) {
            if (!n.used || n.parent || n.id == id)
                continue;
            n.rect.x = ImClamp(n.rect.x + dx, r.x, ImMax(r.x, r.x + r.w - n.rect.w));
            n.rect.y = ImClamp(n.rect.y + dy, r.y, ImMax(r.y, r.y + r.h - n.rect.h));
            layoutTree(&n);
        }
        for (DockWindow& w : g_dock.windows)
            if (w.used)
                placeWindow(&w, false);
    }
    // Windows opened or closed last frame: the parts with nothing to show
    // give their room away (the shown windows follow in arrangeGroups).
    if (root && root->dockSpace && updateHidden(root))
        layoutTree(root);
    arrangeGroups();
    return id;
}

void DockBuilderRemoveNode(ImGuiID nodeId)
{
    DockNode* node = findNode(nodeId);
    if (!node)
        return;
    for (DockWindow& w : g_dock.windows)
        if (w.used && isUnder(w.node, nodeId))
            w.used = false;
    // Children first (their parent link must still resolve).
    ImGuiID children[2] = {node->child[0], node->child[1]};
    for (ImGuiID c : children)
        DockBuilderRemoveNode(c);
    node = findNode(nodeId);
    if (!node)
        return;
    if (DockNode* parent = findNode(node->parent)) {
        for (ImGuiID& c : parent->child)
            if (c == nodeId)
                c = 0;
    }
    node->used = false;
}

ImGuiID DockBuilderAddNode(ImGuiID nodeId, ImGuiDockNodeFlags flags)
{
    if (nodeId == 0)
        nodeId = freshId();
    DockBuilderRemoveNode(nodeId);
    DockNode* node = newNode(nodeId);
    if (!node)
        return 0;
    node->dockSpace = (flags & ImGuiDockNodeFlags_DockSpace) != 0;
    if (node->dockSpace && nodeId == g_dock.spaceId)
        node->rect = g_dock.spaceRect;
    return nodeId;
}

void DockBuilderSetNodeSize(ImGuiID nodeId, ImVec2 size)
{
    DockNode* node = findNode(nodeId);
    if (!node || node->parent || (node->dockSpace && nodeId == g_dock.spaceId))
        return;
    node->rect.w = size.x;
    node->rect.h = size.y;
}

void DockBuilderSetNodePos(ImGuiID nodeId, ImVec2 pos)
{
    DockNode* node = findNode(nodeId);
    if (!node || node->parent || (node->dockSpace && nodeId == g_dock.spaceId))
        return;
    node->rect.x = pos.x;
    node->rect.y = pos.y;
}

ImGuiID DockBuilderSplitNode(ImGuiID nodeId, ImGuiDir splitDir, float sizeRatioForNodeAtDir, ImGuiID* outIdAtDir,
                             ImGuiID* outIdAtOppositeDir)
{
    DockNode* node = findNode(nodeId);
    if (!node || node->child[0] || splitDir == ImGuiDir_None)
        return 0;
    ImGuiID idA = freshId();
    DockNode* a = newNode(idA);
    if (!a)
        return 0;
    ImGuiID idB = freshId();
    DockNode* b = newNode(idB);
    if (!b) {
        a->used = false;
        return 0;
    }
    node = findNode(nodeId);
    a->parent = b->parent = nodeId;
    node->child[0] = idA;
    node->child[1] = idB;
    node->splitDir = splitDir;
    node->ratio = sizeRatioForNodeAtDir;
    // Windows assigned to the split node move to the part on the far side,
    // as the docking branch keeps them in the remaining central part.
    bool dirFirst = splitDir == ImGuiDir_Left || splitDir == ImGuiDir_Up;
    ImGuiID atDir = dirFirst ? idA : idB;
    ImGuiID opposite = dirFirst ? idB : idA;
    for (DockWindow& w : g_dock.windows)
        if (w.used && w.node == nodeId)
            w.node = opposite;
    layoutTree(node);
    if (outIdAtDir)
        *outIdAtDir = atDir;
    if (outIdAtOppositeDir)
        *outIdAtOppositeDir = opposite;
    return atDir;
}

void DockBuilderDockWindow(const char* windowName, ImGuiID nodeId)
{
    if (!windowName || !findNode(nodeId))
        return;
    DockWindow* w = findWindow(windowName);
    if (!w) {
        for (DockWindow& o : g_dock.windows) {
            if (!o.used) {
                w = &o;
                break;
            }
        }
        if (!w)
            return;
        *w = DockWindow{};
        w->used = true;
        snprintf(w->name, sizeof(w->name), "%s", windowName);
    }
    w->node = nodeId;
    w->placed = false;
}

void DockBuilderFinish(ImGuiID nodeId)
{
    DockNode* root = findNode(nodeId);
    while (root && root->parent)
        root = findNode(root->parent);
    if (!root)
        return;
    if (root->dockSpace && root->id == g_dock.spaceId)
        root->rect = g_dock.spaceRect;
    layoutTree(root);
    for (DockWindow& w : g_dock.windows)
        if (w.used && isUnder(w.node, root->id))
            placeWindow(&w, true);
}

void UpdatePlatformWindows() {}

void RenderPlatformWindowsDefault(void*, void*) {}

} // namespace ImGui

// ---------------------------------------------------------------------------
// Inspection
// ---------------------------------------------------------------------------

bool DockGetNodeRect(ImGuiID nodeId, DockRect* out)
{
    DockNode* node = findNode(nodeId);
    if (!node)
        return false;
    if (out)
        *out = node->rect;
    return true;
}

bool DockGetSpaceRect(DockRect* out)
{
    if (!g_dock.spaceId)
        return false;
    if (out)
        *out = g_dock.spaceRect;
    return true;
}

void DockWindowFill(const char* windowName, bool fill)
{
    DockWindow* w = findWindow(windowName);
    if (!w || w->fill == fill)
        return;
    w->fill = fill;
    if (!fill && w->placed)
        placeWindow(w, true); // back onto its node
}

bool DockGetWindowRect(const char* windowName, DockRect* out)
{
    DockWindow* w = findWindow(windowName);
    if (!w || !w->placed)
        return false;
    if (out)
        *out = w->rect;
    return true;
}

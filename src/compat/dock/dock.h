// Docking layer for Dear ImGui 1.86, which has neither docking nor multiple
// viewports. It keeps the shape of the docking API the frame loop uses
// (DockSpaceOverViewport and the DockBuilder calls), but a "dock node" is
// only a rectangle inside the main viewport's work area:
//
//  - DockBuilderSplitNode cuts a node's rectangle by its ratio (with the
//    same 2-pixel splitter gap and rounding as the docking branch).
//  - DockBuilderDockWindow assigns a window to a node; DockBuilderFinish
//    places every assigned window on its node's rectangle. A window that
//    does not exist yet gets the rectangle through its settings entry, so it
//    appears there on its first use; an existing one is moved there.
//    Several windows in one node are cascaded by a title-bar height each on
//    their first use; once shown, windows that share a node take turns: the
//    one focused last is expanded, the others collapse to their title bars
//    stacked above and below it, so none covers another's text.
//  - Afterwards the windows are ordinary windows: they can be moved and
//    resized. While a window is still where the layout put it, it follows
//    its node when the main viewport changes size.
//  - The platform-window calls do nothing.
#pragma once

#include <imgui.h>

// Types of the docking API that 1.86 lacks.
typedef int ImGuiDockNodeFlags;
enum ImGuiDockNodeFlags_ {
    ImGuiDockNodeFlags_None = 0,
    ImGuiDockNodeFlags_PassthruCentralNode = 1 << 3,
    ImGuiDockNodeFlags_DockSpace = 1 << 10,
};
struct ImGuiWindowClass; // never defined: callers pass nullptr

// A rectangle in screen pixels.
struct DockRect {
    float x = 0, y = 0, w = 0, h = 0;
};

// Splitter gap between the two halves of a split node, in pixels.
constexpr float DOCK_SPLITTER_SIZE = 2.0f;
// Capacities of the layout.
constexpr int DOCK_MAX_NODES = 32;
constexpr int DOCK_MAX_WINDOWS = 48;
constexpr int DOCK_MAX_NAME = 64;

// ---------------------------------------------------------------------------
// Pure layout maths
// ---------------------------------------------------------------------------

// Splits r along dir's axis: the part on the dir side gets ratio of the
// space left after the splitter gap (rounded down), the other part the rest.
void DockSplitRect(const DockRect& r, ImGuiDir dir, float ratio, DockRect* atDir, DockRect* other);

// Rectangle of the window with cascade index `index` in a node: moved down
// and shortened by index title-bar heights (the height never drops below
// one title bar).
DockRect DockCascadeRect(const DockRect& node, int index, float titleBarHeight);

// ---------------------------------------------------------------------------
// Docking API (the docking branch's names and arguments)
// ---------------------------------------------------------------------------
namespace ImGui {

// Declares the dock space over the viewport's work area (the main viewport
// when null) and returns its node id (dockspaceId, or a fixed id when 0).
// Call once a frame, after the main menu bar. Flags and window class are
// ignored.
ImGuiID DockSpaceOverViewport(ImGuiID dockspaceId = 0, const ImGuiViewport* viewport = nullptr,
                              ImGuiDockNodeFlags flags = 0, const ImGuiWindowClass* windowClass = nullptr);

// Removes a node, its descendants and the windows assigned to them.
void DockBuilderRemoveNode(ImGuiID nodeId);
// Adds a root node (id 0: a new id); with ImGuiDockNodeFlags_DockSpace and
// the dock space's id, the node covers the dock space's rectangle.
ImGuiID DockBuilderAddNode(ImGuiID nodeId = 0, ImGuiDockNodeFlags flags = 0);
// Size and position of a root node. A dock-space node always covers its
// dock space, whose work area decides; these apply to other roots.
void DockBuilderSetNodeSize(ImGuiID nodeId, ImVec2 size);
void DockBuilderSetNodePos(ImGuiID nodeId, ImVec2 pos);
// Splits a leaf node in two; returns the id of the part on the dir side and
// writes both ids into the out pointers that are not null. Returns 0 when
// the node is unknown, already split, or the table is full.
ImGuiID DockBuilderSplitNode(ImGuiID nodeId, ImGuiDir splitDir, float sizeRatioForNodeAtDir, ImGuiID* outIdAtDir,
                             ImGuiID* outIdAtOppositeDir);
// Assigns a window (by its full name, "###" ids included) to a node.
void DockBuilderDockWindow(const char* windowName, ImGuiID nodeId);
// Computes the rectangles of the tree under nodeId and places its windows.
void DockBuilderFinish(ImGuiID nodeId);

// Platform windows (multi-viewport): nothing to do without viewports.
void UpdatePlatformWindows();
void RenderPlatformWindowsDefault(void* platformRenderArg = nullptr, void* rendererRenderArg = nullptr);

} // namespace ImGui

// ---------------------------------------------------------------------------
// Inspection (tests, debugging)
// ---------------------------------------------------------------------------

// The rectangle of a node as last computed; false when the node is unknown.
bool DockGetNodeRect(ImGuiID nodeId, DockRect* out);
// The dock space's rectangle as last computed (the main window below the
// menu bar); false before the first DockSpaceOverViewport.
bool DockGetSpaceRect(DockRect* out);
// The rectangle the layout last gave a window; false when it has none.
bool DockGetWindowRect(const char* windowName, DockRect* out);
// While fill is set, a docked window covers the whole dock space (hidden
// panels give the viewport the window); cleared, it goes back to its node.
void DockWindowFill(const char* windowName, bool fill);
// Forgets every node and assignment (a new UI context, tests).
void DockLayoutReset();

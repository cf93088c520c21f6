// Extra input gestures and widget lookup for headless UI tests, on top of
// UiHarness (ui_harness.h).
//
// - uiInstallAbortHandler(): the UI library's asserts call abort(); the
//   handler prints which test was running and exits with a failure code, so
//   a failed assertion fails the test program with a readable message.
// - Gestures: double-click, right-click, a drag with modifiers held.
// - Lookup: windows by a part of their name, the id of an item from its
//   label path inside a window, and the screen position of an item found by
//   hovering over a region (the harness has no access to item rectangles
//   drawn inside functions under test).
#pragma once

#include <initializer_list>
#include <map>

#include <imgui.h>

#include "support/ui_harness.h"

struct ImGuiWindow;

void uiInstallAbortHandler();

// Press and release twice on p within the double-click time (4 frames after
// 20 hover frames, so earlier clicks do not chain into a triple click).
void uiDoubleClick(UiHarness& ui, ImVec2 p, const UiHarness::Body& body);
// Hover, press and release the right button on p (3 frames).
void uiRightClick(UiHarness& ui, ImVec2 p, const UiHarness::Body& body);
// A drag from `from` to `to` in `steps` frames with Ctrl/Shift held from the
// press to the release; the modifiers are released afterwards.
void uiDragWith(UiHarness& ui, ImVec2 from, ImVec2 to, int steps, bool ctrl, bool shift, const UiHarness::Body& body);

// The n-th (0-based, ordered top to bottom) window drawn in the last frame
// whose name contains `part`, or null.
ImGuiWindow* uiFindWindow(const char* part, int n = 0);
// Id of an item pushed under the labels in `path` (the last one is the
// item's own label), starting from the window's id stack root.
ImGuiID uiItemId(ImGuiWindow* window, std::initializer_list<const char*> path);
// Hovers the grid of points over `area` (step px apart, one frame each) and
// records the first point at which each item id was hovered.
std::map<ImGuiID, ImVec2> uiScanItems(UiHarness& ui, ImVec2 min, ImVec2 max, float step, const UiHarness::Body& body);
// Finds the screen point of one item by scanning `area`; false when absent.
bool uiLocate(UiHarness& ui, ImGuiID id, ImVec2 min, ImVec2 max, float step, const UiHarness::Body& body, ImVec2* out);
// The id hovered in the last frame (0 when none).
ImGuiID uiHoveredId();
// Walks the mouse right from p (step px a frame, up to maxX) and returns the
// last x at which the item hovered at p is still hovered.
float uiItemRightEnd(UiHarness& ui, ImVec2 p, float maxX, float step, const UiHarness::Body& body);
// Window rectangle helpers.
ImVec2 uiWindowMin(ImGuiWindow* w);
ImVec2 uiWindowMax(ImGuiWindow* w);

// The desk: where the floating windows open around the docked panels.
//
// The secondary windows (library, control, audio, MIDI, recording,
// preferences, Mutation Lab) and the help windows open at their own first
// sizes, over the viewport and whole inside the main window. A window
// opening takes the place nearest the viewport's top-right corner that
// covers nothing: no docked panel, no other window, not the viewport's
// labels. When no such place is left it takes the one that covers least,
// never another window's title bar where a place without that exists, and
// its own title bar stays over the viewport, clear of the docked panels. A
// window opening again goes back to the place it had when that is still
// free. A window the performer moved or resized is theirs: it stays where
// it was put, and the others keep clear of it.
//
// Windows move by their title bars only, and every title bar stays inside
// the main window, so no window can be pushed out of reach. The A/B banner
// opens at the top of the viewport, clear of the panels' headers.
#pragma once

#include "compat/dock/dock.h"

// Windows the desk keeps.
constexpr int DESK_MAX_WINDOWS = 12;
// Room kept free at the viewport's top-left corner (its labels) and at its
// bottom-left corner (the panel button).
constexpr float DESK_LABELS_W = 150.0f, DESK_LABELS_H = 72.0f;
constexpr float DESK_BUTTON_W = 48.0f, DESK_BUTTON_H = 48.0f;
// Gap between windows, in pixels.
constexpr float DESK_GAP = 6.0f;
// Length of title bar a window keeps in view, in pixels: enough to grab it.
constexpr float DESK_TITLE_GRAB = 96.0f;

// One floating window of the desk: its full name and its visibility flag.
struct DeskWindow {
    const char* name;
    bool* shown;
};

// ---------------------------------------------------------------------------
// Pure layout maths
// ---------------------------------------------------------------------------

// What a window opening now must fit into and keep clear of.
struct DeskScene {
    DockRect area;         // the main window below the menu bar: windows stay whole inside
    DockRect view;         // the viewport: windows open over it, off the docked panels
    DockRect keepClear[2]; // the viewport's labels and its panel button
    int keepClearCount = 0;
    const DockRect* shown = nullptr; // the windows shown now, back to front
    int shownCount = 0;
    float titleH = 19.0f; // height of a title bar
};

// True when two rectangles share more than an edge.
bool deskOverlap(const DockRect& a, const DockRect& b);
// What a window at r covers in the scene, weighted (0: nothing).
float deskCost(const DeskScene& scene, const DockRect& r);
// Where a window of size w x h opens: at `earlier` (its place before, null
// for none) when that covers nothing, else at the place that covers least
// (see above), nearest the viewport's top-right corner. The size shrinks to
// the area where the area is smaller.
DockRect deskPlace(const DeskScene& scene, float w, float h, const DockRect* earlier);

// ---------------------------------------------------------------------------
// Layout (UI thread, with a UI context)
// ---------------------------------------------------------------------------

// The first size of a desk window, by its full name (its own code asks for
// the same on its first use).
ImVec2 deskWindowSize(const char* name);

// Builds the desk over the viewport rectangle `viewport` (the dock layout's
// centre), after the docked panels: one floating node per secondary window
// and help window (shortcuts, about, overview), and the A/B banner. The
// tables must outlive the desk. `viewportWindow` names the viewport's
// window, whose rectangle the places follow (it grows while no timeline or
// cue panel is open).
void deskLayout(const DockRect& viewport, const char* viewportWindow, const DeskWindow* windows, int count,
                const DeskWindow help[3], const char* abBanner);
// Once a frame, before the windows are drawn: keeps every title bar inside
// the main window, and each desk window that opens while the layout still
// places it moves to its place (see above).
void deskUpdate();
// Forgets the desk (a new UI context, tests).
void deskReset();

// The desk: where the floating windows open around the docked panels.
//
// The secondary windows (library, control, audio, MIDI, recording,
// preferences, Mutation Lab) open at places of their own over the edges of
// the viewport: three down its right edge, then three down its left edge
// below the viewport's labels, each a third of the viewport high. A window
// opening for the first time takes the first free place; later it goes back
// to the place it had when that is free, else to the first free one. So two
// or three windows open at once never cover each other and the viewport
// keeps most of its picture. A window the performer moved or resized is
// theirs: it stays where it was put, and the others keep clear of it.
//
// The help windows open side by side at their own sizes; the A/B banner
// opens at the top of the viewport, clear of the panels' headers.
#pragma once

#include "compat/dock/dock.h"

// Places for the secondary windows; windows the desk keeps.
constexpr int DESK_PLACES = 6;
constexpr int DESK_MAX_WINDOWS = 12;
// Room kept free at the viewport's top-left corner (its labels).
constexpr float DESK_LABELS_W = 150.0f, DESK_LABELS_H = 72.0f;
// Gap between windows, in pixels.
constexpr float DESK_GAP = 6.0f;
// Width of a place: wide enough for the MIDI window's tables.
constexpr float DESK_PLACE_MIN_W = 440.0f, DESK_PLACE_MAX_W = 560.0f;
// Height of a place never drops below this.
constexpr float DESK_PLACE_MIN_H = 220.0f;

// One floating window of the desk: its full name and its visibility flag.
struct DeskWindow {
    const char* name;
    bool* shown;
};

// ---------------------------------------------------------------------------
// Pure layout maths
// ---------------------------------------------------------------------------

// The places over a viewport rectangle, in the order windows take them.
void deskPlaces(const DockRect& viewport, DockRect out[DESK_PLACES]);
// True when two rectangles share more than an edge.
bool deskOverlap(const DockRect& a, const DockRect& b);
// The place a window opening now takes: `preferred` (its place before, -1
// for none) when it meets none of the `taken` rectangles, else the first
// such place; when every place is taken, `preferred` (or 0).
int deskFreePlace(const DockRect places[DESK_PLACES], const DockRect* taken, int takenCount, int preferred);

// ---------------------------------------------------------------------------
// Layout (UI thread, with a UI context)
// ---------------------------------------------------------------------------

// Builds the desk over the viewport rectangle `viewport` (the dock layout's
// centre), after the docked panels: one floating node per secondary window,
// the help windows (shortcuts, about,
// overview) and the A/B banner. The tables must outlive the desk.
// `viewportWindow` names the viewport's window, whose rectangle the places
// follow (it grows while no timeline or cue panel is open).
void deskLayout(const DockRect& viewport, const char* viewportWindow, const DeskWindow* windows, int count,
                const DeskWindow help[3], const char* abBanner);
// Once a frame, before the secondary windows are drawn: each one that opens
// while the layout still places it moves to its place (see above).
void deskUpdate();
// Forgets the desk (a new UI context, tests).
void deskReset();

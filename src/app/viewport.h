// The viewport window: shows the rendered frame, turns mouse input over it
// into view changes (wheel zoom, drag pan, perspective mouse-look) and draws
// its overlays (zoom, render size, precision, debug overlay, panel button).
#pragma once

#include <cstddef>

struct LayerState;

extern bool viewportHovered;            // the mouse is over the viewport image this frame
extern bool viewportDragging;           // a pan drag is in progress
extern float dragStartX, dragStartY;    // mouse position when the drag began (pixels)
extern double dragCenterX, dragCenterY; // view centre when the drag began

// Draws the viewport window (once a frame, after the dock space).
void DrawViewportWindow();

// ---------------------------------------------------------------------------
// Navigation maths
// ---------------------------------------------------------------------------

// Zoom after a wheel movement: only its sign counts; factor 1.1, or
// 1 + 0.1 * fine with Shift; never below 0.1. A wheel of 0 changes nothing.
float viewportWheelZoom(float zoom, float wheel, bool shift, float fine);

// View centre of a pan drag: (dx, dy) is the mouse offset from the drag's
// start in pixels (scaled by fine with Shift); the view spans 2.5 / zoom
// vertically over availH pixels and the aspect ratio more horizontally.
void viewportPanCenter(double startCenterX, double startCenterY, float dx, float dy, bool shift, float fine,
                       float availW, float availH, float zoom, double* outCenterX, double* outCenterY);

// Perspective mouse-look of a layer in perspective mode 1 for a drag delta
// (pixels): pitch clamped to +-1.4, yaw unbounded; slower with Shift.
void viewportPerspLook(LayerState& layer, float dx, float dy, bool shift);

// Iteration count the fractal layers need at a zoom.
int fractalIterationsForZoom(float zoom);
// Raises the iteration count of every enabled fractal layer (types 20 to 23)
// below the count the zoom needs, syncing each raised layer; never lowers.
void raiseFractalIterations(float zoom);
// The zoom label ("10^9.3", "2.5M", "1.0K", "12x", "5.00x").
void viewportFormatZoom(char* buf, size_t size, float zoom);
// Deep zoom is flagged above 1e5.
bool viewportZoomIsDeep(float zoom);

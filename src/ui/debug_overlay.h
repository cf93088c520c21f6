// Debug overlay over the viewport and the automatic quality controller.
#pragma once

extern bool debugOverlayVisible; // false at start
extern int debugSections;        // bit mask, all bits at start
extern bool autoQuality;         // true at start
extern int qualityIterLimit;     // 0 = no cap
extern float panVelocityX, panVelocityY, zoomVelocity;

// Frame-rate and navigation statistics, kept by debugStatsStep.
constexpr int DEBUG_FPS_HISTORY = 120;
constexpr int DEBUG_POS_HISTORY = 20;
struct DebugPosSnapshot {
    double x, y;
    float zoom, time;
};
extern float fpsHistory[DEBUG_FPS_HISTORY];
extern int fpsHistoryIdx;
extern float fpsMin, fpsMax, fpsAvg;
extern double totalPanDistance;
extern DebugPosSnapshot posHistory[DEBUG_POS_HISTORY];
extern int posHistoryIdx;

// One step of the statistics and the automatic quality controller, run every
// frame whether or not the overlay is shown (the renderer reads
// qualityIterLimit every frame): frameMs is the last frame's length, time
// the scene clock. While the view moves at a low frame rate the fractal
// iterations are capped (128 below 2 fps, 256 below 5, 512 below 15; below
// 5 fps supersampling drops to 1x); at rest the cap doubles every 0.3 s
// until it is lifted.
void debugStatsStep(float frameMs, float time);
// Forgets the statistics and the controller's state (tests).
void debugStatsReset();

void DrawDebugOverlay(float x, float y, float width, float height, float t);

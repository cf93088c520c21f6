// Debug overlay over the viewport and the automatic quality controller.
#pragma once

extern bool debugOverlayVisible; // false at start
extern int debugSections;        // bit mask, all bits at start
extern bool autoQuality;         // true at start
extern int qualityIterLimit;     // 0 = no cap
extern float panVelocityX, panVelocityY, zoomVelocity;

void DrawDebugOverlay(float x, float y, float width, float height, float t);

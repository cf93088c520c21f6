// KESTA: view, output and time globals of the scene.
#include "state/view_state.h"


double centerX = 0.0;
double centerY = 0.0;
float zoom = 1.0f;
float gain = 1.0f;
int paused = 0;
float startTime = 0.0f;
float pausedTime = 0.0f;
int frameCount = 0;

bool autoZooming = false;
int autoZoomMode = 0;
float autoZoomRate = 0.05f;
int autoZoomEasing = 0;
float autoZoomMin = 1.0f;
float autoZoomMax = 1e10f;
float autoZoomPhase = 0.0f;

void viewStateReset()
{
    // These values repeat the initialisers above, so a changed default or a new global must be
    // entered in both places.
    centerX = 0.0;
    centerY = 0.0;
    zoom = 1.0f;
    gain = 1.0f;
    paused = 0;
    startTime = 0.0f;
    pausedTime = 0.0f;
    frameCount = 0;
    autoZooming = false;
    autoZoomMode = 0;
    autoZoomRate = 0.05f;
    autoZoomEasing = 0;
    autoZoomMin = 1.0f;
    autoZoomMax = 1e10f;
    autoZoomPhase = 0.0f;
}

// With startTime 10 and the clock at 25, t is 15. For t to continue smoothly after a pause,
// startTime must equal the clock minus pausedTime.
float sceneTimeNow() { return paused ? pausedTime : sceneClockSeconds() - startTime; }

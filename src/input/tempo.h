// Tempo clock: tempo, beat pulse and tap tempo.
#pragma once

extern float g_bpm;           // beats per minute, 120 at start
extern bool g_bpmEnabled;     // tempo sync on
extern float g_bpmPulseValue; // beat pulse 0..1
extern float g_tapTimes[8];   // kept taps, milliseconds, oldest first
extern int g_tapCount;
extern float g_lastTapTime;

void processBPM(float nowMs);
void tapBPM(float nowMs);
// Cycles per second of one cycle lasting BEAT_DIVS[division] beats.
float getBPMSyncSpeed(int division);

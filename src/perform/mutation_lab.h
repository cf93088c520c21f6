// Mutation Lab window and its settings.
#pragma once

extern float g_mutateIntensity; // 0.15 at start
extern bool g_labKeepTypes;
extern bool g_labKeepBlends;
extern bool g_labKeepPalettes;
extern bool g_labKeepColors;
extern int g_labLocked[16];     // 0 open, 1 lab-locked, 2 fully locked
extern bool g_showMutationLab;

void DrawMutationLab();

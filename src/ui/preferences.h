// Contents of the preferences window.
#pragma once

// Output resolution: the size the performer picks for the finished picture
// (the viewport is only a preview of it).
enum { OUTPUT_RES_COUNT = 4 };
extern const char* const OUTPUT_RES_NAMES[OUTPUT_RES_COUNT];
extern const int OUTPUT_RES_W[OUTPUT_RES_COUNT];
extern const int OUTPUT_RES_H[OUTPUT_RES_COUNT];
extern int outputResIndex;            // row of the table, initially 1
extern int outputWidth, outputHeight; // initially 1920 x 1080

void DrawPreferencesPanel();

// The Reload button: frees every MSDF font slot, switches MSDF text off,
// scans the font folder again (which switches it back on when a font loads)
// and writes the settings file.
void preferencesReloadFonts();

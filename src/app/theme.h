// KESTA: the UI theme.
#pragma once

// Sizes and colours of the control surface; applied once to the current UI
// style right after the fonts are built.
void SetupImGuiStyle();

// The two accent colours (RGB) that the viewport overlays and the splash
// share with the theme, and the frame clear colour (RGBA).
extern const float THEME_AMBER[3];
extern const float THEME_GREEN[3];
extern const float THEME_CLEAR_COLOR[4];

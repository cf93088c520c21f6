// The A/B banner over the viewport while a compare runs.
#pragma once

// The overlay that shows which side is live; its window name.
void DrawABIndicator();
#define AB_BANNER_WINDOW "##ABOverlay"

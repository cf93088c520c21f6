// The Cues window: the ten cue slots as buttons (click morphs, Shift+click
// recalls at once), each with a menu to store, recall, rename and clear.
#pragma once

// Draws the window while g_showCuePanel is set.
void DrawCuePanel();

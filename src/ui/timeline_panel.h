// The Timeline window: toolbar, popups, the track of blocks and the audio
// lanes under them.
#pragma once

// Draws the window while g_showTimeline is set.
void DrawTimelinePanel();

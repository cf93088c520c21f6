// The Recording window (mode, size, rate, start and stop, screenshot) and
// the REC indicator shown while a take runs.
#pragma once

// The indicator in the top-left corner while g_rec.active.
void DrawRecordIndicator();
// Draws the window while g_showRecordPanel is set.
void DrawRecordPanel();

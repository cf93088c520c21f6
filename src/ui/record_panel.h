// The Recording window (mode, size, rate, start and stop, screenshot) and
// the REC indicator shown while a take runs.
#pragma once

// The indicator in the top-left corner while g_rec.active.
void DrawRecordIndicator();
// Draws the window while g_showRecordPanel is set.
void DrawRecordPanel();
// After a quit, while the stopped take is still being written: the only
// window of the frame, in the middle, saying the program ends once the
// take is whole (or, once the quit has left the take, that it may be short).
void DrawRecordFinishingAtQuit();

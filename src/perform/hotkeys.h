// Production hot keys: Esc in ghost mode, F7 A/B, F9 record, F10/F11 panels,
// F12 screenshot, keypad cue slots.
#pragma once

// True when the key was taken.
bool prodHandleKey(int key, bool ctrl, bool shift, bool alt);

// Help windows.
#pragma once

#include <imgui.h>

void DrawKeyboardReference();
void DrawAboutWindow();
void DrawQuickOverview();
// The Keyboard Shortcuts window's size: every line in view, in two columns.
ImVec2 helpKeysWindowSize();

// The Keyboard Shortcuts lines in order (key column padded to 16
// characters); null past the last one.
int helpKeyLineCount();
const char* helpKeyLine(int i);

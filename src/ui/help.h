// Help windows.
#pragma once

void DrawKeyboardReference();
void DrawAboutWindow();
void DrawQuickOverview();

// The Keyboard Shortcuts lines in order (key column padded to 16
// characters); null past the last one.
int helpKeyLineCount();
const char* helpKeyLine(int i);

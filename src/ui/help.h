// Help windows.
#pragma once

void DrawKeyboardReference();
void DrawAboutWindow();
void DrawQuickOverview();

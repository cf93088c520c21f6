// The main menu bar.
#pragma once

void DrawMainMenuBar();

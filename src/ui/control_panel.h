// The control-slot window.
#pragma once

void DrawControlPanel();

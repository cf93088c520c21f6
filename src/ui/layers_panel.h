// Contents of the layers window: one card per layer in use.
#pragma once

void DrawLayersPanel();

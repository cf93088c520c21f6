// The card of one layer.
#pragma once

void DrawLayerCard(int layer);

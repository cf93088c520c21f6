// The card of one layer: header row (enable, collapse, number, type, blend,
// routing, solo, lab lock, delete) and the layer's parameter sections.
#pragma once

// Draws layer's card inside the layers panel's list; ends with a sync of the
// layer's uniform-block slot.
void DrawLayerCard(int layer);

// PLACEHOLDER: replaced by the full layer record.
#include "state/layer_state.h"
LayerState layers[MAX_LAYERS];
int layerCount = 1;
int selectedLayer = 0;
int soloLayer = -1;
LayerState g_defaultLayerState;

// KESTA: the 16 live layer records.
#include "state/layer_state.h"

LayerState layers[MAX_LAYERS];
int layerCount = 1;
int selectedLayer = 0;
int soloLayer = -1;
LayerState g_defaultLayerState;

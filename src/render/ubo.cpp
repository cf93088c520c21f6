// The CPU copy of the per-layer uniform block. Packing the layer fields into
// the slots is not built in yet: every block stays zero.
#include "render/ubo.h"

LayerBlock layerUBOs[16];

void syncLayerToUBO(int i)
{
    if (i < 0 || i >= 16)
        return;
}

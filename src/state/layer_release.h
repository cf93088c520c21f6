// The parts of a layer's engine resources that a release lets go of: what
// layerReleaseResources (layer_defaults.h) frees and what each engine row
// says it frees (engine_table.h).
#pragma once

enum LayerReleaseMask : unsigned {
    LAYER_RELEASE_IMAGE = 1u << 0,   // image texture
    LAYER_RELEASE_SKIN = 1u << 1,    // skin texture
    LAYER_RELEASE_TEXT = 1u << 2,    // rendered text texture
    LAYER_RELEASE_ENGINES = 1u << 3, // code layer, MilkDrop, curve/scope/4D/attractor
                                     // targets, creature and De Bruijn objects
    LAYER_RELEASE_VIDEO = 1u << 4,   // video decoder slot i
    LAYER_RELEASE_MEDIA = LAYER_RELEASE_IMAGE | LAYER_RELEASE_SKIN | LAYER_RELEASE_TEXT,
    LAYER_RELEASE_ALL = 0x1Fu,
};

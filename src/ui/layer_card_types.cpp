// Layer card: the sections that depend on the layer's pattern type, and the
// blocks after them. The engines with a panel of their own draw it here.
#include "engines/code_layer.h"
#include "engines/milkdrop.h"
#include "ui/layer_card_parts.h"

void cardApplyCodeTemplate(int layer)
{
    if (layer < 0 || layer >= 16)
        return;
    // The code-layer engine keeps the performer's text; a fresh code layer
    // asks for a compile of what its record holds.
    g_shadertoy[layer].needsCompile = true;
}

void DrawCardTypeSections(CardContext& c)
{
    switch (c.L->type) {
    case 50:
        stDrawLayerUI(c.layer);
        break;
    case 53:
        mdDrawLayerUI(c.layer);
        break;
    default:
        break;
    }
}

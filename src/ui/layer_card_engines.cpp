// Layer card: the engine types' own rows in the physics section. The 4D
// line engines (Lissajous, Maurer rose, harmonograph, spirolattice,
// guilloche) share one scheme after the grid: dimension, snap, hint, depth
// shading, passes and spread, line width and the colour-mode button.
// Sierpinski, the 4D attractor and the monkey tree have no grid; their
// controls follow the title.
#include <cstdio>

#include <imgui.h>

#include "render/ubo.h"
#include "state/layer_state.h"
#include "state/undo.h"
#include "ui/jog_slider.h"
#include "ui/layer_card_parts.h"

using KestaUI::JogSlider;
static const float RESET = KestaUI::JOG_RESET_DEFAULT;

void DrawCardLineEngineSection(CardContext& c)
{
    (void)c;
}

void DrawCardEngineOwnSection(CardContext& c)
{
    (void)c;
}

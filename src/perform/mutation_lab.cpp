// Mutation Lab: variations of the unlocked layers.
#include "perform/mutation_lab.h"

#include "state/ubo.h"
#include "state/layer_defaults.h"
#include "state/layer_state.h"
#include "state/pattern_types.h"
#include "state/random.h"
#include "state/randomize.h"
#include "state/undo.h"
#include "state/view_state.h"

// Edits the layers in use whose lock entry is 0. Each action first returns if it has nothing to
// work on, so a refused click leaves no undo entry, then calls beginAction, changes layers through
// the shared LayerState array and lets ensureVisibility run last. The lock table and layerCount
// together decide which layers an action reaches.
int g_labNewCount = 3;
int g_labLocked[16] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
bool g_showMutationLab = false;

namespace {

// Every changing action starts the same way: one undo entry, then a seed
// from the program's millisecond clock (plus a per-row offset).
void beginAction(unsigned offset = 0)
{
    pushUndoStateImmediate();
    // The seed must be set before the first draw. The offset separates rows acted on in the same
    // millisecond: labRandomizeLayer adds 74 for row 2 and 111 for row 3.
    kestaSrand(sceneClockMs() + offset);
}

} // namespace

int labLayersInUse() { return layerCount < 0 ? 0 : (layerCount > MAX_LAYERS ? MAX_LAYERS : layerCount); }

bool labIsOpen(int i) { return i >= 0 && i < MAX_LAYERS && g_labLocked[i] == 0; }

int labOpenCount()
{
    int open = 0;
    for (int i = 0; i < labLayersInUse(); i++)
        open += labIsOpen(i) ? 1 : 0;
    return open;
}

bool labAllLocked() { return labOpenCount() == 0; }

void labRandomizeUnlocked()
{
    if (labAllLocked())
        return;
    beginAction();
    // Marks the first open layer, not layer 0: with layers 0 and 1 locked, layer 2 gets true.
    bool first = true;
    for (int i = 0; i < labLayersInUse(); i++) {
        if (!labIsOpen(i))
            continue;
        randomizeLayer(i, first);
        first = false;
    }
    ensureVisibility();
}

void labMutateUnlocked()
{
    if (labAllLocked())
        return;
    beginAction();
    for (int i = 0; i < labLayersInUse(); i++)
        if (labIsOpen(i) && layers[i].enabled)
            mutateLayer(i);
    ensureVisibility();
}

void labAddRandomLayers()
{
    if (layerCount >= MAX_LAYERS)
        return;
    beginAction();
    int count = labLayersInUse();
    // The smaller of the request and the free slots: with 14 layers in use and 3 asked for, k is 2
    // and slots 14 and 15 are filled.
    int k = g_labNewCount < MAX_LAYERS - count ? g_labNewCount : MAX_LAYERS - count;
    for (int n = 0; n < k; n++) {
        initDefaultLayer(count);
        randomizeLayer(count, false);
        // Lock entries start at 1, so without this the new layer would be closed to the other
        // actions.
        g_labLocked[count] = 0;
        count++;
        layerCount = count;
    }
    ensureVisibility();
}

void labQuickShuffle(LabShuffle what)
{
    if (labAllLocked())
        return;
    beginAction();
    for (int i = 0; i < labLayersInUse(); i++) {
        LayerState& L = layers[i];
        if (!labIsOpen(i) || !L.enabled)
            continue;
        switch (what) {
        case LAB_SHUFFLE_PALETTES:
            L.fractalPalette = kestaRand() % 52 + 1;
            L.paletteSpan = 1.0f + 14.0f * kestaRandUnit();
            L.paletteCycle = -0.3f + 0.6f * kestaRandUnit();
            break;
        case LAB_SHUFFLE_BLENDS:
            if (i == 0) {
                L.blendMode = 0;
            } else {
                int r = kestaRand() % 10;
                // Of the ten values, 0-3 give mode 0, 4-5 mode 1, 6 mode 2, and 7-9 draw again for
                // one of 3..7, about 6% each.
                L.blendMode = r <= 3 ? 0 : (r <= 5 ? 1 : (r == 6 ? 2 : 3 + kestaRand() % 5));
            }
            break;
        case LAB_SHUFFLE_FREQS:
            // The range test relies on the enum order of the types between these two.
            L.freq = (L.type >= LT_MANDELBROT && L.type <= LT_NEWTON_BASIN) ? 1.0f + 4.0f * kestaRandUnit()
                                                                            : 1.0f + 14.0f * kestaRandUnit();
            L.amp = 0.5f + kestaRandUnit();
            break;
        case LAB_SHUFFLE_TYPES: L.type = RAND_SAFE_TYPES[kestaRand() % RAND_SAFE_TYPE_COUNT]; break;
        }
        syncLayerToUBO(i);
    }
    ensureVisibility();
}

void labRandomizeLayer(int i)
{
    if (!labIsOpen(i) || i >= labLayersInUse())
        return;
    beginAction(37u * (unsigned)i);
    randomizeLayer(i, i == 0);
    ensureVisibility();
}

void labMutateLayer(int i)
{
    if (!labIsOpen(i) || i >= labLayersInUse())
        return;
    beginAction(53u * (unsigned)i);
    if (layers[i].enabled)
        mutateLayer(i);
    ensureVisibility();
}

void labClampNewCount()
{
    int freeSlots = MAX_LAYERS - labLayersInUse();
    // With no slot free the count is left as it is, apart from the lower bound of 1 below.
    if (freeSlots >= 1 && g_labNewCount > freeSlots)
        g_labNewCount = freeSlots;
    if (g_labNewCount < 1)
        g_labNewCount = 1;
}

// Factory presets: the built-in scenes, as snapshots and applied live.
#include "scene/factory_presets.h"

#include <cstring>
#include <initializer_list>

#include "state/ubo.h"
#include "state/undo.h"
#include "state/view_state.h"

// Holds the table of built-in scenes and turns its rows into layer records. The table is written
// as sparse Rows, which preset() and layerOf() expand into full FactoryPreset values.
// factoryLayerToState makes a whole LayerState from one expanded row, and both ways out build on
// it: factoryPresetToSnapshot fills a snapshot without touching the live view or layers, while
// applyPreset records an undo step, writes the live view and layers, and keeps the same preset's
// snapshot as the last morph target. A preset is named by its table index throughout, and
// selectedPresetIdx holds that index after an apply.
int selectedPresetIdx = -1;

namespace {

// A row as the table writes it: only what differs from the common values.
struct Row {
    // The order of these members is fixed by the table, because designated initialisers must
    // follow the order of declaration. A member that a table row leaves out takes the value given
    // here, so changing a default changes each preset whose rows omit it.
    int type = 0;
    float freq = 0.0f, amp = 0.0f;
    float r = 0.0f, g = 0.0f, b = 0.0f;
    // The second colour starts as mid grey, not black like the first. No row of "Tangent" gives
    // r2, g2 or b2, so its three layers all get (0.5, 0.5, 0.5).
    float r2 = 0.5f, g2 = 0.5f, b2 = 0.5f;
    int blendMode = 0;
    float mirrors = 1.0f, tiles = 1.0f;
    bool fill = false, invert = false, useGradient = false;
    // Threshold and fade are the two here that do not start at 0. The third layer of "Chromatic
    // Default" sets threshold to 0.5 and omits fade, so it ends up with fade 0.2.
    float threshold = 1.0f, refract = 0.0f, reflect = 0.0f, dispersion = 0.0f, fade = 0.2f;
    float petals = 0.0f, rotation = 0.0f, modStrength = 0.0f;
    int modMode = 0, shapeVariant = 0;
};

// Expands a sparse row into the full record that the header publishes. It is constexpr, like
// preset(), so that the table can be built from constants.
constexpr FactoryLayer layerOf(const Row& w)
{
    // The values are matched to FactoryLayer by position, not by name. A member added, removed or
    // moved there needs the same change here: two neighbouring floats in the wrong order, such as
    // refract and reflect, would still compile and silently swap their settings.
    return FactoryLayer{w.type,        w.freq,        w.amp,       w.r,           w.g,          w.b,    w.r2,
                        w.g2,          w.b2,          w.blendMode, w.mirrors,     w.tiles,      w.fill, w.invert,
                        w.useGradient, w.threshold,   w.refract,   w.reflect,     w.dispersion, w.fade, w.petals,
                        w.rotation,    w.modStrength, w.modMode,   w.shapeVariant};
}

// Builds one table entry from its texts, its view and one to eight rows. layerCount is taken from
// the number of rows, so the table never states it and the two cannot disagree.
constexpr FactoryPreset preset(const char* name, const char* description, float zoom, float gain,
                               std::initializer_list<Row> rows)
{
    // The closing {} zeroes all eight layers before the rows are copied in. Slots past layerCount
    // therefore hold plain zeros, not the defaults of Row: their fade is 0, not 0.2, and their
    // mirrors 0, not 1.
    FactoryPreset p{name, description, zoom, gain, (int)rows.size(), {}};
    int j = 0;
    // Rows land in the order they are written, the first in layers[0]. The loop has no bound of
    // its own, so an entry must not have more than FACTORY_MAX_LAYERS (8) rows.
    for (const Row& w : rows)
        p.layers[j++] = layerOf(w);
    return p;
}

// Blend mode indices used by the table.
constexpr int ADD = 0, MULTIPLY = 1, SHOAL = 3, FUSION = 4, CAUSTICS = 6;

} // namespace

// The position in this table is the preset's identity: applyPreset, factoryPresetToSnapshot and
// the "factory:<index>" keys all use it, so inserting or moving an entry changes what a stored key
// means. New entries belong at the end, together with a higher FACTORY_PRESET_COUNT. With more
// entries than the count the table does not compile; with fewer, the remaining slots are zero,
// with null texts and no layers.
const FactoryPreset FACTORY_PRESETS[FACTORY_PRESET_COUNT] = {
    preset("Chromatic Default", "Rose curve with shoal physics", 22.82f, 1.4f,
           {{.type = 42,
             .freq = 1,
             .amp = 0.5f,
             .r = 0,
             .g = 0.27f,
             .b = 0.67f,
             .r2 = 1,
             .g2 = 0.3f,
             .b2 = 0.5f,
             .blendMode = ADD,
             .tiles = 146,
             .invert = true,
             .petals = 4},
            {.type = 10,
             .freq = 12.16f,
             .amp = 0.5f,
             .r = 1,
             .g = 1,
             .b = 1,
             .r2 = 1,
             .g2 = 0.5f,
             .b2 = 0.5f,
             .blendMode = SHOAL,
             .invert = true,
             .threshold = 0.5f,
             .refract = 2,
             .reflect = 0.8f,
             .dispersion = 2},
            {.type = 12,
             .freq = 85.5f,
             .amp = 0.5f,
             .r = 0.75f,
             .g = 0.75f,
             .b = 0.75f,
             .blendMode = SHOAL,
             .mirrors = 10,
             .fill = true,
             .threshold = 0.5f,
             .refract = 0.15f,
             .reflect = 0.38f,
             .dispersion = 3.4f}}),
    preset("Wreath", "Kaleidoscopic noise with chromatic shoal", 2.13f, 1.2f,
           {{.type = 12,
             .freq = 7.38f,
             .amp = 1.2f,
             .r = 0.45f,
             .g = 0.87f,
             .b = 0.96f,
             .r2 = 1,
             .g2 = 0.5f,
             .b2 = 0.75f,
             .blendMode = ADD,
             .mirrors = 15,
             .fill = true,
             .invert = true,
             .useGradient = true},
            {.type = 10,
             .freq = 20.1f,
             .amp = 1.5f,
             .r = 0.56f,
             .g = 0.63f,
             .b = 0.94f,
             .r2 = 0.94f,
             .g2 = 0.63f,
             .b2 = 0.5f,
             .blendMode = SHOAL,
             .invert = true,
             .useGradient = true,
             .threshold = 0.5f,
             .refract = 3.49f,
             .reflect = 0.39f,
             .dispersion = 10,
             .fade = 0.18f}}),
    preset("Tangent", "Classic moire interference patterns", 1.5f, 1.4f,
           {{.type = 12, .freq = 353, .amp = 0.4f, .r = 0.25f, .g = 0, .b = 0.25f, .blendMode = ADD, .fill = true},
            {.type = 10, .freq = 2, .amp = 17, .r = 0.5f, .g = 1, .b = 1, .blendMode = ADD, .rotation = 0.785f},
            {.type = 10,
             .freq = 18,
             .amp = 8,
             .r = 0.5f,
             .g = 1,
             .b = 1,
             .blendMode = ADD,
             .rotation = -0.785f,
             .modStrength = 3.3f,
             .modMode = 2}}),
    preset("Sparklers", "Patterns sparkle when zooming - try auto-zoom!", 14.84f, 1.2f,
           {{.type = 11,
             .freq = 1.18e11f,
             .amp = 5.9f,
             .r = 0.25f,
             .g = 0.5f,
             .b = 0.5f,
             .blendMode = FUSION,
             .fill = true},
            {.type = 15, .freq = 3311, .amp = 0.7f, .r = 0, .g = 0.5f, .b = 1, .blendMode = ADD, .fill = true}}),
    preset("Leopard", "Turing pattern - biological spots", 1.5f, 1.2f,
           {{.type = 12, .freq = 1, .amp = 1.5f, .r = 0.91f, .g = 0.78f, .b = 0.47f, .blendMode = ADD, .fill = true},
            {.type = 40, .freq = 6, .amp = 2.5f, .r = 0.13f, .g = 0.07f, .b = 0, .blendMode = MULTIPLY, .fill = true}}),
    preset("Fault Lines", "Adjoint blend creates stress fractures", 16.6f, 1.3f,
           {{.type = 13, .freq = 8, .amp = 1.2f, .r = 0.13f, .g = 0.2f, .b = 0.67f, .blendMode = ADD, .fill = true},
            {.type = 12,
             .freq = 15,
             .amp = 1.5f,
             .r = 1,
             .g = 0.2f,
             .b = 0.4f,
             .blendMode = CAUSTICS,
             .mirrors = 6,
             .threshold = 0.4f,
             .refract = 1.5f,
             .reflect = 0.5f,
             .dispersion = 4,
             .fade = 0.1f},
            {.type = 15,
             .freq = 25,
             .amp = 0.8f,
             .r = 0.4f,
             .g = 1,
             .b = 1,
             .blendMode = CAUSTICS,
             .threshold = 0.6f,
             .refract = 2,
             .reflect = 0.7f,
             .dispersion = 6,
             .fade = 0.15f}}),
    preset("Plasma Ball", "Animated plasma globe", 1, 1.4f,
           {{.type = 12,
             .freq = 2,
             .amp = 1,
             .r = 0.07f,
             .g = 0,
             .b = 0.13f,
             .r2 = 0.13f,
             .g2 = 0,
             .b2 = 0.27f,
             .blendMode = ADD,
             .fill = true,
             .useGradient = true},
            {.type = 15,
             .freq = 8,
             .amp = 0.8f,
             .r = 1,
             .g = 0,
             .b = 1,
             .r2 = 1,
             .g2 = 0.53f,
             .b2 = 0,
             .blendMode = SHOAL,
             .mirrors = 16,
             .useGradient = true,
             .refract = 2.5f,
             .reflect = 0.8f,
             .dispersion = 6,
             .fade = 0.1f},
            {.type = 11,
             .freq = 12,
             .amp = 0.5f,
             .r = 0,
             .g = 1,
             .b = 1,
             .r2 = 1,
             .g2 = 0,
             .b2 = 1,
             .blendMode = ADD,
             .mirrors = 16,
             .useGradient = true}}),
    preset("Topographic", "Animated elevation contours", 5, 1,
           {{.type = 12,
             .freq = 23,
             .amp = 1.2f,
             .r = 1,
             .g = 0.5f,
             .b = 0.75f,
             .r2 = 0,
             .g2 = 0.5f,
             .b2 = 1,
             .blendMode = ADD,
             .useGradient = true},
            {.type = 12,
             .freq = 214,
             .amp = 0.64f,
             .r = 0.5f,
             .g = 1,
             .b = 0,
             .r2 = 0.5f,
             .g2 = 0.5f,
             .b2 = 1,
             .blendMode = MULTIPLY,
             .useGradient = true,
             .modStrength = 56,
             .modMode = 2},
            {.type = 10,
             .freq = 4.9f,
             .amp = 0.3f,
             .r = 0,
             .g = 1,
             .b = 1,
             .blendMode = ADD,
             .modStrength = 57,
             .modMode = 3}}),
    preset("Interference", "Double-slit experiment visualization", 0.8f, 1.5f,
           {{.type = 11, .freq = 30, .amp = 0.8f, .r = 1, .g = 1, .b = 1, .blendMode = ADD},
            {.type = 11, .freq = 30, .amp = 0.8f, .r = 1, .g = 1, .b = 1, .blendMode = ADD}}),
    preset("Checkerboard", "Simple checker pattern", 1, 1.2f,
           {{.type = 18, .freq = 8, .amp = 1, .r = 1, .g = 1, .b = 1, .blendMode = ADD}}),
    preset("Radial Rings", "Concentric circles", 1, 1.2f,
           {{.type = 11, .freq = 10, .amp = 1, .r = 0, .g = 0.8f, .b = 1, .blendMode = ADD}}),
    preset("Spiral", "Logarithmic spiral", 1, 1.2f,
           {{.type = 15, .freq = 5, .amp = 1, .r = 1, .g = 0.5f, .b = 0, .blendMode = ADD}}),
    preset("Cellular", "Voronoi cells", 4, 1.2f,
           {{.type = 13, .freq = 12, .amp = 1, .r = 0.2f, .g = 0.6f, .b = 1, .blendMode = ADD}}),
    preset("Strings", "Connected web pattern", 2, 1.2f,
           {{.type = 41, .freq = 5, .amp = 0.8f, .r = 0, .g = 1, .b = 0.8f, .blendMode = ADD}}),
    preset("Rose Curve", "Mathematical rose with petals", 1, 1.2f,
           {{.type = 42, .freq = 5, .amp = 1, .r = 1, .g = 0.3f, .b = 0.5f, .blendMode = ADD, .petals = 5}}),
    preset("Mandelbrot", "Classic fractal", 1, 1.2f,
           {{.type = 20,
             .freq = 1,
             .amp = 1,
             .r = 0,
             .g = 0.5f,
             .b = 1,
             .r2 = 1,
             .g2 = 0.5f,
             .b2 = 0,
             .blendMode = ADD,
             .useGradient = true}}),
    preset("Domain sin(z)", "Complex function visualization", 1, 1,
           {{.type = 24, .freq = 2, .amp = 1, .r = 1, .g = 1, .b = 1, .r2 = 1, .g2 = 1, .b2 = 1, .blendMode = ADD}}),
    preset("Newton Basin", "Root-finding convergence basins", 1, 1,
           {{.type = 25,
             .freq = 1.5f,
             .amp = 1,
             .r = 1,
             .g = 1,
             .b = 1,
             .r2 = 1,
             .g2 = 1,
             .b2 = 1,
             .blendMode = ADD,
             .dispersion = 2}}),
    preset("Laser Lattice", "Cosine-fold iterative tunnel - pure field", 1, 1.2f,
           {{.type = 90,
             .freq = 5,
             .amp = 1,
             .r = 0.2f,
             .g = 0.6f,
             .b = 1,
             .r2 = 1,
             .g2 = 0.3f,
             .b2 = 0.5f,
             .blendMode = ADD,
             .fill = true,
             .useGradient = true}}),
    preset("Sphere Tunnel", "Infinite sphere lattice march - fly through", 1, 1.2f,
           {{.type = 91,
             .freq = 1,
             .amp = 1,
             .r = 0.3f,
             .g = 0.7f,
             .b = 1,
             .r2 = 1,
             .g2 = 0.4f,
             .b2 = 0.5f,
             .blendMode = ADD,
             .fill = true,
             .useGradient = true}}),
    preset("Galaxy Layers", "Multi-layer zoom tunnel with hash-placed stars", 1, 1.2f,
           {{.type = 92,
             .freq = 2,
             .amp = 1,
             .r = 0.1f,
             .g = 0.2f,
             .b = 0.5f,
             .r2 = 0.5f,
             .g2 = 0.3f,
             .b2 = 0.2f,
             .blendMode = ADD,
             .fill = true}}),
};

// Writes the whole of L, so nothing of its earlier content survives and the caller may pass an
// uninitialised record. The work goes in three steps: clear, set the fixed values that a factory
// row has no member for, then copy the row's settings.
void factoryLayerToState(const FactoryLayer& row, LayerState& L)
{
    // Clearing has to come first, since it would wipe anything set before it. It also gives a
    // defined 0 to the fields that no line below assigns. A byte-wise clear needs LayerState to
    // stay a plain record without members that own memory.
    memset(&L, 0, sizeof(L));
    // These six values are not 0 and have no counterpart in FactoryLayer, so they are the same for
    // each factory layer. Without enabled and alpha the layer would keep the cleared values, false
    // and 0.
    L.enabled = true;
    L.gateTarget = 1;
    L.homeFreq = 1.0f;
    L.size = 0.5f;
    L.alpha = 1.0f;
    L.iter = 64;
    L.type = row.type;
    L.freq = row.freq;
    L.amp = row.amp;
    L.r = row.r;
    L.g = row.g;
    L.b = row.b;
    L.r2 = row.r2;
    L.g2 = row.g2;
    L.b2 = row.b2;
    L.mirrors = row.mirrors;
    L.tiles = row.tiles;
    L.fill = row.fill;
    L.invert = row.invert;
    L.useGradient = row.useGradient;
    L.threshold = row.threshold;
    L.refract = row.refract;
    L.reflect = row.reflect;
    L.dispersion = row.dispersion;
    L.fade = row.fade;
    L.petals = row.petals;
    L.rotation = row.rotation;
    L.modStrength = row.modStrength;
    L.modMode = row.modMode;
    L.shapeVariant = row.shapeVariant;
    // The index is checked here because FactoryLayer holds a plain int. 17 is kept, while 18 and
    // -1 both become 0, the value the table calls ADD.
    L.blendMode = (row.blendMode >= 0 && row.blendMode <= 17) ? row.blendMode : 0;
}

// Fills s from the table alone and does not read the live scene. The index is checked before the
// first write, which is what leaves s untouched when the result is false.
bool factoryPresetToSnapshot(int index, MorphSnapshot& s)
{
    if (index < 0 || index >= FACTORY_PRESET_COUNT)
        return false;
    const FactoryPreset& p = FACTORY_PRESETS[index];
    // All the layers are cleared, not just those the preset fills, because s may hold an earlier
    // scene. For "Wreath", which has two rows, layers 0 and 1 are then filled below and the others
    // stay zero and so not enabled.
    for (LayerState& L : s.layers)
        memset(&L, 0, sizeof(L));
    // The post record a full scene load starts from, so that re-morphing to
    // a factory preset keeps feedback on the whole frame and the fluid solver
    // running.
    s.post = PostParams{};
    s.zoom = p.zoom;
    s.gain = p.gain;
    s.centerX = 0.0;
    s.centerY = 0.0;
    s.layerCount = p.layerCount;
    // The second condition keeps the loop inside the eight rows of FactoryPreset whatever
    // layerCount says. With the present table the first condition ends it, after three layers at
    // most.
    for (int j = 0; j < p.layerCount && j < FACTORY_MAX_LAYERS; j++)
        factoryLayerToState(p.layers[j], s.layers[j]);
    return true;
}

// Checks the index before anything else, so a call with -1, the "none" value of selectedPresetIdx,
// neither changes the scene nor adds an undo step.
void applyPreset(int index)
{
    if (index < 0 || index >= FACTORY_PRESET_COUNT)
        return;
    const FactoryPreset& p = FACTORY_PRESETS[index];
    // The undo step must be taken before the first assignment below. Taken later, it would record
    // a scene that is already partly the new preset, and undoing would not bring the old view
    // back.
    pushUndoStateImmediate();
    centerX = 0.0;
    centerY = 0.0;
    zoom = p.zoom;
    gain = p.gain;
    layerCount = p.layerCount;
    // One record serves all passes. This works because factoryLayerToState rewrites it completely
    // each time, so no setting of layer 0 can leak into layer 1.
    LayerState row;
    for (int j = 0; j < p.layerCount && j < FACTORY_MAX_LAYERS; j++) {
        factoryLayerToState(p.layers[j], row);
        // The layer goes in through layerAssignLive, not a plain copy, because a live layer holds
        // engine resources that the zeroed record would overwrite. The sync for layer j comes
        // after the assignment, so that it works from the new values.
        layerAssignLive(j, row);
        syncLayerToUBO(j);
    }
    selectedPresetIdx = index;
    // The index was checked above, so this call cannot fail and its result is not needed. The
    // stored target carries default post settings although the live ones were left alone, so a
    // morph back to it can differ from the present picture in post effects.
    factoryPresetToSnapshot(index, g_lastMorphTarget);
    g_hasLastMorphTarget = true;
}

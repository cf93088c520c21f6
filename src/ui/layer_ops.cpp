// Layer list operations: add, duplicate, delete, move.
#include "ui/layer_ops.h"

#include <cstdio>
#include <cstring>
#include <utility>

#include "engines/attractor.h"
#include "engines/code_layer.h"
#include "engines/curves.h"
#include "engines/line4d.h"
#include "engines/milkdrop.h"
#include "engines/scope.h"
#include "input/midi.h"
#include "input/video.h"
#include "perform/mutation_lab.h"
#include "render/post.h"
#include "render/render_graph.h"
#include "state/ubo.h"
#include "state/control_slots.h"
#include "state/dance.h"
#include "state/layer_defaults.h"
#include "state/layer_fields.h"
#include "state/layer_state.h"
#include "state/param_paths.h"
#include "state/undo.h"
#include "ui/layer_card_parts.h"

// ---------------------------------------------------------------------------
// Per-layer engine slots
// ---------------------------------------------------------------------------

// Swaps the engine slots of two layers, so each layer keeps its own code,
// preset choice, render targets, dance motion, reference phases and video.
static void swapEngineSlots(int a, int b)
{
    videoSwapSlots(a, b);
    std::swap(g_danceState[a], g_danceState[b]);
    std::swap(g_shadertoy[a], g_shadertoy[b]);
    stSwapEditors(a, b);
    std::swap(g_milkdrop[a], g_milkdrop[b]);
    curvesSwapSlots(a, b);
    line4dSwapSlots(a, b);
    attr4dSwapSlots(a, b);
    scopeSwapSlots(a, b);
    std::swap(refPhaseX[a], refPhaseX[b]);
    std::swap(refPhaseY[a], refPhaseY[b]);
    std::swap(refPhaseRadial[a], refPhaseRadial[b]);
}

// The new layer dst starts from src's settings in every engine slot that
// holds the performer's content; render targets are its own, made on use.
static void copyEngineSlots(int dst, int src)
{
    g_danceState[dst] = g_danceState[src];
    stCopyContent(dst, src);
    g_milkdrop[dst] = g_milkdrop[src];
    refPhaseX[dst] = refPhaseX[src];
    refPhaseY[dst] = refPhaseY[src];
    refPhaseRadial[dst] = refPhaseRadial[src];
    if (layers[src].type == LT_VIDEO)
        videoCopySlot(dst, src);
}

// Drops every GL name a record holds (the record is a stale copy whose
// objects belong to another record).
static void forgetGlNames(LayerState& l)
{
    for (const LayerFieldDesc& d : LAYER_FIELDS)
        if (d.kind == LFK_GLNAME)
            memset(layerFieldPtr(l, d), 0, (size_t)d.count * d.elemSize);
}

// ---------------------------------------------------------------------------
// Control slots follow their layer
// ---------------------------------------------------------------------------

// Layer index of a slot's target when it points into a layer record, else -1.
static int slotTargetLayer(const ControlSlot& s, size_t* offset)
{
    if (!s.target)
        return -1;
    const unsigned char* t = reinterpret_cast<const unsigned char*>(s.target);
    const unsigned char* base = reinterpret_cast<const unsigned char*>(layers);
    if (t < base || t + sizeof(float) > base + sizeof(layers))
        return -1;
    size_t off = (size_t)(t - base);
    if (offset)
        *offset = off % sizeof(LayerState);
    return (int)(off / sizeof(LayerState));
}

// Rewrites "old:rest" as "new:rest" when the path names layer `from`.
static void repath(std::string& path, int from, int to)
{
    char prefix[16];
    int n = snprintf(prefix, sizeof(prefix), "%d:", from);
    if (n <= 0 || path.compare(0, (size_t)n, prefix) != 0)
        return;
    char fresh[16];
    snprintf(fresh, sizeof(fresh), "%d:", to);
    path.replace(0, (size_t)n, fresh);
}

// newIndex[k] is the index that layer k has after an operation, -1 when the
// layer is gone (its slots are removed).
static void remapControlSlots(const int newIndex[MAX_LAYERS])
{
    for (size_t i = 0; i < g_controlSlots.size();) {
        ControlSlot& s = g_controlSlots[i];
        size_t off = 0;
        int k = slotTargetLayer(s, &off);
        int owner = k >= 0 ? k : (s.layerIndex >= 0 && s.layerIndex < MAX_LAYERS ? s.layerIndex : -1);
        if (owner < 0) {
            i++;
            continue;
        }
        int to = newIndex[owner];
        if (to < 0) {
            g_controlSlots.erase(g_controlSlots.begin() + (long)i);
            continue;
        }
        if (to != owner) {
            if (k >= 0)
                s.target = reinterpret_cast<float*>(reinterpret_cast<unsigned char*>(&layers[to]) + off);
            repath(s.paramId, owner, to);
            if (s.layerIndex == owner)
                s.layerIndex = to;
        }
        i++;
    }
}

// Everything keyed by a layer's parameter paths follows the layer: control
// slots, locks, modulation links, MIDI bindings and an armed learn.
static void remapLayerPaths(const int newIndex[MAX_LAYERS])
{
    remapControlSlots(newIndex);
    paramPathsRemapLayers(newIndex);
    midiRemapLayers(newIndex);
}

// ---------------------------------------------------------------------------
// Operations
// ---------------------------------------------------------------------------

bool layerOpsAdd()
{
    if (layerCount >= MAX_LAYERS)
        return false;
    initDefaultLayer(layerCount);
    g_danceState[layerCount] = DanceState();
    layerCount++;
    return true;
}

bool layerOpsSelectedInUse() { return selectedLayer >= 0 && selectedLayer < layerCount; }

bool layerOpsDuplicate(int src)
{
    if (layerCount >= MAX_LAYERS || src < 0 || src >= layerCount)
        return false;
    const int dst = layerCount;
    // The target index may hold a stale record: release what it holds and
    // start from a fresh record, then take the source's settings while the
    // new layer keeps (and re-creates) its own resources.
    initDefaultLayer(dst);
    layerAssignLive(dst, layers[src]);
    if (layers[dst].type == LT_TEXT)
        layers[dst].textDirty = true;
    memcpy(&layerUBOs[dst], &layerUBOs[src], sizeof(LayerBlock));
    g_labLocked[dst] = g_labLocked[src];
    copyEngineSlots(dst, src);
    paramPathsCopyLayer(src, dst);
    layerCount++;
    syncLayerToUBO(dst);
    return true;
}

bool layerOpsDelete(int i)
{
    const int n = layerCount;
    if (n <= 1 || i < 0 || i >= n)
        return false;
    LayerState& l = layers[i];
    layerReleaseResources(i, LAYER_RELEASE_ALL);
    l.imagePath[0] = '\0';
    l.imageWidth = l.imageHeight = 0;

    if (soloLayer == i)
        soloLayer = -1;
    else if (soloLayer > i)
        soloLayer--;

    int newIndex[MAX_LAYERS];
    for (int k = 0; k < MAX_LAYERS; k++)
        newIndex[k] = k < i ? k : (k == i ? -1 : (k < n ? k - 1 : k));
    remapLayerPaths(newIndex);

    for (int k = i; k < n - 1; k++) {
        memcpy(&layers[k], &layers[k + 1], sizeof(LayerState));
        memcpy(&layerUBOs[k], &layerUBOs[k + 1], sizeof(LayerBlock));
        g_labLocked[k] = g_labLocked[k + 1];
        swapEngineSlots(k, k + 1); // the released slot bubbles to the top
    }
    // Index n-1 now holds a stale copy of the record below it (or the
    // released record): it must not claim the objects of a live layer.
    forgetGlNames(layers[n - 1]);
    g_danceState[n - 1] = DanceState();
    stInitData(n - 1);
    mdInitData(n - 1);

    layerCount = n - 1;
    g_labLocked[n - 1] = 1;
    if (selectedLayer >= n - 1)
        selectedLayer = n - 2;
    return true;
}

bool layerOpsSwap(int a, int b)
{
    if (a == b || a < 0 || b < 0 || a >= layerCount || b >= layerCount)
        return false;
    LayerState tmp;
    memcpy(&tmp, &layers[a], sizeof(LayerState));
    memcpy(&layers[a], &layers[b], sizeof(LayerState));
    memcpy(&layers[b], &tmp, sizeof(LayerState));
    std::swap(layerUBOs[a], layerUBOs[b]);
    std::swap(g_labLocked[a], g_labLocked[b]);
    swapEngineSlots(a, b);
    int newIndex[MAX_LAYERS];
    for (int k = 0; k < MAX_LAYERS; k++)
        newIndex[k] = k == a ? b : (k == b ? a : k);
    remapLayerPaths(newIndex);
    return true;
}

bool layerOpsMoveSelected(int dir)
{
    const int sel = selectedLayer;
    const int nb = sel + (dir < 0 ? -1 : 1);
    if (sel < 0 || sel >= layerCount || nb < 0 || nb >= layerCount)
        return false;
    layerOpsSwap(sel, nb);
    if (soloLayer == sel)
        soloLayer = nb;
    else if (soloLayer == nb)
        soloLayer = sel;
    selectedLayer = nb;
    for (int i = 0; i < layerCount; i++)
        syncLayerToUBO(i);
    return true;
}

int reorderSoloIndex(int solo, int s, int t)
{
    if (solo == s)
        return t;
    if (s < t && s < solo && solo <= t)
        return solo - 1;
    if (s > t && t <= solo && solo < s)
        return solo + 1;
    return solo;
}

bool reorderLayers(int s, int t)
{
    if (s == t || s < 0 || t < 0 || s >= layerCount || t >= layerCount)
        return false;
    const int solo = reorderSoloIndex(soloLayer, s, t);
    // One neighbour swap at a time carries the layer and all it owns.
    const int step = s < t ? 1 : -1;
    for (int i = s; i != t; i += step)
        layerOpsSwap(i, i + step);
    selectedLayer = t;
    soloLayer = solo;
    for (int i = 0; i < layerCount; i++)
        syncLayerToUBO(i);
    return true;
}

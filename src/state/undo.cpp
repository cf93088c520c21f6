// Scene undo and redo.
#include "state/undo.h"

#include <cstring>

#include "state/engine_table.h"
#include "state/layer_defaults.h"
#include "state/layer_fields.h"

#include "state/ubo.h"
#include "state/param_paths.h"
#include "state/view_state.h"

// On both stacks the newest entry is at the back, where undo and redo take it.
std::deque<AppSnapshot> g_undoStack;
std::deque<AppSnapshot> g_redoStack;
float g_lastUndoSaveTime = 0.0f;

static float defaultUndoClock() { return sceneClockSeconds(); }
static UndoClockFn s_undoClock = defaultUndoClock;

void undoSetClock(UndoClockFn clock) { s_undoClock = clock ? clock : defaultUndoClock; }

static float undoNow() { return s_undoClock(); }

// Unsaved run-time fields that travel with the engine objects of a layer:
// sizes, validity and bake memory of the image, skin, creature and De Bruijn
// resources. Every GL name field is kept as well (found by its kind).
static const char* const KEPT_RUNTIME_FIELDS[] = {
    "imageWidth",      "imageHeight",     "skinWidth",    "skinHeight",       "crRdPing",
    "crMaskPing",      "crNeedsInit",     "crWidth",      "crHeight",         "crRdWidth",
    "crRdHeight",      "db63Valid",       "db63Width",    "db63Height",       "db63LastZoom",
    "db63LastCenterX", "db63LastCenterY", "db63LastFreq", "db63LastRotation",
};

// Fields are matched by their name as text, so renaming one in the field table also needs a change
// in the list above, or it silently stops being kept.
static bool keptField(const LayerFieldDesc& d)
{
    if (d.kind == LFK_GLNAME)
        return true;
    for (const char* name : KEPT_RUNTIME_FIELDS)
        if (strcmp(d.name, name) == 0)
            return true;
    return false;
}

namespace {

// The kept fields, found once in the field table.
struct KeptFields {
    int count = 0;
    // Has room for the whole field table, so count cannot run past it.
    const LayerFieldDesc* fields[LAYER_FIELD_COUNT];
    KeptFields()
    {
        for (const LayerFieldDesc& d : LAYER_FIELDS)
            if (keptField(d))
                fields[count++] = &d;
    }
};

} // namespace

void layerCopyKeepResources(LayerState& live, const LayerState& stored)
{
    // Copying a record onto itself would change nothing, and memcpy does not allow overlapping
    // memory.
    if (&live == &stored)
        return;
    // Built on the first call, so later copies skip the name comparisons.
    static const KeptFields kept;
    LayerState held;
    // The live record is saved whole, overwritten whole, and then gets its kept fields back from
    // the saved copy. This byte copy requires LayerState to stay trivially copyable.
    memcpy(&held, &live, sizeof(LayerState));
    memcpy(&live, &stored, sizeof(LayerState));
    for (int k = 0; k < kept.count; k++) {
        const LayerFieldDesc& d = *kept.fields[k];
        memcpy(layerFieldPtr(live, d), layerFieldPtr(held, d), (size_t)d.count * d.elemSize);
    }
}

void layerAssignLive(int i, const LayerState& stored)
{
    if (i < 0 || i >= MAX_LAYERS)
        return;
    LayerState& live = layers[i];
    // The comparisons must come before the copy, which makes both records' settings equal.
    bool imageChanged = strcmp(live.imagePath, stored.imagePath) != 0;
    bool skinChanged = strcmp(live.skinPath, stored.skinPath) != 0;
    bool textChanged = strcmp(live.textContent, stored.textContent) != 0 || live.textFontIdx != stored.textFontIdx ||
                       live.textUseMSDF != stored.textUseMSDF || live.textPixelSize != stored.textPixelSize;
    // The live layer's own objects go when the stored record names another
    // file (an object another layer record also holds is only dropped).
    if (imageChanged)
        layerReleaseResources(i, LAYER_RELEASE_IMAGE);
    if (skinChanged)
        layerReleaseResources(i, LAYER_RELEASE_SKIN);
    // Follows the releases so that the kept fields are those the releases left behind, and
    // precedes the loads, which take their paths from the new settings.
    layerCopyKeepResources(live, stored);
    if (imageChanged && live.imagePath[0]) {
        // A local copy of the path keeps the argument independent of the layer that the load works
        // on. An empty path only releases the old image.
        char path[sizeof(live.imagePath)];
        memcpy(path, live.imagePath, sizeof(path));
        engineLoadMedia(i, LAYER_RELEASE_IMAGE, path);
    }
    if (skinChanged && live.skinPath[0]) {
        char path[sizeof(live.skinPath)];
        memcpy(path, live.skinPath, sizeof(path));
        engineLoadMedia(i, LAYER_RELEASE_SKIN, path);
    }
    if (textChanged)
        live.textDirty = true;
    live.db63Rebake = true; // settings may differ from the last bake
}

void takeSnapshotInto(AppSnapshot& s)
{
    // Copies all layers, not just those in use, so a restore that raises the layer count finds
    // their settings too.
    for (int i = 0; i < MAX_LAYERS; i++)
        s.layers[i] = layers[i];
    s.layerCount = layerCount;
    s.selectedLayer = selectedLayer;
    s.post = post;
    s.centerX = centerX;
    s.centerY = centerY;
    s.zoom = zoom;
    s.gain = gain;
    s.controlSlots = g_controlSlots;
    s.controlPanelLocked = g_controlPanelLocked;
    for (int k = 0; k < 4; k++)
        s.macroValues[k] = g_macroValues[k];
}

AppSnapshot takeSnapshot()
{
    AppSnapshot s;
    takeSnapshotInto(s);
    return s;
}

// Writes scene state only and packs no uniform blocks; undo and redo do that afterwards.
void restoreSnapshot(const AppSnapshot& s)
{
    // Layers go through layerAssignLive instead of plain assignment, which would bring in the
    // snapshot's old GL names.
    for (int i = 0; i < MAX_LAYERS; i++)
        layerAssignLive(i, s.layers[i]);
    layerCount = s.layerCount < 1 ? 1 : (s.layerCount > MAX_LAYERS ? MAX_LAYERS : s.layerCount);
    selectedLayer = s.selectedLayer < 0 ? 0 : (s.selectedLayer >= MAX_LAYERS ? MAX_LAYERS - 1 : s.selectedLayer);
    post = s.post;
    centerX = s.centerX;
    centerY = s.centerY;
    zoom = s.zoom;
    gain = s.gain;
    g_controlSlots = s.controlSlots;
    g_controlPanelLocked = s.controlPanelLocked;
    for (int k = 0; k < 4; k++)
        g_macroValues[k] = s.macroValues[k];
}

static void pushSnapshotNow()
{
    // The entry is created on the stack and filled in place, which avoids copying a large
    // snapshot.
    g_undoStack.emplace_back();
    takeSnapshotInto(g_undoStack.back());
    while ((int)g_undoStack.size() > UNDO_MAX_ENTRIES)
        g_undoStack.pop_front();
    // A new push starts a new branch of history, so the undone states can no longer be redone.
    g_redoStack.clear();
}

void pushUndoStateImmediate()
{
    // Restarts the debounce as well, so a pushUndoState call within 0.1 s after this one adds
    // nothing.
    g_lastUndoSaveTime = undoNow();
    pushSnapshotNow();
}

void pushUndoState()
{
    float now = undoNow();
    // A burst keeps its first state: after a push at 5.00 s, a call at 5.05 s is skipped and one
    // at 5.12 s pushes. Skipped calls leave the time alone, so a long drag still pushes at
    // intervals.
    if (now - g_lastUndoSaveTime < 0.1f)
        return;
    g_lastUndoSaveTime = now;
    pushSnapshotNow();
}

static void syncLayersInUse()
{
    for (int i = 0; i < layerCount && i < MAX_LAYERS; i++)
        syncLayerToUBO(i);
}

bool undo()
{
    if (g_undoStack.empty())
        return false;
    // The current scene must be saved before the restore overwrites it, or redo would have nothing
    // to return to.
    g_redoStack.emplace_back();
    takeSnapshotInto(g_redoStack.back());
    restoreSnapshot(g_undoStack.back());
    // Popped only after the restore, which reads the entry by reference.
    g_undoStack.pop_back();
    syncLayersInUse();
    return true;
}

bool redo()
{
    if (g_redoStack.empty())
        return false;
    // Adds the entry directly, because pushSnapshotNow would clear the redo stack that is being
    // read.
    g_undoStack.emplace_back();
    takeSnapshotInto(g_undoStack.back());
    restoreSnapshot(g_redoStack.back());
    g_redoStack.pop_back();
    syncLayersInUse();
    return true;
}

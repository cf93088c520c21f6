// Timeline model, editing, undo and playback.
#include "perform/timeline.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/log.h"
#include "core/toast.h"
#include "input/audio.h"
#include "input/midi.h"
#include "input/tempo.h"
#include "perform/morph.h"
#include "state/ubo.h"
#include "scene/factory_presets.h"
#include "scene/presets.h"
#include "scene/scene_file.h"
#include "core/scene_io.h"
#include "state/view_state.h"

// ---- state ----------------------------------------------------------------------------

std::vector<TimelineBlock> g_timelineBlocks;
// Mirrors the size of g_timelineBlocks; code that adds or removes blocks calls updateCount
// afterwards.
int g_timelineBlockCount = 0;
// A block id, not an index, so it survives sorting; -1 means nothing is selected.
int g_timelineSelectedBlock = -1;
int g_timelineNextId = 1;
float g_timelineDuration = 30.0f;
float g_timelinePosition = 0.0f;
bool g_timelinePlaying = false;
bool g_timelineLoop = true;
// Id of the block whose scene was last cut in. Setting it to -1 makes processTimeline cut again at
// the next block it finds, even if that is the same one.
int g_tlCurrentBlockId = -1;
bool g_tlAudioSync = true;
bool g_timelineSnapToGrid = true;
float g_timelineSnapInterval = 1.0f;
float g_timelineZoom = 1.0f;
// In pixels, applied after the zoom.
float g_timelineScrollX = 0.0f;
bool g_tlDefaultMorphEnabled = true;
float g_tlDefaultMorphDuration = 2.0f;
bool g_tlShowAnalysisBass = true;
bool g_tlShowAnalysisMid = false;
bool g_tlShowAnalysisHigh = false;
bool g_tlShowAnalysisBeats = true;
float g_tlAnalysisHeight = 40.0f;
// A copy by value, so later edits to the source block, or its deletion, don't reach it. It means
// something only while g_tlClipboardValid is set.
TimelineBlock g_tlClipboard;
bool g_tlClipboardValid = false;
// Oldest entry at the front, where the limit trims; newest at the back, where undo takes it.
std::deque<TimelineSnapshot> g_tlUndoStack;
std::deque<TimelineSnapshot> g_tlRedoStack;
bool g_tlTimelineFocused = false;
bool g_showTimeline = false;
bool g_tlWaveformDirty = true;

// ---- grid and pixels ------------------------------------------------------------------

float tlSnapTime(float t)
{
    // The negated comparison also turns away a NaN interval, which would otherwise spread into the
    // start times.
    if (!g_timelineSnapToGrid || !(g_timelineSnapInterval > 0.0f))
        return t;
    float interval = g_timelineSnapInterval;
    // With a tempo the grid is one beat and the set interval is ignored: at 120 BPM the step is
    // 0.5 s, so t = 1.3 gives 2.6 steps, rounds to 3 and lands on 1.5.
    if (g_bpmEnabled && g_bpm > 20.0f)
        interval = 60.0f / g_bpm;
    return std::round(t / interval) * interval;
}

float tlTimeToPixel(float t, float width)
{
    if (!(g_timelineDuration > 0.0f))
        return 0.0f;
    // For a 30 s timeline 1000 pixels wide at zoom 2 and scroll 100, t = 15 gives 0.5 * 1000 * 2 -
    // 100 = 900.
    return t / g_timelineDuration * width * g_timelineZoom - g_timelineScrollX;
}

float tlPixelToTime(float x, float width)
{
    if (!(width > 0.0f) || !(g_timelineZoom > 0.0f))
        return 0.0f;
    // The inverse of tlTimeToPixel: with the same numbers x = 900 gives (900 + 100) / 2000 * 30 =
    // 15. Both must change together, or a drag would no longer follow the pointer.
    return (x + g_timelineScrollX) / (g_timelineZoom * width) * g_timelineDuration;
}

// ---- list ----------------------------------------------------------------------------

TimelineBlock* tlFindBlock(int id)
{
    // The pointer goes into the vector, so adding, erasing or sorting blocks makes it stale.
    for (TimelineBlock& b : g_timelineBlocks)
        if (b.id == id)
            return &b;
    return nullptr;
}

void tlSortBlocks()
{
    // Playback sorts every frame: a list already in order costs one pass.
    auto byStart = [](const TimelineBlock& a, const TimelineBlock& b) { return a.startTime < b.startTime; };
    if (!std::is_sorted(g_timelineBlocks.begin(), g_timelineBlocks.end(), byStart))
        std::sort(g_timelineBlocks.begin(), g_timelineBlocks.end(), byStart);
}

static void updateCount() { g_timelineBlockCount = (int)g_timelineBlocks.size(); }

// The next block id. Before the counter would pass the id limit the list is
// numbered 1..n again (ids are only compared, never stored elsewhere but in
// the selection and the current block, which follow).
static int takeNextId()
{
    // Ids 7, 40 and 41 become 1, 2 and 3 in list order, and the new block gets 4.
    if (g_timelineNextId < 1 || g_timelineNextId >= TL_MAX_BLOCK_ID) {
        int next = 1;
        for (TimelineBlock& b : g_timelineBlocks) {
            if (b.id == g_timelineSelectedBlock)
                g_timelineSelectedBlock = next;
            if (b.id == g_tlCurrentBlockId)
                g_tlCurrentBlockId = next;
            b.id = next++;
        }
        g_timelineNextId = next;
    }
    return g_timelineNextId++;
}

// Steps 2 to 6 of every adding operation.
static void appendBlock(TimelineBlock b, float requestedStart)
{
    b.id = takeNextId();
    b.startTime = tlSnapTime(requestedStart);
    // The end is tested after snapping, and the timeline grows once less than 2 s would remain: on
    // 30 s, a block at 26 lasting 5 ends at 31, past 28, so the duration becomes 36.
    if (b.startTime + b.duration > g_timelineDuration - 2.0f)
        g_timelineDuration = b.startTime + b.duration + 5.0f;
    g_timelineSelectedBlock = b.id;
    g_timelineBlocks.push_back(std::move(b));
    updateCount();
}

bool tlCarriesScene(const TimelineBlock& b)
{
    // hasSnapshot alone is not enough, as tlEnsureSnapshot also sets it on preset blocks once they
    // are resolved; those can be loaded again from their key and don't count against
    // TL_MAX_SCENES.
    return b.hasSnapshot && b.snapshot && b.presetKey.rfind("snapshot:", 0) == 0;
}

// Whether one more block fits (carrying its own scene when withScene, with
// a key of keyBytes); says why not in a log line and a toast.
static bool roomForBlock(bool withScene, size_t keyBytes)
{
    // Callers ask before they push an undo state, so a refused block leaves the undo and redo
    // stacks as they were.
    const char* why = nullptr;
    int limit = 0;
    if ((int)g_timelineBlocks.size() >= TL_MAX_BLOCKS) {
        why = "blocks";
        limit = TL_MAX_BLOCKS;
    } else if (withScene) {
        int scenes = 0;
        for (const TimelineBlock& b : g_timelineBlocks)
            scenes += tlCarriesScene(b) ? 1 : 0;
        if (scenes >= TL_MAX_SCENES) {
            why = "blocks with their own scene";
            limit = TL_MAX_SCENES;
        }
    }
    if (why) {
        logWarn(LOG_CH_TIMELINE, "[Timeline] Full: a timeline holds at most %d %s\n", limit, why);
        NotifyF(NOTIFY_WARNING, "Timeline full: at most %d %s", limit, why);
        return false;
    }
    if (keyBytes > (size_t)TL_KEY_MAX_BYTES) {
        logWarn(LOG_CH_TIMELINE, "[Timeline] Refused a preset key of %zu bytes\n", keyBytes);
        return false;
    }
    return true;
}

static TimelineBlock newBlock(const std::string& key, float duration)
{
    // The id and start time are left to appendBlock. The morph settings are copied from the
    // defaults now, so changing the defaults later doesn't alter existing blocks.
    TimelineBlock b;
    b.presetKey = key;
    b.duration = duration;
    b.morphIn = g_tlDefaultMorphEnabled;
    b.morphDuration = g_tlDefaultMorphDuration;
    return b;
}

void tlAddBlock(const std::string& presetKey, float time, float duration)
{
    // The key isn't resolved here: tlEnsureSnapshot looks for its scene when playback first needs
    // it.
    if (!roomForBlock(false, presetKey.size()))
        return;
    tlPushUndoImmediate();
    appendBlock(newBlock(presetKey, duration), time);
}

void tlAddCurrentSnapshot()
{
    if (!roomForBlock(true, 0))
        return;
    tlPushUndoImmediate();
    TimelineBlock b = newBlock("", 5.0f);
    auto scene = std::make_shared<MorphSnapshot>();
    snapshotMorphSource(*scene);
    b.snapshot = std::move(scene);
    b.hasSnapshot = true;
    appendBlock(std::move(b), g_timelinePosition);
    // The key holds the block's id, which exists only after appendBlock has handed it out, so it
    // is filled in on the stored block.
    TimelineBlock& added = g_timelineBlocks.back();
    added.presetKey = "snapshot:" + std::to_string(added.id);
}

void tlDuplicateSelected()
{
    const TimelineBlock* src = tlFindBlock(g_timelineSelectedBlock);
    if (!src || !roomForBlock(tlCarriesScene(*src), src->presetKey.size()))
        return;
    // Copied before the append, since push_back may move the vector's storage and leave src
    // dangling. The copy shares the source's scene and keeps its key; appendBlock gives it a new
    // id.
    TimelineBlock copy = *src;
    float start = src->startTime + src->duration;
    tlPushUndoImmediate();
    appendBlock(std::move(copy), start);
}

void tlPaste()
{
    if (!g_tlClipboardValid || !roomForBlock(tlCarriesScene(g_tlClipboard), g_tlClipboard.presetKey.size()))
        return;
    tlPushUndoImmediate();
    // appendBlock takes its block by value, so the clipboard stays intact and can be pasted again.
    appendBlock(g_tlClipboard, g_timelinePosition);
}

void tlCopySelected()
{
    const TimelineBlock* b = tlFindBlock(g_timelineSelectedBlock);
    if (!b)
        return;
    g_tlClipboard = *b;
    g_tlClipboardValid = true;
}

void tlDeleteSelected()
{
    if (g_timelineSelectedBlock == -1)
        return;
    // The state is saved before the erase, so undo brings the block back.
    tlPushUndoImmediate();
    for (auto it = g_timelineBlocks.begin(); it != g_timelineBlocks.end(); ++it)
        if (it->id == g_timelineSelectedBlock) {
            g_timelineBlocks.erase(it);
            // The erase invalidates the iterator, so the loop must end here.
            break;
        }
    g_timelineSelectedBlock = -1;
    updateCount();
}

// Returns the model to its starting values without pushing an undo state; the undo and redo
// stacks, the clipboard and the view settings stay.
void tlClear()
{
    g_timelineBlocks.clear();
    updateCount();
    g_timelineSelectedBlock = -1;
    g_tlCurrentBlockId = -1;
    g_timelinePlaying = false;
    g_timelinePosition = 0.0f;
    g_timelineDuration = 30.0f;
    g_timelineNextId = 1;
}

void tlSetBlockPreset(TimelineBlock& b, const std::string& presetKey)
{
    b.presetKey = presetKey;
    // The old scene has to go with the old key: tlEnsureSnapshot returns at once while hasSnapshot
    // is set and would keep playing it. Clearing the failure record lets the new key be tried
    // straight away.
    b.snapshot.reset();
    b.hasSnapshot = false;
    b.failedKey.clear();
    b.failedScan = -1;
    b.failedSave = -1;
}

// Textual checks come first: length, "..", path separators and control characters. Only "user:"
// and "qs:" keys must also resolve to a preset; other kinds pass on their text alone.
bool tlKeyIsSafe(const std::string& key)
{
    if (key.empty() || key.size() > (size_t)TL_KEY_MAX_BYTES || key.find("..") != std::string::npos)
        return false;
    // Unsigned, so that UTF-8 bytes of 0x80 and above don't turn negative and fail the test
    // against 0x20.
    for (unsigned char c : key)
        if (c == '/' || c == '\\' || c < 0x20 || c == 0x7f)
            return false;
    if (key.rfind("user:", 0) == 0 || key.rfind("qs:", 0) == 0) {
        PresetKeyRef ref;
        return presetKeyResolve(key.c_str(), ref);
    }
    return true;
}

// ---- undo ------------------------------------------------------------------------------

TimelineSnapshot tlTakeSnapshot()
{
    TimelineSnapshot s;
    s.blocks = g_timelineBlocks; // scenes are shared, not copied
    s.duration = g_timelineDuration;
    s.nextId = g_timelineNextId;
    return s;
}

void tlRestoreSnapshot(const TimelineSnapshot& s)
{
    // The playhead and the playing state are not part of a snapshot and stay. The selection is
    // dropped, since its id may not exist in the restored list, and the id counter returns with
    // the blocks it belongs to.
    g_timelineBlocks = s.blocks;
    g_timelineDuration = s.duration;
    g_timelineNextId = s.nextId;
    g_timelineSelectedBlock = -1;
    updateCount();
}

// Must run before the edit, as it saves the list as it stands now. A new edit makes the undone
// states unreachable, so the redo stack is emptied.
void tlPushUndoImmediate()
{
    g_tlUndoStack.push_back(tlTakeSnapshot());
    while (g_tlUndoStack.size() > (size_t)TL_MAX_UNDO)
        g_tlUndoStack.pop_front();
    g_tlRedoStack.clear();
}

void tlUndo()
{
    if (g_tlUndoStack.size() < 2)
        return;
    // The present state goes to redo before it is overwritten, and the entry is popped only after
    // the restore, which reads it by reference.
    g_tlRedoStack.push_back(tlTakeSnapshot());
    tlRestoreSnapshot(g_tlUndoStack.back());
    g_tlUndoStack.pop_back();
}

void tlRedo()
{
    if (g_tlRedoStack.empty())
        return;
    // Pushed by hand because tlPushUndoImmediate would clear the redo stack, including the entry
    // about to be restored.
    g_tlUndoStack.push_back(tlTakeSnapshot());
    while (g_tlUndoStack.size() > (size_t)TL_MAX_UNDO)
        g_tlUndoStack.pop_front();
    tlRestoreSnapshot(g_tlRedoStack.back());
    g_tlRedoStack.pop_back();
}

// ---- resolving and applying scenes -------------------------------------------------------

// The decimal number at the start of text as atoi reads it (0 without
// digits), saturated instead of overflowing.
static int leadingInt(const char* p)
{
    // '\t' to '\r' covers tab, newline, vertical tab, form feed and carriage return, which atoi
    // skips as well as the space.
    while (*p == ' ' || (*p >= '\t' && *p <= '\r'))
        ++p;
    bool neg = *p == '-';
    if (*p == '+' || *p == '-')
        ++p;
    long long v = 0;
    for (; *p >= '0' && *p <= '9'; ++p)
        if (v < 1000000000LL)
            v = v * 10 + (*p - '0');
    return (int)(neg ? -v : v);
}

// Fills in a block's scene on first need and keeps it, so calling this every frame is cheap once
// it has succeeded. The scene is built apart and attached only on success, so a failed load never
// leaves a half-filled one on the block.
void tlEnsureSnapshot(TimelineBlock& block)
{
    if (block.hasSnapshot)
        return;
    const std::string& key = block.presetKey;
    if (key.rfind("factory:", 0) == 0) {
        auto scene = std::make_shared<MorphSnapshot>();
        if (factoryPresetToSnapshot(leadingInt(key.c_str() + 8), *scene)) {
            block.snapshot = std::move(scene);
            block.hasSnapshot = true;
        }
        return;
    }
    if (key.rfind("user:", 0) != 0 && key.rfind("qs:", 0) != 0)
        return; // "snapshot:" keys carry their scene; other keys never resolve
    // A key that failed is not tried again until the presets are rescanned, a scene is saved or
    // the key changes. Without this, playback would retry the file and log the warning every
    // frame.
    if (block.failedScan == g_presetScanGeneration && block.failedSave == g_sceneSaveGeneration &&
        block.failedKey == key)
        return;
    PresetKeyRef ref;
    auto scene = std::make_shared<MorphSnapshot>();
    if (presetKeyResolve(key.c_str(), ref) && loadMorphTarget(ref.path.c_str(), *scene)) {
        block.snapshot = std::move(scene);
        block.hasSnapshot = true;
        block.failedKey.clear();
        block.failedScan = -1;
        block.failedSave = -1;
        return;
    }
    logWarn(LOG_CH_TIMELINE, "[Timeline] Block %d: no scene for \"%s\"\n", block.id,
            scenePrintable(key.c_str()).c_str());
    block.failedKey = key;
    block.failedScan = g_presetScanGeneration;
    block.failedSave = g_sceneSaveGeneration;
}

void tlApplySnapshot(const MorphSnapshot& s) { morphApplyScene(s); }

// The fields the timeline's blend writes; every other field of a live layer
// keeps what the last cut or edit left there.
// clang-format off
#define TL_BLENDED_LAYER_FLOATS(X)                                                                  \
    X(size) X(tiles) X(mirrors) X(rotation) X(offX) X(offY) X(r) X(g) X(b) X(r2) X(g2) X(b2)      \
    X(alpha) X(audioDrive) X(threshold) X(refract) X(reflect) X(dispersion) X(fade) X(modStrength) \
    X(petals) X(otSpread) X(otDecay) X(otPurity) X(otSpeed) X(otSoftness)
// These have no useful in-between value, so they jump from one scene's to the other's once the
// eased position passes 0.5.
#define TL_SWITCHED_LAYER_FIELDS(X)                                                                 \
    X(type) X(blendMode) X(modMode) X(fill) X(invert) X(useGradient) X(shapeVariant)              \
    X(overtoneEnabled) X(otHarmonics) X(otShape)
#define TL_BLENDED_POST_FIELDS(X)                                                                   \
    X(brightness) X(contrast) X(saturation) X(temperature) X(hueShift) X(vignette) X(glow)        \
    X(chromaAb) X(sharpen) X(grain) X(scanlines) X(pixelate) X(posterize) X(glitch) X(invert)     \
    X(feedback) X(feedbackDecay) X(feedbackZoom) X(feedbackRotate) X(feedbackBlur) X(feedbackHue) \
    X(feedbackDisplace) X(glassWarp) X(ripple) X(radialBlur) X(barrel) X(kaleidoscope) X(mirrorX) \
    X(mirrorY) X(alphaMode) X(audioChromaAb) X(audioGlow) X(audioGrain) X(audioGlitch)            \
    X(audioHueShift) X(audioFeedback) X(audioRadialBlur)
// clang-format on

void tlInterpolateAndApply(const MorphSnapshot& from, const MorphSnapshot& to, float t)
{
    if (!(t > 0.0f)) // also NaN
        t = 0.0f;
    if (t > 1.0f)
        t = 1.0f;
    const float e = morphEase(t);
    auto mix = [e](float a, float b) { return a + (b - a) * e; };

    zoom = mix(from.zoom, to.zoom);
    gain = mix(from.gain, to.gain);
    // Not done through mix, whose float parameters would round the centre to about seven digits.
    centerX = from.centerX + (to.centerX - from.centerX) * (double)e;
    centerY = from.centerY + (to.centerY - from.centerY) * (double)e;

    // The post record blends whatever the post lock says, as the cuts
    // replace it.
#define TL_POST(f) post.f = mix(from.post.f, to.post.f);
    TL_BLENDED_POST_FIELDS(TL_POST)
#undef TL_POST

    // Slots beyond a scene's own layer count blend as they stand in it.
    int n = std::max(from.layerCount, to.layerCount);
    // The counts come from the scenes, and n bounds the index into all three layer arrays.
    n = std::clamp(n, 0, MAX_LAYERS);
    layerCount = n;
    const bool second = e > 0.5f;
    for (int i = 0; i < n; i++) {
        const LayerState& a = from.layers[i];
        const LayerState& b = to.layers[i];
        LayerState& l = layers[i];

        // A change of pattern type or blend mode dims the layer through the
        // switch at the middle.
        float k = 1.0f;
        // The dip runs from e = 0.35 to 0.65: at 0.5 the factor is 0.3, at 0.575 it is 0.65, and
        // at either edge it is back to 1, so the amplitude doesn't jump.
        if (a.type != b.type || a.blendMode != b.blendMode) {
            float d = std::fabs(e - 0.5f);
            if (d < 0.15f)
                k = 0.3f + 0.7f * d / 0.15f;
        }
        // The logarithm needs a positive number, so a frequency of zero or less counts as 1.
        const float fa = a.freq > 0.0f ? a.freq : 1.0f;
        const float fb = b.freq > 0.0f ? b.freq : 1.0f;
        // Blending logarithms makes equal steps equal ratios: halfway from 2 to 8 is 4, not 5.
        l.freq = std::exp((1.0f - e) * std::log(fa) + e * std::log(fb));
        l.amp = mix(a.amp, b.amp) * k;
#define TL_FLOAT(f) l.f = mix(a.f, b.f);
        TL_BLENDED_LAYER_FLOATS(TL_FLOAT)
#undef TL_FLOAT
#define TL_SWITCH(f) l.f = second ? b.f : a.f;
        TL_SWITCHED_LAYER_FIELDS(TL_SWITCH)
#undef TL_SWITCH

        // A layer leaving the scene fades out and switches off late; one
        // arriving fades in and switches on early.
        if (a.enabled && !b.enabled) {
            // This multiplies the amplitude already blended and dimmed above, so it must come
            // after them. At e = 0.9, where the layer switches off, a tenth is left.
            l.amp *= 1.0f - e;
            l.enabled = e < 0.9f;
        } else if (!a.enabled && b.enabled) {
            l.amp *= e;
            l.enabled = e > 0.1f;
        } else {
            // Both scenes agree here, so this is simply their common value.
            l.enabled = a.enabled || b.enabled;
        }
        // Comes last in the loop body, once the amplitude and enabled flag of this layer are
        // final.
        syncLayerToUBO(i);
    }
}

#undef TL_BLENDED_LAYER_FLOATS
#undef TL_SWITCHED_LAYER_FIELDS
#undef TL_BLENDED_POST_FIELDS

// Writes into the caller's buffer, cutting names that are too long and always ending them with a
// zero.
const char* tlBlockNameInto(const TimelineBlock& b, char* out, size_t size)
{
    if (!out || size == 0)
        return out;
    const std::string& key = b.presetKey;
    if (key.rfind("factory:", 0) == 0) {
        int i = leadingInt(key.c_str() + 8);
        // The index comes from the key's text, so it is checked before it reaches the preset
        // table.
        std::snprintf(out, size, "%s", (i >= 0 && i < FACTORY_PRESET_COUNT) ? FACTORY_PRESETS[i].name : "Factory ?");
    } else if (key.rfind("user:", 0) == 0) {
        size_t len = key.size() - 5;
        size_t dot = key.rfind(".json");
        // "user:foo.json" has its ".json" at 8, so 3 characters are printed after the prefix:
        // "foo".
        if (dot != std::string::npos && dot >= 5)
            len = dot - 5;
        std::snprintf(out, size, "%.*s", (int)len, key.c_str() + 5);
    } else {
        std::snprintf(out, size, "%s", key.c_str());
    }
    return out;
}

std::string tlBlockName(const TimelineBlock& b)
{
    // Longer names are cut to 511 bytes.
    char buf[512];
    return tlBlockNameInto(b, buf, sizeof buf);
}

// ---- playback ------------------------------------------------------------------------------

void processTimeline(float dt)
{
    // One step of playback: move the playhead, handle the end, find the block under it, then
    // either blend towards the next block or cut to this one. An empty list stops here, so the
    // playhead doesn't move either.
    if (!g_timelinePlaying || g_timelineBlocks.empty())
        return;
    // A negative or NaN step counts as no time, so it can't move the playhead back or poison it.
    if (!(dt > 0.0f))
        dt = 0.0f;
    const bool fileSource = g_audio.sourceMode == 1;

    // 1. The playhead: the audio file's position while it plays and the
    // timeline follows it, else the timeline's own clock.
    if (g_tlAudioSync && fileSource && !g_audio.paused) {
        // A negative position is ignored, and the playhead stays where it was.
        if (g_audio.playbackPosition >= 0.0f)
            g_timelinePosition = g_audio.playbackPosition;
    } else {
        g_timelinePosition += dt;
    }

    // 2. The end.
    if (g_timelinePosition >= g_timelineDuration) {
        if (g_timelineLoop) {
            g_timelinePosition = 0.0f;
            // Makes the first block cut in again, which matters when the timeline holds a single
            // block and the id would otherwise still match.
            g_tlCurrentBlockId = -1;
            // Without the seek, the next frame would copy the file's old position and put the
            // playhead back at the end.
            if (g_tlAudioSync && fileSource)
                audioSeek(0.0f);
        } else {
            g_timelinePlaying = false;
            g_timelinePosition = g_timelineDuration;
            if (g_tlAudioSync && g_audio.sourceMode != 0)
                audioPause();
            return;
        }
    }

    // 3-4. The block under the playhead.
    tlSortBlocks();
    const size_t n = g_timelineBlocks.size();
    size_t c = n;
    for (size_t i = 0; i < n; i++) {
        const TimelineBlock& b = g_timelineBlocks[i];
        // The end is exclusive: with blocks 0 to 5 and 5 to 10, position 5 belongs to the second.
        // Where blocks overlap, the one that starts first wins until it ends.
        if (b.startTime <= g_timelinePosition && g_timelinePosition < b.startTime + b.duration) {
            c = i;
            break;
        }
    }
    if (c == n)
        return; // a gap: the scene stays
    TimelineBlock& cur = g_timelineBlocks[c];

    // 5. A morph into the next block during its last morphDuration seconds.
    if (c + 1 < n) {
        TimelineBlock& next = g_timelineBlocks[c + 1];
        tlEnsureSnapshot(cur);
        tlEnsureSnapshot(next);
        if (next.morphIn && cur.hasSnapshot && next.hasSnapshot) {
            // With a block ending at 10 and a 2 s morph, position 8 gives t = 0 and position 9
            // gives t = 0.5. The blend finishes as the current block ends, whatever gap follows.
            float left = cur.startTime + cur.duration - g_timelinePosition;
            if (next.morphDuration >= left && next.morphDuration > 0.0f) {
                float t = 1.0f - left / next.morphDuration;
                t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
                tlInterpolateAndApply(*cur.snapshot, *next.snapshot, t);
                // The current block id is left alone, so entering the next block still makes a
                // hard cut, which also sets the fields the blend doesn't write.
                return;
            }
        }
    }

    // 6. Otherwise a hard cut, once per entry into the block.
    tlEnsureSnapshot(cur);
    // Cutting once per entry lets live edits last while the block plays. A block without a scene
    // isn't marked as current, so it is still applied if its scene turns up while the playhead is
    // inside it.
    if (!cur.hasSnapshot || cur.id == g_tlCurrentBlockId)
        return;
    tlApplySnapshot(*cur.snapshot);
    g_tlCurrentBlockId = cur.id;
}

void tlTogglePlayback()
{
    g_timelinePlaying = !g_timelinePlaying;
    const bool audioFollows = g_tlAudioSync && g_audio.sourceMode == 1;
    if (g_timelinePlaying) {
        // A timeline that stopped at its end plays again from the start.
        if (g_timelinePosition >= g_timelineDuration)
            g_timelinePosition = 0.0f;
        // The block under the playhead is cut in afresh, even if it was the last one applied
        // before the pause.
        g_tlCurrentBlockId = -1;
        morphStop(); // a running morph stops where it is
        if (audioFollows) {
            // The file is moved to the playhead before it resumes; otherwise processTimeline would
            // take over the file's old position.
            audioSeek(g_timelinePosition);
            audioResume();
        }
    } else if (audioFollows) {
        audioPause();
    }
}

void tlMidiTransport(int action)
{
    switch (action) {
    case BTN_PLAY_PAUSE: {
        // Read before the toggle flips it, so the log names the action taken.
        const bool wasPlaying = g_timelinePlaying;
        tlTogglePlayback(); // as F6: starting also ends a running morph
        logInfo(LOG_CH_MIDI, "[MIDI] Transport %s\n", wasPlaying ? "PAUSE" : "PLAY");
        break;
    }
    case BTN_STOP:
        g_timelinePlaying = false;
        g_timelinePosition = 0.0f;
        logInfo(LOG_CH_MIDI, "[MIDI] Transport STOP\n");
        break;
    case BTN_REWIND:
        // Stops at the start: from 3 s, a rewind goes to 0.
        g_timelinePosition = g_timelinePosition - 5.0f > 0.0f ? g_timelinePosition - 5.0f : 0.0f;
        logInfo(LOG_CH_MIDI, "[MIDI] Rewind to %.1fs\n", g_timelinePosition);
        break;
    case BTN_FAST_FORWARD:
        // Stops at the end: from 27 s of 30 it goes to 30, where the next processTimeline of a
        // playing timeline loops or stops.
        g_timelinePosition = g_timelinePosition + 5.0f < g_timelineDuration ? g_timelinePosition + 5.0f
                                                                            : g_timelineDuration;
        logInfo(LOG_CH_MIDI, "[MIDI] FF to %.1fs\n", g_timelinePosition);
        break;
    default: break;
    }
}

// Scene files: the full save, the full load and the load as a morph target.
#include "scene/scene_file.h"

#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "core/log.h"
#include "core/toast.h"
#include "engines/code_layer.h"
#include "engines/images.h"
#include "engines/milkdrop.h"
#include "engines/msdf_text.h"
#include "input/tempo.h"
#include "input/video.h"
#include "json/json.h"
#include "render/sim_passes.h"
#include "state/ubo.h"
#include "core/scene_io.h"
#include "scene/scene_layer.h"
#include "scene/scene_post.h"
#include "state/control_slots.h"
#include "state/layer_defaults.h"
#include "state/param_paths.h"
#include "state/pattern_types.h"
#include "state/undo.h"
#include "state/view_state.h"

char g_presetNameBuf[128] = {};
char g_presetCommentBuf[256] = {};
char g_presetFilenameBuf[128] = {};
char g_currentPresetPath[512] = {};
std::string g_lastSaveMsg;
float g_lastSaveMsgTime = 0.0f;
bool g_showSaveAs = false;

// The video file named by each layer of the file being loaded, kept from the
// reading of the layers until the media step.
static char s_videoPaths[MAX_LAYERS][512];

namespace {

// Speed, loop mode, in and out points and volume of a layer into its slot.
void decoderApplyLayer(int slot, const LayerState& l)
{
    videoSetSpeed(slot, l.videoSpeed);
    videoSetLoopMode(slot, l.videoLoopMode);
    videoSetInPoint(slot, l.videoInPoint);
    videoSetOutPoint(slot, l.videoOutPoint);
    videoSetVolume(slot, l.videoVolume);
}

int clampInt(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

} // namespace

// ---- control-slot paths ------------------------------------------------------------

namespace {

enum SlotGroup { SG_LAYER, SG_POST, SG_VIEW, SG_MACRO };

struct SlotPathRow {
    SlotGroup group;
    const char* name;
    int offset; // in LayerState or PostParams; the macro index for SG_MACRO
    float min, max;
    bool log;
};

#define SL(name, lo, hi, log) {SG_LAYER, #name, (int)offsetof(LayerState, name), lo, hi, log},
#define SP(name, lo, hi) {SG_POST, #name, (int)offsetof(PostParams, name), lo, hi, false},
const SlotPathRow SLOT_PATHS[] = {
    SL(freq, 0.01f, 1e15f, true) SL(amp, 0.0f, 3.0f, false) SL(tiles, 0.5f, 500.0f, true)
        SL(mirrors, 1.0f, 128.0f, true) SL(rotation, 0.0f, 360.0f, false) SL(size, 0.0f, 2.0f, false)
            SL(threshold, 0.0f, 2.0f, false) SL(refract, 0.0f, 10.0f, false) SL(reflect, 0.0f, 5.0f, false)
                SL(dispersion, 0.0f, 10.0f, false) SL(modStrength, 0.0f, 5.0f, false)
                    SL(mobiusStrength, -2.0f, 2.0f, false) SL(mobiusPhase, 0.0f, 6.2832f, false)
                        SL(alpha, 0.0f, 1.0f, false) SL(petals, 0.5f, 32.0f, false) SL(roseOffset, 0.0f, 6.2832f, false)
                            SL(offX, -2.0f, 2.0f, false) SL(offY, -2.0f, 2.0f, false) SP(hueShift, 0.0f, 1.0f)
                                SP(brightness, 0.0f, 3.0f) SP(contrast, 0.0f, 3.0f) SP(saturation, 0.0f, 3.0f)
                                    SP(feedback, 0.0f, 1.0f) SP(chromaAb, 0.0f, 0.1f) SP(kaleidoscope, 0.0f, 12.0f)
                                        SP(glassWarp, 0.0f, 2.0f) SP(postCurl, 0.0f, 1.0f) SP(postChaos, 0.0f, 1.0f)
                                            SP(sphere, -1.0f, 1.0f){SG_VIEW, "zoom", 0, 0.1f, 1e30f, true},
    {SG_MACRO, "macroA", 0, 0.0f, 1.0f, false},
    {SG_MACRO, "macroB", 1, 0.0f, 1.0f, false},
    {SG_MACRO, "macroC", 2, 0.0f, 1.0f, false},
    {SG_MACRO, "macroD", 3, 0.0f, 1.0f, false},
};
#undef SL
#undef SP

// The number before the colon, read as atoi reads it (leading blanks, a
// sign, digits; nothing numeric gives 0), saturated instead of overflowing.
int atoiSaturated(const char* s, const char* end)
{
    while (s < end && (*s == ' ' || (*s >= '\t' && *s <= '\r')))
        ++s;
    bool neg = false;
    if (s < end && (*s == '+' || *s == '-'))
        neg = *s++ == '-';
    long long v = 0;
    for (; s < end && *s >= '0' && *s <= '9'; ++s)
        if (v <= (long long)INT_MAX + 1)
            v = v * 10 + (*s - '0');
    if (neg)
        v = -v;
    return (int)(v < INT_MIN ? INT_MIN : (v > INT_MAX ? INT_MAX : v));
}

} // namespace

float* sceneResolveSlotPath(const char* paramId, float* hardMin, float* hardMax, bool* logScale)
{
    if (!paramId)
        return nullptr;
    const char* colon = std::strchr(paramId, ':');
    if (!colon || colon == paramId)
        return nullptr;
    int group = atoiSaturated(paramId, colon);
    const char* name = colon + 1;
    SlotGroup want;
    if (group >= 0 && group < MAX_LAYERS)
        want = SG_LAYER;
    else if (group == PARAM_GROUP_POST)
        want = SG_POST;
    else if (group == PARAM_GROUP_VIEW)
        want = SG_VIEW;
    else if (group == PARAM_GROUP_MACRO)
        want = SG_MACRO;
    else
        return nullptr;
    for (const SlotPathRow& row : SLOT_PATHS) {
        if (row.group != want || std::strcmp(row.name, name) != 0)
            continue;
        float* target = nullptr;
        switch (row.group) {
        case SG_LAYER: target = reinterpret_cast<float*>(reinterpret_cast<char*>(&layers[group]) + row.offset); break;
        case SG_POST: target = reinterpret_cast<float*>(reinterpret_cast<char*>(&post) + row.offset); break;
        case SG_VIEW: target = &zoom; break;
        case SG_MACRO: target = &g_macroValues[row.offset]; break;
        }
        if (hardMin)
            *hardMin = row.min;
        if (hardMax)
            *hardMax = row.max;
        if (logScale)
            *logScale = row.log;
        return target;
    }
    return nullptr;
}

// ---- save -----------------------------------------------------------------------

static void writeScene(JwBuffer& out, const char* name, const char* comment)
{
    out.append("\n{");
    Jw w(out, 1);
    w.ki("version", 1);
    w.ks("name", name);
    w.ks("comment", comment);
    w.kd("centerX", sceneFinite(centerX, 0.0));
    w.kd("centerY", sceneFinite(centerY, 0.0));
    w.kf("zoom", sceneFinite(zoom, 1.0f));
    w.kf("gain", sceneFinite(gain, 1.0f));
    w.ki("layerCount", layerCount);
    sceneWritePost(w);

    w.arrOpen("layers");
    for (int i = 0; i < layerCount && i < MAX_LAYERS; i++)
        sceneWriteLayer(w, i, layers[i], videoGetPath(i));
    w.arrClose();

    w.arrOpen("controls");
    for (const ControlSlot& s : g_controlSlots) {
        w.objOpen();
        w.ks("paramId", s.paramId.c_str());
        w.ks("displayName", s.displayName.c_str());
        w.ki("layerIndex", s.layerIndex);
        w.ki("sourceType", s.sourceType);
        w.ki("easing", s.easing);
        w.kf("speed", sceneFinite(s.speed, 0.5f));
        w.kf("sweepLow", sceneFinite(s.sweepLow, s.hardMin));
        w.kf("sweepHigh", sceneFinite(s.sweepHigh, s.hardMax));
        w.ki("spinDirection", s.spinDirection);
        w.kf("phaseOffset", sceneFinite(s.phaseOffset, 0.0f));
        w.kb("paused", s.paused);
        w.kb("bpmSync", s.bpmSync);
        w.ki("beatDiv", s.beatDiv);
        w.kb("isGlobal", s.isGlobal);
        // The slot's paramId names the slider that made it; the field it
        // drives and the slider's range let the load find the same float.
        char field[PARAM_PATH_SIZE];
        if (controlSlotFieldPath(s.target, field, sizeof field)) {
            w.ks("target", field);
            w.kf("hardMin", sceneFinite(s.hardMin, 0.0f));
            w.kf("hardMax", sceneFinite(s.hardMax, 1.0f));
            w.kb("logScale", s.logScale);
        }
        w.objClose();
    }
    w.arrClose();

    w.objOpen("macros");
    for (int k = 0; k < 4; k++)
        w.kf(MACRO_NAMES[k], sceneFinite(g_macroValues[k], 0.0f));
    w.objClose();
    w.objOpen("bpm");
    w.kb("enabled", g_bpmEnabled);
    w.kf("value", sceneFinite(g_bpm, 120.0f));
    w.objClose();
    w.kf("morphDuration", sceneFinite(g_morphDuration, 2.0f));

    if (!g_lockedParams.empty()) {
        w.arrOpen("locked");
        for (const std::string& p : g_lockedParams) {
            w.objOpen();
            w.ks("param", p.c_str());
            w.objClose();
        }
        w.arrClose();
    }
    w.raw("\n}\n");
}

int g_sceneSaveGeneration = 0;

// Larger text buffers are freed after a save.
static constexpr size_t SCENE_TEXT_KEPT_BYTES = 4u << 20;

bool saveStateToJson(const char* path, const char* name, const char* comment)
{
    // The text is built in memory and written in one piece. The buffer is
    // kept for the next save (scenes are saved on one thread at a time, each
    // thread with its own), unless an unusually large scene made it big.
    thread_local JwBuffer text;
    text.clear();
    writeScene(text, name ? name : "", comment ? comment : "");
    SafeFile out;
    bool ok = safeFileBegin(out, path, "Preset");
    if (ok) {
        std::fwrite(text.data(), 1, text.size(), out.f);
        ok = safeFileCommit(out);
    }
    if (text.capacity() > SCENE_TEXT_KEPT_BYTES)
        text.release();
    else
        text.clear();
    if (!ok)
        return false;
    g_sceneSaveGeneration++;
    return true;
}

// ---- full load ------------------------------------------------------------------

// The file name of a path: its last part without a final ".json" (kept when
// the part is nothing but ".json").
static void presetFileNameOf(const char* path, char* out, size_t size)
{
    const char* base = path;
    for (const char* p = path; *p; ++p)
        if (*p == '/' || *p == '\\')
            base = p + 1;
    size_t n = std::strlen(base);
    if (n > 5 && std::strcmp(base + n - 5, ".json") == 0)
        n -= 5;
    if (n > size - 1)
        n = size - 1;
    std::memcpy(out, base, n);
    out[n] = '\0';
}

// Reads one live layer from element `node` into layer i.
static void loadLiveLayer(int i, const JsonNode& node, JsonKeyIndex& index)
{
    LayerState rec;
    std::memset(static_cast<void*>(&rec), 0, sizeof rec);
    rec.gateTarget = 1;
    sceneReadLayer(node, rec, SCENE_READ_FULL, s_videoPaths[i], &index);
    if (rec.type != LT_VIDEO)
        s_videoPaths[i][0] = '\0';

    // A layer that plays no video any more lets its decoder go.
    if (!s_videoPaths[i][0] && g_videoDecoders[i].open)
        videoClose(i);

    // The live layer keeps its own engine objects; the media step below and
    // the engines rebuild what the new settings need.
    bool reseed = rec.crNeedsInit;
    layerCopyKeepResources(layers[i], rec);
    layers[i].crNeedsInit = layers[i].crNeedsInit || reseed;
    layers[i].db63Rebake = true;
    layers[i].collapsed = true;

    if (layers[i].type == LT_MILKDROP)
        mdLoadLayer(node, i);
    if (layers[i].type == LT_SHADERTOY)
        stLoadLayer(node, i);
}

// The last part of a path, for messages.
static const char* fileNameOf(const char* path)
{
    const char* slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}

// A layer's picture from the scene did not load. Its path stays, so the
// next save keeps it; the layer shows nothing until the file is back. The
// performer is told which file of which layer did not open.
static void layerPictureNotLoaded(int layer, bool skin, const char* path, const char* why)
{
    logWarn(LOG_CH_SCENE, skin ? "[Preset] Skin not found: %s\n" : "[Preset] Image not found: %s\n", path);
    NotifyF(NOTIFY_ERROR, "Layer %d: cannot open %s %s (%s)", layer + 1, skin ? "skin" : "image", fileNameOf(path),
            why);
}

// A layer's video from the scene did not open: missing, or not a clip the
// decoder can play (the video layers logged why; a clip the media budget
// refused is told by them alone, with its own line and toast).
static void layerVideoNotOpened(int layer, const char* path)
{
    logWarn(LOG_CH_SCENE, "[Preset] Video not found: %s\n", path);
    NotifyF(NOTIFY_ERROR, "Layer %d: cannot open video %s", layer + 1, fileNameOf(path));
}

// Images, skins, videos and text textures of the layers in use.
static void loadLayerMedia()
{
    for (int i = 0; i < layerCount && i < MAX_LAYERS; i++) {
        LayerState& l = layers[i];
        // The pictures the live layer still shows go. Their release clears
        // the picture fields (paths, the skin's placement), which hold what
        // was just read: those come back before the files load.
        if (l.imageTexture || l.skinTexture) {
            LayerState read;
            std::memcpy(static_cast<void*>(&read), &l, sizeof l);
            layerReleaseResources(i, LAYER_RELEASE_IMAGE | LAYER_RELEASE_SKIN);
            layerCopyKeepResources(l, read);
        }
        // Decoded off the frame loop: each picture shows when it arrives.
        layerPictureReload(i, false, layerPictureNotLoaded);
        layerPictureReload(i, true, layerPictureNotLoaded);
        // Opened off the frame loop: a file that does not open is told then.
        if (s_videoPaths[i][0] && l.type == LT_VIDEO) {
            if (videoOpen(i, s_videoPaths[i], layerVideoNotOpened))
                decoderApplyLayer(i, l);
            else
                layerVideoNotOpened(i, s_videoPaths[i]);
        }
        if (l.type == LT_TEXT && l.textContent[0])
            updateTextLayerTexture(i);
    }
}

// The slots past the scene's layers show nothing: their pictures go, those
// made and those still on their way (textures no layer holds, decodes no
// layer wants).
static void releaseUnusedPictures()
{
    for (int i = layerCount; i < MAX_LAYERS; i++) {
        LayerState& l = layers[i];
        layerReleaseResources(i, LAYER_RELEASE_IMAGE | LAYER_RELEASE_SKIN);
        l.imagePath[0] = '\0';
        l.skinPath[0] = '\0';
        layerPictureReload(i, false, nullptr);
        layerPictureReload(i, true, nullptr);
    }
}

static void loadControlSlots(const JsonNode& root)
{
    const JsonNode* controls = root.get("controls");
    if (!controls || !controls->isArray())
        return;
    for (const JsonNode& e : controls->items()) {
        std::string paramId, displayName;
        sceneReadText(e.get("paramId"), paramId);
        sceneReadText(e.get("displayName"), displayName);
        float lo = 0.0f, hi = 1.0f;
        bool log = false;
        // A slot made from a slider carries the field it drives ("target");
        // older files name the field in paramId itself.
        std::string field;
        float* target = nullptr;
        if (sceneReadText(e.get("target"), field) && (target = controlSlotResolveFieldPath(field.c_str()))) {
            sceneResolveSlotPath(field.c_str(), &lo, &hi, &log); // the table's range, when it has the field
            lo = sceneReadFloat(e.get("hardMin"), lo);
            hi = sceneReadFloat(e.get("hardMax"), hi);
            log = sceneReadBool(e.get("logScale"), log);
        } else {
            target = sceneResolveSlotPath(paramId.c_str(), &lo, &hi, &log);
        }
        if (!target)
            continue;
        ControlSlot s;
        s.paramId = paramId;
        s.displayName = displayName;
        s.layerIndex = clampInt(sceneReadInt(e.get("layerIndex"), 0), PARAM_GROUP_MACRO, MAX_LAYERS - 1);
        s.sourceType = clampInt(sceneReadInt(e.get("sourceType"), 0), 0, CTRL_SOURCE_COUNT - 1);
        s.easing = clampInt(sceneReadInt(e.get("easing"), 0), 0, EASING_COUNT - 1);
        s.speed = sceneReadFloat(e.get("speed"), 0.5f);
        s.sweepLow = sceneReadFloat(e.get("sweepLow"), lo);
        s.sweepHigh = sceneReadFloat(e.get("sweepHigh"), hi);
        s.spinDirection = sceneReadInt(e.get("spinDirection"), 1);
        s.phaseOffset = sceneReadFloat(e.get("phaseOffset"), 0.0f);
        s.paused = sceneReadBool(e.get("paused"), false);
        s.bpmSync = sceneReadBool(e.get("bpmSync"), false);
        s.beatDiv = clampInt(sceneReadInt(e.get("beatDiv"), 4), 0, BEAT_DIV_COUNT - 1);
        s.isGlobal = sceneReadBool(e.get("isGlobal"), true);
        s.target = target;
        s.baseValue = s.lastValue = s.spinValue = *target;
        s.output = s.phase = s.audioLevel = 0.0f;
        s.hardMin = lo;
        s.hardMax = hi;
        s.logScale = log;
        s.active = true;
        g_controlSlots.push_back(std::move(s));
    }
}

bool loadStateFromJson(const char* path)
{
    std::string text;
    if (fileReadWhole(path, SCENE_FILE_MAX_BYTES, text) != FILE_READ_OK)
        return false;
    JsonNode root = jsonParseText(text.c_str());
    text.clear();
    text.shrink_to_fit();
    if (!root.isObject())
        return false;

    pushUndoStateImmediate();

    // The current slots let go of their parameters.
    for (const ControlSlot& s : g_controlSlots)
        if (s.target)
            *s.target = s.baseValue;
    g_controlSlots.clear();

    // View.
    if (const JsonNode* n = root.get("centerX"); n && n->kind == JSON_NUMBER)
        centerX = sceneFinite(n->number, centerX);
    if (const JsonNode* n = root.get("centerY"); n && n->kind == JSON_NUMBER)
        centerY = sceneFinite(n->number, centerY);
    zoom = sceneReadFloat(root.get("zoom"), zoom);
    gain = sceneReadFloat(root.get("gain"), gain);
    int fileLayerCount = sceneReadInt(root.get("layerCount"), layerCount);

    // Post-processing.
    if (const JsonNode* p = root.get("post"); p && !g_lockPostFX) {
        sceneReadPostLive(*p);
        fluidNeedsInit = true; // the renderer restarts the fluid simulation
    }

    // Layers.
    std::memset(s_videoPaths, 0, sizeof s_videoPaths);
    const JsonNode* arr = root.get("layers");
    bool layersRead = true;
    if (arr && arr->isArray()) {
        size_t c = arr->items().size();
        if (c == 0) {
            layerCount = 0;
            selectedLayer = 0;
            layersRead = false;
        } else {
            int n = c < (size_t)MAX_LAYERS ? (int)c : MAX_LAYERS;
            JsonKeyIndex index;
            for (int i = 0; i < n; i++)
                loadLiveLayer(i, arr->items()[(size_t)i], index);
            selectedLayer = 0;
            layerCount = n;
        }
    } else {
        layerCount = clampInt(fileLayerCount, 0, MAX_LAYERS);
        selectedLayer = 0;
    }
    if (layersRead) {
        for (int i = 0; i < layerCount; i++)
            syncLayerToUBO(i);
        loadLayerMedia();
    }
    releaseUnusedPictures();

    loadControlSlots(root);

    // Tempo, macros, morph length.
    if (const JsonNode* bpm = root.get("bpm")) {
        g_bpmEnabled = sceneReadBool(bpm->get("enabled"), false);
        float v = sceneReadFloat(bpm->get("value"), 120.0f);
        g_bpm = v < 20.0f ? 20.0f : (v > 300.0f ? 300.0f : v);
    }
    if (const JsonNode* macros = root.get("macros"))
        for (int k = 0; k < 4; k++)
            g_macroValues[k] = sceneReadFloat(macros->get(MACRO_NAMES[k]), 0.0f);
    g_morphDuration = sceneReadFloat(root.get("morphDuration"), g_morphDuration);

    // Locked parameters.
    g_lockedParams.clear();
    if (const JsonNode* locked = root.get("locked"); locked && locked->isArray())
        for (const JsonNode& e : locked->items()) {
            const JsonNode* p = e.get("param");
            if (p && p->kind == JSON_STRING && !p->text().empty())
                g_lockedParams.emplace(p->text());
        }

    // The current preset.
    std::string s;
    sceneCopyText(g_presetNameBuf, sizeof g_presetNameBuf, sceneReadText(root.get("name"), s) ? s.c_str() : "");
    sceneCopyText(g_presetCommentBuf, sizeof g_presetCommentBuf,
                  sceneReadText(root.get("comment"), s) ? s.c_str() : "");
    sceneCopyText(g_currentPresetPath, sizeof g_currentPresetPath, path);
    presetFileNameOf(path, g_presetFilenameBuf, sizeof g_presetFilenameBuf);
    return true;
}

// ---- morph target ----------------------------------------------------------------

bool loadMorphTarget(const char* path, MorphSnapshot& out)
{
    std::string text;
    if (fileReadWhole(path, SCENE_FILE_MAX_BYTES, text) != FILE_READ_OK)
        return false;
    JsonNode root = jsonParseText(text.c_str());
    text.clear();
    text.shrink_to_fit();
    if (!root.isObject())
        return false;

    sceneReadSnapshot(root, out, SCENE_READ_MORPH);
    return true;
}

void sceneReadSnapshot(const JsonNode& obj, MorphSnapshot& out, SceneReadMode mode)
{
    std::memset(static_cast<void*>(&out), 0, sizeof out);
    out.centerX = sceneReadDouble(obj.get("centerX"), 0.0);
    out.centerY = sceneReadDouble(obj.get("centerY"), 0.0);
    out.zoom = sceneReadFloat(obj.get("zoom"), 1.0f);
    out.gain = sceneReadFloat(obj.get("gain"), 1.2f);

    const JsonNode* p = obj.get("post");
    if (mode == SCENE_READ_MORPH)
        sceneReadPostMorph(p ? *p : JsonNode::s_nil, out.post);
    else
        sceneReadPostRecord(p ? *p : JsonNode::s_nil, out.post);

    out.layerCount = clampInt(sceneReadInt(obj.get("layerCount"), 1), 1, MAX_LAYERS);

    const JsonNode* arr = obj.get("layers");
    if (!arr || !arr->isArray())
        return;
    JsonKeyIndex index;
    for (size_t i = 0; i < arr->items().size() && i < (size_t)MAX_LAYERS; i++) {
        LayerState& rec = out.layers[i];
        std::memset(static_cast<void*>(&rec), 0, sizeof rec);
        sceneReadLayer(arr->items()[i], rec, mode, nullptr, &index);
    }
}

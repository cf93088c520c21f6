// Timeline files: the scene form embedded in them, the writer, the reader
// and the folder scan.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>
#include <system_error>
#include <unordered_map>

#include "core/json_scan.h"
#include "core/log.h"
#include "core/toast.h"
#include "json/json.h"
#include "perform/timeline.h"
#include "platform/platform.h"
#include "scene/presets.h"
#include "scene/scene_file.h"
#include "core/scene_io.h"
#include "scene/scene_layer.h"
#include "scene/scene_post.h"
#include "state/layer_fields.h"

std::string g_timelineDir = "timelines";
std::vector<TimelineFileEntry> g_tlFiles;
char g_tlNameBuf[128] = "Timeline";

// ---- the scene of a block -------------------------------------------------------------------

void tlWriteSnapshot(Jw& w, const MorphSnapshot& s)
{
    w.kd("centerX", sceneFinite(s.centerX, 0.0));
    w.kd("centerY", sceneFinite(s.centerY, 0.0));
    w.kf("zoom", sceneFinite(s.zoom, 1.0f));
    w.kf("gain", sceneFinite(s.gain, 1.2f));
    w.ki("layerCount", s.layerCount);
    // The scene file's own post and layer objects, so the block keeps the
    // whole scene (text, media paths and every engine's settings).
    sceneWritePostRecord(w, s.post);
    w.arrOpen("layers");
    const int n = std::min(s.layerCount, MAX_LAYERS);
    for (int i = 0; i < n; i++)
        sceneWriteLayer(w, -1, s.layers[i], nullptr);
    w.arrClose();
}

void tlReadSnapshot(const JsonNode& obj, MorphSnapshot& s)
{
    // Both forms read here: the scene file's post and layer objects, and the
    // shorter ones of older timelines, whose missing keys take the defaults
    // of a morph target.
    sceneReadSnapshot(obj, s, SCENE_READ_SNAPSHOT);
}

// ---- folder and names -----------------------------------------------------------------------

void tlEnsureDir()
{
    std::error_code ec;
    std::filesystem::create_directories(g_timelineDir, ec);
}

std::string tlFileNameFor(const char* typedName)
{
    std::string out;
    for (const char* c = typedName ? typedName : ""; *c; ++c) {
        unsigned char ch = (unsigned char)*c;
        if ((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == ' ' ||
            ch == '-' || ch == '_')
            out += (char)ch;
    }
    return out.empty() ? "timeline" : out;
}

// ---- writing ---------------------------------------------------------------------------------

bool tlSaveTimeline(const char* path, const char* name)
{
    tlEnsureDir();
    SafeFile sf;
    if (!safeFileBegin(sf, path, "Timeline"))
        return false;
    std::fputs("\n{", sf.f);
    Jw w(sf.f, 1);
    w.ki("version", 1);
    w.ks("name", name ? name : "");
    w.kf("duration", g_timelineDuration);
    w.ki("nextId", g_timelineNextId);
    w.kb("loop", g_timelineLoop);
    w.kb("audioSync", g_tlAudioSync);
    w.kb("showBass", g_tlShowAnalysisBass);
    w.kb("showMid", g_tlShowAnalysisMid);
    w.kb("showHigh", g_tlShowAnalysisHigh);
    w.kb("showBeats", g_tlShowAnalysisBeats);
    w.kb("defaultMorphEnabled", g_tlDefaultMorphEnabled);
    w.kf("defaultMorphDuration", g_tlDefaultMorphDuration);
    w.kf("analysisHeight", g_tlAnalysisHeight);
    w.arrOpen("blocks");
    for (TimelineBlock& b : g_timelineBlocks) {
        w.objOpen();
        w.ki("id", b.id);
        w.ks("presetKey", b.presetKey.c_str());
        w.kf("startTime", b.startTime);
        w.kf("duration", b.duration);
        w.kb("morphIn", b.morphIn);
        w.kf("morphDuration", b.morphDuration);
        if (b.presetKey.size() >= 9 && b.presetKey.rfind("snapshot:", 0) == 0) {
            tlEnsureSnapshot(b);
            if (tlCarriesScene(b)) {
                w.objOpen("snapshot");
                tlWriteSnapshot(w, *b.snapshot);
                w.objClose();
            }
        }
        w.objClose();
    }
    w.arrClose();
    std::fputs("\n}\n", sf.f);
    if (!safeFileCommit(sf))
        return false;
    logInfo(LOG_CH_TIMELINE, "[Timeline] Saved %s (%d blocks)\n", path, (int)g_timelineBlocks.size());
    return true;
}

// ---- reading ---------------------------------------------------------------------------------

const size_t TL_SCENE_MAX_NODES = 2 * (32 + (size_t)SCENE_POST_KEY_COUNT) +
                                  (size_t)MAX_LAYERS * (1 + 2 * ((size_t)LAYER_SCENE_KEY_COUNT + 32));

namespace {

// The members of a timeline and of a block that the reader reads (a member
// tlLoadTimeline reads must be here: the others are blanked before it reads).
const char* const TL_ROOT_KEYS[] = {
    "duration",       "nextId",   "loop",      "audioSync",           "showBass",
    "showMid",        "showHigh", "showBeats", "defaultMorphEnabled", "defaultMorphDuration",
    "analysisHeight", "blocks"};
const char* const TL_BLOCK_KEYS[] = {"id",      "presetKey",     "startTime", "duration",
                                     "morphIn", "morphDuration", "snapshot"};
constexpr int TL_ROOT_BLOCKS = 11, TL_BLOCK_SNAPSHOT = 6;

// Walks a timeline's text as the JSON reader reads it (core/json_scan.h
// makes its decisions at every value it skips), blanking in place what the
// model cannot use. A whole member or a run of array items becomes spaces
// (the reader steps over them as it would over what was there); a single
// value becomes "null" and spaces, so the reader finds a value where one
// was.
struct TlTrim {
    char* p;
    TlTrimCounts& counts;
    int scenes = 0;

    void ws()
    {
        while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r')
            ++p;
    }
    char* skip(char* at, int depth, size_t* nodes = nullptr)
    {
        return const_cast<char*>(jsonSkipValue(at, depth, nodes));
    }
    static void blank(char* from, const char* to) { std::memset(from, ' ', (size_t)(to - from)); }
    // Only values of at least four bytes are ever made null.
    static void nullValue(char* from, const char* to)
    {
        std::memcpy(from, "null", 4);
        std::memset(from + 4, ' ', (size_t)(to - from) - 4);
    }

    // The index in keys of the member key at the cursor (which it passes,
    // with its colon), or -1 for another key or one seen already.
    int key(const char* const* keys, int n, bool* seen)
    {
        char* start = p;
        char* end = skip(p, 1);
        int found = -1;
        if (end - start <= 64) { // no key of ours is longer: a longer one is not decoded
            JsonParser jp(p);
            const std::string k = jp.parseString();
            for (int i = 0; i < n && found < 0; i++)
                if (k == keys[i])
                    found = i;
        }
        p = end;
        ws();
        if (*p == ':')
            ++p;
        ws();
        if (found >= 0 && seen[found])
            return -1;
        if (found >= 0)
            seen[found] = true;
        return found;
    }

    // A member value the reader reads as a number, flag or text.
    void plainValue(int depth)
    {
        char* end = skip(p, depth);
        if (end - p > TL_BLOCK_MAX_BYTES) {
            nullValue(p, end);
            counts.valuesTooLarge++;
        }
        p = end;
    }

    void block(int index)
    {
        ++p; // '{'
        bool seen[7] = {};
        for (;;) {
            ws();
            if (!*p)
                return;
            if (*p == '}') {
                ++p;
                return;
            }
            if (*p == ',') {
                ++p;
                continue;
            }
            if (*p != '"')
                return;
            char* member = p;
            const int k = key(TL_BLOCK_KEYS, 7, seen);
            if (k < 0) {
                char* end = skip(p, 3);
                blank(member, end);
                p = end;
            } else if (k == TL_BLOCK_SNAPSHOT && *p == '{') {
                size_t nodes = 0;
                char* end = skip(p, 3, &nodes);
                if (scenes >= TL_MAX_SCENES) {
                    if (end - p >= 4)
                        nullValue(p, end);
                    counts.scenesOver++;
                } else if (end - p > TL_SCENE_MAX_BYTES || nodes > TL_SCENE_MAX_NODES) {
                    nullValue(p, end);
                    if (counts.scenesTooLarge++ == 0)
                        counts.firstTooLargeBlock = index;
                } else {
                    scenes++;
                }
                p = end;
            } else {
                plainValue(3);
            }
        }
    }

    void blocks()
    {
        ++p; // '['
        int index = 0;
        char* over = nullptr; // the first item beyond the limit
        for (;;) {
            ws();
            if (!*p || *p == ']')
                break;
            char* before = p;
            if (index >= TL_MAX_BLOCKS) {
                if (!over)
                    over = p;
                p = skip(p, 2);
            } else if (*p == '{') {
                block(index);
            } else {
                plainValue(2);
            }
            index++;
            const bool progressed = p != before;
            if (progressed && index > TL_MAX_BLOCKS)
                counts.blocksOver++;
            ws();
            if (*p == ',')
                ++p;
            else if (!progressed && *p != ']')
                break;
        }
        // Every item beyond the limit goes; what ends the array (its
        // bracket, the end of the text, an item the reader cannot read)
        // stays, so the reader ends it where it did.
        if (over)
            blank(over, p);
        if (*p == ']')
            ++p;
    }

    bool root()
    {
        p = const_cast<char*>(jsonSkipBom(p)); // as the reader skips it
        ws();
        if (*p != '{')
            return false;
        ++p;
        bool seen[12] = {};
        for (;;) {
            ws();
            if (*p == ',') {
                ++p;
                continue;
            }
            if (*p != '"')
                return true; // the end of the object: the rest is never read
            char* member = p;
            const int k = key(TL_ROOT_KEYS, 12, seen);
            if (k < 0) {
                char* end = skip(p, 1);
                blank(member, end);
                p = end;
            } else if (k == TL_ROOT_BLOCKS && *p == '[') {
                blocks();
            } else {
                plainValue(1);
            }
        }
    }
};

} // namespace

bool tlTrimText(char* text, TlTrimCounts& counts)
{
    counts = TlTrimCounts();
    if (!text)
        return false;
    TlTrim t{text, counts};
    return t.root();
}

// A finite number from a member, limited to lo..hi; def when missing, of
// another kind or not finite.
static float readClamped(const JsonNode& obj, const char* key, float def, float lo, float hi)
{
    return std::clamp(sceneReadFloat(obj.get(key), def), lo, hi);
}

bool tlReadTimelineFile(const char* path, TimelineFileData& d, const TimelineReadSignals& signals)
{
    d = TimelineFileData();
    const auto progress = [&](float f) {
        if (signals.progress)
            signals.progress->store(f, std::memory_order_relaxed);
    };
    const auto stopped = [&] { return signals.stop && signals.stop->load(std::memory_order_relaxed); };
    // A file near the cap takes some hundreds of MB to read: a machine
    // without them refuses it. What the model cannot use (a scene larger
    // than one can be, blocks and scenes beyond the limits, members never
    // read) is left out before the text is parsed, so no part of a file
    // makes the reader build more than a timeline can hold.
    JsonNode root;
    try {
        std::string text;
        FileReadResult r = fileReadWhole(path, TL_FILE_MAX_BYTES, text);
        if (r != FILE_READ_OK) {
            logError(LOG_CH_TIMELINE, "[Timeline] Cannot load %s: %s\n", path ? scenePrintable(path).c_str() : "",
                     r == FILE_READ_BAD_SIZE ? "empty or larger than a timeline can be" : "cannot be read");
            return false;
        }
        progress(0.25f); // on the largest file: a quarter reading,
        if (stopped())
            return false;
        if (tlTrimText(text.data(), d.trim)) {
            progress(0.3f); // a third parsing, a third reading the scenes
            root = jsonParseText(text.c_str());
        }
    } catch (const std::bad_alloc&) {
        logError(LOG_CH_TIMELINE, "[Timeline] Cannot load %s: not enough memory to read it\n",
                 scenePrintable(path).c_str());
        return false;
    }
    if (!root.isObject()) {
        logError(LOG_CH_TIMELINE, "[Timeline] Cannot load %s: not a timeline (no JSON object)\n",
                 scenePrintable(path).c_str());
        return false;
    }
    progress(0.65f);

    // (Every member read here and in a block is listed in TL_ROOT_KEYS or
    // TL_BLOCK_KEYS.)
    d.duration = readClamped(root, "duration", 30.0f, 1.0f, 86400.0f);
    // (every id a run can hold reads back as it was saved; the ids a load
    // hands out may pass the ceiling, see below)
    d.nextId = std::clamp(sceneReadInt(root.get("nextId"), 1), 1, TL_MAX_BLOCK_ID);
    d.loop = sceneReadBool(root.get("loop"), true);
    d.audioSync = sceneReadBool(root.get("audioSync"), true);
    d.showBass = sceneReadBool(root.get("showBass"), true);
    d.showMid = sceneReadBool(root.get("showMid"), false);
    d.showHigh = sceneReadBool(root.get("showHigh"), false);
    d.showBeats = sceneReadBool(root.get("showBeats"), true);
    d.defaultMorphEnabled = sceneReadBool(root.get("defaultMorphEnabled"), true);
    d.defaultMorphDuration = readClamped(root, "defaultMorphDuration", 2.0f, 0.1f, 30.0f);
    d.analysisHeight = readClamped(root, "analysisHeight", 40.0f, 20.0f, 2000.0f);

    d.dropped = d.trim.blocksOver + d.trim.scenesOver;
    int scenesLeft = TL_MAX_SCENES;
    const JsonNode* arr = root.get("blocks");
    if (arr && arr->isArray()) {
        const size_t items = arr->items().size();
        size_t done = 0;
        for (const JsonNode& e : arr->items()) {
            // The scenes are most of the work: the progress follows them.
            progress(0.65f + 0.35f * (float)done++ / (float)items);
            if (stopped())
                return false;
            if ((int)d.blocks.size() >= TL_MAX_BLOCKS) {
                d.dropped++;
                continue;
            }
            TimelineBlock b;
            b.id = d.nextId++; // provisional
            if (e.isObject() && !e.members().empty()) {
                const JsonNode* idNode = e.get("id");
                if (idNode && idNode->kind == JSON_NUMBER) {
                    int id = sceneReadInt(idNode, b.id);
                    if (id >= 1 && id < TL_MAX_BLOCK_ID)
                        b.id = id;
                    else
                        d.renumbered++;
                }
                // The key is checked against the preset folders as the
                // timeline is put in place (tlInstallTimeline).
                sceneReadText(e.get("presetKey"), b.presetKey);
                b.startTime = readClamped(e, "startTime", 0.0f, 0.0f, 86400.0f);
                b.duration = readClamped(e, "duration", 5.0f, 0.1f, 86400.0f);
                b.morphIn = sceneReadBool(e.get("morphIn"), true);
                b.morphDuration = readClamped(e, "morphDuration", 2.0f, 0.0f, 3600.0f);
                const JsonNode* snap = e.get("snapshot");
                if (snap && snap->isObject()) {
                    if (scenesLeft > 0) {
                        auto scene = std::make_shared<MorphSnapshot>();
                        tlReadSnapshot(*snap, *scene);
                        b.snapshot = std::move(scene);
                        b.hasSnapshot = true;
                        scenesLeft--;
                    } else {
                        d.dropped++;
                    }
                }
            }
            if (b.id >= d.nextId)
                d.nextId = b.id + 1;
            d.blocks.push_back(std::move(b));
        }
        // A repeated id (two blocks of the file, or a stored id equal to an
        // earlier block's provisional one) gets a fresh id: every id names
        // one block.
        std::vector<int> ids;
        ids.reserve(d.blocks.size());
        for (TimelineBlock& b : d.blocks) {
            if (std::find(ids.begin(), ids.end(), b.id) != ids.end()) {
                b.id = d.nextId++;
                d.renumbered++;
            }
            ids.push_back(b.id);
        }
        // Near the ceiling the ids handed out here (at most two a block) can
        // pass it: those blocks take the lowest ids no block holds, and the
        // next id stops at the ceiling (the next block added numbers the
        // list afresh, as a run does there).
        if (d.nextId > TL_MAX_BLOCK_ID) {
            std::sort(ids.begin(), ids.end());
            size_t k = 0;
            int next = 1;
            for (TimelineBlock& b : d.blocks) {
                if (b.id < TL_MAX_BLOCK_ID)
                    continue;
                for (; k < ids.size() && ids[k] <= next; k++)
                    if (ids[k] == next)
                        next++;
                b.id = next++;
            }
            d.nextId = TL_MAX_BLOCK_ID;
        }
    }
    progress(1.0f);
    return true;
}

void tlInstallTimeline(TimelineFileData&& d, const char* path)
{
    int refusedKeys = 0;
    for (TimelineBlock& b : d.blocks)
        if (!b.presetKey.empty() && !tlKeyIsSafe(b.presetKey)) {
            logWarn(LOG_CH_TIMELINE, "[Timeline] Refused preset key \"%s\"\n",
                    scenePrintable(b.presetKey.c_str()).c_str());
            b.presetKey.clear();
            refusedKeys++;
        }
    g_timelineBlocks = std::move(d.blocks);
    g_timelineSelectedBlock = -1;
    g_tlCurrentBlockId = -1;
    g_timelinePlaying = false;
    g_timelineDuration = d.duration;
    g_timelineNextId = d.nextId;
    g_timelineLoop = d.loop;
    g_tlAudioSync = d.audioSync;
    g_tlShowAnalysisBass = d.showBass;
    g_tlShowAnalysisMid = d.showMid;
    g_tlShowAnalysisHigh = d.showHigh;
    g_tlShowAnalysisBeats = d.showBeats;
    g_tlDefaultMorphEnabled = d.defaultMorphEnabled;
    g_tlDefaultMorphDuration = d.defaultMorphDuration;
    g_tlAnalysisHeight = d.analysisHeight;
    g_timelineBlockCount = (int)g_timelineBlocks.size();

    const char* name = path ? path : "";
    logInfo(LOG_CH_TIMELINE, "[Timeline] Loaded %s (%d blocks)\n", scenePrintable(name).c_str(), g_timelineBlockCount);
    if (refusedKeys || d.renumbered || d.dropped)
        logWarn(LOG_CH_TIMELINE,
                "[Timeline] %d keys refused, %d ids renumbered, %d blocks or scenes over the limits left out\n",
                refusedKeys, d.renumbered, d.dropped);
    if (d.trim.valuesTooLarge)
        logWarn(LOG_CH_TIMELINE, "[Timeline] %d values longer than %lld bytes read as missing\n", d.trim.valuesTooLarge,
                TL_BLOCK_MAX_BYTES);
    if (d.trim.scenesTooLarge) {
        logWarn(LOG_CH_TIMELINE,
                "[Timeline] %d block scenes larger than a scene can be (%lld bytes, %zu values) left out, "
                "the first in block %d\n",
                d.trim.scenesTooLarge, TL_SCENE_MAX_BYTES, TL_SCENE_MAX_NODES, d.trim.firstTooLargeBlock + 1);
        NotifyF(NOTIFY_WARNING, "Timeline %s: %d block scenes too large to be scenes were left out", pathFileName(name),
                d.trim.scenesTooLarge);
    }
}

bool tlLoadTimeline(const char* path)
{
    TimelineFileData d;
    if (!tlReadTimelineFile(path, d))
        return false;
    tlInstallTimeline(std::move(d), path);
    return true;
}

// ---- folder ----------------------------------------------------------------------------------

// The names the scan read, by path, kept while each file stays as it was.
struct TlScanMemo {
    FileStamp stamp;
    std::string displayName;
};
static std::unordered_map<std::string, TlScanMemo> s_scanMemo;

void tlScanFiles()
{
    g_tlFiles.clear();
    tlEnsureDir();
    std::unordered_map<std::string, TlScanMemo> seen;
    static const char* const KEYS[1] = {"name"};
    for (const std::string& fileName : platformScanFolder(g_timelineDir, "*.json")) {
        TimelineFileEntry e;
        e.fileName = fileName;
        size_t dot = fileName.size() >= 5 ? fileName.size() - 5 : 0;
        e.displayName = fileName.substr(0, dot);
        // Only the head of a file is read for its name (the writer puts it
        // first), and only when the file changed since the last scan.
        const std::string path = g_timelineDir + "/" + fileName;
        FileStamp stamp;
        const bool stamped = fileStampOf(path.c_str(), stamp);
        auto it = s_scanMemo.find(path);
        if (stamped && it != s_scanMemo.end() && it->second.stamp == stamp) {
            e.displayName = it->second.displayName;
        } else {
            JsonRootFind found;
            std::string name;
            if (jsonFileRootStrings(path.c_str(), TL_SCAN_MAX_BYTES, TL_SCAN_HEAD_BYTES, KEYS, 1, &found, &name) &&
                found == JSON_ROOT_STRING && !name.empty())
                e.displayName = name;
        }
        if (stamped)
            seen[path] = TlScanMemo{stamp, e.displayName};
        g_tlFiles.push_back(std::move(e));
    }
    s_scanMemo.swap(seen);
    std::stable_sort(g_tlFiles.begin(), g_tlFiles.end(), [](const TimelineFileEntry& a, const TimelineFileEntry& b) {
        return a.displayName < b.displayName;
    });
}

bool tlDeleteFile(const std::string& fileName)
{
    if (!presetFileNameIsSafe(fileName.c_str()))
        return false;
    std::string path = g_timelineDir + "/" + fileName;
    if (std::remove(path.c_str()) != 0) {
        logError(LOG_CH_TIMELINE, "[Timeline] Could not delete %s: %s\n", scenePrintable(path.c_str()).c_str(),
                 std::strerror(errno));
        return false;
    }
    logInfo(LOG_CH_TIMELINE, "[Timeline] Deleted %s\n", scenePrintable(path.c_str()).c_str());
    return true;
}

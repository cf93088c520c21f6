// The layer object of a scene file, written and read from the key table.
#include "scene/scene_layer.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "engines/code_layer.h"
#include "engines/milkdrop.h"
#include "json/json.h"
#include "core/scene_io.h"
#include "state/layer_fields.h"

// ---- key index ----------------------------------------------------------------

namespace {

// Every name the layer readers look up (the keys and older keys of the
// table, the older damping keys), each with an id, in an open-addressing
// hash table made on first use.
class LayerKeyNames {
public:
    static constexpr int SLOTS = 4096; // a power of two, several times the names

    LayerKeyNames()
    {
        for (int k = 0; k < LAYER_SCENE_KEY_COUNT; k++) {
            keyId_[k] = add(LAYER_SCENE_KEYS[k].key);
            olderId_[k] = LAYER_SCENE_KEYS[k].olderKey ? add(LAYER_SCENE_KEYS[k].olderKey) : -1;
        }
        for (int d = 0; d < 4; d++)
            dampId_[d] = add(DAMP_KEYS[d]);
    }

    int count() const { return (int)names_.size(); }
    int keyId(int row) const { return keyId_[row]; }
    int olderId(int row) const { return olderId_[row]; }
    int dampId(int d) const { return dampId_[d]; }

    // The id of a name, or -1.
    int find(std::string_view name) const
    {
        for (uint32_t s = hash(name) & (SLOTS - 1);; s = (s + 1) & (SLOTS - 1)) {
            const int id = slots_[s] - 1;
            if (id < 0)
                return -1;
            const std::string_view n = names_[(size_t)id];
            if (n.size() == name.size() && std::memcmp(n.data(), name.data(), n.size()) == 0)
                return id;
        }
    }

    static constexpr const char* DAMP_KEYS[4] = {"harmoDamp0", "harmoDamp1", "harmoDamp2", "harmoDamp3"};

private:
    // From the length and the first and last bytes (eight of each, or four,
    // or three single ones), read without passing the name's end.
    static uint32_t hash(std::string_view s)
    {
        const size_t n = s.size();
        const char* c = s.data();
        uint64_t a = 0, b = 0;
        if (n >= 8) {
            std::memcpy(&a, c, 8);
            std::memcpy(&b, c + n - 8, 8);
        } else if (n >= 4) {
            uint32_t lo, hi;
            std::memcpy(&lo, c, 4);
            std::memcpy(&hi, c + n - 4, 4);
            a = lo;
            b = hi;
        } else if (n > 0) {
            a = (unsigned char)c[0] | (uint64_t)(unsigned char)c[n / 2] << 8 | (uint64_t)(unsigned char)c[n - 1] << 16;
        }
        const uint64_t h = (a * 0x9E3779B97F4A7C15ull) ^ (b * 0xC2B2AE3D27D4EB4Full) ^ (n * 0x165667B19E3779F9ull);
        return (uint32_t)(h >> 40) ^ (uint32_t)(h >> 13);
    }

    int add(const char* name)
    {
        const int known = find(name);
        if (known >= 0)
            return known;
        uint32_t s = hash(name) & (SLOTS - 1);
        while (slots_[s] != 0)
            s = (s + 1) & (SLOTS - 1);
        names_.emplace_back(name);
        slots_[s] = (uint16_t)names_.size();
        return (int)names_.size() - 1;
    }

    std::vector<std::string_view> names_; // by id
    uint16_t slots_[SLOTS] = {};          // id + 1, 0 for an empty slot
    int keyId_[LAYER_SCENE_KEY_COUNT];
    int olderId_[LAYER_SCENE_KEY_COUNT];
    int dampId_[4];
};
static_assert(LAYER_SCENE_KEY_COUNT * 2 + 4 < LayerKeyNames::SLOTS / 2, "the name table stays sparse");

const LayerKeyNames& layerKeyNames()
{
    static const LayerKeyNames names;
    return names;
}

} // namespace

void JsonKeyIndex::build(const JsonNode& obj)
{
    const LayerKeyNames& names = layerKeyNames();
    found_.assign((size_t)names.count(), nullptr);
    obj_ = obj.kind == JSON_OBJECT ? &obj : nullptr;
    if (!obj_)
        return;
    const JsonMembers members = obj.members();
    for (size_t m = 0; m < members.size(); m++) {
        const JsonMember member = members[m];
        const int id = names.find(member.first);
        if (id >= 0 && !found_[(size_t)id]) // the first member of a key counts
            found_[(size_t)id] = &member.second;
    }
}

const JsonNode* JsonKeyIndex::get(const char* key) const
{
    if (!obj_ || !key)
        return nullptr;
    const int id = layerKeyNames().find(key);
    return id >= 0 ? found_[(size_t)id] : obj_->get(key);
}

// ---- field access -------------------------------------------------------------

namespace {

unsigned char* at(LayerState& l, const LayerSceneKey& k) { return reinterpret_cast<unsigned char*>(&l) + k.offset; }
const unsigned char* at(const LayerState& l, const LayerSceneKey& k)
{
    return reinterpret_cast<const unsigned char*>(&l) + k.offset;
}
float getFloat(const LayerState& l, const LayerSceneKey& k)
{
    float v;
    std::memcpy(&v, at(l, k), sizeof v);
    return v;
}
int getInt(const LayerState& l, const LayerSceneKey& k)
{
    int v;
    std::memcpy(&v, at(l, k), sizeof v);
    return v;
}

// Stores a value already converted to the key's form into the field.
void store(LayerState& l, const LayerSceneKey& k, double v)
{
    unsigned char* p = at(l, k);
    switch (k.store) {
    case LFK_BOOL: *p = v != 0.0 ? 1 : 0; break;
    case LFK_FLAG: *p = (uint8_t)(v != 0.0 ? 1 : 0); break;
    case LFK_INT: {
        int i = (int)v;
        std::memcpy(p, &i, sizeof i);
        break;
    }
    case LFK_FLOAT: {
        float f = (float)v;
        std::memcpy(p, &f, sizeof f);
        break;
    }
    default: break;
    }
}

// Sky modes in the file keep their older numbers: a mode 3 was dropped and
// the later modes moved down one. An older 3 reads as 0 (the default sky).
int skyFromFile(int v) { return v == 3 ? 0 : v > 3 ? v - 1 : v; }

int skyToFile(int v) { return v >= 3 && v < INT_MAX ? v + 1 : v; }

// Whether a member holds a value of the key's JSON kind.
bool kindMatches(const JsonNode* n, LayerFieldKind kind)
{
    if (!n)
        return false;
    switch (kind) {
    case LFK_BOOL: return n->kind == JSON_BOOL;
    case LFK_TEXT: return n->kind == JSON_STRING;
    default: return n->kind == JSON_NUMBER;
    }
}

// The value of a numeric key in its form (bool and flag as 0/1, ints
// truncated and saturated, floats in single precision), or def.
double readValue(const JsonNode* n, const LayerSceneKey& k, double def)
{
    switch (k.kind) {
    case LFK_BOOL: return sceneReadBool(n, def != 0.0) ? 1.0 : 0.0;
    case LFK_FLAG: return sceneReadFlag(n, def != 0.0 ? 1 : 0);
    case LFK_INT: return sceneReadInt(n, (int)def);
    case LFK_WHOLE: return (double)(float)sceneReadInt(n, (int)def);
    case LFK_FLOAT: return sceneReadFloat(n, (float)def);
    default: return def;
    }
}

bool writtenHere(const LayerSceneKey& k, const LayerState& l, bool video)
{
    switch (k.when) {
    case LKW_ALWAYS: return true;
    case LKW_TYPE80: return l.type == LT_3D_SOLID;
    case LKW_OSCFILE: return l.oscFilePath[0] != '\0';
    case LKW_IMAGE: return l.imagePath[0] != '\0';
    case LKW_VIDEO: return video;
    case LKW_CHROMA: return video && l.videoChromaOn;
    case LKW_BEATSYNC: return video && l.videoBeatSync > 0;
    case LKW_SKIN: return l.skinPath[0] != '\0';
    case LKW_MILKDROP:
    case LKW_CODE:
    case LKW_NEVER: return false;
    }
    return false;
}

} // namespace

// ---- writer -------------------------------------------------------------------

void sceneWriteLayer(Jw& w, int slot, const LayerState& l, const char* videoPath)
{
    if (!videoPath)
        videoPath = "";
    const bool video = l.type == LT_VIDEO && videoPath[0] != '\0';
    bool milkdropDone = false, codeDone = false;
    char text[513];

    w.objOpen();
    for (const LayerSceneKey& k : LAYER_SCENE_KEYS) {
        if (k.when == LKW_MILKDROP) {
            // The MilkDrop slot writes its own members, once, at their place.
            if (!milkdropDone && l.type == LT_MILKDROP)
                mdSaveLayer(w, slot);
            milkdropDone = true;
            continue;
        }
        if (k.when == LKW_CODE) {
            // So does the code layer's record.
            if (!codeDone && l.type == LT_SHADERTOY)
                stSaveLayer(w, slot);
            codeDone = true;
            continue;
        }
        if (!writtenHere(k, l, video))
            continue;
        if (k.offset < 0) { // the decoder slot's file
            w.ks(k.key, videoPath);
            continue;
        }
        switch (k.kind) {
        case LFK_BOOL: w.kb(k.key, *at(l, k) != 0); break;
        case LFK_FLAG: w.ki(k.key, (int)*at(l, k)); break;
        case LFK_INT: w.ki(k.key, (k.flags & LKF_OLD_SKY) ? skyToFile(getInt(l, k)) : getInt(l, k)); break;
        case LFK_FLOAT: w.kf(k.key, sceneFinite(getFloat(l, k), (float)k.def)); break;
        case LFK_WHOLE: w.ki(k.key, sceneFloatToWhole(getFloat(l, k), (int)k.def)); break;
        case LFK_TEXT: {
            // Bounded by the field, so a record without a terminator cannot
            // run past it.
            size_t n = strnlen(reinterpret_cast<const char*>(at(l, k)), k.capacity);
            if (n >= sizeof text)
                n = sizeof text - 1;
            std::memcpy(text, at(l, k), n);
            text[n] = '\0';
            w.ks(k.key, text);
            break;
        }
        default: break;
        }
    }
    w.objClose();
}

// ---- reader -------------------------------------------------------------------

void sceneReadLayer(const JsonNode& node, LayerState& rec, SceneReadMode mode, char* videoPath, JsonKeyIndex* index)
{
    JsonKeyIndex local;
    JsonKeyIndex& idx = index ? *index : local;
    idx.build(node);
    const LayerKeyNames& names = layerKeyNames();
    const bool morph = mode != SCENE_READ_FULL;        // morph defaults
    const bool numericOnly = mode == SCENE_READ_MORPH; // skips text and media
    if (videoPath)
        videoPath[0] = '\0';
    std::string text;

    for (const LayerSceneKey& k : LAYER_SCENE_KEYS) {
        if (numericOnly && (k.flags & LKF_NO_MORPH))
            continue;
        if (k.offset < 0) {
            // The video path goes to the caller (type 33 only); the MilkDrop
            // and code members are read by the MilkDrop slot and the code
            // layer's record.
            if (!morph && videoPath && rec.type == LT_VIDEO && std::strcmp(k.key, "videoPath") == 0 &&
                sceneReadText(idx.byId(names.keyId((int)(&k - LAYER_SCENE_KEYS))), text) && !text.empty())
                sceneCopyText(videoPath, 512, text.c_str());
            continue;
        }
        if ((k.flags & LKF_SUBTYPE) && rec.type != LT_3D_SOLID)
            continue;
        if ((k.flags & LKF_TYPE100) && rec.type != LT_MONKEY_TREE)
            continue;

        const int row = (int)(&k - LAYER_SCENE_KEYS);
        const JsonNode* n = idx.byId(names.keyId(row));
        if (k.kind == LFK_TEXT) {
            char* dst = reinterpret_cast<char*>(at(rec, k));
            bool have = sceneReadText(n, text) && !((k.flags & LKF_NONEMPTY) && text.empty());
            sceneCopyText(dst, k.capacity, have ? text.c_str() : (k.defText ? k.defText : ""));
            continue;
        }
        if (!kindMatches(n, k.kind) && k.olderKey)
            n = idx.byId(names.olderId(row));
        double def = morph ? k.morphDef : k.def;
        if (morph && (k.flags & LKF_MORPH_FREQ))
            def = rec.freq;
        double v = readValue(n, k, def);
        if (k.flags & LKF_SUBTYPE)
            v = (v >= 0.0 && v <= 9.0) ? v : 6.0;
        if (k.flags & LKF_OLD_SKY)
            v = skyFromFile((int)v);
        store(rec, k, v);
    }

    // Older damping keys: a first "harmoDamp0" of at least 0 replaces the
    // four damping values by the centre and spread of the two pairs.
    float d0 = sceneReadFloat(idx.byId(names.dampId(0)), -1.0f);
    if (d0 >= 0.0f) {
        float d1 = sceneReadFloat(idx.byId(names.dampId(1)), d0);
        float d2 = sceneReadFloat(idx.byId(names.dampId(2)), d0);
        float d3 = sceneReadFloat(idx.byId(names.dampId(3)), d0);
        rec.harmoDampCenterX = (d0 + d1) * 0.5f;
        rec.harmoDampSpreadX = std::fabs(d1 - d0) * 0.5f;
        rec.harmoDampCenterY = (d2 + d3) * 0.5f;
        rec.harmoDampSpreadY = std::fabs(d3 - d2) * 0.5f;
    }
    // Files without the effect bits: rebuilt from the amounts. Bits saved
    // as 0 stay 0 (every effect switched off, amounts kept).
    const JsonNode* lfxBits = idx.get("lfxEnabled");
    if (rec.lfxEnabled == 0 && !(lfxBits && lfxBits->kind == JSON_NUMBER)) {
        const float amounts[7] = {rec.lfxSphere, rec.lfxBarrel, rec.lfxPinch, rec.lfxTwist,
                                  rec.lfxCurl,   rec.lfxGlass,  rec.lfxRipple};
        for (int b = 0; b < 7; b++)
            if (amounts[b] != 0.0f)
                rec.lfxEnabled |= 1 << b;
    }
    if (rec.crEnabled)
        rec.crNeedsInit = true;
    rec.oscPlaying = false;
    rec.oscSeekPos = 0.0f;
    rec.oscFileDuration = 0.0f;
    rec.oscSeekRequest = false;
    rec.oscLoadRequest = rec.oscFilePath[0] != '\0';
    if (mode == SCENE_READ_FULL)
        rec.textDirty = true;
}

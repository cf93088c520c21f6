// The layer object of a scene file: written and read by walking the key
// table LAYER_SCENE_KEYS (state/layer_scene_keys.inl), so the writer and the
// two readers share one list of keys, forms, conditions and defaults.
#pragma once
#include <cstddef>
#include <vector>

#include "state/layer_state.h"

struct Jw;
struct JsonNode;

// The first member of each key of one layer object. The names of the layer
// key table are hashed once into ids; indexing an object hashes each of its
// members once (a layer object has some 660 members, so a search per key
// would make reading a layer quadratic). Other keys are found by a search of
// the members.
class JsonKeyIndex {
public:
    // Indexes the members of obj, which must outlive the index's use; a node
    // that is not an object indexes nothing.
    void build(const JsonNode& obj);
    // The first member with this key, or nullptr.
    const JsonNode* get(const char* key) const;
    // The first member named by a name id of the key table (layerKeyId).
    const JsonNode* byId(int id) const { return id >= 0 ? found_[(size_t)id] : nullptr; }

private:
    const JsonNode* obj_ = nullptr;
    std::vector<const JsonNode*> found_; // by name id
};

enum SceneReadMode {
    SCENE_READ_FULL,     // the full scene load: load defaults, text, media paths
    SCENE_READ_MORPH,    // a morph target: morph defaults, numeric settings only
    SCENE_READ_SNAPSHOT, // a scene kept in another file (timeline blocks): morph
                         // defaults, every key (text and media paths too)
};

// Writes the layer object of layer record l (slot: its layer index, for the
// MilkDrop slot and the code layer's record; -1 for none) as an array
// element. videoPath is the file of the layer's video decoder slot ("" or
// nullptr when none). Non-finite floats are written as the key's default.
void sceneWriteLayer(Jw& w, int slot, const LayerState& l, const char* videoPath);

// Reads a layer object into rec, which the caller has cleared (the full load
// also sets gateTarget to 1 first). A node that is not an object reads as an
// empty one. index: an index of the node, or nullptr to build one here.
// videoPath (512 bytes, may be null) receives the "videoPath" of a type-33
// layer in the full mode, else "". Sets the side-effect flags the keys ask
// for: oscLoadRequest, crNeedsInit and, in the full mode, textDirty.
void sceneReadLayer(const JsonNode& node, LayerState& rec, SceneReadMode mode, char* videoPath,
                    JsonKeyIndex* index = nullptr);

// The "post" object of a scene file: the 74 fields of PostParams and the
// eight reaction-diffusion globals, in the file's own order.
#pragma once
#include "state/post_params.h"

struct Jw;
struct JsonNode;

enum ScenePostKind : unsigned char {
    SPK_FLOAT, // a PostParams float
    SPK_INT,   // a PostParams int
    SPK_RD_FLOAT,
    SPK_RD_INT,
    SPK_RD_BOOL, // reaction-diffusion globals
};

struct ScenePostKey {
    const char* key; // member name, also the field or global name
    ScenePostKind kind;
    int offset;      // byte offset in PostParams, -1 for a global
    void* global;    // the reaction-diffusion global, else nullptr
    float rdDefault; // default of a reaction-diffusion global
    bool morph;      // read by the morph-target load
};

constexpr int SCENE_POST_KEY_COUNT = 82;
// The members in writing order.
extern const ScenePostKey SCENE_POST_KEYS[SCENE_POST_KEY_COUNT];

// Writes "post" (always in full) from the live record and globals;
// non-finite floats are written as their defaults.
void sceneWritePost(Jw& w);
// The full load: every field and global from node's keys or their defaults
// (a node that is not an object gives every default); feedbackLayer clamped
// to -1..15.
void sceneReadPostLive(const JsonNode& node);
// The morph-target load: out starts from the defaults of the full load and
// takes the keys the morph reads (a node that is not an object changes
// nothing).
void sceneReadPostMorph(const JsonNode& node, PostParams& out);
// A "post" object of the 74 PostParams fields only, written from a record (a
// scene kept inside another file: timeline blocks).
void sceneWritePostRecord(Jw& w, const PostParams& p);
// Reads such an object (or any "post" object) into out: every PostParams
// field from its key or the full load's default; feedbackLayer clamped to
// -1..15. A node that is not an object gives every default.
void sceneReadPostRecord(const JsonNode& node, PostParams& out);

// The "post" object of a scene file.
#include "scene/scene_post.h"

#include <cstddef>
#include <cstring>

#include "json/json.h"
#include "core/scene_io.h"

// The field name is stringized into the JSON key, so renaming a PostParams field also renames its
// key, and scene files saved under the old name then read as the default. The comma is part of the
// macro, which is why the rows of the table below stand without separators.
#define PF(name, morph) {#name, SPK_FLOAT, (int)offsetof(PostParams, name), nullptr, 0.0f, morph},
#define PI(name, morph) {#name, SPK_INT, (int)offsetof(PostParams, name), nullptr, 0.0f, morph},
// These values are globals outside PostParams, so the row carries an address in place of an offset
// (-1) and its own default, since POST_DEFAULTS has no field to take one from.
#define RF(name, def) {#name, SPK_RD_FLOAT, -1, &name, def, false},

// Writing order of the file. The morph-target load leaves the feedback
// layer, the halftone and the zone tint at their defaults.
const ScenePostKey SCENE_POST_KEYS[SCENE_POST_KEY_COUNT] = {
    PF(brightness, true) PF(contrast, true) PF(saturation, true) PF(temperature, true) PF(hueShift, true)
        PF(vignette, true) PF(glow, true) PF(chromaAb, true) PF(sharpen, true) PF(grain, true) PF(scanlines, true)
            PF(pixelate, true) PF(posterize, true) PF(glitch, true) PF(invert, true) PF(feedback, true) PF(
                feedbackDecay, true) PF(feedbackZoom, true) PF(feedbackRotate, true) PF(feedbackBlur, true)
                PF(feedbackHue, true) PF(feedbackDisplace, true) PI(feedbackLayer, false) PF(fbTap2Zoom, true) PF(
                    fbTap2Rotate, true) PF(fbTap3Zoom, true) PF(fbTap3Rotate, true) PF(glassWarp, true) PF(ripple, true)
                    PF(radialBlur, true) PF(barrel, true) PF(sphere, true) PF(kaleidoscope, true) PF(mirrorX, true)
                        PF(mirrorY, true) PF(alphaMode, true) PF(postCurl, true) PF(postChaos, true) PF(blur, true) PF(
                            highpass, true) PF(vhsJitter, true) PF(vhsBleed, true) PF(halftone, false)
                            PF(halftonePitch, false) PF(halftoneAngle, false) PF(fluidMix, true) PF(fluidForce, true)
                                PF(fluidDissipation, true) PF(fluidVorticity, true) PI(fluidForceMode, true)
                                    PI(fluidJacobi, true) PF(fluidAudioForce, true) PF(audioChromaAb, true) PF(
                                        audioGlow, true) PF(audioGrain, true)
                                        PF(audioGlitch, true) PF(audioHueShift, true) PF(audioFeedback, true) PF(
                                            audioRadialBlur, true) PF(zoneTintStrength, false)
                                            PF(zoneTintSharpness, false) PI(zoneTintMode, false) PF(zoneTintTLr, false)
                                                PF(zoneTintTLg, false) PF(zoneTintTLb, false) PF(zoneTintTRr, false)
                                                    PF(zoneTintTRg, false) PF(zoneTintTRb, false) PF(zoneTintBLr, false)
                                                        PF(zoneTintBLg, false) PF(zoneTintBLb, false)
                                                            PF(zoneTintBRr, false) PF(zoneTintBRg, false)
                                                                PF(zoneTintBRb, false){"rdEnabled", SPK_RD_BOOL, -1,
                                                                                       &rdEnabled, 0.0f, false},
    RF(rdMotility, 0.3f) RF(rdConsumption, 0.5f) RF(rdMetabolism, 0.4f) RF(rdReproduction, 0.5f) RF(rdLifespan, 0.7f)
        RF(rdDensity, 0.5f){"rdVisMode", SPK_RD_INT, -1, &rdVisMode, 0.0f, false},
};
#undef PF
#undef PI
#undef RF

namespace {

// The defaults of the full load are the initial values of the record.
const PostParams POST_DEFAULTS{};

// Valid only for an SPK_FLOAT row: the offset is used unchecked, and the -1 of a global's row
// would read from before the record.
float postFloat(const PostParams& p, const ScenePostKey& k)
{
    float v;
    std::memcpy(&v, reinterpret_cast<const char*>(&p) + k.offset, sizeof v);
    return v;
}
int postInt(const PostParams& p, const ScenePostKey& k)
{
    int v;
    std::memcpy(&v, reinterpret_cast<const char*>(&p) + k.offset, sizeof v);
    return v;
}
// Copies the bytes at the row's offset, so k must be an SPK_FLOAT row; an int row would receive a
// float's bit pattern.
void setFloat(PostParams& p, const ScenePostKey& k, float v)
{
    std::memcpy(reinterpret_cast<char*>(&p) + k.offset, &v, sizeof v);
}
void setInt(PostParams& p, const ScenePostKey& k, int v)
{
    std::memcpy(reinterpret_cast<char*>(&p) + k.offset, &v, sizeof v);
}

// The key of one field of PostParams, read with its default into p.
void readField(const JsonNode& node, const ScenePostKey& k, PostParams& p)
{
    // The fallback comes from POST_DEFAULTS, not from what p already holds, so a missing key
    // resets the field.
    const JsonNode* n = node.get(k.key);
    if (k.kind == SPK_FLOAT)
        setFloat(p, k, sceneReadFloat(n, postFloat(POST_DEFAULTS, k)));
    else
        setInt(p, k, sceneReadInt(n, postInt(POST_DEFAULTS, k)));
}

} // namespace

// Takes its values from the live post record and the globals named in the table, in table order.
void sceneWritePost(Jw& w)
{
    w.objOpen("post");
    for (const ScenePostKey& k : SCENE_POST_KEYS) {
        switch (k.kind) {
        // JSON has no NaN or infinity, so a non-finite value is replaced by the field's initial
        // value.
        case SPK_FLOAT: w.kf(k.key, sceneFinite(postFloat(post, k), postFloat(POST_DEFAULTS, k))); break;
        case SPK_INT: w.ki(k.key, postInt(post, k)); break;
        case SPK_RD_FLOAT: w.kf(k.key, sceneFinite(*static_cast<float*>(k.global), k.rdDefault)); break;
        case SPK_RD_INT: w.ki(k.key, *static_cast<int*>(k.global)); break;
        case SPK_RD_BOOL: w.kb(k.key, *static_cast<bool*>(k.global)); break;
        }
    }
    w.objClose();
}

// Same "post" object as the live writer, but taken from p. The rows backed by globals are left
// out, because p has no place for them and writing the live values would mix two scenes.
void sceneWritePostRecord(Jw& w, const PostParams& p)
{
    w.objOpen("post");
    for (const ScenePostKey& k : SCENE_POST_KEYS) {
        if (k.kind == SPK_FLOAT)
            w.kf(k.key, sceneFinite(postFloat(p, k), postFloat(POST_DEFAULTS, k)));
        else if (k.kind == SPK_INT)
            w.ki(k.key, postInt(p, k));
    }
    w.objClose();
}

// The feedback layer names a layer, or -1 for the whole frame.
static void clampFeedbackLayer(PostParams& p)
{
    // Applied on reading, since the writers store the number as it is: -5 becomes -1 and 40
    // becomes 15, the last of the 16 layers.
    if (p.feedbackLayer < -1)
        p.feedbackLayer = -1;
    if (p.feedbackLayer > 15)
        p.feedbackLayer = 15;
}

// Overwrites the whole of out and leaves the globals of the table alone, even when node has keys
// for them.
void sceneReadPostRecord(const JsonNode& node, PostParams& out)
{
    out = POST_DEFAULTS;
    for (const ScenePostKey& k : SCENE_POST_KEYS)
        if (k.kind == SPK_FLOAT || k.kind == SPK_INT)
            readField(node, k, out);
    clampFeedbackLayer(out);
}

// Replaces the live settings completely: a key absent from node goes back to its default instead
// of keeping the current value.
void sceneReadPostLive(const JsonNode& node)
{
    // The record is gathered in a local copy, so post never holds a half-read or unclamped state.
    // The globals have no such copy and change row by row inside the loop.
    PostParams p = POST_DEFAULTS;
    for (const ScenePostKey& k : SCENE_POST_KEYS) {
        const JsonNode* n = node.get(k.key);
        switch (k.kind) {
        case SPK_FLOAT:
        case SPK_INT: readField(node, k, p); break;
        case SPK_RD_FLOAT: *static_cast<float*>(k.global) = sceneReadFloat(n, k.rdDefault); break;
        // The row keeps its default as a float, hence the cast; for rdVisMode it gives 0.
        case SPK_RD_INT: *static_cast<int*>(k.global) = sceneReadInt(n, (int)k.rdDefault); break;
        case SPK_RD_BOOL: *static_cast<bool*>(k.global) = sceneReadBool(n, false); break;
        }
    }
    // Must come before the assignment, or an out-of-range layer number would reach the live
    // record.
    clampFeedbackLayer(p);
    post = p;
}

// A row marked false for morph stays at its default even if the file sets it. feedbackLayer is
// such a row, so no clamp is needed here.
void sceneReadPostMorph(const JsonNode& node, PostParams& out)
{
    out = POST_DEFAULTS;
    // out already holds the defaults at this point, so the caller gets a complete record on this
    // path too.
    if (!node.isObject())
        return;
    for (const ScenePostKey& k : SCENE_POST_KEYS)
        if (k.morph && (k.kind == SPK_FLOAT || k.kind == SPK_INT))
            readField(node, k, out);
}

// Packing a layer's settings into its 384-slot LayerBlock, by the table of
// slots (layer_block.inl), which is the contract with the tool GLSL.
#include "state/ubo.h"

#include <cstring>

#include "state/layer_state.h"

LayerBlock layerUBOs[16];

// While this is null, uboPictureAspect falls back to aspect 1 for video layers.
static UboVideoAspectFn s_videoAspectHook = nullptr;

void uboSetVideoAspectHook(UboVideoAspectFn hook) { s_videoAspectHook = hook; }

namespace {

// The picture aspect of the media types: a video's clip (while it has a
// size), an image's pixels; 1 for everything else.
float uboPictureAspect(const LayerState& L, int i)
{
    if (L.type == LT_VIDEO) {
        // A missing hook is given the same negative answer as a clip without a size, so both end
        // at 1.
        const float a = s_videoAspectHook ? s_videoAspectHook(i) : -1.0f;
        return a >= 0.0f ? a : 1.0f;
    }
    // The height test prevents a division by zero; an image without a height falls through to 1.
    if (L.type == LT_IMAGE && L.imageHeight > 0)
        return (float)L.imageWidth / (float)L.imageHeight;
    return 1.0f;
}

} // namespace

// Each macro turns one row of the list into an initialiser, with field names kept as text. The
// header counts the same list for the array size, so a new row needs no separate count.
const LayerBlockRow LAYER_BLOCK_TABLE[LAYER_BLOCK_ROW_COUNT] = {
#define LB(KIND, k, NAME, field) {#NAME, k, LSK_##KIND, #field, -1, 0, 0, nullptr},
#define LBA(KIND, k, NAME, field, e) {#NAME, k, LSK_##KIND, #field, e, 0, 0, nullptr},
#define LBX(KIND, k, NAME, fields, value) {#NAME, k, LSK_##KIND, fields, -1, 0, 0, nullptr},
#define LBC(KIND, k, NAME, field, when) {#NAME, k, LSK_##KIND, #field, -1, 0, 0, #when},
#define LBV(k, NAME) {#NAME, k, LSK_NONE, "", -1, 0, 0, nullptr},
#define LBW(k, NAME) {#NAME, k, LSK_WORD, "", -1, 0, 0, nullptr},
#define LBB(k, NAME, field, shift, width) {#NAME, k, LSK_PART, #field, -1, shift, width, nullptr},
#define LBS(k, NAME, field, shift) {#NAME, k, LSK_PART, #field, -1, shift, 1, nullptr},
#define LBR(k, NAME, field, shift) {#NAME, k, LSK_PART, #field, -1, shift, 32 - (shift), nullptr},
#define LBBX(k, NAME, fields, shift, width, value) {#NAME, k, LSK_PART, fields, -1, shift, width, nullptr},
#define LBM(k, NAME) {#NAME, k, LSK_WORD, "", -1, 0, 0, ""},
#include "state/layer_block.inl"
};

const char* layerBlockGlslDefines()
{
    // Each row becomes a string literal, and the compiler joins neighbouring literals into one.
    // The result is static text that the caller must not free.
    static const char* const text =
#define LB(KIND, k, NAME, field) "#define LB_" #NAME " " #k "\n"
#define LBA(KIND, k, NAME, field, e) "#define LB_" #NAME " " #k "\n"
#define LBX(KIND, k, NAME, fields, value) "#define LB_" #NAME " " #k "\n"
#define LBC(KIND, k, NAME, field, when) "#define LB_" #NAME " " #k "\n"
#define LBV(k, NAME) "#define LB_" #NAME " " #k "\n"
#define LBW(k, NAME) "#define LB_" #NAME " " #k "\n"
#define LBB(k, NAME, field, shift, width) "#define LB_" #NAME " " #k "\n"
#define LBS(k, NAME, field, shift) "#define LB_" #NAME " " #k "\n"
#define LBR(k, NAME, field, shift) "#define LB_" #NAME " " #k "\n"
#define LBBX(k, NAME, fields, shift, width, value) "#define LB_" #NAME " " #k "\n"
#define LBM(k, NAME) "#define LB_" #NAME " " #k "\n"
#include "state/layer_block.inl"
        ;
    return text;
}

int uboDcIterBits(float dcIter)
{
    // Adding a half before the cast rounds positive values: 2.5 gives 3. The top value 32 needs
    // all six bits of its field.
    int n = (int)(dcIter + 0.5f);
    if (n < 1)
        n = 1;
    if (n > 32)
        n = 32;
    return n;
}

float uboWaveNarrow(int type, float size)
{
    // as the sine's shader makes it, in floats
    const float sz = size < 0.01f ? 0.01f : (size > 5.0f ? 5.0f : size);
    // The negated test also sends a NaN size to 0.
    if (type != LT_SINE || !(sz < 0.49f))
        return 0.0f;
    // A size of 0.25 gives 0.5 / 0.25 * 0.5 + 0.5 = 1.5. The floor of 0.02 limits the result to
    // 13.
    return 0.5f / (sz > 0.02f ? sz : 0.02f) * 0.5f + 0.5f;
}

int uboPatternLevels(int type, float size, bool fill, int iter)
{
    if (type == LT_BINARY)
        return iter < 1 ? 1 : (iter > 8 ? 8 : iter);
    if (type != LT_NOISE)
        return 0;
    if (!fill)
        return 2;
    // the shader's 3 + int(clamp(size * 4, 0, 4)), in floats
    const float s = size * 4.0f;
    // A size of 0.5 gives s = 2 and so 5 levels. The limits are tested before the cast, so huge or
    // NaN values are never converted to int.
    return 3 + (s >= 4.0f ? 4 : (s > 0.0f ? (int)s : 0));
}

void syncLayerToUBO(int i)
{
    if (i < 0 || i >= 16)
        return;
    // The layer goes in by reference, so the type corrections change the live layer as well as its
    // block.
    packLayerBlock(layers[i], i, soloLayer, layerUBOs[i]);
}

void packLayerBlock(LayerState& L, int i, int solo, LayerBlock& block)
{
    LayerSlot* s = block.s;
    auto F = [s](int k, float v) { s[k].f = v; };
    auto I = [s](int k, int v) { s[k].i = v; };

    // The table, row by row (see layer_block.inl).
#define LB_PUT_F(k, v) s[k].f = (float)(v)
#define LB_PUT_FI(k, v) s[k].f = (float)(v)
#define LB_PUT_I(k, v) s[k].i = (int32_t)(v)
// The mask cuts a value to its width so that it cannot spill into neighbouring parts: 5 with shift
// 4 and width 3 gives 80. The width must stay below 32, or the shift that makes the mask is
// undefined.
#define LB_BITS(v, shift, width) (int32_t)(((uint32_t)(v) & ((1u << (width)) - 1u)) << (shift))
#define LB(KIND, k, NAME, field) LB_PUT_##KIND(k, L.field);
#define LBA(KIND, k, NAME, field, e) LB_PUT_##KIND(k, L.field[e]);
#define LBX(KIND, k, NAME, fields, value) LB_PUT_##KIND(k, value);
// When the condition fails, the slot keeps what it already held.
#define LBC(KIND, k, NAME, field, when)                                                                                \
    if (when)                                                                                                          \
        LB_PUT_##KIND(k, L.field);
#define LBV(k, NAME)
// Parts are added with OR, so a word's row must come before them: this zero clears the bits of the
// previous pack.
#define LBW(k, NAME) s[k].i = 0;
#define LBB(k, NAME, field, shift, width) s[k].i |= LB_BITS(L.field, shift, width);
#define LBS(k, NAME, field, shift) s[k].i |= (int32_t)((L.field ? 1u : 0u) << (shift));
// No mask is needed, since the shift itself drops bits above 31.
#define LBR(k, NAME, field, shift) s[k].i |= (int32_t)((uint32_t)(L.field) << (shift));
#define LBBX(k, NAME, fields, shift, width, value) s[k].i |= LB_BITS(value, shift, width);
// Must write nothing: clearing the word under its second name would wipe parts already packed.
#define LBM(k, NAME)
#include "state/layer_block.inl"
#undef LB_PUT_F
#undef LB_PUT_FI
#undef LB_PUT_I
#undef LB_BITS

    // Corrections by type.
    switch (L.type) {
    case LT_STATIC:
    // Each pack marks the geometry dirty, even when no setting changed.
    case LT_SPIROLATTICE_4D: L.spiroGeomDirty = true; break;
    case LT_STARFIELD:
    case LT_TRUCHET:
        // The table has already packed the old flag, so both the layer and its slot must be
        // cleared.
        if (L.fill) {
            L.fill = false;
            I(LB_FILL, 0);
        }
        break;
    case LT_SIERPINSKI:
        // Only exactly 5 is replaced, so the next pack no longer matches. With a home frequency of
        // 1 the relative slot becomes 0.27.
        if (L.freq == 5.0f) {
            // slot 3 carries the frequency relative to home, as every later sync packs it
            L.freq = 1.27f;
            F(LB_FREQ_REL, L.freq - (L.homeFreq > 0.01f ? L.homeFreq : 0.01f));
        }
        if (L.size == 0.5f) {
            L.size = 0.8f;
            F(LB_SIZE, 0.8f);
        }
        break;
    case LT_PARAM_FIELD_2:
        // Both values must match; family 0 with another scale is left alone.
        if (L.pfldFamily == 0 && L.pfldScale == 0.693f) {
            L.pfldFamily = 5;
            I(LB_PFLD_FAMILY, 5);
        }
        break;
    default: break;
    }
}

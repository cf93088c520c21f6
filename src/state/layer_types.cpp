// KESTA: the layer types by name.
#include "state/layer_types.h"

const LayerTypeRow LAYER_TYPE_TABLE[LAYER_TYPE_ROW_COUNT] = {
#define LT(NAME, id) {#NAME, id, false},
#define LTM(NAME, value) {#NAME, value, true},
#include "state/layer_types.inl"
};

const char* layerTypeGlslDefines()
{
    // Adjacent string literals join at compile time into one static text, so the returned pointer
    // stays valid and the caller has nothing to free.
    static const char* const text =
#define LT(NAME, id) "#define LT_" #NAME " " #id "\n"
#define LTM(NAME, value) "#define LT_" #NAME " " #value "\n"
#include "state/layer_types.inl"
        ;
    return text;
}

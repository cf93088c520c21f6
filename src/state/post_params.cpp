// KESTA: the post-processing record and the reaction-diffusion globals.
#include "state/post_params.h"

#include <cstring>
#include <type_traits>

// Defines the live post-processing record, its defaults and a table that describes each field, all
// driven by the one field list in the header. Name lookup gives a table index, and postFieldPtr
// turns that index into an address inside a record. This relies on the layout checks made here.
static_assert(std::is_trivially_copyable_v<PostParams>, "records are copied whole");
static_assert(std::is_standard_layout_v<PostParams>, "offsetof must be valid");

PostParams post;
PostParams g_defaultPost;

bool rdEnabled = false;
float rdMotility = 0.3f;
float rdConsumption = 0.5f;
float rdMetabolism = 0.4f;
float rdReproduction = 0.5f;
float rdLifespan = 0.7f;
float rdDensity = 0.5f;
int rdVisMode = 0;

// ------------------------------------------------------------ field table

#define KESTA_POST_ROW_F(name, def) {#name, POST_FLOAT, offsetof(PostParams, name), (float)(def)},
#define KESTA_POST_ROW_I(name, def) {#name, POST_INT, offsetof(PostParams, name), (float)(def)},
// Each list entry expands to one row in declaration order. The third, saturation, becomes
// {"saturation", POST_FLOAT, 8, 1.0f}, its offset being two four-byte fields.
const PostFieldInfo POST_FIELDS[POST_FIELD_COUNT] = {KESTA_POST_FIELDS(KESTA_POST_ROW_F, KESTA_POST_ROW_I)};
#undef KESTA_POST_ROW_F
#undef KESTA_POST_ROW_I

// The list must name every field exactly once.
#define KESTA_POST_COUNT(name, def) +1
static_assert(0 KESTA_POST_FIELDS(KESTA_POST_COUNT, KESTA_POST_COUNT) == POST_FIELD_COUNT,
              "POST_FIELD_COUNT matches the field list");
#undef KESTA_POST_COUNT

int postFieldIndex(const char* name)
{
    if (!name)
        return -1;
    for (int i = 0; i < POST_FIELD_COUNT; ++i)
        if (std::strcmp(POST_FIELDS[i].name, name) == 0)
            return i;
    return -1;
}

void* postFieldPtr(PostParams& p, int i)
{
    if (i < 0 || i >= POST_FIELD_COUNT)
        return nullptr;
    // Offsets count bytes, hence the char pointer. The caller must read the row's kind before
    // casting the result to float* or int*.
    return reinterpret_cast<char*>(&p) + POST_FIELDS[i].offset;
}

const void* postFieldPtr(const PostParams& p, int i)
{
    if (i < 0 || i >= POST_FIELD_COUNT)
        return nullptr;
    return reinterpret_cast<const char*>(&p) + POST_FIELDS[i].offset;
}

void postParamsReset()
{
    post = PostParams{};
    // These values repeat the initialisers at the definitions above, so a changed default must be
    // changed in both places.
    rdEnabled = false;
    rdMotility = 0.3f;
    rdConsumption = 0.5f;
    rdMetabolism = 0.4f;
    rdReproduction = 0.5f;
    rdLifespan = 0.7f;
    rdDensity = 0.5f;
    rdVisMode = 0;
}

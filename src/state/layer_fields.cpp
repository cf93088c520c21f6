// KESTA: run-time description of the layer field table.
#include "state/layer_fields.h"

#include <cmath>
#include <cstring>
#include <type_traits>
#include <utility>

// ---- kinds and defaults -----------------------------------------------------

#define LF_KIND_BOOL LFK_BOOL
// The row macros paste a table row's kind word onto LF_KIND_, so FLAG becomes LF_KIND_FLAG and
// then LFK_FLAG. A kind word with no mapping here stops the build at the row that uses it.
#define LF_KIND_FLAG LFK_FLAG
#define LF_KIND_INT LFK_INT
#define LF_KIND_FLOAT LFK_FLOAT
#define LF_KIND_WHOLE LFK_WHOLE
#define LF_KIND_GLNAME LFK_GLNAME

namespace {
// Per-element defaults of the array fields.
#define LFA(kind, name, count, flags, ...) const double LF_DEFS_##name[count] = {__VA_ARGS__};
// Scalar and text rows expand to nothing in this pass; their defaults go straight into the
// descriptors below. The row macros are defined anew before each later include of the table, so
// the table has to leave them undefined at its end.
#define LF(kind, name, def, flags)
#define LFT(name, cap, def, flags)
#include "state/layer_field_table.inl"
} // namespace

// One descriptor per table row, in table order. A scalar row stores its default as a double. An
// array row stores its first default there plus a pointer to the full list, and a text row stores
// its capacity as the count, 1 as the element size and a pointer to the default string. The count
// constant must match the rows: a surplus row does not compile, and a missing one would leave a
// null name that the strcmp in layerFieldFind cannot take.
const LayerFieldDesc LAYER_FIELDS[LAYER_FIELD_COUNT] = {
#define LF(kind, name, def, flags)                                                                                     \
    {#name,                                                                                                            \
     #name,                                                                                                            \
     LF_KIND_##kind,                                                                                                   \
     (uint16_t)(flags),                                                                                                \
     (uint32_t)offsetof(LayerState, name),                                                                             \
     1,                                                                                                                \
     (uint16_t)sizeof(LayerState::name),                                                                               \
     (double)(def),                                                                                                    \
     nullptr,                                                                                                          \
     nullptr},
#define LFK(kind, name, def, flags, key)                                                                               \
    {#name,                                                                                                            \
     key,                                                                                                              \
     LF_KIND_##kind,                                                                                                   \
     (uint16_t)(flags),                                                                                                \
     (uint32_t)offsetof(LayerState, name),                                                                             \
     1,                                                                                                                \
     (uint16_t)sizeof(LayerState::name),                                                                               \
     (double)(def),                                                                                                    \
     nullptr,                                                                                                          \
     nullptr},
#define LFA(kind, name, count, flags, ...)                                                                             \
    {#name,                                                                                                            \
     #name,                                                                                                            \
     LF_KIND_##kind,                                                                                                   \
     (uint16_t)(flags),                                                                                                \
     (uint32_t)offsetof(LayerState, name),                                                                             \
     count,                                                                                                            \
     (uint16_t)sizeof(LayerState::name[0]),                                                                            \
     LF_DEFS_##name[0],                                                                                                \
     LF_DEFS_##name,                                                                                                   \
     nullptr},
#define LFT(name, cap, def, flags)                                                                                     \
    {#name, #name, LFK_TEXT, (uint16_t)(flags), (uint32_t)offsetof(LayerState, name), cap, 1, 0.0, nullptr, def},
#include "state/layer_field_table.inl"
};

// ---- lookup -----------------------------------------------------------------

const LayerFieldDesc* layerFieldFind(const char* name)
{
    if (!name)
        return nullptr;
    // A linear, case-sensitive search over the member name, not the separate key an LFK row may
    // carry. The result points into the static table, so it stays valid and is not the caller's to
    // free.
    for (const LayerFieldDesc& d : LAYER_FIELDS)
        if (std::strcmp(d.name, name) == 0)
            return &d;
    return nullptr;
}

// ---- generic access -----------------------------------------------------------

double layerFieldGet(const LayerState& l, const LayerFieldDesc& d, int index)
{
    // The index goes to layerFieldPtr without a check in this function, so callers keep it below
    // d.count.
    const void* p = layerFieldPtr(l, d, index);
    // The kind decides which C type the bytes are read as, so a descriptor must match its member.
    // A double holds any 32-bit int, unsigned or float exactly, so nothing is lost on the way out.
    switch (d.kind) {
    case LFK_BOOL: {
        bool v;
        std::memcpy(&v, p, 1);
        return v ? 1.0 : 0.0;
    }
    // The raw byte is returned, so a flag holding 2 reads as 2.0, whereas a bool reads as 0 or 1.
    case LFK_FLAG: return *static_cast<const uint8_t*>(p);
    case LFK_INT: {
        int v;
        std::memcpy(&v, p, sizeof v);
        return v;
    }
    case LFK_FLOAT:
    // Whole-number fields are floats in memory and are read as stored, with no rounding.
    case LFK_WHOLE: {
        float v;
        std::memcpy(&v, p, sizeof v);
        return v;
    }
    case LFK_GLNAME: {
        unsigned v;
        std::memcpy(&v, p, sizeof v);
        return v;
    }
    // Text has no numeric form; 0.0 here does not mean that the string is empty.
    case LFK_TEXT: return 0.0;
    }
    return 0.0;
}

// The counterpart of layerFieldGet: it converts v to the stored type without clamping. The caller
// keeps v within that type's range, because converting NaN or an out-of-range double to an integer
// is undefined.
void layerFieldSet(LayerState& l, const LayerFieldDesc& d, double v, int index)
{
    void* p = layerFieldPtr(l, d, index);
    switch (d.kind) {
    case LFK_BOOL: {
        bool b = v != 0.0;
        std::memcpy(p, &b, 1);
        break;
    }
    // Going through int makes the byte wrap modulo 256: 300 is stored as 44 and -1 as 255.
    case LFK_FLAG: *static_cast<uint8_t*>(p) = (uint8_t)(int)v; break;
    case LFK_INT: {
        // The fraction is cut towards zero: 2.9 becomes 2 and -2.9 becomes -2.
        int i = (int)v;
        std::memcpy(p, &i, sizeof i);
        break;
    }
    case LFK_FLOAT:
    // No rounding happens for LFK_WHOLE either, so 2.5 is stored as 2.5; a caller that needs a
    // whole value rounds first.
    case LFK_WHOLE: {
        float f = (float)v;
        std::memcpy(p, &f, sizeof f);
        break;
    }
    case LFK_GLNAME: {
        unsigned u = (unsigned)v;
        std::memcpy(p, &u, sizeof u);
        break;
    }
    // A number leaves a text field unchanged; layerFieldSetText writes those.
    case LFK_TEXT: break;
    }
}

// Null text empties the field, and longer text is cut to fit. With a capacity of 8, "radialwave"
// is stored as "radialw" plus the terminator. The cut counts bytes, so it can split a multi-byte
// character. Bytes after the terminator keep their old contents, and text must not overlap the
// field because memcpy does the copying.
void layerFieldSetText(LayerState& l, const LayerFieldDesc& d, const char* text)
{
    // The zero-capacity test has to come first: count - 1 in size_t would wrap to a huge limit,
    // and there would be no room even for the terminator.
    if (d.kind != LFK_TEXT || d.count == 0)
        return;
    char* dst = static_cast<char*>(layerFieldPtr(l, d));
    size_t n = text ? std::strlen(text) : 0;
    if (n > (size_t)d.count - 1)
        n = (size_t)d.count - 1;
    // With null text n is 0, and skipping the copy keeps a null pointer away from memcpy.
    if (n)
        std::memcpy(dst, text, n);
    dst[n] = '\0';
}

// ---- defaults -------------------------------------------------------------------

// One period of a sine over the custom waveform; entry 0 stays 0.
static void fillSinePeriod(float* w, int n)
{
    w[0] = 0.0f;
    // Dividing by n, not n - 1, ends the table one step before the period closes, so it repeats
    // without a doubled sample. For n = 4 the entries are about 0, 1, 0, -1.
    for (int k = 1; k < n; k++)
        w[k] = std::sin((float)k / (float)n * 6.28318f);
}

// Walks the field table and assigns each row's default; members without a row keep their values.
// It only overwrites and frees nothing, so a record that holds engine resources goes through
// layerReleaseResources first.
void layerApplyFieldDefaults(LayerState& l)
{
#define LF(kind, name, def, flags) l.name = (LF_CTYPE_##kind)(def);
// A row flagged LF_SINE must be a float array, because the cast hides its type from the compiler.
// Its listed values are ignored here, though the descriptor still points to them. In other rows,
// elements beyond the listed values become 0: a count of 4 with 1, 0.5 gives 1, 0.5, 0, 0.
#define LFA(kind, name, count, flags, ...)                                                                             \
    if ((flags)&LF_SINE)                                                                                               \
        fillSinePeriod((float*)l.name, count);                                                                         \
    else                                                                                                               \
        for (int k = 0; k < (count); k++)                                                                              \
            l.name[k] = (LF_CTYPE_##kind)LF_DEFS_##name[k];
// The default must be a string literal, since sizeof then counts its terminator: "radial" needs a
// capacity of at least 7. Clearing the whole field first leaves no bytes of an earlier, longer
// text behind.
#define LFT(name, cap, def, flags)                                                                                     \
    static_assert(sizeof(def) <= (cap), "default text longer than its field");                                         \
    std::memset(l.name, 0, sizeof l.name);                                                                             \
    std::memcpy(l.name, def, sizeof(def));
#include "state/layer_field_table.inl"
}

// ---- scene-file keys ----------------------------------------------------------------

namespace {
// Derives the storage kind from the member's real C++ type, so the check below does not depend on
// what the row claims. A float always gives LFK_FLOAT, since LFK_WHOLE has the same storage.
template <class T> constexpr LayerFieldKind storeKind()
{
    if constexpr (std::is_same_v<T, bool>)
        return LFK_BOOL;
    else if constexpr (std::is_same_v<T, uint8_t>)
        return LFK_FLAG;
    else if constexpr (std::is_same_v<T, int>)
        return LFK_INT;
    else if constexpr (std::is_same_v<T, float>)
        return LFK_FLOAT;
    else
        return LFK_GLNAME; // not a scene value: rejected below
}
// A key's file form must suit the field that holds it.
constexpr bool keyFitsStore(LayerFieldKind kind, LayerFieldKind store)
{
    switch (kind) {
    case LFK_BOOL: return store == LFK_BOOL;
    // A flag key may also sit on a bool member, but a bool key may not sit on a uint8_t one.
    case LFK_FLAG: return store == LFK_FLAG || store == LFK_BOOL;
    case LFK_INT: return store == LFK_INT;
    case LFK_FLOAT:
    case LFK_WHOLE: return store == LFK_FLOAT;
    // GL names and text are refused as key kinds here; text rows have their own size check.
    default: return false;
    }
}
// Indexing an array member yields a reference type, so the reference and any const are stripped
// before storeKind compares types.
#define LK_TYPE(field) std::remove_cv_t<std::remove_reference_t<decltype(std::declval<LayerState&>().field)>>
} // namespace

// Shared by the LK, LKI and LKA rows. The offset already includes the element: index 3 of a float
// array starting at byte 100 gives 112, so elem must not be added again. The file form and the
// storage kind are kept apart because they can differ, as with a flag key on a bool.
#define LK_ROW(kind, key, name, elem, field, when, def, mdef, flags, older)                                            \
    {key,                                                                                                              \
     older,                                                                                                            \
     name,                                                                                                             \
     elem,                                                                                                             \
     (int)(offsetof(LayerState, field)),                                                                               \
     0,                                                                                                                \
     LF_KIND_##kind,                                                                                                   \
     storeKind<LK_TYPE(field)>(),                                                                                      \
     LKW_##when,                                                                                                       \
     (uint8_t)(flags),                                                                                                 \
     (double)(def),                                                                                                    \
     (double)(mdef),                                                                                                   \
     nullptr},
// A static_assert cannot stand inside an array initialiser, so the key table is included once just
// for these checks and again to build the rows.
#define LK_CHECK(kind, field)                                                                                          \
    static_assert(keyFitsStore(LF_KIND_##kind, storeKind<LK_TYPE(field)>()), "scene key form does not suit its field");

#define LK(kind, key, field, when, def, mdef, flags) LK_CHECK(kind, field)
// Checks the element's type, not the array's, which would match no scalar kind.
#define LKI(kind, key, field, index, when, def, mdef, flags) LK_CHECK(kind, field[index])
#define LKA(kind, key, field, when, def, mdef, flags, older) LK_CHECK(kind, field)
#define LKT(key, field, when, def, flags)                                                                              \
    static_assert(sizeof(def) <= sizeof(LayerState::field), "default text longer than its field");
// These rows name no field, so there is nothing to check.
#define LKV(kind, key, when, flags)
#include "state/layer_scene_keys.inl"

// Lets an LKV row use TEXT as its kind; LKT rows write LFK_TEXT directly.
#define LF_KIND_TEXT LFK_TEXT
// Rows follow the order of the key table. An LKV row has a null field name and offset -1, so test
// for that before forming an address from the offset. The size is non-zero only for text rows,
// where it is the full buffer including the terminator.
const LayerSceneKey LAYER_SCENE_KEYS[LAYER_SCENE_KEY_COUNT] = {
#define LK(kind, key, field, when, def, mdef, flags)                                                                   \
    LK_ROW(kind, key, #field, 0, field, when, def, mdef, flags, nullptr)
#define LKI(kind, key, field, index, when, def, mdef, flags)                                                           \
    LK_ROW(kind, key, #field, index, field[index], when, def, mdef, flags, nullptr)
#define LKA(kind, key, field, when, def, mdef, flags, older)                                                           \
    LK_ROW(kind, key, #field, 0, field, when, def, mdef, flags, older)
#define LKT(key, field, when, def, flags)                                                                              \
    {key,                                                                                                              \
     nullptr,                                                                                                          \
     #field,                                                                                                           \
     0,                                                                                                                \
     (int)offsetof(LayerState, field),                                                                                 \
     (uint16_t)sizeof(LayerState::field),                                                                              \
     LFK_TEXT,                                                                                                         \
     LFK_TEXT,                                                                                                         \
     LKW_##when,                                                                                                       \
     (uint8_t)(flags),                                                                                                 \
     0.0,                                                                                                              \
     0.0,                                                                                                              \
     def},
#define LKV(kind, key, when, flags)                                                                                    \
    {key, nullptr, nullptr, 0, -1, 0, LF_KIND_##kind, LF_KIND_##kind, LKW_##when, (uint8_t)(flags), 0.0, 0.0, nullptr},
#include "state/layer_scene_keys.inl"
};
#undef LK_ROW
#undef LK_CHECK
#undef LK_TYPE

const LayerSceneKey* layerSceneKeyFind(const char* key)
{
    if (!key)
        return nullptr;
    // Compares the current key only; a name held in a row's older column is not found here. If two
    // rows share a key, the first one wins.
    for (const LayerSceneKey& k : LAYER_SCENE_KEYS)
        if (std::strcmp(k.key, key) == 0)
            return &k;
    return nullptr;
}

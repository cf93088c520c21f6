// Pattern types, blend modes and beat divisions.
#include "state/pattern_types.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

TEST(PatternTypes, Table)
{
    struct Row {
        int index;
        const char* name;
        int id;
    };
    // The position in the picker is not the id: "radial" is entry 4 but type 11. Both directions
    // are checked for each row.
    const Row rows[] = {
        {0, "2d shape", 0},     {1, "3d solid", 80},   {4, "radial", 11},        {22, "ifs", 27},
        {24, "sierpinski", 97}, {35, "shadertoy", 50}, {41, "oscilloscope", 49}, {48, "monkey tree", 100},
    };
    for (const Row& r : rows) {
        EXPECT_STREQ(PATTERN_TYPES[r.index].name, r.name);
        EXPECT_EQ(PATTERN_TYPES[r.index].id, r.id);
        EXPECT_EQ(patternTypeIndex(r.id), r.index);
        EXPECT_STREQ(getPatternName(r.id), r.name);
    }
    std::set<int> ids;
    for (const PatternTypeInfo& t : PATTERN_TYPES)
        ids.insert(t.id);
    // A set drops duplicates, so equal sizes mean that no id occurs twice.
    EXPECT_EQ(ids.size(), (size_t)PATTERN_TYPE_COUNT);

    // Valid types without a picker entry.
    for (int id : {21, 22, 23, 81, -1, 1000}) {
        // findPatternName tells a missing entry by null, while getPatternName gives a printable
        // text for the same id.
        EXPECT_EQ(findPatternName(id), nullptr) << id;
        EXPECT_STREQ(getPatternName(id), "unknown");
        EXPECT_EQ(patternTypeIndex(id), -1);
    }
}

TEST(PatternTypes, EveryIdHasADisplayName)
{
    struct Row {
        int id;
        const char* name;
    };
    // Ids without a name of their own, negative ones included, come back as "type " and the
    // number.
    const Row rows[] = {
        {11, "radial"},  {62, "tonal topography"}, {21, "julia"},     {22, "burning ship"}, {23, "escape fractal"},
        {46, "penrose"}, {51, "curve layer"},      {81, "3d ring 2"}, {57, "type 57"},      {-3, "type -3"},
    };
    for (const Row& r : rows)
        EXPECT_STREQ(patternDisplayName(r.id), r.name) << r.id;
    // Every type the engines render without a picker entry has a name of its own.
    for (int id : {21, 22, 23, 43, 44, 46, 51, 66, 70, 71, 81})
        EXPECT_NE(std::string(patternDisplayName(id)).rfind("type ", 0), 0u) << id;
}

TEST(PatternTypes, RandomSafeTypes)
{
    EXPECT_EQ(RAND_SAFE_TYPES[0], 0);
    // Type 51 is among the random choices although it has no picker entry, so this list is no
    // subset of PATTERN_TYPES.
    EXPECT_EQ(RAND_SAFE_TYPES[24], 51);
    EXPECT_EQ(RAND_SAFE_TYPES[RAND_SAFE_TYPE_COUNT - 1], 64);
    std::set<int> ids(RAND_SAFE_TYPES, RAND_SAFE_TYPES + RAND_SAFE_TYPE_COUNT);
    // No type is listed twice, so none is drawn more often for being repeated.
    EXPECT_EQ(ids.size(), (size_t)RAND_SAFE_TYPE_COUNT);
}

TEST(BlendModes, Names)
{
    EXPECT_STREQ(BLEND_MODES[0], "Add");
    EXPECT_STREQ(BLEND_MODES[3], "Shoal");
    EXPECT_STREQ(BLEND_MODES[13], "Subtract");
    EXPECT_STREQ(BLEND_MODES[17], "Rain");
    EXPECT_STREQ(blendModeName(16), "ASCII");
    // 18 is one past "Rain", the last mode.
    EXPECT_STREQ(blendModeName(18), "unknown");
    EXPECT_STREQ(blendModeName(-1), "unknown");
}

TEST(BeatDivs, LengthsAndOutOfRange)
{
    struct Row {
        int index;
        const char* label;
        float beats;
    };
    // The index decides, not the label: "1/2" is two beats at index 3 and half a beat at index 5.
    const Row rows[] = {
        {0, "4 bar", 16.0f},  {3, "1/2", 2.0f},        {4, "1 beat", 1.0f},      {5, "1/2", 0.5f},
        {8, "1/16", 0.0625f}, {9, "1/3", 1.0f / 3.0f}, {12, "1/6", 1.0f / 6.0f}, {13, "dotted", 1.5f},
    };
    for (const Row& r : rows) {
        EXPECT_STREQ(BEAT_DIVS[r.index].label, r.label);
        EXPECT_FLOAT_EQ(beatDivBeats(r.index), r.beats);
    }
    // Any index outside 0..13 counts as one beat.
    for (int bad : {-1, 14, 100})
        EXPECT_FLOAT_EQ(beatDivBeats(bad), 1.0f);
}

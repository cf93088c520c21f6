// The post-processing record: defaults as data and the field table.
#include "state/post_params.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

namespace {
// Looks a field up by name and reads it from the default record as a float, whichever kind it is.
float defaultOf(const char* name)
{
    // An ASSERT cannot be used in a function that returns a value, so an unknown name is reported
    // and then answered with a number that is no field's default.
    int i = postFieldIndex(name);
    EXPECT_GE(i, 0) << name;
    if (i < 0)
        return -12345.0f;
    const void* p = postFieldPtr(g_defaultPost, i);
    // The kind must choose the pointer type: the four bytes of the int -1 read as a float would be
    // NaN.
    return POST_FIELDS[i].kind == POST_INT ? (float)*(const int*)p : *(const float*)p;
}
} // namespace

TEST(PostParams, FieldTableCoversTheRecordInOrder)
{
    int floats = 0;
    std::set<std::string> ints, names;
    for (int i = 0; i < POST_FIELD_COUNT; ++i) {
        const PostFieldInfo& f = POST_FIELDS[i];
        // Each field takes four bytes and the table follows the record without gaps, so entry 73
        // lies at offset 292 and the record ends at 296.
        EXPECT_EQ(f.offset, (size_t)i * 4) << f.name;
        names.insert(f.name);
        if (f.kind == POST_FLOAT)
            ++floats;
        else
            ints.insert(f.name);
    }
    // A field added to the record changes these counts: 70 floats and 4 ints make 74.
    EXPECT_EQ(POST_FIELD_COUNT, 74);
    EXPECT_EQ(sizeof(PostParams), 74u * 4u);
    EXPECT_EQ(names.size(), 74u);
    EXPECT_EQ(floats, 70);
    EXPECT_EQ(ints, (std::set<std::string>{"feedbackLayer", "fluidForceMode", "fluidJacobi", "zoneTintMode"}));
    EXPECT_STREQ(POST_FIELDS[0].name, "brightness");
    EXPECT_STREQ(POST_FIELDS[22].name, "feedbackLayer");
    EXPECT_STREQ(POST_FIELDS[73].name, "zoneTintBRb");
    EXPECT_EQ(postFieldIndex("nope"), -1);
    // 74 is one past the last field and gives null, not a pointer behind the record.
    EXPECT_EQ(postFieldPtr(post, 74), nullptr);
}

TEST(PostParams, Defaults)
{
    struct Row {
        const char* name;
        float value;
    };
    const Row rows[] = {
        {"brightness", 1},   {"contrast", 1},          {"saturation", 1},     {"temperature", 0},
        {"feedback", 0},     {"feedbackDecay", 0.95f}, {"feedbackLayer", -1}, {"fluidDissipation", 0.98f},
        {"fluidJacobi", 20}, {"fluidForceMode", 0},    {"halftonePitch", 40}, {"zoneTintMode", 0},
        {"invert", 0},
    };
    for (const Row& r : rows)
        EXPECT_FLOAT_EQ(defaultOf(r.name), r.value) << r.name;
    const char* corners[] = {"TL", "TR", "BL", "BR"};
    // Builds the twelve names from "zoneTintTLr" to "zoneTintBRb".
    for (const char* c : corners)
        for (const char* ch : {"r", "g", "b"})
            EXPECT_FLOAT_EQ(defaultOf(("zoneTint" + std::string(c) + ch).c_str()), 1.0f);

    // The table's defaults are the record's, field for field; a fresh record
    // equals g_defaultPost.
    for (int i = 0; i < POST_FIELD_COUNT; ++i)
        EXPECT_FLOAT_EQ(defaultOf(POST_FIELDS[i].name), POST_FIELDS[i].def) << POST_FIELDS[i].name;
    PostParams fresh;
    // Comparing bytes works because the 74 fields fill the record and leave no padding.
    EXPECT_EQ(std::memcmp(&fresh, &g_defaultPost, sizeof(PostParams)), 0);
}

TEST(PostParams, ResetRestoresRecordAndReactionDiffusion)
{
    post.glow = 0.7f;
    post.fluidJacobi = 3;
    // The reaction-diffusion values are globals outside PostParams, so comparing the record does
    // not cover them and each is checked by itself.
    rdEnabled = true;
    rdMotility = 0.9f;
    rdVisMode = 2;
    postParamsReset();
    EXPECT_EQ(std::memcmp(&post, &g_defaultPost, sizeof(PostParams)), 0);
    EXPECT_FALSE(rdEnabled);
    EXPECT_FLOAT_EQ(rdMotility, 0.3f);
    EXPECT_FLOAT_EQ(rdConsumption, 0.5f);
    EXPECT_FLOAT_EQ(rdMetabolism, 0.4f);
    EXPECT_FLOAT_EQ(rdReproduction, 0.5f);
    EXPECT_FLOAT_EQ(rdLifespan, 0.7f);
    EXPECT_FLOAT_EQ(rdDensity, 0.5f);
    EXPECT_EQ(rdVisMode, 0);
}

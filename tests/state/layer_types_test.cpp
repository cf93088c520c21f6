// The type table names every layer type the performer can meet as the
// picker and the engines call it, and its markers are the values of the
// layer block's type slot that the code layers' pre-renders take.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <set>
#include <string>

#include "state/layer_types.h"
#include "state/pattern_types.h"

namespace {

// "maurer rose 4d" -> "MAURER_ROSE_4D"
std::string constantName(const char* display)
{
    std::string s;
    for (const char* p = display; *p; p++)
        s += *p == ' ' ? '_' : (char)toupper((unsigned char)*p);
    return s;
}

} // namespace

TEST(LayerTypes, TheTableNamesEveryTypeAsThePerformerSeesIt)
{
    std::set<int> types;
    std::set<std::string> names;
    for (const LayerTypeRow& r : LAYER_TYPE_TABLE) {
        EXPECT_TRUE(names.insert(r.name).second) << r.name << " named twice";
        if (r.marker)
            continue;
        EXPECT_TRUE(types.insert(r.id).second) << r.id << " has two names";
        EXPECT_EQ(constantName(patternDisplayName(r.id)), r.name) << r.id;
    }
    // Every type of the picker, and every other type a performer can meet.
    for (const PatternTypeInfo& t : PATTERN_TYPES)
        EXPECT_EQ(types.count(t.id), 1u) << t.name;
    for (int id = -1; id <= 128; id++)
        if (strncmp(patternDisplayName(id), "type ", 5) != 0) {
            EXPECT_EQ(types.count(id), 1u) << id << " " << patternDisplayName(id);
        }
    // The markers: a code layer's three pre-renders from its own type on,
    // a MilkDrop layer's from its type.
    EXPECT_EQ(LT_CODE_PRERENDER_FIRST, LT_SHADERTOY);
    EXPECT_EQ(LT_CODE_PRERENDER_LAST, LT_CODE_PRERENDER_FIRST + 2);
    EXPECT_EQ(LT_MILKDROP_PRERENDER_FIRST, LT_MILKDROP);
}

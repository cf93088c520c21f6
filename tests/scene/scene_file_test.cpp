#include <gtest/gtest.h>

#include "scene/scene_file.h"

TEST(SafeFilename, KeepsLettersDigitsSpacesDashUnderscore)
{
    struct Case {
        const char* in;
        const char* want;
    };
    const Case cases[] = {
        {"My Scene_01-b", "My Scene_01-b"},
        {"../../etc/passwd", "etcpasswd"},
        {"a\\b/c:d*e?\"<>|", "abcde"},
        {"caf\xc3\xa9 night", "caf night"},
        {"line\nbreak\t", "linebreak"},
        {"", "preset"},
        {"///...", "preset"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(safeFilename(c.in), c.want) << c.in;
}

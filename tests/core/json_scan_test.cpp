// JSON walked without a tree: the walk ends where the reader's cursor ends
// and counts the nodes its tree holds, on well-formed and damaged texts;
// the root's first string members read from the head of a text or a file.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "core/json_scan.h"
#include "json/json.h"
#include "support/temp_dir.h"

namespace {

// Nodes of a parsed tree below its root.
size_t treeNodes(const JsonNode& n)
{
    size_t count = 0;
    if (n.isArray())
        for (const JsonNode& item : n.items())
            count += 1 + treeNodes(item);
    if (n.isObject())
        for (const JsonMember& m : n.members())
            count += 2 + treeNodes(m.second);
    return count;
}

void expectSameAsTheReader(const std::string& text)
{
    JsonParser jp(text.c_str());
    const JsonNode root = jp.parse();
    size_t nodes = 0;
    const char* end = jsonSkipValue(text.c_str(), 0, &nodes);
    EXPECT_EQ(end - text.c_str(), jp.p - text.c_str()) << text;
    EXPECT_EQ(nodes, treeNodes(root)) << text;
}

std::string nested(int depth)
{
    return std::string((size_t)depth, '[') + "1, {\"a\": [2]}" + std::string((size_t)depth, ']') + " 7";
}

} // namespace

TEST(JsonScan, EndsWhereTheReaderEndsAndCountsItsNodes)
{
    const std::string CASES[] = {
        "",
        "   ",
        "{\"name\": \"x\", \"list\": [1, 2.5e3, -0.25, true, false, null], \"o\": {}} tail",
        "[1 2 3]",
        "[1,,2,]",
        "[,,,]",
        "[1 x 2]",
        "{\"a\" 1 \"b\": 2, , \"c\":}",
        "{\"a\": 1 x}",
        "{\"a\": [1, 2",
        "\"cut",
        "\"esc \\\" quote \\\\\" after",
        "\"\\u00e9 \\ud83d\\ude00 \\u12 \\uZZZZ \\ud800\\u0022 x\" y",
        "\"ends in a backslash\\",
        "tru",
        "fals",
        "nul",
        "[t, f, n]",
        "[0x1F, 1e5x, 1.5e, 1e+, .5, -.5e-3, +4, -, 1.2.3, 00012, 1e400, 1e-400, inf, Infinity, NaN]",
        "[12345678901234567890, 1234567890123456.789, 1e0001]",
        nested(127),
        nested(128),
        nested(200),
        "{\"deep\": " + nested(130) + ", \"after\": \"z\"}",
        std::string(150, '{') + "\"k\": \"}}\"" + std::string(10, '}'),
    };
    for (const std::string& c : CASES)
        expectSameAsTheReader(c);

    // Texts stitched from JSON's pieces at random, most of them damaged.
    const char* const PIECES[] = {"{", "}",    "[",   "]",    ",",  ":", " ", "\"",      "\\", "\"k\"", "\"v\\\"w\"",
                                  "1", "-2.5", "1e9", "true", "fa", "n", "x", "\\u00e9", "0x", "\n"};
    std::mt19937 rng(38);
    for (int i = 0; i < 4000; i++) {
        std::string text;
        const int n = (int)(rng() % 40);
        for (int k = 0; k < n; k++)
            text += PIECES[rng() % (sizeof PIECES / sizeof PIECES[0])];
        expectSameAsTheReader(text);
    }
}

TEST(JsonScan, RootStringsFromAHeadOrTheWholeText)
{
    const char* const KEYS[2] = {"name", "comment"};
    JsonRootFind found[2];
    std::string out[2];
    const std::string big = "[" + std::string(1000, '0') + "]";

    // First member wins, escapes read as the reader reads them, members in
    // any order, the rest of the text never looked at once both are found.
    const std::string text = "{\"version\": 1, \"na\\u006de\": \"Caf\\u00e9 \\\"1\\\"\", \"blocks\": " + big +
                             ", \"comment\": 5, \"name\": \"second\", \"x\": [";
    ASSERT_TRUE(jsonRootStrings(text.c_str(), false, KEYS, 2, found, out));
    EXPECT_EQ(found[0], JSON_ROOT_STRING);
    EXPECT_EQ(out[0], "Caf\xC3\xA9 \"1\"");
    EXPECT_EQ(found[1], JSON_ROOT_OTHER);
    const JsonNode root = jsonParseText(text.c_str());
    EXPECT_EQ(root.get("name")->text(), out[0]) << "as the parsed tree has it";

    // A head that ends before a key is settled asks for more; the whole text
    // settles it as absent.
    const std::string head = "{\"name\": \"n\", \"blocks\": [1, 2, 3";
    EXPECT_FALSE(jsonRootStrings(head.c_str(), false, KEYS, 2, found, out));
    ASSERT_TRUE(jsonRootStrings(head.c_str(), true, KEYS, 2, found, out));
    EXPECT_EQ(found[0], JSON_ROOT_STRING);
    EXPECT_EQ(found[1], JSON_ROOT_ABSENT);
    // A name cut by the head is never taken as it stands.
    EXPECT_FALSE(jsonRootStrings("{\"name\": \"Long na", false, KEYS, 1, found, out));
    EXPECT_FALSE(jsonRootStrings("{\"name\": \"Long name\"", false, KEYS, 1, found, out));
    ASSERT_TRUE(jsonRootStrings("{\"name\": \"Long name\",", false, KEYS, 1, found, out));
    EXPECT_EQ(out[0], "Long name");

    // A byte order mark at the head is skipped as the reader skips it.
    const std::string bom = "\xEF\xBB\xBF{\"name\": \"marked\"}";
    ASSERT_TRUE(jsonRootStrings(bom.c_str(), true, KEYS, 1, found, out));
    EXPECT_EQ(found[0], JSON_ROOT_STRING);
    EXPECT_EQ(out[0], "marked");
    expectSameAsTheReader(bom);
    expectSameAsTheReader("\xEF\xBB\xBF\xEF\xBB\xBF[1]");

    // A head cut anywhere, also inside a number that more text would make
    // longer (a sign, an exponent, a hex prefix, the blanks strtod skips, a
    // NaN's brackets) or inside a byte order mark, either asks for more or
    // finds what the whole text has.
    std::vector<std::string> wholes = {"\xEF\xBB\xBF{\"name\": \"x\"}"};
    for (const char* number : {"-5", "+3", ".5", "1e3", "1.5e+2", "0x1F", "\v\f 7", "inf", "-infinity", "-nan(12)",
                               "[1, -2]", "{\"b\": [1e-1]}", "[1 2 3]"})
        wholes.push_back(std::string("{\"a\": ") + number + ", \"name\": \"x\"}");
    for (const std::string& whole : wholes) {
        ASSERT_TRUE(jsonRootStrings(whole.c_str(), true, KEYS, 1, found, out));
        ASSERT_EQ(found[0], JSON_ROOT_STRING) << whole;
        for (size_t cut = 0; cut <= whole.size(); cut++) {
            const std::string head = whole.substr(0, cut);
            if (jsonRootStrings(head.c_str(), false, KEYS, 1, found, out)) {
                EXPECT_TRUE(found[0] == JSON_ROOT_STRING && out[0] == "x") << "head: " << head;
            }
        }
    }

    // No root object, or one the reader ends early: nothing to find.
    for (const char* t : {"[1, 2]", "\"name\"", "{\"a\": 1 x \"name\": \"no\"}", "{} {\"name\": \"no\"}"}) {
        EXPECT_TRUE(jsonRootStrings(t, false, KEYS, 2, found, out)) << t;
        EXPECT_EQ(found[0], JSON_ROOT_ABSENT) << t;
    }
}

TEST(JsonScan, FileRootStringsReadTheHeadFirstThenTheWholeFile)
{
    TempDir dir;
    const char* const KEYS[1] = {"name"};
    JsonRootFind found;
    std::string out;
    auto write = [&](const char* name, const std::string& text) {
        const std::string path = (dir.path() / name).string();
        FILE* f = std::fopen(path.c_str(), "wb");
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
        return path;
    };
    const std::string pad = "[" + std::string(200000, '0') + "]";
    const std::string first = write("first.json", "{\"name\": \"First\", \"pad\": " + pad + "}");
    const std::string late = write("late.json", "{\"pad\": " + pad + ", \"name\": \"Late\"}");
    const std::string none = write("none.json", "{\"pad\": " + pad + "}");
    ASSERT_TRUE(jsonFileRootStrings(first.c_str(), 1 << 20, 4096, KEYS, 1, &found, &out));
    EXPECT_EQ(out, "First");
    ASSERT_TRUE(jsonFileRootStrings(late.c_str(), 1 << 20, 4096, KEYS, 1, &found, &out));
    EXPECT_EQ(out, "Late");
    ASSERT_TRUE(jsonFileRootStrings(none.c_str(), 1 << 20, 4096, KEYS, 1, &found, &out));
    EXPECT_EQ(found, JSON_ROOT_ABSENT);
    // Above the cap, empty, missing or not a file: not read.
    EXPECT_FALSE(jsonFileRootStrings(late.c_str(), 100000, 4096, KEYS, 1, &found, &out));
    EXPECT_FALSE(jsonFileRootStrings(write("empty.json", "").c_str(), 100, 4096, KEYS, 1, &found, &out));
    EXPECT_FALSE(jsonFileRootStrings((dir.str() + "/missing.json").c_str(), 100, 4096, KEYS, 1, &found, &out));
    EXPECT_FALSE(jsonFileRootStrings(dir.str().c_str(), 100, 4096, KEYS, 1, &found, &out));

    // A stamp changes with the size, the time or the file put in its place.
    FileStamp a, b;
    ASSERT_TRUE(fileStampOf(first.c_str(), a));
    ASSERT_TRUE(fileStampOf(first.c_str(), b));
    EXPECT_TRUE(a == b);
    write("first.json", "{}");
    ASSERT_TRUE(fileStampOf(first.c_str(), b));
    EXPECT_FALSE(a == b);
    EXPECT_FALSE(fileStampOf((dir.str() + "/missing.json").c_str(), b));
}

// JSON reader and writer.
#include "json/json.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <climits>
#include <cmath>
#include <random>
#include <vector>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Compact dump of a tree: null, true, 1.5, "text", [a,b], {key:value}.
std::string dump(const JsonNode& n)
{
    char buf[64];
    switch (n.kind) {
    case JSON_NULL: return "null";
    case JSON_BOOL: return n.boolean ? "true" : "false";
    case JSON_NUMBER: std::snprintf(buf, sizeof(buf), "%g", n.number); return buf;
    case JSON_STRING: {
        std::string s = "\"";
        s.append(n.text());
        return s + "\"";
    }
    case JSON_ARRAY: {
        std::string s = "[";
        for (size_t i = 0; i < n.items().size(); ++i) {
            if (i)
                s += ",";
            s += dump(n.items()[i]);
        }
        return s + "]";
    }
    case JSON_OBJECT: {
        std::string s = "{";
        for (size_t i = 0; i < n.members().size(); ++i) {
            if (i)
                s += ",";
            s += n.members()[i].first;
            s += ":";
            s += dump(n.members()[i].second);
        }
        return s + "}";
    }
    }
    return "?";
}

// Places text so that its terminating zero is the last readable byte before
// an inaccessible page: any read past the end faults.
class GuardedText {
public:
    explicit GuardedText(const std::string& s)
    {
        page_ = (size_t)sysconf(_SC_PAGESIZE);
        size_t pages = (s.size() + 1 + page_ - 1) / page_ + 1;
        size_ = pages * page_;
        base_ = (char*)mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        char* guard = base_ + size_ - page_;
        mprotect(guard, page_, PROT_NONE);
        text_ = guard - (s.size() + 1);
        std::memcpy(text_, s.c_str(), s.size() + 1);
    }
    ~GuardedText() { munmap(base_, size_); }
    const char* c_str() const { return text_; }

private:
    size_t page_ = 0, size_ = 0;
    char* base_ = nullptr;
    char* text_ = nullptr;
};

std::string parseDump(const std::string& s)
{
    GuardedText g(s);
    return dump(jsonParseText(g.c_str()));
}

} // namespace

TEST(JsonReader, LenientForms)
{
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"{\"a\": 1, \"b\": [true, false, null], \"s\": \"x\"}", "{a:1,b:[true,false,null],s:\"x\"}"},
        {"  -1.5e2", "-150"},
        {"[1 2 3]", "[1,2,3]"}, // commas are optional
        {"{\"a\":1 \"b\":2}", "{a:1,b:2}"},
        {"[1,,2]", "[1,0,2]"}, // the value at a stray comma reads as 0
        {"[,1]", "[0,1]"},
        {"{,\"a\":1,}", "{a:1}"},
        {"[1 x]", "[1,0]"},                         // an unreadable value ends the array
        {"{\"a\":1 x}", "{a:1}"},                   // a non-member ends the object
        {"[[1 x] 2]", "[[1,0],0]"},                 // ... and the outer one continues from there
        {"{\"a\"}", "{a:0}"},                       // key followed by the closing brace
        {"{\"a\":1,\"b\":[true", "{a:1,b:[true]}"}, // unclosed containers end at the end
        {"{\"a\":1, \"b\":", "{a:1,b:0}"},
        {"tru", "true"}, // truncated literals
        {"[f", "[false]"},
        {"{\"n\":nul", "{n:null}"},
        {"\"abc\\", "\"abc\""}, // trailing backslash ends the string
        {"\"abc", "\"abc\""},
        {"\"q\\\"b\\\\s\\/u\\u0041\\n\\t\"", "\"q\"b\\s/uA\n\t\""},
        {"hello", "0"}, // not JSON: a number root
        {"", "0"},
        {"0x10", "16"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(parseDump(c.in), c.out) << "input: " << c.in;
}

TEST(JsonReader, DecodesTheEscapesOfJson)
{
    // What another tool writes reads as that tool meant it; what cannot
    // stand in a string becomes U+FFFD, and nothing reads past the text.
    const std::string R = "\xef\xbf\xbd"; // U+FFFD
    struct Case {
        const char* in;
        std::string out;
    };
    const Case cases[] = {
        {R"("\" \\ \/ \b \f \n \r \t")", "\" \\ / \b \f \n \r \t"},
        {R"("caf\u00e9 \u001b[0m \u0041")", "caf\xc3\xa9 \x1b[0m A"},
        {R"("\u20AC \u20ac \u07ff \uffff")", "\xe2\x82\xac \xe2\x82\xac \xdf\xbf \xef\xbf\xbf"},
        {R"("\ud83d\ude00 \uD834\uDD1E")", "\xf0\x9f\x98\x80 \xf0\x9d\x84\x9e"},
        {R"("\ud83dx")", R + "x"},      // a high surrogate alone
        {R"("\ude00")", R},             // a low surrogate alone
        {R"("\ud83d\u0041")", R + "A"}, // followed by no low surrogate
        {R"("\ud83d\ud83d\ude00")", R + "\xf0\x9f\x98\x80"},
        {R"("\ud83d\n")", R + "\n"},
        {R"("\u0000 a")", R + " a"}, // a zero would end the text
        {R"("\u12G4")", R + "12G4"}, // bad hex: the rest reads as it is
        {R"("\u12")", R + "12"},
        {R"("\u")", R},
        {R"("\q\'\x41")", "q'x41"}, // any other character stands for itself
        {R"("\u00)", R + "00"},     // cut short in an escape
        {R"("\ud83d\u)", R + R},
        {R"("\ud83d\)", R},
        {R"("\ud83d\ude)", R + R + "de"},
    };
    for (const Case& c : cases) {
        GuardedText g(c.in);
        JsonNode n = jsonParseText(g.c_str());
        EXPECT_EQ(n.kind, JSON_STRING) << c.in;
        EXPECT_EQ(std::string(n.text()), c.out) << "input: " << c.in;
        GuardedText g2(c.in);
        JsonParser jp(g2.c_str());
        EXPECT_EQ(jp.parseString(), c.out) << "input: " << c.in;
    }
    JsonNode obj = jsonParseText(R"({"na\u006de": "\u00e9t\u00e9"})");
    ASSERT_NE(obj.get("name"), nullptr); // keys are decoded too
    EXPECT_EQ(obj.get("name")->text(), "\xc3\xa9t\xc3\xa9");
}

TEST(JsonReader, EveryPrefixOfADocumentStaysInside)
{
    const std::string doc = "{\"name\": \"a\\\\b\\\"c\", \"n\": -12.5e-1, \"t\": true, \"f\": false, \"z\": null,\n"
                            " \"arr\": [1, [2, {\"k\": \"v\"}], \"\\\\\"], \"o\": {\"x\": {}}}";
    for (size_t len = 0; len <= doc.size(); ++len)
        parseDump(doc.substr(0, len));
    EXPECT_EQ(parseDump(doc), "{name:\"a\\b\"c\",n:-1.25,t:true,f:false,z:null,arr:[1,[2,{k:\"v\"}],\"\\\"],o:{x:{}}}");
}

TEST(JsonReader, NestingIsCapped)
{
    // 100,000 open brackets: no stack exhaustion; the tree stops at the cap.
    std::string deep(100000, '[');
    JsonNode root = jsonParseText(deep.c_str());
    int depth = 0;
    const JsonNode* n = &root;
    while (n->kind == JSON_ARRAY) {
        ++depth;
        if (n->items().empty())
            break;
        n = &n->items()[0];
    }
    EXPECT_EQ(depth, JSON_MAX_DEPTH);
    EXPECT_EQ(n->kind, JSON_NULL);

    // A too-deep value reads as null and parsing continues behind it, even
    // when it holds strings with brackets.
    std::string s = "{\"deep\": " + std::string(300, '[') + "\"]]}\"" + std::string(300, ']') + ", \"after\": 7}";
    JsonNode obj = jsonParseText(s.c_str());
    EXPECT_EQ(obj.i("after", 0), 7);
    ASSERT_NE(obj.get("deep"), nullptr);
    EXPECT_EQ(obj.get("deep")->kind, JSON_ARRAY); // kept down to the cap

    std::string objs;
    for (int i = 0; i < 100000; ++i)
        objs += "{\"a\":";
    JsonNode o = jsonParseText(objs.c_str());
    EXPECT_EQ(o.kind, JSON_OBJECT);
}

TEST(JsonReader, AccessorsTakeTheFirstMemberOfTheRightKind)
{
    JsonNode n = jsonParseText("{\"a\": 1, \"a\": 2, \"s\": \"x\", \"s\": 3, \"neg\": -2.7, \"big\": 1e300,"
                               " \"nan\": -nan, \"huge\": 1e39, \"t\": true, \"one\": 1, \"arr\": [5, 6]}");
    EXPECT_EQ(n.i("a", 0), 1); // duplicate keys: first wins
    EXPECT_EQ(n.i("s", 7), 7); // first "s" is a string
    EXPECT_FLOAT_EQ(n.f("s", 0.5f), 0.5f);
    EXPECT_EQ(n.i("neg", 0), -2); // truncated toward zero
    EXPECT_FLOAT_EQ(n.f("neg", 0), -2.7f);
    EXPECT_EQ(n.i("big", 0), INT_MAX); // clamped, not undefined
    EXPECT_EQ(n.i("nan", 3), 3);
    EXPECT_FLOAT_EQ(n.f("nan", 0.25f), 0.25f);
    EXPECT_FLOAT_EQ(n.f("huge", 0.25f), 0.25f);
    EXPECT_TRUE(n.b("t", false));
    EXPECT_FALSE(n.b("one", false)); // a number is not a bool
    EXPECT_EQ(n.i("missing", 9), 9);
    EXPECT_EQ(n.get("missing"), nullptr);

    const JsonNode* arr = n.get("arr");
    ASSERT_NE(arr, nullptr);
    EXPECT_FLOAT_EQ(arr->f("a", 4.0f), 4.0f); // not an object
    EXPECT_EQ(arr->get("a"), nullptr);
    EXPECT_EQ(arr->at(1).number, 6);
    EXPECT_EQ(&arr->at(2), &JsonNode::s_nil);
    EXPECT_EQ(&arr->at(-1), &JsonNode::s_nil);
    EXPECT_EQ(&n.at(0), &JsonNode::s_nil); // not an array
}

TEST(JsonReader, NumbersReadExactlyAsStrtodReadsThem)
{
    // Short decimals take a direct path; every form must give strtod's bits
    // and stop where strtod stops.
    const char* tokens[] = {
        "0",
        "-0",
        "7",
        "5.",
        "0.1",
        "-2.5",
        "007",
        "0.30000000000000004",
        "123456789012345",
        "1234567890123456",
        "9007199254740993",
        "0.000000000000001",
        "1e22",
        "1e23",
        "1e-22",
        "1e-23",
        "2.5E+3",
        "1.5e-05",
        "-4.25e7",
        "1e",
        "1e+",
        "1e-x",
        "1e0005",
        "0x1A",
        "0X1p4",
        "1.5x",
        "1e5.3",
        ".5",
        "-.5",
        "-",
        "+3",
        "1,2",
        "12abc",
        "3.4028235e38",
        "1.17549435e-38",
        "-nan",
        "inf",
        "1e400",
        "99999999999999999999",
    };
    for (const char* t : tokens) {
        char* end = nullptr;
        double want = std::strtod(t, &end);
        const char* stop = end > t ? end : t;
        if (end == t)
            want = 0.0;
        JsonParser jp(t);
        JsonNode n = jp.parse();
        EXPECT_EQ(n.kind, JSON_NUMBER) << t;
        EXPECT_EQ(std::memcmp(&n.number, &want, sizeof want), 0) << t << ": " << n.number << " vs " << want;
        EXPECT_EQ(jp.p, stop) << t;
    }
}

TEST(JsonReader, CopiesOfTheRootShareTheTree)
{
    JsonNode copy;
    {
        JsonNode root = jsonParseText("{\"a\": [1, \"two\", {\"b\": true}], \"s\": \"text\"}");
        copy = root;
    } // the first root is gone; the copy still holds the tree
    JsonNode moved = std::move(copy);
    EXPECT_TRUE(copy.isNull());
    const JsonNode* a = moved.get("a");
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(a->items().size(), 3u);
    EXPECT_EQ(a->items()[1].text(), "two");
    EXPECT_TRUE(a->at(2).b("b", false));
    EXPECT_EQ(moved.get("s")->text(), "text");
    std::string keys;
    for (const auto& m : moved.members())
        keys += std::string(m.first) + ";";
    EXPECT_EQ(keys, "a;s;");

    // A string root holds its own bytes; empty containers and strings hold none.
    JsonNode str = jsonParseText("\"alone\"");
    JsonNode strCopy = str;
    str = jsonParseText("[]");
    EXPECT_EQ(strCopy.text(), "alone");
    EXPECT_TRUE(str.items().empty());
    EXPECT_TRUE(strCopy.items().empty()); // views of another kind are empty
    EXPECT_TRUE(strCopy.members().empty());
    EXPECT_EQ(jsonParseText("5").text(), "");
}

TEST(JsonWriter, WritesTheIndentedForm)
{
    FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    std::fputs("{", f);
    Jw w(f, 1);
    w.ki("version", 2);
    w.kf("zoom", 0.1f);
    w.kb("on", true);
    w.kd("centerX", -0.743643887037151);
    w.ks("name", "q\"b\\s\nl\tt%d");
    w.arrOpen("layers");
    w.objOpen();
    w.ki("type", 11);
    w.objClose();
    w.objOpen();
    w.objClose();
    w.arrClose();
    w.objOpen("post");
    w.kf("gain", 1.5f);
    w.objClose();
    w.arrOpen("empty");
    w.arrClose();
    std::fputs("\n}\n", f);

    std::rewind(f);
    std::string text;
    char buf[512];
    size_t got;
    while ((got = std::fread(buf, 1, sizeof(buf), f)) > 0)
        text.append(buf, got);
    std::fclose(f);

    EXPECT_EQ(text, "{\n"
                    "  \"version\": 2,\n"
                    "  \"zoom\": 0.1,\n"
                    "  \"on\": true,\n"
                    "  \"centerX\": -0.743643887037151,\n"
                    "  \"name\": \"q\\\"b\\\\s\\nl\\tt%d\",\n"
                    "  \"layers\": [\n"
                    "    {\n"
                    "      \"type\": 11\n"
                    "    },\n"
                    "    {\n"
                    "    }\n"
                    "  ],\n"
                    "  \"post\": {\n"
                    "    \"gain\": 1.5\n"
                    "  },\n"
                    "  \"empty\": [\n"
                    "  ]\n"
                    "}\n");

    // The reader takes the writer's output back.
    JsonNode root = jsonParseText(text.c_str());
    EXPECT_EQ(root.i("version", 0), 2);
    EXPECT_FLOAT_EQ(root.f("zoom", 0), 0.1f);
    EXPECT_TRUE(root.b("on", false));
    ASSERT_NE(root.get("centerX"), nullptr);
    EXPECT_DOUBLE_EQ(root.get("centerX")->number, -0.743643887037151);
    ASSERT_NE(root.get("name"), nullptr);
    EXPECT_EQ(root.get("name")->text(), "q\"b\\s\nl\tt%d");
    const JsonNode* layers = root.get("layers");
    ASSERT_NE(layers, nullptr);
    ASSERT_EQ(layers->items().size(), 2u);
    EXPECT_EQ(layers->at(0).i("type", 0), 11);
    EXPECT_FLOAT_EQ(root.get("post")->f("gain", 0), 1.5f);
}

TEST(JsonWriter, EveryByteReadsBackAsWritten)
{
    // Bytes above 127 are written as they are, the escapes the writer makes
    // read back, and text that looks like an escape stays text.
    std::string all;
    for (int c = 1; c < 256; ++c)
        all += (char)c;
    const std::string texts[] = {all, "\\u00e9 \\r \\u001b \\ud83d\\ude00 \\", "\r\n\t\x1b", "\"\"", ""};
    for (const std::string& t : texts) {
        FILE* f = std::tmpfile();
        ASSERT_NE(f, nullptr);
        std::fputs("{", f);
        Jw w(f, 1);
        w.ks("text", t.c_str());
        std::fputs("\n}\n", f);
        std::rewind(f);
        std::string file;
        char buf[512];
        size_t got;
        while ((got = std::fread(buf, 1, sizeof(buf), f)) > 0)
            file.append(buf, got);
        std::fclose(f);
        JsonNode root = jsonParseText(file.c_str());
        ASSERT_NE(root.get("text"), nullptr);
        EXPECT_EQ(std::string(root.get("text")->text()), t);
    }
}

TEST(JsonWriter, ControlCharactersAreEscapedAndReadBackAsTheSameBytes)
{
    // JSON allows no raw control character in a string: each of the 31 a C
    // string can hold is escaped, by name where JSON has one, and reads
    // back as the same byte. (\u0000 reads as U+FFFD: a zero cannot stand in
    // a C string, so the writer never meets one.)
    const char* const NAMED[32] = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                   nullptr, "\\b",   "\\t",   "\\n",   nullptr, "\\f",   "\\r"};
    for (int c = 1; c < 0x20; c++) {
        const std::string text = std::string("a") + (char)c + "z";
        std::string quoted;
        jsonAppendQuoted(quoted, text);
        char expected[16];
        if (NAMED[c])
            std::snprintf(expected, sizeof expected, "\"a%sz\"", NAMED[c]);
        else
            std::snprintf(expected, sizeof expected, "\"a\\u%04xz\"", c);
        EXPECT_EQ(quoted, expected) << c;

        JwBuffer out;
        Jw w(out, 1);
        w.ks(text.c_str(), text.c_str()); // keys too
        const std::string file = "{" + std::string(out.data(), out.size()) + "\n}";
        for (char b : file)
            EXPECT_TRUE((unsigned char)b >= 0x20 || b == '\n' || b == ' ') << c << ": a raw control byte";
        JsonNode root = jsonParseText(file.c_str());
        ASSERT_EQ(root.members().size(), 1u) << c;
        EXPECT_EQ(root.members()[0].first, text) << c;
        EXPECT_EQ(root.members()[0].second.text(), text) << c;
    }
    // Other writers may use \u00XX for any of them: the same bytes.
    for (int c = 1; c < 0x20; c++) {
        char text[16];
        std::snprintf(text, sizeof text, "\"\\u%04X\"", c);
        EXPECT_EQ(jsonParseText(text).text(), std::string(1, (char)c)) << text;
    }
    std::string quoted;
    jsonAppendQuoted(quoted, "q\"b\\s\x7f\xc3\xa9");
    EXPECT_EQ(quoted, "\"q\\\"b\\\\s\x7f\xc3\xa9\"");
    EXPECT_EQ(jsonParseText("\"\\u0000\"").text(), "\xEF\xBF\xBD");
}

TEST(JsonReader, OneByteOrderMarkBeforeTheRootIsSkipped)
{
    const std::string BOM = "\xEF\xBB\xBF";
    const std::string doc = "{\"a\": 1, \"s\": \"" + BOM + "x\"}";
    const std::string text = BOM + doc;
    JsonParser jp(text.c_str());
    JsonNode root = jp.parse();
    ASSERT_TRUE(root.isObject());
    EXPECT_EQ(root.i("a", 0), 1);
    EXPECT_EQ(root.get("s")->text(), BOM + "x") << "inside a string it is text";
    EXPECT_TRUE(jsonParsedWhole(jp, text.c_str(), text.size()));
    EXPECT_TRUE(jsonParseText((BOM + "[1]").c_str()).isArray());
    EXPECT_EQ(jsonParseText((BOM + "\"t\"").c_str()).text(), "t");

    // Only one, only at the head, and only a whole one.
    for (const std::string& t : {BOM + BOM + doc, " " + BOM + doc, std::string("\xEF\xBB{}"), "[" + BOM + "1]"}) {
        JsonNode n = jsonParseText(t.c_str());
        EXPECT_FALSE(n.isObject()) << t;
        if (n.isArray()) {
            EXPECT_EQ(n.at(0).number, 0.0) << t;
        }
    }
}

TEST(JsonWriter, NumbersAreWrittenAsPrintfWritesThem)
{
    // Scene files keep the bytes printf made of them: "%g" for floats,
    // "%.15g" for doubles, "%d" for ints. Edge values (zeros, rounding ties,
    // the switches between the fixed and the exponent form, the ends of the
    // range, infinities and NaNs), then random bit patterns and every-day
    // decimals.
    std::vector<float> floats = {
        0.0f,       -0.0f,           1.0f,           -1.0f,     0.5f,        0.1f,         1e-45f,
        -1e-45f,    1.17549435e-38f, 3.40282347e38f, 1e-5f,     9.99999e-6f, 9.999995e-5f, 9.999994e-5f,
        1e-4f,      0.0001f,         99999.95f,      100000.0f, 999999.0f,   999999.5f,    1e6f,
        1234565.0f, 1234575.0f,      123456.5f,      123457.5f, 9999995.0f,  1e10f,        9.9999995e9f,
        1e15f,      1e30f,           6.2832f,        2.5e-7f,   INFINITY,    -INFINITY,    NAN,
        -NAN};
    std::mt19937 rng(1234);
    for (int k = 0; k < 200000; k++) {
        float f;
        if (k % 2) {
            const uint32_t bits = rng();
            std::memcpy(&f, &bits, sizeof f);
        } else {
            f = (float)((int)(rng() % 200001) - 100000) / (float)(1u << (rng() % 12)) / 100.0f;
        }
        floats.push_back(f);
    }
    char want[64], got[64];
    int wrong = 0;
    for (float f : floats) {
        const int n = std::snprintf(want, sizeof want, "%g", (double)f);
        const char* end = jsonFormatFloat(got, f);
        const std::string text(static_cast<const char*>(got), end);
        if (text != std::string(want, (size_t)n) && ++wrong <= 10)
            ADD_FAILURE() << "float " << std::hexfloat << f << ": " << text << " instead of " << want;
    }
    std::vector<double> doubles = {0.0,
                                   -0.0,
                                   -0.743643887037151,
                                   0.131825904205330,
                                   1e300,
                                   5e-324,
                                   0.1,
                                   123456789012345.0,
                                   1234567890123456.0,
                                   1e-5,
                                   1e-4,
                                   INFINITY,
                                   NAN};
    for (int k = 0; k < 50000; k++) {
        uint64_t bits = ((uint64_t)rng() << 32) | rng();
        double d;
        std::memcpy(&d, &bits, sizeof d);
        doubles.push_back(d);
        doubles.push_back(std::ldexp((double)rng() / 4294967296.0, (int)(rng() % 80) - 40));
    }
    for (double d : doubles) {
        const int n = std::snprintf(want, sizeof want, "%.15g", d);
        const char* end = jsonFormatDouble(got, d);
        const std::string text(static_cast<const char*>(got), end);
        if (text != std::string(want, (size_t)n) && ++wrong <= 10)
            ADD_FAILURE() << "double " << std::hexfloat << d << ": " << text << " instead of " << want;
    }
    EXPECT_EQ(wrong, 0);

    JwBuffer b;
    Jw w(b, 0);
    for (int v : {0, -1, 7, INT_MAX, INT_MIN, 1000000})
        w.ki("i", v);
    EXPECT_EQ(std::string(b.data(), b.size()),
              "\n\"i\": 0,\n\"i\": -1,\n\"i\": 7,\n\"i\": 2147483647,\n\"i\": -2147483648,\n\"i\": 1000000");
}

TEST(JsonWriter, ABufferHoldsWhatAFileGets)
{
    // The same operations into a file, into a buffer (grown from nothing
    // past its first block) and into no output at all.
    const std::string longText(10000, 'x');
    auto write = [&](Jw& w) {
        w.raw("{");
        w.ki("version", 1);
        w.ks(longText.c_str(), "key as long as a block");
        w.arrOpen("layers");
        for (int k = 0; k < 300; k++) {
            w.objOpen();
            w.kf("f", 0.1f * (float)k);
            w.kd("d", -0.743643887037151);
            w.kb("b", k % 2 == 0);
            w.ks("s", k == 7 ? longText.c_str() : "q\"b\\s\nl");
            w.sep();
            w.quoted(nullptr);
            w.objClose();
        }
        w.arrClose();
        w.objOpen("empty");
        w.objClose();
        w.raw("\n}\n");
    };
    FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    {
        Jw w(f, 1);
        write(w);
    }
    std::rewind(f);
    std::string fromFile;
    char buf[4096];
    size_t got;
    while ((got = std::fread(buf, 1, sizeof buf, f)) > 0)
        fromFile.append(buf, got);
    std::fclose(f);

    JwBuffer b;
    Jw w(b, 1);
    write(w);
    EXPECT_EQ(std::string(b.data(), b.size()), fromFile);
    EXPECT_GT(b.size(), 40000u);
    JsonNode root = jsonParseText(fromFile.c_str());
    ASSERT_TRUE(root.isObject());
    EXPECT_EQ(root.get("layers")->items().size(), 300u);

    Jw none;
    write(none);
    EXPECT_EQ(none.depth, 0);
}

TEST(JsonReader, TellsAWholeDocumentFromADamagedOne)
{
    struct Case {
        std::string text;
        bool cutShort;
        bool whole;
    };
    const Case cases[] = {
        {"{\"a\": [1, \"x\"]}", false, true},
        {"{\"a\": 1}\n \t\r\n", false, true},
        {"  5", false, true},
        {"{\"a\": [1}", false, true},   // lenient, nothing left behind
        {"{\"a\": 1} x", false, false}, // text after the end
        {"{\"a\": 1}{}", false, false},
        {std::string("{}\0{}", 5), false, false},   // a zero byte inside the file
        {"{\"a\": [1] x, \"b\": 2}", false, false}, // damage in the middle ends the value early
        {"{\"a\": 1", true, false},                 // cut short anywhere
        {"{\"a\": [1, 2", true, false},
        {"{\"a\": \"x", true, false},
        {"{\"a\": \"x\\", true, false},
        {"{\"a\": tr", true, false},
        {"{\"a\": ", true, false},
        {"{\"a\": {\"b\": {}}", true, false},
        {"", true, false},
        {std::string(JSON_MAX_DEPTH + 10, '['), true, false}, // cut inside a container past the cap
        {std::string(JSON_MAX_DEPTH + 10, '[') + std::string(JSON_MAX_DEPTH + 10, ']'), false, true},
    };
    for (const Case& c : cases) {
        GuardedText g(c.text);
        JsonParser jp(g.c_str());
        jp.parse();
        EXPECT_EQ(jp.cutShort, c.cutShort) << c.text;
        EXPECT_EQ(jsonParsedWhole(jp, g.c_str(), c.text.size()), c.whole) << c.text;
    }
    JsonParser s("\"open");
    EXPECT_EQ(s.parseString(), "open");
    EXPECT_TRUE(s.cutShort);
}

TEST(JsonReader, TellsWhereTheRootMembersReadWholeEnd)
{
    // The text before wholeEnd: the root object's members up to the first
    // that a cut or damage may have changed (a number needs text behind it
    // that cannot be part of it).
    struct Case {
        std::string text;
        const char* before; // nullptr: no root object
    };
    const Case cases[] = {
        {"{\"a\": 1, \"b\": \"x\"}", "{\"a\": 1, \"b\": \"x\""},
        {"{\"a\": 1, \"b\": 25", "{\"a\": 1"}, // "25" may have been "250"
        {"{\"a\": 1, \"b\": 25 ", "{\"a\": 1"},
        {"{\"a\": 1, \"b\": -", "{\"a\": 1"},
        {"{\"a\": 1, \"b\": 1e", "{\"a\": 1"},
        {"{\"a\": 1, \"b\": 2,", "{\"a\": 1, \"b\": 2"},
        {"{\"a\": true", "{\"a\": true"},
        {"{\"a\": tr", "{"},
        {"{\"a\": \"x\", \"b\": \"y", "{\"a\": \"x\""},
        {"{\"a\": [1, 2], \"b\": {\"c\": 3", "{\"a\": [1, 2]"},
        {"{\"a\": 1 x \"b\": 2}", "{\"a\": 1"}, // the object ends at x
        {"{\"a\": , \"b\": 2}", "{"},           // a value that reads nothing
        {"\xEF\xBB\xBF{\"a\": 1,", "\xEF\xBB\xBF{\"a\": 1"},
        {"{", "{"},
        {"[1, 2", nullptr},
        {"7", nullptr},
    };
    for (const Case& c : cases) {
        GuardedText g(c.text);
        JsonParser jp(g.c_str());
        jp.parse();
        if (!c.before) {
            EXPECT_EQ(jp.wholeEnd, nullptr) << c.text;
            continue;
        }
        ASSERT_NE(jp.wholeEnd, nullptr) << c.text;
        EXPECT_EQ(std::string(g.c_str(), jp.wholeEnd), c.before) << c.text;
    }
}

// The check of a code layer's text before the driver sees it, without GL:
// everyday shaders (macros included) pass; macro bombs of every shape,
// deep nesting, endless statements and oversized texts are refused at the
// line that passes the budget, and the refusal puts a marker on that line.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "engines/code_layer.h"

namespace {

std::string repeat(const std::string& s, int n)
{
    std::string out;
    for (int k = 0; k < n; k++)
        out += s;
    return out;
}

// "#define B0 1.0" and `count` more, each naming the one before twice
// (joined by `join`), with `before` lines ahead; used last when `use`.
std::string doublingDefines(int count, const char* join, int before = 0, bool use = true)
{
    std::string s = repeat("// a comment line\n", before) + "#define B0 1.0\n";
    for (int k = 1; k <= count; k++)
        s += "#define B" + std::to_string(k) + " B" + std::to_string(k - 1) + join + "B" + std::to_string(k - 1) +
             "\n";
    if (use)
        s += "float bomb() { return B" + std::to_string(count) + "; }\n";
    return s;
}

const char* MAIN = "void mainImage(out vec4 c, in vec2 f) { c = vec4(f / iResolution.xy, 0.0, 1.0); }\n";

// A raymarcher as performers write them, leaning on macros.
const char* RAYMARCHER = R"(#define MAX_STEPS 100
#define MAX_DIST 100.
#define SURF_DIST .001
#define S(a, b, t) smoothstep(a, b, t)
#define ROT(a) mat2(cos(a), sin(a), -sin(a), cos(a))
#define CAT(a, b) a##b
#define SPHERE_R 1.0
#define GET(n) CAT(SPHERE_, n)
#define AA 2
#define saturate_all(v) clamp(v, 0., 1.)
#define REPEAT4(x) x x x x

float sdBox(vec3 p, vec3 b) { vec3 q = abs(p) - b; return length(max(q, 0.)) + min(max(q.x, max(q.y, q.z)), 0.); }
float map(vec3 p) {
    p.xz *= ROT(iTime * .3);
    p.xy *= ROT(S(0., 1., S(.2, .8, sin(iTime))));
    float d = length(p) - GET(R);
    d = min(d, sdBox(p - vec3(0, -1, 0), vec3(4, .1, 4)));
    return mul(mul(d, 1.0), 1.0);
}
float march(vec3 ro, vec3 rd) {
    float t = 0.;
    for (int i = 0; i < MAX_STEPS; i++) {
        float d = map(ro + rd * t);
        t += d;
        if (abs(d) < SURF_DIST || t > MAX_DIST) break;
    }
    return t;
}
void mainImage(out vec4 c, in vec2 f) {
    vec3 col = vec3(0);
#if defined(AA) && AA > 1
    for (int k = 0; k < AA * AA; k++) {
        vec2 o = vec2(k % AA, k / AA) / float(AA) - .5;
#else
    { vec2 o = vec2(0);
#endif
        vec2 uv = (f + o - .5 * iResolution.xy) / iResolution.y;
        float t = march(vec3(0, 0, -4), normalize(vec3(uv, 1)));
        col += saturate_all(vec3(1. - t * .1));
        float n = 0.; REPEAT4(n += .25;)
    }
    c = vec4(col / float(AA * AA), 1);
}
)";

struct Case {
    const char* name;
    std::string code, common;
    bool ok;
    bool inCommon;
    int line;
    const char* reason; // part of the reason
};

} // namespace

TEST(CodeLayerCheck, EverydayShadersPassAndBombsAreRefusedAtTheirLine)
{
    std::vector<Case> cases = {
        {"a plain shader", MAIN, "", true, false, 0, ""},
        {"a raymarcher leaning on macros", RAYMARCHER, "", true, false, 0, ""},
        {"a few doublings (256 tokens)", doublingDefines(8, " ") + MAIN, "", true, false, 0, ""},
        {"macros that name each other end", "#define A B\n#define B A\nfloat x = A + B;\n" + std::string(MAIN),
         "", true, false, 0, ""},
        {"an undefined and redefined macro",
         "#define N 4\n#undef N\n#define N 8\nfloat w[N];\n" + std::string(MAIN), "", true, false, 0, ""},
        {"a big data table (6000 tokens in one statement)",
         "const float DATA[3000] = float[3000](" + repeat("0.5,", 2999) + "0.5);\n" + MAIN, "", true, false, 0, ""},
        {"brackets 100 deep", "float deep() { return " + repeat("(", 100) + "1.0" + repeat(")", 100) + "; }\n" + MAIN,
         "", true, false, 0, ""},
        {"a full-size ordinary code and common code",
         repeat("float f(float x) { return sin(x) * 0.5 + cos(x * 2.0) - 0.25; }\n", 400) + MAIN,
         repeat("vec3 g(vec3 p) { return p * 2.0 + vec3(1.0); }\n", 150), true, false, 0, ""},

        {"40 defines naming the one before twice, in the common code", MAIN, doublingDefines(40, " ", 2), false,
         true, 3 + 18, "macro B18 expands to more than 131072 tokens"},
        {"the same in the code", doublingDefines(40, " ") + MAIN, "", false, false, 1 + 18,
         "macro B18 expands to more than 131072 tokens"},
        {"20 defines of B0+B0 in the common code", MAIN, doublingDefines(20, "+"), false, true, 1 + 17,
         "macro B17 expands to more than 131072 tokens"},
        {"the same in the code, defined and never used", doublingDefines(20, "+", 0, false) + MAIN, "", false,
         false, 1 + 17, "macro B17"},
        {"a large macro used too often", "#define BIG " + repeat("1.0+", 999) + "1.0\n" +
                                             repeat("float v = BIG;\n", 70) + MAIN,
         "", false, false, 0, "the code expands to more than 131072 tokens"},
        {"a function-like macro doubling its argument, nested in the text",
         "#define D(x) x x\nfloat v = " + repeat("D(", 20) + "1.0" + repeat(")", 20) + ";\n" + MAIN, "", false,
         false, 2, "more than 131072 tokens"},
        {"the same through an object-like macro naming it",
         "#define D(x) x x\n#define G D\nfloat v = " + repeat("G(", 20) + "1.0" + repeat(")", 20) + ";\n" + MAIN,
         "", false, false, 3, "more than 131072 tokens"},
        {"function-like macros doubling each other", [] {
             std::string s = "#define F0(x) x x\n";
             for (int k = 1; k <= 30; k++)
                 s += "#define F" + std::to_string(k) + "(x) F" + std::to_string(k - 1) + "(x) F" +
                      std::to_string(k - 1) + "(x)\n";
             return s + MAIN;
         }(),
         "", false, false, 0, ""}, // (by its size or the time it takes)
        {"pasted names that double", [] {
             std::string s = "#define CAT(a, b) a##b\n#define B0 1.0\n";
             for (int k = 1; k <= 30; k++)
                 s += "#define B" + std::to_string(k) + " CAT(B, " + std::to_string(k - 1) + ") CAT(B, " +
                      std::to_string(k - 1) + ")\n";
             return s + "float v = B30;\n" + MAIN;
         }(),
         "", false, false, 2 + 18, "macro B18 expands to more than 131072 tokens"},
        {"calls that cost time but not size", [] {
             std::string s = "#define F0(x) 1\n";
             for (int k = 1; k <= 40; k++)
                 s += "#define F" + std::to_string(k) + "(x) F" + std::to_string(k - 1) + "(F" +
                      std::to_string(k - 1) + "(x))\n";
             return s + MAIN;
         }(),
         "", false, false, 0, "the macros take too long to expand"},
        {"a condition that expands a bomb", MAIN,
         doublingDefines(16, " ", 0, false) + "#define C0 B16\n#if C0 C0 C0 > 0\n#endif\n", false, true, 19,
         "the code expands to more than 131072 tokens"},
        {"brackets 200 deep", "float deep() {\n return " + repeat("(", 200) + "1.0" + repeat(")", 200) + ";\n}\n" +
                                  MAIN,
         "", false, false, 2, "brackets nest deeper than 128 levels"},
        {"brackets deep through macros", [] {
             std::string s = "#define P0 1.0\n";
             for (int k = 1; k <= 150; k++)
                 s += "#define P" + std::to_string(k) + " (P" + std::to_string(k - 1) + ")\n";
             return s + "float v = P150;\n" + MAIN;
         }(),
         "", false, false, 152, "brackets nest deeper than 128 levels"},
        {"an endless addition", "float v = 1.0" + repeat("+1.0", 5000) + ";\n" + MAIN, "", false, false, 1,
         "a statement longer than 8192 tokens"},
        {"an endless addition through a macro",
         "#define T 1.0+1.0+1.0+1.0+1.0+1.0+1.0+1.0+\nfloat v =\n" + repeat("T\n", 600) + "1.0;\n" + MAIN, "",
         false, false, 3 + 511, "a statement longer than 8192 tokens"},
        {"a code longer than its capacity", repeat("/", ST_CODE_CAPACITY + 1), "", false, false, 1,
         "the code is longer than 32767 characters"},
        {"a common code longer than its capacity", MAIN, repeat(" ", ST_COMMON_CAPACITY + 1), false, true, 1,
         "the common code is longer than 8191 characters"},
    };
    for (int k = 0; k < ST_TEMPLATE_COUNT; k++)
        cases.push_back({ST_TEMPLATES[k].name, ST_TEMPLATES[k].code, "", true, false, 0, ""});

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StSourceCheck check;
        const bool ok = stCheckSource(c.code, c.common, &check);
        EXPECT_EQ(ok, c.ok) << check.reason << " at line " << check.line;
        EXPECT_EQ(check.ok, ok);
        if (c.ok || ok)
            continue;
        EXPECT_NE(std::string(check.reason).find(c.reason), std::string::npos) << check.reason;
        EXPECT_EQ(check.inCommon, c.inCommon);
        if (c.line > 0) {
            EXPECT_EQ(check.line, c.line) << check.reason;
        }
        EXPECT_GT(check.line, 0);

        // The refusal's text marks that line of that editor.
        char text[512];
        stFormatRefusal(check, text, sizeof text);
        std::map<int, std::string> code, common;
        EXPECT_EQ(stParseErrorMarkers(text, &code, &common), 1) << text;
        const std::map<int, std::string>& marked = check.inCommon ? common : code;
        ASSERT_EQ(marked.count(check.line), 1u) << text;
        EXPECT_NE(marked.at(check.line).find(check.reason), std::string::npos) << text;
        EXPECT_TRUE((check.inCommon ? code : common).empty()) << text;
    }
}

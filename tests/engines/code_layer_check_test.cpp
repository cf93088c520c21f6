// The check of a code layer's text before the driver sees it, without GL:
// everyday shaders (macros and arrays included) pass; macro bombs of every
// shape, deep nesting, endless statements, arrays too large or indexed at
// run time past the budget, sizes it cannot read, long chains of choices
// and oversized texts are refused at the line that passes the budget, and
// the refusal puts a marker on that line.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>

#include "engines/code_layer.h"

namespace {

// Runs shader texts through stCheckSource and compares the verdict, the reason, the editor and the
// line with what each text was built to give. The helpers build texts by repetition and by chains
// of numbered #defines, so the size of a macro and the line where it crosses a budget can be
// worked out by hand. The first test also sends a refusal on through stFormatRefusal and
// stParseErrorMarkers, the path that puts a marker in an editor. Later tests vary the text
// instead: random edits, other forms of line break, and costs the check lets through. The tests
// share only constant texts and these helpers, so they can run in any order.
std::string repeat(const std::string& s, int n)
{
    std::string out;
    // A count of zero or less gives no copies, which doublingDefines uses for its default of no
    // lines ahead.
    for (int k = 0; k < n; k++)
        out += s;
    return out;
}

// "#define B0 1.0" and `count` more, each naming the one before twice
// (joined by `join`), with `before` lines ahead; used last when `use`.
std::string doublingDefines(int count, const char* join, int before = 0, bool use = true)
{
    // B0 stands on line before + 1 and Bk on line before + 1 + k, which is where the expected
    // lines come from. Joined by a space, Bk holds 2^k tokens: B17 is exactly 131072 and still
    // fits, B18 is refused. Joined by "+", it holds 2^(k+1) - 1: B16 is 131071 and fits, B17 is
    // 262143 and is refused.
    std::string s = repeat("// a comment line\n", before) + "#define B0 1.0\n";
    for (int k = 1; k <= count; k++)
        s += "#define B" + std::to_string(k) + " B" + std::to_string(k - 1) + join + "B" + std::to_string(k - 1) + "\n";
    // Without this function nothing names the last macro, so a refusal has to come from the
    // defines themselves.
    if (use)
        s += "float bomb() { return B" + std::to_string(count) + "; }\n";
    return s;
}

// Texts put it last, so the lines before it keep the numbers the cases expect.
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

// Arrays as performers use them: small tables and buffers, filled and read
// in loops, sized by constants, macros and their initializers, in structs,
// passed to functions; a const data table read anywhere.
const char* EVERYDAY_ARRAYS = R"(#define TAPS 9
const int POINTS = 16;
const vec3 PALETTE[4] = vec3[4](vec3(1, 0, 0), vec3(0, 1, 0), vec3(0, 0, 1), vec3(1));
const float KERNEL[] = float[](1., 2., 1., 2., 4., 2., 1., 2., 1.);
struct Particle { vec2 p, v; float trail[8]; };
Particle parts[32];
float sortNet(float v[POINTS * 2], int k) {
    for (int i = 0; i < POINTS; i++)
        for (int j = 0; j < POINTS - 1 - i; j++)
            if (v[j] > v[j + 1]) { float t = v[j]; v[j] = v[j + 1]; v[j + 1] = t; }
    return v[k];
}
void mainImage(out vec4 c, in vec2 f) {
    float h[POINTS * 2], w[TAPS + 1];
    vec2 pts[POINTS];
    mat3 m = mat3(1.0);
    for (int i = 0; i < POINTS * 2; i++) h[i] = fract(sin(float(i) * 12.9) * 43758.5);
    for (int i = 0; i < POINTS; i++) pts[i] = vec2(h[i], h[i + POINTS]);
    for (int i = 0; i < TAPS; i++) w[i] = KERNEL[i] / 16.;
    for (int i = 0; i < 32; i++) parts[i].trail[i % 8] = pts[i % POINTS].x;
    int k = int(f.x) % 4;
    vec3 col = PALETTE[k] * m[k % 3] * sortNet(h, k) + parts[k].trail[k];
    c = vec4(col * w[k], 1.0);
}
)";

// A chain of choices in one statement ("a < 0. ? 0. : a < 1. ? 1. : ...").
std::string choices(int count)
{
    std::string s = "float pick(float a) {\n return ";
    // A turn adds one choice and six tokens. With 513 choices the statement has about 3,080
    // tokens, far below the 8192 a statement may hold, so the limit on choices is the one that is
    // met.
    for (int k = 0; k < count; k++)
        s += "a < " + std::to_string(k) + ". ? " + std::to_string(k % 7) + ". : ";
    return s + "0.;\n}\n";
}

// One text pair with its expected verdict. The fields after ok are read only when the text is
// expected to be refused and was.
struct Case {
    const char* name;
    std::string code, common;
    bool ok;
    // Which of the two texts the refusal must name; lines count from 1 within that text.
    bool inCommon;
    // Zero means that the exact line is not compared; it must still be above zero.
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
        {"macros that name each other end", "#define A B\n#define B A\nfloat x = A + B;\n" + std::string(MAIN), "",
         true, false, 0, ""},
        {"an undefined and redefined macro", "#define N 4\n#undef N\n#define N 8\nfloat w[N];\n" + std::string(MAIN),
         "", true, false, 0, ""},
        {"a big data table (6000 tokens in one statement)",
         "const float DATA[3000] = float[3000](" + repeat("0.5,", 2999) + "0.5);\n" + MAIN, "", true, false, 0, ""},
        {"brackets 100 deep", "float deep() { return " + repeat("(", 100) + "1.0" + repeat(")", 100) + "; }\n" + MAIN,
         "", true, false, 0, ""},
        {"a full-size ordinary code and common code",
         repeat("float f(float x) { return sin(x) * 0.5 + cos(x * 2.0) - 0.25; }\n", 400) + MAIN,
         repeat("vec3 g(vec3 p) { return p * 2.0 + vec3(1.0); }\n", 150), true, false, 0, ""},

        {"40 defines naming the one before twice, in the common code", MAIN, doublingDefines(40, " ", 2), false, true,
         3 + 18, "macro B18 expands to more than 131072 tokens"},
        {"the same in the code", doublingDefines(40, " ") + MAIN, "", false, false, 1 + 18,
         "macro B18 expands to more than 131072 tokens"},
        {"20 defines of B0+B0 in the common code", MAIN, doublingDefines(20, "+"), false, true, 1 + 17,
         "macro B17 expands to more than 131072 tokens"},
        {"the same in the code, defined and never used", doublingDefines(20, "+", 0, false) + MAIN, "", false, false,
         1 + 17, "macro B17"},
        {"a large macro used too often",
         "#define BIG " + repeat("1.0+", 999) + "1.0\n" + repeat("float v = BIG;\n", 70) + MAIN, "", false, false, 0,
         "the code expands to more than 131072 tokens"},
        {"a function-like macro doubling its argument, nested in the text",
         "#define D(x) x x\nfloat v = " + repeat("D(", 20) + "1.0" + repeat(")", 20) + ";\n" + MAIN, "", false, false,
         2, "more than 131072 tokens"},
        {"the same through an object-like macro naming it",
         "#define D(x) x x\n#define G D\nfloat v = " + repeat("G(", 20) + "1.0" + repeat(")", 20) + ";\n" + MAIN, "",
         false, false, 3, "more than 131072 tokens"},
        {"function-like macros doubling each other",
         [] {
             // A call of Fk leaves its argument 2^(k+1) times. No line of this text calls one, so
             // the refusal has to come from the definitions alone.
             std::string s = "#define F0(x) x x\n";
             for (int k = 1; k <= 30; k++)
                 s += "#define F" + std::to_string(k) + "(x) F" + std::to_string(k - 1) + "(x) F" +
                      std::to_string(k - 1) + "(x)\n";
             return s + MAIN;
         }(),
         "", false, false, 0, ""}, // (by its size or the time it takes)
        {"pasted names that double",
         [] {
             std::string s = "#define CAT(a, b) a##b\n#define B0 1.0\n";
             for (int k = 1; k <= 30; k++)
                 s += "#define B" + std::to_string(k) + " CAT(B, " + std::to_string(k - 1) + ") CAT(B, " +
                      std::to_string(k - 1) + ")\n";
             return s + "float v = B30;\n" + MAIN;
         }(),
         "", false, false, 2 + 18, "macro B18 expands to more than 131072 tokens"},
        {"calls that cost time but not size",
         [] {
             // F0 drops its argument and gives one token, so a finished call of any Fk is one
             // token too and no size budget is met. The work still doubles with each level, to
             // about 2^40 calls of F0 for F40, and only a limit on the expansion's time can stop
             // it. The line reached by then is left open.
             std::string s = "#define F0(x) 1\n";
             for (int k = 1; k <= 40; k++)
                 s += "#define F" + std::to_string(k) + "(x) F" + std::to_string(k - 1) + "(F" + std::to_string(k - 1) +
                      "(x))\n";
             return s + MAIN;
         }(),
         "", false, false, 0, "the macros take too long to expand"},
        {"a condition that expands a bomb", MAIN,
         doublingDefines(16, " ", 0, false) + "#define C0 B16\n#if C0 C0 C0 > 0\n#endif\n", false, true, 19,
         "the code expands to more than 131072 tokens"},
        {"brackets 200 deep",
         "float deep() {\n return " + repeat("(", 200) + "1.0" + repeat(")", 200) + ";\n}\n" + MAIN, "", false, false,
         2, "brackets nest deeper than 128 levels"},
        {"brackets deep through macros",
         [] {
             // Pk is k brackets deep but only 2k + 1 tokens long, so the depth limit is met long
             // before a size limit.
             std::string s = "#define P0 1.0\n";
             for (int k = 1; k <= 150; k++)
                 s += "#define P" + std::to_string(k) + " (P" + std::to_string(k - 1) + ")\n";
             return s + "float v = P150;\n" + MAIN;
         }(),
         "", false, false, 152, "brackets nest deeper than 128 levels"},
        {"an endless addition", "float v = 1.0" + repeat("+1.0", 5000) + ";\n" + MAIN, "", false, false, 1,
         "a statement longer than 8192 tokens"},
        {"an endless addition through a macro",
         "#define T 1.0+1.0+1.0+1.0+1.0+1.0+1.0+1.0+\nfloat v =\n" + repeat("T\n", 600) + "1.0;\n" + MAIN, "", false,
         false, 3 + 511, "a statement longer than 8192 tokens"},
        {"everyday arrays", EVERYDAY_ARRAYS, "", true, false, 0, ""},
        {"arrays indexed at run time up to the budget",
         "float a[1024], b[256];\nvec4 q[64];\nfloat g(int i) { a[i] = 1.; return b[i] + q[i].x + a[i]; }\n" +
             std::string(MAIN),
         "", true, false, 0, ""},
        {"a const data table of 4000 values read at run time",
         "const vec4 T[1000] = vec4[1000](" + repeat("vec4(.5),", 999) + "vec4(.5));\n" +
             "vec4 g(int i) { return T[i]; }\n" + MAIN,
         "", true, false, 0, ""},
        {"a large array read only at constant places",
         "float a[4096];\nfloat g() { a[0] = 1.; return a[4095] + a[2 * 1024]; }\n" + std::string(MAIN), "", true,
         false, 0, ""},
        {"a chain of 512 choices", choices(512) + MAIN, "", true, false, 0, ""},

        {"a local array of 100000 floats",
         "void mainImage(out vec4 c, in vec2 f) {\n  float a[100000];\n  a[int(f.x)] = 1.;\n"
         "  c = vec4(a[int(f.y)]);\n}\n",
         "", false, false, 2, "array a holds more than 4096 values"},
        {"an array of vec4 sized by a macro, in the common code", MAIN,
         "#define COUNT 1025\nuniform float u;\nvec4 pts[COUNT];\n", false, true, 3,
         "array pts holds more than 4096 values"},
        {"an array sized by const ints",
         "const int N = 64;\nconst int M = N * N;\nfloat grid[M * 2];\n" + std::string(MAIN), "", false, false, 3,
         "array grid holds more than 4096 values"},
        {"an array declared by macros",
         "#define SIZE(n) (n << 10)\n#define DECL(t, name, n) t name[SIZE(n)]\n\nDECL(float, big, 5);\n" +
             std::string(MAIN),
         "", false, false, 4, "array big holds more than 4096 values"},
        {"an array of structs that hold arrays",
         "struct Cell { vec3 p; float w[100]; };\nCell cells[50];\n" + std::string(MAIN), "", false, false, 2,
         "array cells holds more than 4096 values"},
        {"arrays past the budget together",
         "float a[4000];\nfloat b[4000];\nfloat c[4000], d[4000];\nfloat e[4000];\n" + std::string(MAIN), "", false,
         false, 4, "array e: all arrays hold more than 16384 values"},
        {"arrays indexed at run time past the budget",
         "float a[1500];\nfloat b[1500];\nfloat g(int i) {\n  return a[i] + b[i + 1];\n}\n" + std::string(MAIN), "",
         false, false, 2, "array b: arrays indexed at run time hold more than 2048 values"},
        {"indexed at run time through a member and a function's result",
         "struct S { float w[600]; } s, t[2];\nfloat[1200] make() { float r[1200]; return r; }\n"
         "float g(int i) { return s.w[i] + t[1].w[i] + make()[i]; }\n" +
             std::string(MAIN),
         "", false, false, 2, "array make: arrays indexed at run time hold more than 2048 values"},
        {"an array parameter indexed at run time",
         "float get(float v[3000], int i) { return v[i]; }\n" + std::string(MAIN), "", false, false, 1,
         "array v: arrays indexed at run time hold more than 2048 values"},
        {"a size the check cannot read", "uniform int n;\nfloat a[n];\n" + std::string(MAIN), "", false, false, 2,
         "the size of array a is not a number the check can read"},
        {"a size made of a float", "float a[int(3.5)];\n" + std::string(MAIN), "", false, false, 1,
         "the size of array a is not a number the check can read"},
        {"a size from a copy", "float a[] = float[](1., 2.);\nfloat b[] = a;\n" + std::string(MAIN), "", false, false,
         2, "the size of array b is not a number the check can read"},
        {"a chain of 513 choices", choices(513) + MAIN, "", false, false, 2,
         "a statement with more than 512 choices (?:)"},
        {"a code longer than its capacity", repeat("/", ST_CODE_CAPACITY + 1), "", false, false, 1,
         "the code is longer than 32767 characters"},
        {"a common code longer than its capacity", MAIN, repeat(" ", ST_COMMON_CAPACITY + 1), false, true, 1,
         "the common code is longer than 8191 characters"},
    };
    // The built-in templates must pass as well, so a limit made too strict fails here under the
    // name of the template it refuses.
    for (int k = 0; k < ST_TEMPLATE_COUNT; k++)
        cases.push_back({ST_TEMPLATES[k].name, ST_TEMPLATES[k].code, "", true, false, 0, ""});

    for (const Case& c : cases) {
        // The name goes into the messages of failures inside this turn; without it they would not
        // tell which row of the table failed.
        SCOPED_TRACE(c.name);
        // A fresh result for each case, so no reason or line of the case before can satisfy the
        // comparisons below.
        StSourceCheck check;
        const bool ok = stCheckSource(c.code, c.common, &check);
        EXPECT_EQ(ok, c.ok) << check.reason << " at line " << check.line;
        // Callers may read the verdict from the return value or from the struct, so the two must
        // agree.
        EXPECT_EQ(check.ok, ok);
        // Only a refusal that was expected is looked at further. A verdict that differs has
        // already been reported above, and its reason and line would only add noise.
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
        // From here on the refusal is handled as text: the line and the editor must survive being
        // written out and parsed back.
        stFormatRefusal(check, text, sizeof text);
        std::map<int, std::string> code, common;
        // Exactly one marker over both editors; a second would point the performer at a line that
        // is not at fault.
        EXPECT_EQ(stParseErrorMarkers(text, &code, &common), 1) << text;
        const std::map<int, std::string>& marked = check.inCommon ? common : code;
        // An ASSERT because at() on the next line throws when the line has no marker. A failure
        // here ends the whole test, later cases included.
        ASSERT_EQ(marked.count(check.line), 1u) << text;
        EXPECT_NE(marked.at(check.line).find(check.reason), std::string::npos) << text;
        // The other editor must stay unmarked, which catches a refusal that is filed under the
        // wrong text.
        EXPECT_TRUE((check.inCommon ? code : common).empty()) << text;
    }
}

TEST(CodeLayerCheck, MangledTextNeverBreaksTheCheck)
{
    // Cut, doubled and mixed pieces of declarations, sizes, macros and
    // brackets: every text is checked within bounds, and a refusal always
    // names its reason and a line.
    const char* const PIECES[] = {"[",          "]",        "(",     ")",
                                  "{",          "}",        ";",     ",",
                                  "struct S {", "float ",   "vec4 ", "const int N = ",
                                  "#define N ", "?",        ":",     "[]",
                                  "= float[](", ".",        "##",    "#define F(x) x ",
                                  "F(",         "uniform ", "int(",  "<<",
                                  "0x",         "4096",     "\n"};
    // Three kinds of starting text, so that the edits hit arrays and sizes, macros and conditions,
    // and a long chain of choices.
    const std::string bases[] = {EVERYDAY_ARRAYS, RAYMARCHER, choices(40) + MAIN};
    // A fixed start gives the same texts on each run, so a failure can be repeated.
    uint32_t seed = 1234;
    // The unsigned arithmetic wraps by definition. The low bits of such a generator repeat after
    // very few steps (the lowest just alternates), so the shift drops eight of them before the
    // small remainders below are taken.
    auto next = [&seed] { return (seed = seed * 1664525u + 1013904223u) >> 8; };
    for (int round = 0; round < 600; round++) {
        // Each round edits a new copy, so damage does not pile up; 600 rounds give each base 200.
        std::string m = bases[round % 3];
        // From 1 to 10 edits, drawn once before the loop starts.
        for (int e = 0, edits = 1 + (int)(next() % 10); e < edits; e++) {
            // The + 1 lets a piece land at the very end and keeps the divisor above zero should
            // the text become empty.
            const size_t at = next() % (m.size() + 1);
            // At the very end there is nothing to erase, so the edit becomes an insertion. An
            // erase of up to 8 characters that runs past the end is cut short by std::string.
            if (next() % 2 && at < m.size())
                m.erase(at, 1 + next() % 8);
            else
                m.insert(at, PIECES[next() % (sizeof PIECES / sizeof *PIECES)]);
        }
        StSourceCheck check;
        // In one round of four the first third of the text also serves as common code, cut
        // wherever that falls, so an open comment, bracket or condition can run from one text into
        // the other. As 4 and 3 share no factor, all three bases get such rounds. The verdict
        // itself is not asserted, since an edited text may still be good.
        if (!stCheckSource(m, round % 4 ? "" : m.substr(0, m.size() / 3), &check)) {
            // The text is printed because the pieces were drawn at random and no name identifies
            // the round.
            EXPECT_NE(check.reason[0], '\0') << m;
            EXPECT_GT(check.line, 0) << m;
        }
    }
}

namespace {

// The text with each "\n" written as `form`.
std::string withBreaks(const std::string& s, const std::string& form)
{
    std::string out;
    // Only "\n" is replaced. The texts of this file are written with "\n" alone, so a result has
    // one form of break throughout.
    for (char c : s)
        out += c == '\n' ? form : std::string(1, c);
    return out;
}

// "#define B0" of 4001 tokens, then `between`, then B1..B6 each naming the
// one before twice: B6 passes the budget unless B0 is small by then.
std::string bigChain(const std::string& between)
{
    // With B0 at 4001 tokens, B5 holds 32 times that, 128032, and fits; B6 holds 256064 and is
    // refused. Had an #undef in `between` taken effect, B0 would be a plain name and B6 only 64
    // tokens, so a check that misreads `between` passes the text and the test fails.
    std::string s = "#define B0 " + repeat("1.0+", 2000) + "1.0\n" + between;
    for (int k = 1; k <= 6; k++)
        s += "#define B" + std::to_string(k) + " B" + std::to_string(k - 1) + " B" + std::to_string(k - 1) + "\n";
    return s + "float bomb() { return B6; }\n" + MAIN;
}

} // namespace

TEST(CodeLayerCheck, ReadsTheTextAsTheDriverDoes)
{
    // Each text hides a macro bomb from a reading that is not the driver's
    // (line breaks, continuations, comments, quoted texts, the directives
    // whose lines are taken whole, the rewrite of parameters and PI, and
    // conditions), written with every form of line break: the check finds
    // the bomb at its line in each.
    const std::string chain = doublingDefines(20, "+", 0, false); // B17 passes the budget on its line 18
    struct Hidden {
        const char* name;
        std::string code;
        // The same number holds for all four forms, so "\r\n" and "\n\r" must count as one break
        // and not two.
        int line;
        const char* reason;
    } hidden[] = {
        {"a chain of 20 macros", chain + MAIN, 18, "macro B17 expands"},
        {"the chain after \"#define PI /*\" (the build comments that line out)",
         "#define PI /*\n" + chain + "*/\n" + MAIN, 19, "macro B17 expands"},
        {"the chain in a comment that a const parameter's rewrite opens",
         "const float K = 1.0;\nfloat f(const float K /* ;\n" + chain + "*/ ) { return K; }\n" + MAIN, 20,
         "macro B17 expands"},
        {"the chain after a \"/*\" on a #pragma line", "#pragma note /*\n" + chain + "// */\n" + MAIN, 19,
         "macro B17 expands"},
        {"the chain after a \"/*\" on an #error line", "#error note /*\n" + chain + "// */\n" + MAIN, 19,
         "macro B17 expands"},
        {"the chain after a quoted \"/*\"", "#define NOTE \" /* \"\n" + chain + "// */\n" + MAIN, 19,
         "macro B17 expands"},
        {"an #undef in a // comment that a backslash continues", bigChain("// note \\\n#undef B0\n"), 9,
         "macro B6 expands"},
        {"an #undef in a comment opened by \"/\" and \"*\" on two lines", bigChain("/\\\n* note\n#undef B0\n*/\n"), 11,
         "macro B6 expands"},
        {"an #undef in a branch not taken", bigChain("#if 0\n#undef B0\n#define B0 1\n#endif\n"), 11,
         "macro B6 expands"},
        {"an #undef under a condition on the driver's extensions",
         bigChain("#ifdef GL_ARB_gpu_shader5\n#undef B0\n#endif\n"), 3,
         "macro B0 is undefined under a condition the check cannot read"},
        {"a driver's name undefined under a condition on another",
         "#ifdef GL_ARB_gpu_shader5\n#undef GL_ARB_texture_gather\n#endif\n#ifdef GL_ARB_texture_gather\n" + chain +
             "#endif\n" + MAIN,
         6, "macro B1 is defined under a condition the check cannot read"}, // (B0 is a parameter)
        {"a line of # that is no directive, with a quote", "#  \" /* \"\n" + chain + "// */\n" + MAIN, 1,
         "a line that starts with # but is no directive holds a quote"},
    };
    for (const Hidden& h : hidden)
        for (const char* form : {"\n", "\r", "\r\n", "\n\r"}) {
            // The label spells the break out, as a raw "\r" in a message would be unreadable. In a
            // form of one character form[1] is the closing zero, and nothing is added.
            SCOPED_TRACE(std::string(h.name) + ", line breaks " + (form[0] == '\n' ? "LF" : "CR") +
                         (form[1] ? (form[1] == '\n' ? "LF" : "CR") : ""));
            StSourceCheck check;
            EXPECT_FALSE(stCheckSource(withBreaks(h.code, form), "", &check));
            // The reason is compared as well as the line, since a text misread in another way
            // could be refused for something else.
            EXPECT_NE(std::string(check.reason).find(h.reason), std::string::npos) << check.reason;
            EXPECT_EQ(check.line, h.line) << check.reason;
            EXPECT_FALSE(check.inCommon);
        }

    // The same reading in the common code, and across the two texts: a
    // comment the common code leaves open runs on into the code.
    StSourceCheck check;
    EXPECT_FALSE(stCheckSource(MAIN, withBreaks("#pragma note /*\n" + chain + "// */\n", "\r"), &check));
    EXPECT_TRUE(check.inCommon);
    EXPECT_EQ(check.line, 19);
    std::string rest = "#undef B0\n*/\n";
    for (int k = 1; k <= 6; k++)
        rest += "#define B" + std::to_string(k) + " B" + std::to_string(k - 1) + " B" + std::to_string(k - 1) + "\n";
    // The common code ends without closing its comment. If the check closed it at the border, the
    // #undef would take effect, B6 would shrink to 64 tokens and the text would pass.
    EXPECT_FALSE(stCheckSource(rest + MAIN, "#define B0 " + repeat("1.0+", 2000) + "1.0\n/* open", &check));
    EXPECT_FALSE(check.inCommon);
    EXPECT_EQ(check.line, 8) << check.reason; // (the comment hid the #undef)

    // Ordinary code passes in every form of line break and keeps its line
    // numbers, continuations and comments over several lines included.
    const std::string ordinary[] = {
        RAYMARCHER,
        EVERYDAY_ARRAYS,
        "#define PI 3.14159\n#define SPEED 2.0\nconst float SCALE = 1.5;\n" + std::string(MAIN),
        "#ifdef GL_ES\nprecision mediump float;\n#define LOWP lowp\n#endif\n#if __VERSION__ >= 300 && "
        "defined(GL_core_profile)\n#define TEX texture\n#else\n#define TEX texture2D\n#endif\n#ifndef PI\n"
        "#define PI 3.0\n#endif\n#define QUALITY 2\n#if QUALITY > 1\n#define STEPS 100\n#elif QUALITY\n"
        "#define STEPS 50\n#else\n#define STEPS 10\n#endif\nfloat steps() { return float(STEPS) * PI; }\n" +
            std::string(MAIN),
        "// quoted text \"like this\" and 'this', /* a comment */\n#define NAME \"a name\" // and a note\n" +
            std::string(MAIN),
        chain.substr(0, chain.find("#define B17")) + "#if 0\n" + chain.substr(chain.find("#define B17")) + "#endif\n" +
            MAIN, // (a bomb in a branch not taken costs the driver nothing)
    };
    // The counterpart to the hidden bombs: reading breaks, comments and conditions strictly must
    // not refuse code that is in order.
    for (const std::string& code : ordinary)
        for (const char* form : {"\n", "\r", "\r\n", "\n\r"}) {
            // These texts have no names, so their first 40 characters stand for them in a failure.
            SCOPED_TRACE(code.substr(0, 40));
            // The common code takes the same form of break, so both texts are read in that form
            // together.
            EXPECT_TRUE(stCheckSource(withBreaks(code, form),
                                      withBreaks("float twice(float x) {\n return x * 2.0;\n}\n", form), &check))
                << check.reason << " at line " << check.line;
        }
    const std::string numbered = "/* three\nlines */ float a;\n#define ONE \\\n  1.0\nfloat b = ONE; // \\\n"
                                 "a note \\\n  over lines\nfloat deep() {\n return " +
                                 repeat("(", 200) + "1.0" + repeat(")", 200) + ";\n}\n" + MAIN;
    for (const char* form : {"\n", "\r", "\r\n", "\n\r"}) {
        EXPECT_FALSE(stCheckSource(withBreaks(numbered, form), "", &check));
        EXPECT_EQ(check.line, 9) << check.reason;
    }
}

TEST(CodeLayerCheck, WhatTheDriverAloneCanCatch)
{
    // Costs this check does not price, left to the compile in a child
    // process: a chain of functions each calling the one before twice
    // (inlined, 2^20 calls), and thousands of statements through a macro.
    // Twelve thousand plain statements do not fit in a code's capacity.
    std::string functions = "float f0(const float x) { return sin(x); }\n";
    // f20 comes to 2^20 calls of f0, yet the text is 21 short lines with no macro, so no token
    // budget comes near.
    for (int k = 1; k <= 20; k++)
        functions += "float f" + std::to_string(k) + "(const float x) { return f" + std::to_string(k - 1) + "(x) + f" +
                     std::to_string(k - 1) + "(x * 0.5); }\n";
    StSourceCheck check;
    EXPECT_TRUE(stCheckSource(functions + MAIN, "", &check)) << check.reason;
    // Ten S on a line and 1,200 lines make 12,000 statements from about 24,000 characters, which
    // fits the capacity. Each S is 7 tokens, 84,000 in all and below 131072, and each ends in ";",
    // so no single statement grows long.
    const std::string statements = "#define S x = sin(x);\nfloat f(float x) {\n" +
                                   repeat("S S S S S S S S S S\n", 1200) + " return x;\n}\n";
    EXPECT_TRUE(stCheckSource(statements + MAIN, "", &check)) << check.reason;
    // Written out, a statement takes 13 characters with its line break, so 12,000 of them need
    // 156,000. Only the length can refuse this text, as its tokens are about as many as in the one
    // that passed above.
    EXPECT_FALSE(
        stCheckSource("float f(float x) {\n" + repeat(" x = sin(x);\n", 12000) + " return x;\n}\n" + MAIN, "", &check));
    // The whole reason is compared here, not a part of it, so the wording and the number it states
    // are fixed by this test.
    EXPECT_STREQ(check.reason, "the code is longer than 32767 characters");
}

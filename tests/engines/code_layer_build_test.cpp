// Code layers without GL: parameter extraction, slider ranges, the
// assignment test, the rewrite into uniforms, the assembled source, the
// feature warnings and the error markers of driver logs.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "engines/code_layer.h"
#include "state/random.h"

namespace {

// Collects one extraction's result. The array has the full capacity handed to the extractor, and
// entries from n on hold nothing that was extracted, so lookups must stop at n.
struct Extracted {
    ShaderParam p[ST_MAX_PARAMS];
    int n = 0;
    // Compares whole names, case included. The result points into this object's own array and is
    // valid only as long as the object lives; null means no such parameter was found.
    const ShaderParam* find(const char* name) const
    {
        for (int k = 0; k < n; k++)
            if (std::string(p[k].name) == name)
                return &p[k];
        return nullptr;
    }
};

Extracted extract(const std::string& code)
{
    Extracted e;
    // The capacity goes in with the array, and the returned count is the bound for later reads of
    // e.p.
    e.n = stExtractParamsFrom(code, e.p, ST_MAX_PARAMS);
    return e;
}

// The leading line break closes snippets that end without one, such as "void f() { glow ++; }".
// Appended last, it puts the snippet before mainImage, where declarations count as parameters.
const char* MAIN = "\nvoid mainImage(out vec4 c, in vec2 f) { c = vec4(0.0); }\n";

} // namespace

// Each snippet is extracted with MAIN behind it and must give exactly one parameter or none.
// Values, type and slider range are checked together because the range follows from the name, the
// value and the type: SPEED at 2.0 gets 0 to 10, while STEPS at 64 gets 1 to 500 in whole steps.
TEST(CodeLayerBuild, ExtractsDefinesAndConstantsBeforeMainImage)
{
    struct Case {
        const char* code;
        const char* name; // null: no parameter
        const char* type;
        float value, min, max, step;
    } cases[] = {
        {"#define SPEED 2.0\n", "SPEED", "float", 2.0f, 0, 10, 0.01f},
        {"#define STEPS 64\n", "STEPS", "int", 64, 1, 500, 1},
        {"#define ANGLE -45\n", "ANGLE", "int", -45, 1, 50, 1}, // outside its own range, as the table says
        {"#define  GLOW\t.5 // soft\n", "GLOW", "float", 0.5f, 0, 2, 0.01f},
        {"#define SIZE 2.5f\n", "SIZE", "float", 2.5f, 0.01f, 100, 0.1f},
        {"const float glow = 1.5;\n", "glow", "float", 1.5f, 0, 50, 0.1f},
        {"const int count = 7; // sparks\n", "count", "int", 7, 1, 100, 1},
        {"#define PI 3.14159\n", nullptr, nullptr, 0, 0, 0, 0},
        {"#define speed 2.0\n", nullptr, nullptr, 0, 0, 0, 0},         // must start upper case
        {"#define MIX(a) a\n", nullptr, nullptr, 0, 0, 0, 0},          // not a number
        {"#define SCALE 2.0 * iTime\n", nullptr, nullptr, 0, 0, 0, 0}, // an expression, not a constant
        {"#define TINY 1e-3\n", nullptr, nullptr, 0, 0, 0, 0},         // exponent: kept as written
        {"#define NEG -X\n", nullptr, nullptr, 0, 0, 0, 0},            // a lone sign
        {"const float a = 1.0, b = 2.0;\n", nullptr, nullptr, 0, 0, 0, 0},
        {"const float k = 1.0 * 2.0;\n", nullptr, nullptr, 0, 0, 0, 0},
        {"  const float indented = 1.0;\n", nullptr, nullptr, 0, 0, 0, 0}, // line starts only
        {"const vec2 v = 1.0;\n", nullptr, nullptr, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        Extracted e = extract(std::string(c.code) + MAIN);
        if (!c.name) {
            EXPECT_EQ(e.n, 0) << c.code;
            continue;
        }
        // Asserted rather than expected, because e.p[0] is read next and holds no extracted
        // parameter when the count is 0.
        ASSERT_EQ(e.n, 1) << c.code;
        const ShaderParam& p = e.p[0];
        EXPECT_STREQ(p.name, c.name);
        EXPECT_STREQ(p.type, c.type) << c.code;
        EXPECT_FLOAT_EQ(p.value, c.value) << c.code;
        // A freshly extracted parameter starts at its default, so both fields carry the number
        // written in the source.
        EXPECT_FLOAT_EQ(p.defaultValue, c.value);
        EXPECT_FLOAT_EQ(p.minValue, c.min) << c.code;
        EXPECT_FLOAT_EQ(p.maxValue, c.max) << c.code;
        EXPECT_FLOAT_EQ(p.step, c.step) << c.code;
    }

    // After mainImage a const is local; assigned names are variables.
    EXPECT_EQ(extract(std::string(MAIN) + "const float late = 1.5;\n").n, 0);
    // A parameter becomes a uniform, and GLSL does not allow writing to one. A name that is
    // assigned somewhere in the code therefore has to stay a plain declaration, whichever operator
    // does the writing.
    for (const char* op : {"+= 0.1", "= 2.0", "*= 2.0", "-= 1.0", "/= 2.0", "++", "--"}) {
        std::string code = std::string("const float glow = 1.5;\nvoid f() { glow ") + op + "; }" + MAIN;
        EXPECT_EQ(extract(code).n, 0) << op;
    }
    EXPECT_EQ(extract(std::string("const float glow = 1.5;\nbool f() { return glow == 1.0; }") + MAIN).n, 1)
        << "a comparison is no assignment";
    // The same name twice (two branches of a condition) is one parameter.
    EXPECT_EQ(extract(std::string("#define GAIN 1.0\n#define GAIN 2.0\n") + MAIN).n, 1);
}

// In GLSL 3.30, array sizes, case labels, const initialisers and initialisers of globals need
// constant expressions, and the preprocessor cannot evaluate a uniform. Turning such a name into a
// uniform would stop the shader from compiling, so it must not be offered as a slider.
TEST(CodeLayerBuild, NamesThatMustStayConstantAreNotParameters)
{
    // Some rows come in pairs that mark the border. K feeding a const local is refused, but
    // feeding a plain local it is kept. In the row with A and B, A is a plain number but reaches
    // an array size through B, so neither may appear.
    struct Case {
        const char* code;
        const char* param; // the one expected to be a parameter, or null
    } cases[] = {
        {"const int N = 4;\nfloat arr[N];\n", nullptr},
        {"#define N 4\nvoid f() { float a[N]; }\n", nullptr},
        {"const int LOOPS = 8;\nvoid f() { for (int i = 0; i < LOOPS; i++) {} }\n", nullptr},
        {"#define STEPS 64\nvoid f() { for (int i = 0; i < STEPS; i++) {} }\n", "STEPS"}, // a slider loop
        {"#define AA 2\n#if AA > 1\n#endif\n", nullptr},
        {"#define AA 2\n#ifdef AA\n#endif\n", nullptr},
        {"#define N 3.0\nconst float M = N * 2.0;\n", nullptr},
        {"#define R 3.0\nvec2 g = vec2(R);\n", nullptr}, // a global's initialiser
        {"#define C 1\nvoid f(int k) { switch (k) { case C: break; } }\n", nullptr},
        {"#define A 4\n#define B (A * 2)\nfloat x[B];\n", nullptr}, // through another macro
        {"#define K 2.0\nvoid f() { const float h = K * 0.5; }\n", nullptr},
        {"#define K 2.0\nvoid f() { float h = K * 0.5; }\n", "K"},
    };
    for (const Case& c : cases) {
        Extracted e = extract(std::string(c.code) + MAIN);
        // A named row requires that parameter to be present; a null row requires that nothing at
        // all was extracted, which also covers helper names such as M or B.
        if (c.param) {
            EXPECT_TRUE(e.find(c.param)) << c.code;
        } else {
            EXPECT_EQ(e.n, 0) << c.code;
        }
    }
}

// There are 20 defines and 20 constants, 40 candidates in all. The defines take slots 0 to 19,
// then c0 to c11 take slots 20 to 31, and c12 to c19 find no room.
TEST(CodeLayerBuild, AtMost32ParametersDefinesFirst)
{
    std::string code;
    for (int k = 0; k < 20; k++)
        code += "#define D" + std::to_string(k) + " 1.0\n";
    for (int k = 0; k < 20; k++)
        code += "const float c" + std::to_string(k) + " = 1.0;\n";
    code += MAIN;
    Extracted e = extract(code);
    // The fixed indices below are meaningful only when the array is full, so a lower count ends
    // the test here.
    ASSERT_EQ(e.n, ST_MAX_PARAMS);
    EXPECT_STREQ(e.p[19].name, "D19");
    EXPECT_STREQ(e.p[20].name, "c0");
    EXPECT_STREQ(e.p[31].name, "c11");
}

// A rule matched by name comes before the fallback by value, which the K rows exercise. Name
// matching ignores case: max_dist gets a minimum and step of 1, where a float K at 20 gets 0 and
// 0.1. The upper end can grow with the value, as with SPEED, which reaches 20 at a value of 5 but
// 10 at a value of 2.
TEST(CodeLayerBuild, SliderRangesByNameAndValue)
{
    struct Case {
        const char* name;
        float v;
        bool isFloat;
        float min, max, step;
    } cases[] = {
        {"FAR_PLANE", 10, true, 1, 200, 1},
        {"max_dist", 100, true, 1, 400, 1},
        {"NEAR", 0.01f, true, 0.0001f, 1, 0.001f},
        {"ITERATIONS", 200, false, 1, 800, 1},
        {"BOUNCES", 2, false, 0, 10, 1},
        {"SPEED", 5, true, 0, 20, 0.01f},
        {"ZOOM", 2, true, 0.01f, 100, 0.1f},
        {"SIZE", 3, false, 0.01f, 100, 1},
        {"FREQ", 20, true, 0.1f, 200, 0.1f},
        {"OCTAVES", 6, false, 1, 12, 1},
        {"GAMMA", 2.2f, true, 0.1f, 10, 0.1f},
        {"RADIUS", 0.5f, true, 0, 10, 0.01f},
        {"AMP", 2, true, 0, 8, 0.01f},
        {"NUM_BALLS", 30, false, 1, 150, 1},
        {"K", 5, false, 1, 50, 1},
        {"K", 50, false, 1, 500, 1},
        {"K", 200, false, 1, 800, 1},
        {"K", -2, true, -8, 8, 0.01f},
        {"K", 0.05f, true, 0, 1, 0.001f},
        {"K", 0.5f, true, 0, 2, 0.01f},
        {"K", 5, true, 0, 50, 0.1f},
        {"K", 20, true, 0, 80, 0.1f},
        {"FARSTEPS", 1, true, 1, 200, 1}, // the first matching rule wins
    };
    for (const Case& c : cases) {
        // No row expects -99, so an output that the function leaves unwritten shows up as a
        // mismatch.
        float mn = -99, mx = -99, st = -99;
        stInferRange(c.name, c.v, c.isFloat, &mn, &mx, &st);
        EXPECT_FLOAT_EQ(mn, c.min) << c.name << " " << c.v;
        EXPECT_FLOAT_EQ(mx, c.max) << c.name << " " << c.v;
        EXPECT_FLOAT_EQ(st, c.step) << c.name << " " << c.v;
    }
}

TEST(CodeLayerBuild, AssignmentTestAndBlacklist)
{
    // The name looked for is x throughout. It must match as a whole word, so "xx = 1.0;" does not
    // count, but a dot before it is no obstacle: "a.x = 1.0;" counts as an assignment. Reading x
    // on the right-hand side does not.
    struct Case {
        const char* code;
        bool assigned;
    } cases[] = {
        {"x = 1.0;", true},  {"x\t+= 1.0;", true}, {"x++;", true},       {"x--;", true},
        {"x == 1.0", false}, {"y = x;", false},    {"xx = 1.0;", false}, {"a.x = 1.0;", true},
        {"x *= 2.0;", true}, {"x /= 2.0;", true},  {"x -= 2.0;", true},  {"f(x) ;", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(stIsAssignedTo(c.code, "x"), c.assigned) << c.code;
    for (const char* b : {"PI", "TAU", "E", "PHI", "TWOPI", "HALFPI", "INV_PI", "EPSILON", "EPS", "MAX_FLOAT",
                          "MIN_FLOAT", "INF", "TIME", "ITIME"})
        EXPECT_TRUE(stIsBlacklisted(b)) << b;
    // The blacklist compares the complete name with its case, so neither a lower-case spelling nor
    // a longer name that starts with PI is caught.
    EXPECT_FALSE(stIsBlacklisted("pi"));
    EXPECT_FALSE(stIsBlacklisted("PIX"));
}

TEST(CodeLayerBuild, RewriteTurnsParametersIntoUniformsWholeWordsOnly)
{
    // Each line probes one behaviour: SPEED and glow are replaced, PI is dropped because the
    // generated header defines it, and PIXEL and SPEED2 must survive although they begin with a
    // replaced or dropped name. The trailing comment shows that names inside comments are renamed
    // as well.
    const std::string code = "#define SPEED 2.0\n"
                             "const float glow = 1.5;\n"
                             "#define PI 3.14159\n"
                             "#define PIXEL iResolution.x\n"
                             "float SPEED2 = 1.0;\n"
                             "void mainImage(out vec4 c, in vec2 f) { c = vec4(SPEED * glow + SPEED2); } // SPEED\n";
    Extracted e = extract(code);
    ASSERT_NE(e.find("SPEED"), nullptr);
    ASSERT_NE(e.find("glow"), nullptr);
    const std::string out = stRewriteUserCode(code, e.p, e.n);
    // A removed declaration leaves a comment line in its place instead of vanishing. That keeps
    // the following lines at their old numbers, so driver errors still point at the user's own
    // text.
    const std::string expected =
        "// KESTA: uSTP_SPEED -> uniform\n"
        "// KESTA: uSTP_glow -> uniform\n"
        "// PI already defined\n"
        "#define PIXEL iResolution.x\n"
        "float SPEED2 = 1.0;\n"
        "void mainImage(out vec4 c, in vec2 f) { c = vec4(uSTP_SPEED * uSTP_glow + SPEED2); } // uSTP_SPEED\n";
    EXPECT_EQ(out, expected);
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), std::count(code.begin(), code.end(), '\n'))
        << "the rewrite keeps line numbers";
    // The same parameters and the same lines in every form of line break.
    for (const std::string form : {"\r", "\r\n", "\n\r"}) {
        // Rewrites a text with the current form of line break. A two-character form such as "\r\n"
        // still has to count as one break.
        auto written = [&form](const std::string& text) {
            std::string r;
            for (char c : text)
                r += c == '\n' ? form : std::string(1, c);
            return r;
        };
        // Constants are recognised at line starts, so with "\r" alone the extractor must see a new
        // line without any "\n" in the text. The count would drop if it did not.
        Extracted w = extract(written(code));
        ASSERT_EQ(w.n, e.n) << (int)form[0];
        // The expected text is converted too: the rewrite has to keep the breaks as they were
        // written, not turn them into "\n".
        EXPECT_EQ(stRewriteUserCode(written(code), w.p, w.n), written(expected)) << (int)form[0];
    }
    // The PI line goes even without parameters; "#define PI" at the end too.
    EXPECT_EQ(stRewriteUserCode("#define PI\tx\n#define PI", nullptr, 0),
              "// PI already defined\n// PI already defined");
}

TEST(CodeLayerBuild, FragmentSourceLayout)
{
    const std::string code = "#define SPEED 2.0\nvoid mainImage(out vec4 c, in vec2 f) { c = vec4(SPEED); }";
    Extracted e = extract(code);
    ASSERT_EQ(e.n, 1);
    const std::string src = stBuildFragmentSource(code, "float common_f() { return 1.0; }", e.p, e.n);
    const char* order[] = {
        "#version 330 core\nin vec2 vUv;\nout vec4 fragColor;\n\n",
        "uniform vec3 iResolution;\n",
        "uniform float iChannelTime[4];\n\n",
        "uniform vec2 uRes;\nuniform float uSTZoom;\nuniform vec2 uSTPan;\nuniform float uSTVFlip;\n\n",
        "#define ST_PI 3.14159265359\n#ifndef PI\n#define PI ST_PI\n#endif\n\n",
        "uniform float uSTP_SPEED;\n\n",
        "// === Shadertoy Compatibility Library ===\n",
        "float st_hash12(vec2 p)",
        "// === Common Tab Code ===\n#line 100001 1\nfloat common_f()",
        "// === User Shader Code ===\n#line 1 0\n// KESTA: uSTP_SPEED -> uniform\n",
        "void main() {\n    vec2 fragCoord = vUv * iResolution.xy;\n",
        "    fragCoord = (fragCoord - center) / uSTZoom + center + uSTPan;\n",
        "    if (uSTVFlip > 0.5) fragCoord.y = iResolution.y - fragCoord.y;\n",
        "    mainImage(outColor, fragCoord);\n    fragColor = outColor;\n}\n"};
    size_t at = 0;
    for (const char* piece : order) {
        size_t found = src.find(piece, at);
        ASSERT_NE(found, std::string::npos) << "missing or out of order: " << piece;
        // The next search begins one character after the start of this match, so a piece that
        // exists only earlier in the source is reported as out of order.
        at = found + 1;
    }
    // Without common code and parameters: no section, no parameter block.
    const std::string plain = stBuildFragmentSource("void mainImage(out vec4 c, in vec2 f) {}", "", nullptr, 0);
    EXPECT_EQ(plain.find("Common Tab Code"), std::string::npos);
    // This piece spans the seam where the parameter block would stand, so a stray uniform or an
    // extra blank line there makes the search fail.
    EXPECT_NE(plain.find("uniform float uSTVFlip;\n\n#define ST_PI"), std::string::npos);
    EXPECT_NE(plain.find("#endif\n\n// === Shadertoy Compatibility Library"), std::string::npos);
}

TEST(CodeLayerBuild, WarningsForFeaturesThatCannotBeServed)
{
    // A row stands for one warning or none. A near miss sits beside some of the hits: texelFetch
    // on something other than iChannel0 is silent, and so is a single iChannel, since the channel
    // warning needs two different ones.
    struct Case {
        const char* code;
        const char* title; // null: no warning
        int level;
    } cases[] = {
        {"texelFetch(iChannel0, ivec2(0), 0)", "Buffer feedback", 0},
        {"texelFetch(tex, p, 0)", nullptr, 0},
        {"uniform samplerCube c;", "Cubemap textures", 0},
        {"sampler3D v;", "3D textures", 0},
        {"texture3D(v, p)", "3D textures", 0},
        {"vec2 mainSound(int s, float t)", "Sound output", 0},
        {"#define KEY_LEFT 37", "Keyboard input", 0},
        {"// keyboard", "Keyboard input", 0},
        {"webcam", "Webcam input", 0},
        {"isVR", "VR mode", 0},
        {"texture(iChannel0, u) + texture(iChannel1, u)", "Multi-channel", 2},
        {"texture(iChannel0, u)", nullptr, 0},
        {"float fft = 0.0;", "Audio FFT", 1},
        {"FFT", "Audio FFT", 1},
    };
    ShaderWarning w[ST_MAX_WARNINGS];
    for (const Case& c : cases) {
        int n = stDetectWarningsIn(c.code, w, ST_MAX_WARNINGS);
        if (!c.title) {
            EXPECT_EQ(n, 0) << c.code;
            continue;
        }
        ASSERT_EQ(n, 1) << c.code;
        EXPECT_STREQ(w[0].title, c.title);
        EXPECT_EQ(w[0].level, c.level) << c.code;
    }
    // Several at once, in the table's order, with their messages.
    int n = stDetectWarningsIn("fft samplerCube iChannel2 iChannel3 mainSound", w, ST_MAX_WARNINGS);
    ASSERT_EQ(n, 4);
    EXPECT_STREQ(w[0].title, "Cubemap textures");
    EXPECT_STREQ(w[1].title, "Sound output");
    EXPECT_STREQ(w[2].message, "Uses multiple iChannel inputs. Only iChannel0 has texture support.");
    EXPECT_STREQ(w[3].title, "Audio FFT");
    EXPECT_EQ(stDetectWarningsIn("", w, ST_MAX_WARNINGS), 0);
}

TEST(CodeLayerBuild, ErrorMarkersFromDriverLogs)
{
    std::map<int, std::string> code, common;
    // The log mixes the position styles of different drivers: source:line(column), source:line and
    // source(line). The last two lines carry no usable position and must add nothing.
    const char* log = "Fragment: 0:12(5): error: `foo' undeclared\n"
                      "0:12(9): error: type mismatch\n"
                      "ERROR: 0:7: 'bar' : undeclared identifier\n"
                      "0(3) : error C1008: undefined variable\n"
                      "1:100004(2): error: syntax error\n"
                      "0:100004(9): error: second\n"
                      "warning: nothing to see\n"
                      "10:5: not a source string\n";
    EXPECT_EQ(stParseErrorMarkers(log, &code, &common), 6);
    // The sizes are checked before the lookups, because operator[] on a map inserts a missing key
    // and would change the count.
    ASSERT_EQ(code.size(), 3u);
    EXPECT_EQ(code[12], "error: `foo' undeclared\nerror: type mismatch");
    EXPECT_EQ(code[7], "'bar' : undeclared identifier");
    EXPECT_EQ(code[3], "error C1008: undefined variable");
    ASSERT_EQ(common.size(), 1u);
    EXPECT_EQ(common[4], "error: syntax error\nerror: second") << "the common code's lines, either source";
    // A message without a line position gives no marker, so the caller gets 0 and has to show such
    // a log in another way.
    EXPECT_EQ(stParseErrorMarkers("Link: error: no main", &code, &common), 0);
    EXPECT_EQ(stParseErrorMarkers(nullptr, &code, &common), 0);
}

TEST(CodeLayerBuild, TemplatesHaveNoParametersAndNoWarnings)
{
    ShaderWarning w[ST_MAX_WARNINGS];
    for (const StTemplate& t : ST_TEMPLATES) {
        EXPECT_EQ(extract(t.code).n, 0) << t.name;
        EXPECT_EQ(stDetectWarningsIn(t.code, w, ST_MAX_WARNINGS), 0) << t.name;
        EXPECT_NE(std::string(t.code).find("mainImage"), std::string::npos) << t.name;
    }
    // Tests refer to templates by position, here and in the mutation test, which takes number 4 as
    // its base. Reordering the table means adjusting these indices.
    EXPECT_STREQ(ST_TEMPLATES[0].name, "Plasma");
    EXPECT_EQ(ST_TEMPLATES[3].mode, ST_MODE_POST);
    EXPECT_EQ(ST_TEMPLATES[2].mode, ST_MODE_BASE);
}

TEST(CodeLayerBuild, HostileTextNeverBreaksTheBuilderAndKeepsLineNumbers)
{
    // Cut-off and mangled texts, then random mutations of real code: every
    // step must stay in bounds, and the rewrite must keep every line where
    // it was (the error markers depend on it).
    std::vector<std::string> texts = {
        "#define",
        "#define ",
        "#define X",
        "#define X ",
        "#define X -",
        "#define X 1.",
        "const float",
        "const float x",
        "const float x =",
        "const float x = 1",
        "const int y = 2\n;",
        "/*",
        "0:",
        "1:99999999999:",
        "#define PI",
        std::string(200, 'A') + " 1.0",
        "#define " + std::string(60, 'B') + " 2.0",
        "const float glow = 1.5;\nvoid f() { const float glow\n = 2.0; }\nvoid mainImage() {}",
    };
    for (const StTemplate& t : ST_TEMPLATES)
        texts.push_back(t.code);
    std::string many;
    // With 500 definitions the text offers far more than ST_MAX_PARAMS candidates, so the
    // extractor has to stop at the array's end.
    for (int k = 0; k < 500; k++)
        many += "#define P" + std::to_string(k) + " " + std::to_string(k) + ".5\n";
    texts.push_back(many + MAIN);
    // The characters come from the tokens the parsers look for, so random insertions tend to
    // damage or form directives, numbers, comments and brackets instead of plain noise.
    const char alphabet[] = "#defin cosntflaI=;.-+0123456789\n\t/*()[]{}_ABPXmainImage";
    // The fixed seed repeats the same mutations on each run, so a failing text can be reproduced.
    kestaSrand(1234);
    // Three declarations stand before a real template, which lets the edits hit both the parameter
    // lines and the shader body.
    std::string base = std::string("#define SPEED 2.0\nconst float glow = 1.5;\nconst int n = 3;\n") +
                       ST_TEMPLATES[4].code;
    for (int round = 0; round < 300; round++) {
        std::string m = base;
        for (int e = 0; e < 6; e++) {
            // The position may equal the length, which means inserting at the very end. Adding 1
            // also keeps the modulo from dividing by zero should the text ever become empty.
            size_t at = (size_t)kestaRand() % (m.size() + 1);
            // About half the edits remove one to eight characters; erase itself stops at the end
            // of the text. At the end position there is nothing to remove, so an insertion is made
            // instead.
            if (kestaRand() % 2 && at < m.size())
                m.erase(at, 1 + (size_t)kestaRand() % 8);
            else
                m.insert(at, 1, alphabet[kestaRand() % (sizeof alphabet - 1)]);
        }
        texts.push_back(m);
    }
    ShaderParam p[ST_MAX_PARAMS];
    ShaderWarning w[ST_MAX_WARNINGS];
    std::map<int, std::string> a, b;
    for (const std::string& t : texts) {
        const int n = stExtractParamsFrom(t, p, ST_MAX_PARAMS);
        // This has to stop the test, because n is passed on as the length of p, and a larger count
        // would send the next calls past the array.
        ASSERT_LE(n, ST_MAX_PARAMS);
        stDetectWarningsIn(t, w, ST_MAX_WARNINGS);
        const std::string r = stRewriteUserCode(t, p, n);
        EXPECT_EQ(std::count(r.begin(), r.end(), '\n'), std::count(t.begin(), t.end(), '\n')) << t;
        // The result is not looked at; the call only has to return. The same text serves as user
        // code and as common code, so both sections receive the mangled input.
        stBuildFragmentSource(t, t, p, n);
        // The shader text itself is fed in as a driver log, including entries such as "0:" and a
        // line number too large for an int.
        stParseErrorMarkers(t.c_str(), &a, &b);
    }
}

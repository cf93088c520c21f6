// The check of a code layer's text against the driver itself: for each way
// a line can be read (line breaks, continuations, comments, quoted texts,
// directives taken whole, conditions) the check reads a macro as defined
// exactly where the driver's preprocessor does, and a refusal names the
// line the driver's own messages name, in every form of line break.
#include <gtest/gtest.h>

#include <GL/glew.h>

#include <map>
#include <string>

#include "engines/code_layer.h"
#include "support/gl_context.h"

namespace {

const char* MAIN = "void mainImage(out vec4 c, in vec2 f) { c = vec4(f / iResolution.xy, 0.0, 1.0); }\n";

std::string withBreaks(const std::string& s, const std::string& form)
{
    std::string out;
    for (char c : s)
        out += c == '\n' ? form : std::string(1, c);
    return out;
}

// The driver's log of the fragment source's compile ("" when it compiled).
std::string driverLog(const std::string& fragment)
{
    const GLuint s = glCreateShader(GL_FRAGMENT_SHADER);
    const char* text = fragment.c_str();
    glShaderSource(s, 1, &text, nullptr);
    glCompileShader(s);
    GLint ok = GL_FALSE;
    glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
    char log[4096] = "";
    if (ok != GL_TRUE)
        glGetShaderInfoLog(s, sizeof log, nullptr, log);
    glDeleteShader(s);
    return log;
}

} // namespace

TEST(CodeLayerCheckGl, TheCheckReadsEachLineAsTheDriverDoes)
{
    GlTestContext gl(64, 64);
    ASSERT_TRUE(gl.ok());
    // "@" is a line defining PROBE, over the budget (the check refuses it
    // where it reads it); an #error after it says whether the driver did.
    std::string before = "#define B0 x\n";
    for (int k = 1; k <= 16; k++)
        before += "#define B" + std::to_string(k) + " B" + std::to_string(k - 1) + " B" + std::to_string(k - 1) + "\n";
    const std::string probe = "#define PROBE B16 B16 B16";
    const std::string after = "#ifdef PROBE\n#error PROBE_READ\n#endif\n" + std::string(MAIN);
    struct Case {
        const char* name;
        const char* text;
        bool read;
        bool everyBreak; // in every form of line break
    } cases[] = {
        {"a line", "#define A 1.0\n@\n", true, true},
        {"after a // comment a backslash continues", "// note \\\n@\n", false, true},
        {"in a comment opened by \"/\" and \"*\" on two lines", "/\\\n* note\n@\n*/\n", false, true},
        {"after a comment closed on its line", "/* a\nnote */ @\n", true, true},
        {"after \"/*\" on a #pragma line", "#pragma note /*\n@\n// */\n", true, false},
        {"after \"/*\" on an #extension line", "#extension GL_ARB_gpu_shader5 : enable /*\n@\n// */\n", true, false},
        {"after \"/*\" on an #error line", "#error note /*\n@\n// */\n", true, false},
        {"after \"/*\" on an #error line skipped", "#if 0\n#error note /*\n#endif\n@\n// */\n", true, false},
        {"after \"/*\" on a #line line", "#line 2 /*\n@\n*/\n", false, false},
        {"after a quoted \"/*\"", "#define NOTE \" /* \"\n@\n// */\n", true, false},
        {"after a quoted \"/*\" in a branch skipped", "#if 0\n\" /* \"\n#endif\n@\n// */\n", true, false},
        {"after a quote that a \"<\" ends, then a quoted \"/*\"", "#define NOTE \"<\" /* \"\n@\n// */\n", true, false},
        {"after a quote that a tab ends, then \"/*\"", "#define NOTE \"\t/* \"\n@\n*/\n", false, false},
        {"after a quote that a line break ends, then \"/*\"", "#define NOTE \" a\n/* \"\n@\n*/\n", false, true},
        {"in a branch taken", "#if 1\n@\n#endif\n", true, false},
        {"in a branch skipped", "#if 0\n@\n#endif\n", false, false},
        {"under the version and profile", "#if __VERSION__ >= 330 && defined(GL_core_profile)\n@\n#endif\n", true,
         false},
        {"under GL_ES", "#ifdef GL_ES\n@\n#endif\n", false, false},
        {"under a name never defined", "#if NEVER_DEFINED\n@\n#endif\n", false, false},
        {"under numbers in every base", "#if 0x10 == 16 && 010 == 8 && -1 >> 1 == -1 && !(2 < 1)\n@\n#endif\n", true,
         false},
        {"in an #else after an #elif not read", "#if 1\n#elif 1 / 0\n#else\n@\n#endif\n", false, false},
        {"under #ifndef PI (the build defines it)", "#ifndef PI\n@\n#endif\n", false, false},
        {"under a macro that says defined", "#define D defined(B0)\n#if D\n@\n#endif\n", true, false},
        {"under an #undef skipped", "#if 0\n#undef B16\n#endif\n#ifdef B16\n@\n#endif\n", true, false},
    };
    for (const Case& c : cases) {
        std::string text = c.text;
        text.replace(text.find('@'), 1, probe);
        for (const char* form : {"\n", "\r", "\r\n", "\n\r"}) {
            if (!c.everyBreak && form[0] != '\n')
                continue;
            SCOPED_TRACE(std::string(c.name) + ", line breaks " + (form[0] == '\n' ? "LF" : "CR") +
                         (form[1] ? (form[1] == '\n' ? "LF" : "CR") : ""));
            const std::string code = withBreaks(before + text + after, form);
            const std::string log = driverLog(stBuildFragmentSource(code, "", nullptr, 0));
            const bool driverRead = log.find("PROBE_READ") != std::string::npos;
            EXPECT_EQ(driverRead, c.read) << log;
            StSourceCheck check;
            EXPECT_EQ(!stCheckSource(code, "", &check), c.read) << check.reason << " at line " << check.line;
            if (c.read) {
                EXPECT_NE(std::string(check.reason).find("PROBE"), std::string::npos) << check.reason;
            }
        }
    }

    // A refusal's line is the driver's line in every form of line break,
    // after a comment over lines. (Not after a continuation in text with
    // "\r" breaks: the driver then counts a line less, the check the line
    // the performer sees.)
    const std::string numbered = "float a;\n/* two\nlines */\n// a note\n\n#define ONE 1.0\nfloat b = ONE;\n"
                                 "float probe[5000]; float c = bad;\n" +
                                 std::string(MAIN);
    for (const char* form : {"\n", "\r", "\r\n", "\n\r"}) {
        const std::string code = withBreaks(numbered, form);
        std::map<int, std::string> marked, common;
        const std::string log = driverLog(stBuildFragmentSource(code, "", nullptr, 0));
        stParseErrorMarkers(log.c_str(), &marked, &common);
        ASSERT_EQ(marked.size(), 1u) << log;
        EXPECT_EQ(marked.begin()->first, 8) << log;
        StSourceCheck check;
        EXPECT_FALSE(stCheckSource(code, "", &check));
        EXPECT_EQ(check.line, 8) << check.reason;
    }
}

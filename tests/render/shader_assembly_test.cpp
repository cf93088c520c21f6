/*
 * Checks how shader programs are put together as text and how that text turns into cache keys. A
 * ShaderKey of a type number and an ext flag picks a define block, a family name and a family
 * file. ShaderAssembler then joins that file with shared GLSL pieces, which the tests place in a
 * ToolManager in memory, so the expected sources can be spelled out in full. Later tests reduce
 * conditional blocks as the hash sees them, compare the keys built from source, defines and driver
 * string, and try the cache folder on a temporary directory. No GL call is made here, so the
 * expectations concern strings, flags and files.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "render/preprocess.h"
#include "render/shaders.h"
#include "render/tool_manager.h"
#include "support/temp_dir.h"

namespace {

// Copies the result into a std::string and frees the C buffer, which preprocessForHash hands over
// to its caller. The defines stay a raw pointer so that a test can pass null as well as an empty
// text.
std::string reduce(const std::string& src, const char* defines)
{
    char* r = preprocessForHash(src.c_str(), defines);
    std::string out(r);
    free(r);
    return out;
}

// Splits a define block at its newlines. A newline at the very end adds no empty entry, so
// "a\nb\n" gives two lines, while a blank line in the middle would show up as an empty string and
// fail the comparison.
std::vector<std::string> defineLines(const std::string& block)
{
    std::vector<std::string> out;
    size_t pos = 0;
    while (pos < block.size()) {
        size_t nl = block.find('\n', pos);
        out.push_back(block.substr(pos, nl - pos));
        pos = nl == std::string::npos ? block.size() : nl + 1;
    }
    return out;
}

} // namespace

TEST(ShaderAssembly, DefineLinesOfEveryFamily)
{
    struct Row {
        int type;
        bool ext;
        const char* name;
        const char* file;
        std::vector<std::string> defines;
    };
    // The vectors are compared in order, so each row also fixes where a define stands:
    // HAS_PAT_BASE_ONLY and HAS_PAT_EXT_ONLY come before the Droste define, the other family
    // defines after it. Types 1, 10 and 14 carry the fractal define alone.
    const std::string D = "HAS_DROSTE_COMPLEX", P = "HAS_PATTERN_TYPES", F = "HAS_FRACTAL_TYPES";
    const Row rows[] = {
        {0, false, "pat", "pat_main.glsl", {"HAS_PAT_BASE_ONLY", D, P}},
        {0, true, "pat-bext", "pat_bext.glsl", {"HAS_PAT_EXT_ONLY", D, P}},
        {1, false, "frac", "pat_frac.glsl", {F}},
        {2, false, "fx", "pat_fx.glsl", {D, "HAS_FX_TYPES"}},
        {3, false, "unknown", "", {D}},
        {4, false, "sym", "pat_sym.glsl", {D, "HAS_SYMMETRY_TYPES", P}},
        {5, false, "alg", "pat_alg.glsl", {D, "HAS_ALGEBRAIC_TYPES"}},
        {6, false, "spiro", "pat_spiro.glsl", {D, "HAS_SPIRO_TYPES", "HAS_EXTENDED_3D"}},
        {7, false, "lic", "pat_lic.glsl", {D, "HAS_LIC_TYPES"}},
        {8, false, "cym", "pat_cym.glsl", {D, "HAS_CYM_TYPES"}},
        {9, false, "vol", "pat_vol.glsl", {D, "HAS_VOL_TYPES"}},
        {10, false, "frac2", "pat_frac2.glsl", {F}},
        {11, false, "lic2", "pat_lic2.glsl", {D, "HAS_LIC_TYPES"}},
        {12, false, "rain", "pat_main.glsl", {D, "HAS_RAIN_BLEND", P}},
        {13, false, "post", "post.glsl", {D}},
        {14, false, "frac3", "pat_frac3.glsl", {F}},
        {15, false, "sym2", "pat_sym2.glsl", {D, "HAS_SYMMETRY_TYPES", P}},
        {16, false, "pat-bext2", "pat_main2.glsl", {"HAS_PAT_EXT_ONLY", D, P}},
        {16, true, "pat-bext2", "pat_main2.glsl", {"HAS_PAT_EXT_ONLY", D, P}}, // ext ignored
        {17, false, "pat-b", "pat_main_b.glsl", {D, P}},
        {18, false, "sier", "pat_sier.glsl", {D, P}},
        {19, false, "sier2", "pat_sier2.glsl", {D, P}},
        {20, false, "sier3", "pat_sier3.glsl", {D, P}},
        {21, false, "sier4", "pat_sier4.glsl", {D, P}},
        {22, false, "spiro2", "pat_spiro2.glsl", {D, "HAS_SPIRO_TYPES"}},
        {23, false, "polar", "pat_polar.glsl", {D, "HAS_POLAR_TYPES"}},
        {24, false, "pfield", "pat_pfield.glsl", {D, "HAS_PFIELD_TYPES"}},
        {25, false, "pfield2", "pat_pfield2.glsl", {D, "HAS_PFIELD2_TYPES"}},
        {26, false, "branch", "pat_branch.glsl", {D, "HAS_BRANCH_TYPES"}},
        {27, false, "unknown", "", {D}},
        {-1, false, "unknown", "", {D}},
    };
    // No tool manager is set, because the define block depends on the key alone.
    ShaderAssembler a;
    for (const Row& r : rows) {
        ShaderKey key{r.type, r.ext};
        std::vector<std::string> expect;
        for (const std::string& d : r.defines)
            expect.push_back("#define " + d);
        EXPECT_EQ(defineLines(a.buildDefineString(key)), expect) << "type " << r.type;
        EXPECT_STREQ(shaderFamilyName(key), r.name) << "type " << r.type;
        // The file column of these four types is not compared: the unknown ones have no family
        // file to name, and the file of the post program is covered by the assembly test below.
        if (r.type != 3 && r.type != 13 && r.type != 27 && r.type != -1) {
            EXPECT_STREQ(shaderFamilyFile(key), r.file) << "type " << r.type;
        }
    }
}

TEST(ShaderAssembly, SectionOrderAndFiles)
{
    ToolManager tm;
    tm.setFileContents("vertex.glsl", "VERT");
    tm.setFileContents("common_core.glsl", "#version 330 core\nX");
    tm.setFileContents("common_header.glsl", "H");
    tm.setFileContents("blend_standard.glsl", "B");
    tm.setFileContents("pat_alg.glsl", "FAMILY");
    tm.setFileContents("main_template.glsl", "T");
    ShaderAssembler a;
    // The assembler only points at the tool manager, so texts set or replaced in tm later are seen
    // by the next assemble call, as the post check further down relies on.
    a.tools = &tm;
    AssembledShader s = a.assemble(ShaderKey{5, false});
    EXPECT_TRUE(s.ok);
    EXPECT_EQ(s.name, "alg");
    EXPECT_EQ(s.vertexSource, "VERT");
    // The core text is cut after its first line: GLSL wants #version ahead of other code, and the
    // defines must come before the #ifdef lines they steer. So "#version 330 core\nX" gives the
    // version line, the defines, a blank line and then X, and the remaining sections follow with a
    // blank line between them.
    EXPECT_EQ(s.fragmentSource, "#version 330 core\n#define HAS_DROSTE_COMPLEX\n#define HAS_ALGEBRAIC_TYPES\n\n"
                                "X\n\nH\n\nB\n\nFAMILY\n\nT");
    // The file list has its own order, with the header before the core, unlike the fragment text
    // where the core comes first.
    std::vector<std::string> files = {"vertex.glsl",         "common_header.glsl", "common_core.glsl",
                                      "blend_standard.glsl", "pat_alg.glsl",       "main_template.glsl"};
    EXPECT_EQ(s.files, files);

    // Post: vertex + post.glsl only; a missing post file gives ok false.
    AssembledShader post = a.assemble(ShaderKey{13, false});
    EXPECT_FALSE(post.ok);
    tm.setFileContents("post.glsl", "POST");
    post = a.assemble(ShaderKey{13, false});
    EXPECT_TRUE(post.ok);
    // The post text comes through unchanged: the Droste define that buildDefineString gives for
    // type 13 is not put in.
    EXPECT_EQ(post.fragmentSource, "POST");

    // Rain and the main program share a file and differ in their defines.
    AssembledShader rain = a.assemble(ShaderKey{12, false});
    // pat_main.glsl was never set in this test, so only the define block is looked at and ok is
    // left unchecked.
    EXPECT_NE(rain.fragmentSource.find("#define HAS_RAIN_BLEND\n#define HAS_PATTERN_TYPES\n"), std::string::npos);
}

// A program that names its layers (KS_FLAT) takes its vertex stage from the
// core, under its own version line and defines, with KS_VERTEX: the flat
// slots its fragments read come from there. Every other program keeps
// vertex.glsl, the composite of several families too unless it names its
// layers.
TEST(ShaderAssembly, AProgramThatNamesItsLayersHasTheCoresVertexStage)
{
    ToolManager tm;
    tm.setFileContents("vertex.glsl", "VERT");
    tm.setFileContents("common_core.glsl", "#version 330 core\nCORE\n#ifdef KS_VERTEX\n#endif");
    tm.setFileContents("common_header.glsl", "H");
    tm.setFileContents("blend_standard.glsl", "B");
    tm.setFileContents("pat_main.glsl", "FAMILY");
    tm.setFileContents("pat_frac.glsl", "FRAC");
    tm.setFileContents("main_template.glsl", "T");
    ShaderAssembler a;
    a.tools = &tm;
    // KS_FLAT is what separates this block from the plain "#define KS_SPEC\n" used below, which
    // keeps vertex.glsl.
    const std::string named = "#define KS_SPEC\n#define KS_FLAT 0\n#define KS_LAYERS KS_DRAW(0)\n";
    AssembledShader s;
    a.assembleWithDefines(ShaderKey{0, false}, named, false, s);
    ASSERT_TRUE(s.ok);
    // KS_VERTEX has to stand before the rest of the core, or the core's #ifdef KS_VERTEX would
    // leave the stage out. The blank line comes from the named block ending in a newline of its
    // own.
    EXPECT_EQ(s.vertexSource, "#version 330 core\n" + named + "\n#define KS_VERTEX\nCORE\n#ifdef KS_VERTEX\n#endif");
    AssembledShader plain;
    a.assembleWithDefines(ShaderKey{0, false}, "#define KS_SPEC\n", false, plain);
    EXPECT_EQ(plain.vertexSource, "VERT");
    const ShaderKey two[2] = {{0, false}, {1, false}};
    AssembledShader both;
    a.assembleFamilies(two, 2, named, both);
    EXPECT_EQ(both.vertexSource, "#version 330 core\n" + named + "\n#define KS_VERTEX\nCORE\n#ifdef KS_VERTEX\n#endif");
    // The same result object is filled again, so this also shows that the core's vertex stage from
    // the call before is replaced.
    a.assembleFamilies(two, 2, "#define KS_SPEC\n", both);
    EXPECT_EQ(both.vertexSource, "VERT");
    // a core without the vertex stage (a tool set of its own): vertex.glsl
    tm.setFileContents("common_core.glsl", "#version 330 core\nCORE");
    a.assembleWithDefines(ShaderKey{0, false}, named, false, s);
    EXPECT_EQ(s.vertexSource, "VERT");

    // A specialised post program: post.glsl with its defines and KP_VERTEX,
    // where it has that stage.
    const std::string post = "#version 330 core\nPOST\n#ifdef KP_VERTEX\n#endif\n";
    // Here the defines follow the version line directly, without the blank line of the core's
    // vertex stage. In the second call the text never mentions KP_VERTEX, so the given vertex
    // source comes back as it is.
    EXPECT_EQ(postVertexSource(post, "VERT", "#define KS_SPEC\n"),
              "#version 330 core\n#define KS_SPEC\n#define KP_VERTEX\nPOST\n#ifdef KP_VERTEX\n#endif\n");
    EXPECT_EQ(postVertexSource("#version 330 core\nPOST\n", "VERT", "#define KS_SPEC\n"), "VERT");
}

TEST(ShaderAssembly, MissingToolsWarnAndVertexDecidesOk)
{
    ToolManager empty;
    ShaderAssembler a;
    a.tools = &empty;
    AssembledShader s = a.assemble(ShaderKey{5, false});
    EXPECT_FALSE(s.ok);
    // The list names files that were found, not files that were asked for.
    EXPECT_TRUE(s.files.empty());

    ShaderAssembler unset; // no tool manager: empty texts, silently
    AssembledShader u = unset.assemble(ShaderKey{0, false});
    EXPECT_FALSE(u.ok);
    EXPECT_EQ(u.vertexSource, "");
}

TEST(Preprocess, ConditionalCases)
{
    // Only HAS_A is set. Conditionals on HAS_ names are decided and their directive lines dropped,
    // while those on other names stay in the text but still count as a level. That is why the
    // #endif of OTHER inside a switched-off block does not end that block.
    const char* defs = "#define HAS_A\n";
    struct Case {
        const char* what;
        std::string src, expect;
    } cases[] = {
        {"ifdef/else", "#version 330\n#ifdef HAS_A\na\n#else\nb\n#endif\nz\n", "#version 330\na\nz\n"},
        {"elif defined", "#ifdef HAS_B\nb\n#elif defined(HAS_A)\na\n#endif\n", "a\n"},
        {"elif after taken", "#ifdef HAS_A\na\n#elif defined(HAS_A)\nx\n#else\ny\n#endif\n", "a\n"},
        {"ifndef", "#ifndef HAS_B\nkeep\n#endif\n", "keep\n"},
        {"ifndef of a set name", "#ifndef HAS_A\ndrop\n#else\nkeep\n#endif\n", "keep\n"},
        {"other names pass whole", "#ifdef OTHER\nx\n#else\ny\n#endif\n", "#ifdef OTHER\nx\n#else\ny\n#endif\n"},
        {"other inside an off block", "#ifdef HAS_B\n#ifdef OTHER\nx\n#endif\n#endif\nz", "z"},
        {"nested", "#ifdef HAS_A\n  #ifdef HAS_B\n  b\n  #else\n  nb\n  #endif\n#endif\n", "  nb\n"},
        {"else with a tab is a plain line", "#ifdef HAS_A\na\n#else\t\nb\n#endif\n", "a\n#else\t\nb\n"},
        {"endif with a comment", "#ifdef HAS_B\nb\n#endif // HAS_B\nz\n", "z\n"},
        {"plain #if does not push", "#ifdef HAS_A\n#if 1\nx\n#endif\ny\n#endif\n", "#if 1\nx\ny\n#endif\n"},
        {"last line without newline", "a\n#ifdef HAS_A\nb", "a\nb"},
        {"stray endif at level 0", "#endif\nz\n", "#endif\nz\n"},
    };
    // The plain #if case, traced: #if 1 opens no level, so the first #endif closes HAS_A and
    // vanishes. Then y is an ordinary line, and the last #endif, now at level 0, is kept.
    for (const Case& c : cases)
        EXPECT_EQ(reduce(c.src, defs), c.expect) << c.what;

    // No defines (null or empty): every HAS_ block is off.
    EXPECT_EQ(reduce("#ifdef HAS_A\na\n#endif\nz\n", nullptr), "z\n");
    EXPECT_EQ(reduce("#ifdef HAS_A\na\n#endif\nz\n", ""), "z\n");

    // Fifteen nested levels work.
    std::string deep, expect;
    for (int i = 0; i < 15; i++)
        deep += "#ifdef HAS_A\n";
    deep += "inner\n";
    for (int i = 0; i < 15; i++)
        deep += "#endif\n";
    EXPECT_EQ(reduce(deep, defs), "inner\n");

    // Sixteen names at most; a 17th is not in the set.
    std::string many;
    // The names count from 0, so HAS_N15 is the sixteenth and its block stays, while HAS_N16 is
    // the seventeenth and its block is dropped.
    for (int i = 0; i < 17; i++)
        many += "#define HAS_N" + std::to_string(i) + "\n";
    EXPECT_EQ(reduce("#ifdef HAS_N15\na\n#endif\n#ifdef HAS_N16\nb\n#endif\n", many.c_str()), "a\n");
}

TEST(Preprocess, CacheKeys)
{
    // Check values with the driver key built when GL reports neither string.
    EXPECT_EQ(computeShaderHashWithKey("abc", "abc", nullptr, "unknown|unknown"), 0x472576c9537b1fcaull);
    // Null and empty defines reduce a text alike but give different keys, so a program must be
    // stored and looked up with the same one of the two.
    EXPECT_EQ(computeShaderHashWithKey("abc", "abc", "", "unknown|unknown"), 0x3298617bd8c0463aull);
    EXPECT_EQ(fnv1a64(""), 0xcbf29ce484222325ull);

    // Texts that differ only inside switched-off blocks reduce alike, but
    // their define texts still separate the keys.
    const char* f1 = "x\n#ifdef HAS_Q\none\n#endif\n";
    const char* f2 = "x\n#ifdef HAS_Q\ntwo\n#endif\n";
    EXPECT_EQ(computeShaderHashWithKey("v", f1, "#define HAS_A\n", "k"),
              computeShaderHashWithKey("v", f2, "#define HAS_A\n", "k"));
    // HAS_Q is off under both define texts, so f1 reduces to "x\n" each time and only the define
    // text can tell the keys apart.
    EXPECT_NE(computeShaderHashWithKey("v", f1, "#define HAS_A\n", "k"),
              computeShaderHashWithKey("v", f1, "#define HAS_B\n", "k"));
    // The last argument is the driver key, and a different one must give a different cache key for
    // the same sources.
    EXPECT_NE(computeShaderHashWithKey("v", f1, "", "k"), computeShaderHashWithKey("v", f1, "", "k2"));
}

TEST(ShaderCacheFolder, CreatedWhenMissingRefusedWhenItCannotTakeFiles)
{
    TempDir dir;
    const std::string made = dir.str() + "/shader_cache";
    EXPECT_TRUE(shaderCacheFolderReady(made.c_str()));
    EXPECT_TRUE(std::filesystem::is_directory(made));
    EXPECT_TRUE(std::filesystem::is_empty(made)) << "the write test leaves nothing behind";
    EXPECT_TRUE(shaderCacheFolderReady(made.c_str())) << "an existing folder is fine";

    const std::string file = dir.str() + "/in_the_way";
    FILE* f = fopen(file.c_str(), "wb");
    // An ASSERT, since fclose must not be given a null pointer.
    ASSERT_NE(f, nullptr);
    fclose(f);
    EXPECT_FALSE(shaderCacheFolderReady(file.c_str()));
    // Only the last folder of the path is created; a missing parent means refusal.
    EXPECT_FALSE(shaderCacheFolderReady((dir.str() + "/missing/shader_cache").c_str()));
    if (geteuid() != 0) { // permissions do not stop the superuser
        const std::string locked = dir.str() + "/locked";
        std::filesystem::create_directory(locked);
        // Read and execute let the owner list and enter the folder but not add entries, so neither
        // a test file nor a subfolder can be made in it.
        std::filesystem::permissions(locked, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
        EXPECT_FALSE(shaderCacheFolderReady(locked.c_str()));
        EXPECT_FALSE(shaderCacheFolderReady((locked + "/shader_cache").c_str()));
        // Gives the permissions back before the temporary directory goes out of scope. The checks
        // above are EXPECTs, so this line is reached even when one of them fails.
        std::filesystem::permissions(locked, std::filesystem::perms::owner_all);
    }
}

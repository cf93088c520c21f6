// The build host's request: a compile job written and read back whole, and
// a damaged one refused.
#include <gtest/gtest.h>

#include <string>

#include "render/build_host.h"

namespace {

const ProgramSamplerUnit SAMPLERS[] = {{"uPalette", 6, 1}, {"uMedia", 8, 4}};

CompileJob sampleJob()
{
    CompileJob j;
    j.name = "pat:t33:b0";
    j.vertex = "#version 330 core\nvoid main() {}\n";
    j.fragment = std::string("#version 330 core\n// a line with\nnewlines and a trailing space \n") + '\0' + "x";
    j.defines = "#define HAS_VIDEO 1\n";
    j.reduce = false;
    j.targets = 2;
    j.firstTargetToo = true;
    j.samplers = SAMPLERS;
    j.samplerCount = 2;
    j.warm = WarmBindings{};
    j.warm.unit[8] = TextureSignature{
        GL_RGBA8, false, true, GL_LINEAR_MIPMAP_LINEAR, GL_LINEAR, GL_REPEAT, GL_CLAMP_TO_EDGE, GL_TEXTURE_2D, true};
    j.warm.unit[47] = TextureSignature{
        GL_RGBA32F,          true, false, GL_NEAREST, GL_NEAREST, GL_CLAMP_TO_EDGE, GL_CLAMP_TO_EDGE,
        GL_TEXTURE_1D_ARRAY, false};
    return j;
}

} // namespace

TEST(BuildHost, AJobReadsBackAsItWasWritten)
{
    const CompileJob job = sampleJob();
    const std::string text = buildHostEncode(job, "/tmp/cache dir");
    BuildHostRequest r;
    ASSERT_TRUE(buildHostDecode(text, r));
    EXPECT_EQ(r.cacheDir, "/tmp/cache dir");
    EXPECT_EQ(r.job.name, job.name);
    EXPECT_EQ(r.job.vertex, job.vertex);
    EXPECT_EQ(r.job.fragment, job.fragment);
    EXPECT_EQ(r.job.defines, job.defines);
    EXPECT_EQ(r.job.reduce, job.reduce);
    EXPECT_EQ(r.job.targets, 2);
    EXPECT_TRUE(r.job.firstTargetToo);
    ASSERT_EQ(r.job.samplerCount, 2);
    for (int k = 0; k < 2; k++) {
        EXPECT_STREQ(r.job.samplers[k].name, SAMPLERS[k].name);
        EXPECT_EQ(r.job.samplers[k].unit, SAMPLERS[k].unit);
        EXPECT_EQ(r.job.samplers[k].count, SAMPLERS[k].count);
    }
    for (int u = 0; u < WARM_UNIT_COUNT; u++)
        EXPECT_TRUE(textureSignaturesMatch(r.job.warm.unit[u], job.warm.unit[u])) << "unit " << u;
}

TEST(BuildHost, ADamagedRequestIsRefused)
{
    const std::string text = buildHostEncode(sampleJob(), "shader_cache");
    struct Case {
        const char* what;
        std::string text;
    };
    std::string lengthPast = text;
    lengthPast.replace(lengthPast.find("vertex "), 8, "vertex 9"); // a length beyond its text
    std::string badUnit = text;
    badUnit.replace(badUnit.find("unit 8"), 6, "unit 47"); // four units from 47
    const Case CASES[] = {
        {"empty", ""},
        {"another magic", "kesta-build 2\n" + text.substr(14)},
        {"cut short", text.substr(0, text.size() / 2)},
        {"no end", text.substr(0, text.size() - 4)},
        {"text after the end", text + "x"},
        {"a length past its text", lengthPast},
        {"units past the last", badUnit},
    };
    for (const Case& c : CASES) {
        BuildHostRequest r;
        EXPECT_FALSE(buildHostDecode(c.text, r)) << c.what;
    }
}

// The build host's request: a compile job written and read back whole, and
// a damaged one refused; the renderers and driver cache folders it is used
// with.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "render/build_host.h"
#include "render/driver_cache.h"
#include "render/shaders.h"
#include "support/temp_dir.h"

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

// Only a renderer that draws on the CPU builds out of the process.
TEST(BuildHost, OnlyACpuRendererBuildsInTheChild)
{
    const struct {
        const char* renderer;
        bool cpu;
    } CASES[] = {
        {"llvmpipe (LLVM 15.0.6, 256 bits)", true},
        {"softpipe", true},
        {"AMD Radeon RX 6800 (navi21, LLVM 15.0.6, DRM 3.49)", false},
        {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false},
        {nullptr, false},
    };
    for (const auto& c : CASES)
        EXPECT_EQ(buildHostRendererSerialises(c.renderer), c.cpu) << (c.renderer ? c.renderer : "none");
}

// A driver cache folder that cannot be made turns the driver's disk cache
// off for the run (builds then stay in the process); one that takes files
// leaves it on.
TEST(BuildHost, ADriverCacheFolderThatCannotTakeFilesTurnsTheDriversCacheOff)
{
    const char* savedDir = getenv("MESA_SHADER_CACHE_DIR");
    const std::string saved = savedDir ? savedDir : "";
    const char* savedOff = getenv("MESA_SHADER_CACHE_DISABLE");
    const std::string off = savedOff ? savedOff : "";
    TempDir dir;
    const std::string file = (dir.path() / "a-file").string();
    FILE* f = fopen(file.c_str(), "w");
    ASSERT_TRUE(f);
    fclose(f);

    // The driver's index there, sparse as the driver makes it, with a key
    // written in: the check gives it its blocks and keeps what it holds.
    const std::filesystem::path cache = dir.path() / "mesa_shader_cache", index = cache / "index";
    std::filesystem::create_directories(cache);
    const int fd = open(index.c_str(), O_RDWR | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, DRIVER_CACHE_INDEX_BYTES), 0);
    ASSERT_EQ(pwrite(fd, "key", 3, 1 << 20), 3);
    close(fd);
    struct stat st;
    ASSERT_EQ(stat(index.c_str(), &st), 0);
    ASSERT_LT((long long)st.st_blocks * 512, DRIVER_CACHE_INDEX_BYTES) << "not sparse to begin with";

    unsetenv("MESA_SHADER_CACHE_DISABLE");
    setenv("MESA_SHADER_CACHE_DIR", dir.str().c_str(), 1);
    EXPECT_TRUE(buildHostCheckDriverCache());
    EXPECT_TRUE(buildHostDriverCacheOn());
    ASSERT_EQ(stat(index.c_str(), &st), 0);
    EXPECT_GE((long long)st.st_blocks * 512, DRIVER_CACHE_INDEX_BYTES) << "a write into a hole can end the process";
    EXPECT_EQ(st.st_size, DRIVER_CACHE_INDEX_BYTES);
    char key[4] = {};
    FILE* in = fopen(index.c_str(), "rb");
    ASSERT_TRUE(in);
    fseek(in, 1 << 20, SEEK_SET);
    EXPECT_EQ(fread(key, 1, 3, in), 3u);
    fclose(in);
    EXPECT_STREQ(key, "key");

    // A folder it cannot use: the performer is told why, though the
    // program cache fails beside it.
    setenv("MESA_SHADER_CACHE_DIR", (file + "/below").c_str(), 1);
    std::string why;
    EXPECT_FALSE(buildHostCheckDriverCache(&why));
    EXPECT_NE(why.find("cannot be made"), std::string::npos) << why;
    EXPECT_FALSE(buildHostDriverCacheOn()) << "the driver's cache stays on for a folder it cannot write";
    const bool programCache = g_shaderCacheEnabled;
    g_shaderCacheEnabled = false;
    const char* told = buildHostStart("llvmpipe (LLVM 15.0.6, 256 bits)");
    ASSERT_NE(told, nullptr);
    EXPECT_EQ(why, told);

    // Off before the start, as whoever set MESA_SHADER_CACHE_DISABLE chose:
    // the driver then keeps no program binaries either, which is nothing
    // to warn the performer of (nor a folder that cannot be written).
    setenv("MESA_SHADER_CACHE_DIR", dir.str().c_str(), 1);
    setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
    EXPECT_TRUE(buildHostCheckDriverCache());
    EXPECT_EQ(buildHostStart("llvmpipe (LLVM 15.0.6, 256 bits)"), nullptr);
    EXPECT_FALSE(buildHostInUse());
    g_shaderCacheEnabled = programCache;

    if (savedDir)
        setenv("MESA_SHADER_CACHE_DIR", saved.c_str(), 1);
    else
        unsetenv("MESA_SHADER_CACHE_DIR");
    if (savedOff)
        setenv("MESA_SHADER_CACHE_DISABLE", off.c_str(), 1);
    else
        unsetenv("MESA_SHADER_CACHE_DISABLE");
}

// A disk takes the caches' files while it has the bytes and the file
// entries (inodes) for them; one that keeps no count of entries has room.
TEST(BuildHost, ADiskWithoutBytesOrFileEntriesHasNoRoomForTheCaches)
{
    const double MB = 1048576.0;
    const struct {
        DiskRoom room;
        const char* why;
    } CASES[] = {
        {{1000 * MB, 50000, 100000}, ""},
        {{10 * MB, 50000, 100000}, "less than 64 MB free"},
        {{1000 * MB, 0, 100000}, "no free file entries"},
        {{1000 * MB, 0, 0}, ""}, // (no count kept)
        {{0, 0, 100000}, "less than 64 MB free"},
    };
    for (const auto& c : CASES) {
        char why[256];
        driverCacheRoomWhy(c.room, "/cache", why, sizeof why);
        if (!c.why[0])
            EXPECT_STREQ(why, "");
        else
            EXPECT_NE(std::string(why).find(c.why), std::string::npos) << why;
    }
}

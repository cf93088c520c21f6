// The program sources a cold start hands the driver, and a sample of the
// specialised programs scenes ask for, checked with the reference compiler
// (glslangValidator): each must be valid GLSL for the version it declares,
// whether or not the driver offers fine derivatives. A lenient driver
// accepts what a stricter one refuses, so the GL tests cannot show this.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "render/compile_worker.h"
#include "render/preprocess.h"
#include "render/program_cache.h"
#include "render/shaders.h"
#include "render/tool_manager.h"
#include "scene/factory_presets.h"
#include "state/layer_defaults.h"
#include "state/layer_state.h"
#include "state/pattern_types.h"
#include "state/random.h"
#include "state/randomize.h"
#include "support/temp_dir.h"

namespace {

struct DriverSource {
    std::string name;  // program, stage and dialect, for the report
    std::string stage; // "vert" or "frag": the stage it is compiled as
    std::string text;  // exactly what the driver is given
};

// The path of a program on PATH, or "".
std::string findOnPath(const char* program)
{
    const char* path = getenv("PATH");
    std::string dirs = path ? path : "";
    for (size_t at = 0; at <= dirs.size();) {
        size_t end = dirs.find(':', at);
        if (end == std::string::npos)
            end = dirs.size();
        const std::string file = (end > at ? dirs.substr(at, end - at) : ".") + "/" + program;
        if (access(file.c_str(), X_OK) == 0)
            return file;
        at = end + 1;
    }
    return "";
}

class Collector {
public:
    std::vector<DriverSource> sources;
    std::string dialect;

    void add(const std::string& name, const char* stage, const std::string& text)
    {
        if (seen_.insert(text).second)
            sources.push_back({name + " (" + stage + ", " + dialect + ")", stage, text});
    }
    // A build job's two stages as compileJobBuild hands them on.
    void addJob(const CompileJob& job)
    {
        add(job.name, "vert", job.vertex);
        if (!job.reduce) {
            add(job.name, "frag", job.fragment);
            return;
        }
        char* reduced = preprocessForHash(job.fragment.c_str(), job.defines.c_str());
        add(job.name, "frag", reduced ? reduced : "");
        free(reduced);
    }
    void addKey(const ProgramKey& key)
    {
        CompileJob job;
        // llvmpipe's targets store toward zero: keys with cuts get KS_HALF_TRUNC
        ASSERT_TRUE(programKeySources(key, true, job)) << programKeyName(key);
        addJob(job);
    }
    void addPost(uint64_t postKey)
    {
        CompileJob job;
        ASSERT_TRUE(postKeySources(postKey, job)) << postKeyName(postKey);
        addJob(job);
    }

private:
    std::set<std::string> seen_;
};

// What a reload builds: the family programs and the whole-file programs.
void collectReload(Collector& c, const ToolManager& tools)
{
    ShaderKey families[32];
    const int n = shaderReloadFamilies(families, 32);
    ASSERT_GT(n, 0);
    for (int k = 0; k < n; k++) {
        AssembledShader shader = g_shaderAssembler.assemble(families[k]);
        ASSERT_TRUE(shader.ok) << shader.name;
        CompileJob job;
        job.name = shader.name;
        job.vertex = shader.vertexSource;
        job.fragment = shader.fragmentSource;
        job.defines = g_shaderAssembler.buildDefineString(families[k]);
        c.addJob(job);
    }
    for (const char* file : SHADER_FILE_PROGRAMS) {
        ASSERT_FALSE(tools.getFileContents(file).empty()) << file;
        c.add(file, "frag", tools.getFileContents(file));
    }
}

// Scenes a performer might build: every pattern type alone (blend modes in
// turn), and randomized stacks of two to six layers, each run's key, its
// graded form and the cross-family runs.
void collectSampleKeys(Collector& c, const ShaderKey* passFamily)
{
    ProgramKey keys[MAX_LAYERS], cross[MAX_LAYERS];
    int crossCount = 0;
    for (int t = 0; t < PATTERN_TYPE_COUNT; t++) {
        initDefaultLayer(0);
        layers[0].enabled = true;
        layers[0].type = PATTERN_TYPES[t].id;
        applyTypeDefaults(0);
        layers[0].blendMode = t % BLEND_MODE_COUNT;
        const int n = sceneProgramKeys(layers, 1, passFamily, keys);
        for (int k = 0; k < n; k++)
            c.addKey(keys[k]);
    }
    for (int scene = 0; scene < 12; scene++) {
        kestaSrand(2700 + scene);
        const int count = 2 + scene % 5;
        for (int i = 0; i < count; i++) {
            initDefaultLayer(i);
            randomizeLayer(i, i == 0);
        }
        const int n = sceneProgramKeys(layers, count, passFamily, keys, cross, &crossCount);
        ASSERT_GT(n, 0);
        for (int k = 0; k < n; k++)
            c.addKey(keys[k]);
        ProgramKey top = keys[n - 1];
        top.graded = GRADED_PICTURE | (scene & 1 ? GRADED_COLOUR : 0) | (scene & 2 ? GRADED_ALPHA : 0);
        c.addKey(top);
        for (int k = 0; k < crossCount; k++)
            c.addKey(cross[k]);
    }
    for (int i = 0; i < MAX_LAYERS; i++)
        initDefaultLayer(i);
    layerCount = 1;
    // Post programs: each effect alone, and every effect with all its parts.
    for (int bit = 0; bit < 27; bit++)
        c.addPost(1ull << bit);
    c.addPost((1ull << POST_FEATURE_COUNT) - 1);
}

struct Failure {
    size_t index;
    std::string errors;
};

// Runs the validator over files [first, last) of dir (named <index>.<stage>)
// and returns the sources it refuses with their error lines. It compiles
// each file on its own and names a file before that file's messages.
std::vector<Failure> validate(const std::string& validator, const std::string& dir,
                              const std::vector<DriverSource>& sources, size_t first, size_t last)
{
    std::string command = validator;
    for (size_t k = first; k < last; k++)
        command += " " + dir + "/" + std::to_string(k) + "." + sources[k].stage;
    command += " 2>&1";
    std::vector<Failure> failures;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) {
        failures.push_back({first, "could not run " + validator});
        return failures;
    }
    char line[4096];
    size_t current = first;
    bool named = false;
    while (fgets(line, sizeof(line), pipe)) {
        std::string text(line);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
            text.pop_back();
        const std::string prefix = dir + "/";
        if (text.compare(0, prefix.size(), prefix) == 0) {
            current = (size_t)strtoul(text.c_str() + prefix.size(), nullptr, 10);
            named = true;
            continue;
        }
        if (text.compare(0, 6, "ERROR:") != 0)
            continue;
        if (!named) { // a message before any file name: the run itself failed
            failures.push_back({first, text});
            continue;
        }
        if (failures.empty() || failures.back().index != current)
            failures.push_back({current, ""});
        failures.back().errors += "    " + text + "\n";
    }
    const int status = pclose(pipe);
    if (status != 0 && failures.empty())
        failures.push_back(
            {first, "the validator exited with status " + std::to_string(status) + " and named no error"});
    return failures;
}

} // namespace

TEST(GlslValidation, FineDerivativesNeedGlsl400AndTheExtension)
{
    const struct {
        const char* version;
        bool extension, fine;
    } rows[] = {
        {"4.50", true, true},   {"4.00 build 12", true, true}, {"4.50", false, false},
        {"3.30", true, false},  {"1.30", true, false},         {"", true, false},
        {nullptr, true, false},
    };
    for (const auto& r : rows)
        EXPECT_EQ(shaderDialectHasFineDerivatives(r.version, r.extension), r.fine)
            << (r.version ? r.version : "null") << (r.extension ? " with" : " without") << " the extension";
}

// Every source of a cold start (the reload's programs, the specialised
// programs the scene warm-up requests) and of the sample keys, in both
// dialects, goes through the reference compiler; every refusal is reported
// with its errors.
TEST(GlslValidation, EverySourceIsValidForTheVersionItDeclares)
{
    const std::string validator = findOnPath("glslangValidator");
    if (validator.empty()) {
        const char* ci = getenv("CI");
        if (ci && strcmp(ci, "true") == 0)
            FAIL() << "glslangValidator is not on PATH (Debian package glslang-tools; scripts/setup.sh installs it)";
        GTEST_SKIP() << "glslangValidator is not on PATH: install glslang-tools to check the shader sources";
    }

    ToolManager tools;
    tools.loadFromDirectory(std::string(KESTA_SOURCE_DIR) + "/tools");
    const ToolManager* oldTools = g_shaderAssembler.tools;
    const bool oldFine = g_shaderFineDerivatives;
    g_shaderAssembler.tools = &tools;

    programCacheSetWarmUpScenes(factoryPresetToSnapshot, FACTORY_PRESET_COUNT); // as at start-up
    ShaderKey passFamily[PASS_COUNT];
    for (int p = 0; p < PASS_COUNT; p++)
        passFamily[p] = familyOfPass(p);
    Collector c;
    int warmUpPrograms = 0;
    for (bool fine : {false, true}) {
        g_shaderFineDerivatives = fine;
        c.dialect = fine ? "fine derivatives" : "GLSL 3.30";
        collectReload(c, tools);
        const std::vector<WarmUpRequest> warmUp = programCacheWarmUpList(passFamily);
        warmUpPrograms = (int)warmUp.size();
        for (const WarmUpRequest& r : warmUp) {
            if (r.post)
                c.addPost(r.postKey);
            else
                c.addKey(r.key);
        }
        collectSampleKeys(c, passFamily);
    }
    g_shaderFineDerivatives = oldFine;
    g_shaderAssembler.tools = oldTools;
    if (HasFatalFailure())
        return;
    EXPECT_GT(warmUpPrograms, FACTORY_PRESET_COUNT); // the presets converted

    TempDir dir;
    ASSERT_FALSE(dir.str().empty());
    const std::vector<DriverSource>& sources = c.sources;
    for (size_t k = 0; k < sources.size(); k++) {
        std::ofstream out(dir.str() + "/" + std::to_string(k) + "." + sources[k].stage, std::ios::binary);
        out << sources[k].text;
        ASSERT_TRUE(out.good());
    }
    // A few validators at once, each over a share of the files.
    const size_t share = 4;
    std::vector<std::vector<Failure>> found(share);
    std::vector<std::thread> runs;
    for (size_t s = 0; s < share; s++)
        runs.emplace_back([&, s] {
            found[s] = validate(validator, dir.str(), sources, sources.size() * s / share,
                                sources.size() * (s + 1) / share);
        });
    for (std::thread& t : runs)
        t.join();
    int failed = 0;
    for (const std::vector<Failure>& part : found)
        for (const Failure& f : part) {
            failed++;
            ADD_FAILURE() << sources[f.index].name << " is refused:\n" << f.errors;
        }
    EXPECT_EQ(failed, 0) << "of " << sources.size() << " sources";
    printf("[glsl] %zu distinct sources checked (the warm-up requests %d programs), %d refused\n", sources.size(),
           warmUpPrograms, failed);
}

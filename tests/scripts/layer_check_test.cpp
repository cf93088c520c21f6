// The layering check of scripts/: a folder of src/ includes only folders of
// the layers below it, and the modules of a folder include each other in one
// direction only.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "scripts/run_command.h"
#include "support/temp_dir.h"

namespace {

CommandResult runCheck(const std::string& root)
{
    return runCommand("bash '" KESTA_SOURCE_DIR "/scripts/check_layers.sh' '" + root + "'");
}

void writeFile(const TempDir& dir, const std::string& rel, const std::string& text)
{
    const auto path = dir.path() / rel;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

// A small tree that keeps the rules: downward and same-folder includes,
// system headers, peers of one layer, and a commented-out upward include.
void writeCleanTree(const TempDir& dir)
{
    writeFile(dir, "src/core/toast.h", "#pragma once\n#include <cstdio>\n");
    writeFile(dir, "src/state/undo.cpp",
              "#include \"state/undo.h\"\n#include \"core/toast.h\"\n"
              "// #include \"ui/panels.h\"\n");
    writeFile(dir, "src/engines/flame.cpp", "#include \"input/audio.h\"\n#include \"state/undo.h\"\n");
    writeFile(dir, "src/ui/panels.cpp", "#include \"library/browser.h\"\n#include \"json/json.h\"\n");
    writeFile(dir, "src/app/app.cpp", "#include \"ui/panels.h\"\n");
}

} // namespace

TEST(LayerCheck, PassesATreeThatKeepsTheLayers)
{
    TempDir dir;
    writeCleanTree(dir);
    const CommandResult r = runCheck(dir.str());
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output, "");
}

TEST(LayerCheck, FailsOnAPlantedUpwardIncludeNamingTheFileAndTheInclude)
{
    struct Case {
        const char* file;
        const char* text;
        const char* named; // what the report must say
    };
    const Case cases[] = {
        {"src/state/layer_defaults.cpp", "#include \"engines/flame.h\"\n",
         "src/state/layer_defaults.cpp:1 includes \"engines/flame.h\""},
        {"src/render/render_graph.cpp", "#include <GL/glew.h>\n\n  #  include \"ui/debug_overlay.h\"\n",
         "src/render/render_graph.cpp:3 includes \"ui/debug_overlay.h\""},
        {"src/scene/settings.h", "#include \"perform/morph.h\"\n",
         "src/scene/settings.h:1 includes \"perform/morph.h\""},
        // Bottom-layer folders stand alone, even beside each other.
        {"src/compat/vg/vg.cpp", "#include \"platform/platform.h\"\n",
         "src/compat/vg/vg.cpp:1 includes \"platform/platform.h\""},
        // A folder the layer table does not know.
        {"src/extras/x.cpp", "#include \"core/toast.h\"\n", "src/extras is in no layer"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        TempDir dir;
        writeCleanTree(dir);
        writeFile(dir, c.file, c.text);
        const CommandResult r = runCheck(dir.str());
        EXPECT_EQ(r.status, 1) << r.output;
        EXPECT_NE(r.output.find(c.named), std::string::npos) << r.output;
    }
}

// Inside a folder a module (a header with its source, inline and private
// files) may include others in one direction only: a circle fails the check,
// which names its modules and the includes of one round.
TEST(LayerCheck, FailsOnACircleOfIncludesInsideAFolderAndPassesAChain)
{
    struct File {
        const char* path;
        const char* text;
    };
    // A chain and a module of four files: no circle.
    const File chain[] = {
        {"src/render/shaders.h", "#pragma once\n#include \"render/preprocess.h\"\n"},
        {"src/render/shaders.cpp", "#include \"render/shaders.h\"\n#include \"render/shaders_internal.h\"\n"},
        {"src/render/shaders_internal.h", "#include \"render/shaders.h\"\n#include \"render/shaders.inl\"\n"},
        {"src/render/shaders.inl", "#include \"render/shaders.h\"\n"},
        {"src/render/render_graph.cpp", "#include \"render/render_graph.h\"\n#include \"render/shaders.h\"\n"},
    };
    {
        TempDir dir;
        writeCleanTree(dir);
        for (const File& f : chain)
            writeFile(dir, f.path, f.text);
        const CommandResult r = runCheck(dir.str());
        EXPECT_EQ(r.status, 0) << r.output;
        EXPECT_EQ(r.output, "");
    }
    // The assembler calls up into the render graph: the round through a
    // header and a source file of each module is named.
    TempDir dir;
    writeCleanTree(dir);
    for (const File& f : chain)
        writeFile(dir, f.path, f.text);
    writeFile(dir, "src/render/preprocess.cpp",
              "#include \"render/preprocess.h\"\n#include \"render/render_graph.h\"\n");
    const CommandResult r = runCheck(dir.str());
    EXPECT_EQ(r.status, 1) << r.output;
    for (const char* named : {"src/render: 3 modules include each other in a circle: render/preprocess "
                              "render/render_graph render/shaders",
                              "src/render/preprocess.cpp:2 includes \"render/render_graph.h\"",
                              "src/render/render_graph.cpp:2 includes \"render/shaders.h\"",
                              "src/render/shaders.h:2 includes \"render/preprocess.h\""})
        EXPECT_NE(r.output.find(named), std::string::npos) << named << "\n" << r.output;
}

TEST(LayerCheck, TheSourceTreeKeepsItsLayers)
{
    const CommandResult r = runCheck(KESTA_SOURCE_DIR);
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output, "");
}

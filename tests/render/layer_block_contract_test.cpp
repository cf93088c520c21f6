// The tool shaders read the layer block by the names of its table
// (src/state/layer_block.inl) and compare layer types by the names of the
// type table (src/state/layer_types.inl): common_core.glsl defines both as
// the tables do, and no tool file reads a slot or compares a type by its
// number, or uses a name the tables do not have.
// scripts/layer_block_names.py writes the names and renames the uses.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "state/layer_types.h"
#include "state/ubo.h"

namespace fs = std::filesystem;

namespace {

const char* const SLOT_BEGIN =
    "// ---- slot names: made from src/state/layer_block.inl by scripts/layer_block_names.py\n";
const char* const SLOT_END = "// ---- end of the slot names\n";
const char* const TYPE_BEGIN =
    "// ---- type names: made from src/state/layer_types.inl by scripts/layer_block_names.py\n";
const char* const TYPE_END = "// ---- end of the type names\n";

std::string readFile(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

fs::path toolsDir() { return fs::path(KESTA_SOURCE_DIR) / "tools"; }

// The lines between the begin and end markers, or "(missing)".
std::string between(const std::string& text, const std::string& begin, const std::string& end)
{
    const size_t b = text.find(begin);
    if (b == std::string::npos)
        return "(missing)";
    const size_t e = text.find(end, b);
    if (e == std::string::npos)
        return "(missing)";
    return text.substr(b + begin.size(), e - b - begin.size());
}

int lineOf(const std::string& text, size_t at) { return 1 + (int)std::count(text.begin(), text.begin() + at, '\n'); }

} // namespace

TEST(LayerBlockContract, TheCoreDefinesTheSlotNamesOfTheTable)
{
    const std::string core = readFile(toolsDir() / "common_core.glsl");
    ASSERT_FALSE(core.empty());
    EXPECT_EQ(between(core, SLOT_BEGIN, SLOT_END), layerBlockGlslDefines())
        << "tools/common_core.glsl is out of date: run scripts/layer_block_names.py";
    EXPECT_EQ(between(core, TYPE_BEGIN, TYPE_END), layerTypeGlslDefines())
        << "tools/common_core.glsl is out of date: run scripts/layer_block_names.py";
}

TEST(LayerBlockContract, ToolFilesReadTheBlockOnlyByName)
{
    std::set<std::string> names;
    for (const LayerBlockRow& r : LAYER_BLOCK_TABLE)
        names.insert(std::string("LB_") + r.name);
    const std::regex byNumber(R"(\bslot(?:F|I|FI|Bits|Bit)\(\s*[^,()]+,\s*\d)");
    const std::regex name(R"(\bLB_\w+)");
    int files = 0, reads = 0;
    for (const auto& e : fs::directory_iterator(toolsDir())) {
        if (e.path().extension() != ".glsl")
            continue;
        files++;
        const std::string text = readFile(e.path());
        const std::string file = e.path().filename().string();
        for (std::sregex_iterator m(text.begin(), text.end(), byNumber), end; m != end; ++m)
            ADD_FAILURE() << file << ":" << lineOf(text, m->position()) << " reads slot by number: " << m->str();
        for (std::sregex_iterator m(text.begin(), text.end(), name), end; m != end; ++m) {
            reads++;
            EXPECT_EQ(names.count(m->str()), 1u)
                << file << ":" << lineOf(text, m->position()) << ": " << m->str() << " is no slot of the table";
        }
    }
    EXPECT_GT(files, 20);
    EXPECT_GT(reads, 800); // the defines and the reads
}

TEST(LayerBlockContract, ToolFilesCompareTypesOnlyByName)
{
    std::set<std::string> names;
    for (const LayerTypeRow& r : LAYER_TYPE_TABLE)
        names.insert(std::string("LT_") + r.name);
    // What holds a layer's type where the shaders compare it.
    const std::regex byNumber(
        R"((?:\bL\.type|\bty|\bksType\([^()]*\)|\bslotFI\([^()]*,\s*LB_TYPE\)|\(type\))\s*(?:==|!=|<=|>=|<|>)\s*\d)");
    const std::regex name(R"(\bLT_\w+)");
    int compared = 0;
    for (const auto& e : fs::directory_iterator(toolsDir())) {
        if (e.path().extension() != ".glsl")
            continue;
        const std::string text = readFile(e.path());
        const std::string file = e.path().filename().string();
        for (std::sregex_iterator m(text.begin(), text.end(), byNumber), end; m != end; ++m)
            ADD_FAILURE() << file << ":" << lineOf(text, m->position())
                          << " compares a type with a number: " << m->str();
        for (std::sregex_iterator m(text.begin(), text.end(), name), end; m != end; ++m) {
            compared++;
            EXPECT_EQ(names.count(m->str()), 1u)
                << file << ":" << lineOf(text, m->position()) << ": " << m->str() << " is no type of the table";
        }
    }
    EXPECT_GT(compared, 150); // the defines and the comparisons
}

// Every control of the layer card reaches something that uses its value, so
// none moves a value that changes nothing.
//
// The card's controls are found in its source files (src/ui/layer_card*.cpp
// and the code layer's card): a widget writes a layer field through the
// field's address (a slider, drag, checkbox, colour or combo given &L.f), an
// assignment after a widget on a copy (L.f = ...), or a slider table's
// offsetof(LayerState, f). A field counts as used when
//  - the layer block carries it into a slot that a tool shader reads: the
//    block's table names the fields each slot is made from, and the tool
//    shaders read the slots by the table's names; or
//  - one of the named readers below reads it (a mention that is not a call
//    and not a plain assignment).
// What a dance moves, what a morph glides and what a control slot drives
// must be used the same way. MIDI drives the card's jog sliders, so the
// card's fields cover it.
//
// A field nothing reads is listed below with the reason: state of the card
// itself, and values left unread by design. Every other control changes the
// picture or what an engine does. A listed field that a reader takes up must
// leave its list.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "perform/morph.h"
#include "scene/scene_file.h"
#include "state/control_slots.h"
#include "state/dance.h"
#include "state/layer_defaults.h"
#include "state/layer_fields.h"
#include "state/layer_state.h"
#include "state/param_paths.h"
#include "state/ubo.h"

namespace fs = std::filesystem;

namespace {

// The readers of layer fields besides the layer block, by source path
// (a folder or a file under the source tree).
const struct {
    const char* path;
    const char* what;
} NAMED_READERS[] = {
    {"src/engines", "the layer engines (curves, scope, attractor, flame, 4D lines, text, images, code layers)"},
    {"src/render", "the renderer's own passes (simulations, creatures, waveform, perspective camera)"},
    {"src/state/dance.cpp", "dance automation"},
    {"src/app/frame_loop.cpp", "the frame loop (automatic frequency, dance)"},
    {"src/input/video.cpp", "the video player (beat retrigger, scrub position)"},
    {"src/scene/scene_file.cpp", "the scene loader, which hands a clip's transport to its decoder"},
};

// Fields the card writes for itself: what it shows or how it edits.
const struct {
    const char* field;
    const char* why;
} READ_BY_THE_CARD[] = {
    {"collapsed", "the card folded to its header"},
    {"fxOpen", "the FX section unfolded"},
    {"fxTessellationOpen", "an FX sub-section unfolded"},
    {"fxSpatialOpen", "an FX sub-section unfolded"},
    {"fxWaveShapingOpen", "an FX sub-section unfolded"},
    {"fxMotionOpen", "an FX sub-section unfolded"},
    {"fxCreatureOpen", "an FX sub-section unfolded"},
    {"showOffsets", "the OFF X / OFF Y sliders shown"},
    {"freqLinked", "the frequency bar moves HOME with FREQ"},
    {"polarNSnap", "the polar field's N slider snaps to whole numbers"},
};

// Fields kept with the scene that nothing reads by design.
const struct {
    const char* field;
    const char* why;
} LEFT_UNREAD_BY_DESIGN[] = {
    {"crVisMode", "no control sets the creature view mode; the creature section's reset only clears it"},
    {"attr4dReseedRate", "kept with the scene and glided by a morph; the attractor does not read it"},
    {"attr4dRibbonWidth", "kept with the scene and glided by a morph; the attractor does not read it"},
    {"gateParam", "kept with the scene and glided by a morph; no gate mode has a parameter"},
    {"spiroCycles", "no control sets it; kept with the scene and glided by a morph, and no spirograph reads it"},
};

template <class List> const char* listed(const List& list, const std::string& field)
{
    for (const auto& row : list)
        if (field == row.field)
            return row.why;
    return nullptr;
}

std::string readSource(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The text with its comments and string and character literals blanked, so
// that tooltips and notes name no field.
std::string codeOnly(const std::string& s)
{
    std::string out = s;
    size_t i = 0;
    const size_t n = s.size();
    while (i < n) {
        if (s[i] == '/' && i + 1 < n && s[i + 1] == '/') {
            while (i < n && s[i] != '\n')
                out[i++] = ' ';
        } else if (s[i] == '/' && i + 1 < n && s[i + 1] == '*') {
            const size_t end = s.find("*/", i + 2);
            const size_t stop = end == std::string::npos ? n : end + 2;
            for (; i < stop; i++)
                if (out[i] != '\n')
                    out[i] = ' ';
        } else if (s[i] == '"' || s[i] == '\'') {
            const char q = s[i++];
            while (i < n && s[i] != q && s[i] != '\n') {
                if (s[i] == '\\' && i + 1 < n)
                    out[i++] = ' ';
                out[i++] = ' ';
            }
            i++;
        } else {
            i++;
        }
    }
    return out;
}

fs::path sourceDir() { return fs::path(KESTA_SOURCE_DIR); }

// The source files of a reader path (a folder's .cpp files, or the file).
std::vector<fs::path> readerFiles(const char* path)
{
    std::vector<fs::path> files;
    const fs::path p = sourceDir() / path;
    if (fs::is_directory(p)) {
        for (const auto& e : fs::directory_iterator(p))
            if (e.path().extension() == ".cpp")
                files.push_back(e.path());
    } else if (fs::exists(p)) {
        files.push_back(p);
    }
    return files;
}

bool isLayerField(const std::string& name) { return layerFieldFind(name.c_str()) != nullptr; }

// ---- what the card writes ------------------------------------------------------

// Field -> the card file that writes it.
const std::map<std::string, std::string>& cardWrittenFields()
{
    static std::map<std::string, std::string> fields;
    if (!fields.empty())
        return fields;
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(sourceDir() / "src/ui")) {
        const std::string name = e.path().filename().string();
        if ((name.rfind("layer_card", 0) == 0 || name == "code_layer_card.cpp") && e.path().extension() == ".cpp")
            files.push_back(e.path());
    }
    // The object of an access: L (the card's record) or layers[...].
    const std::string obj = R"((?:\bL|\blayers\[[^\]]*\])\.)";
    const std::string assign = R"((?:\[[^\]]*\])?\s*(?:=(?!=)|\+=|-=|\*=|/=|\|=|&=|\^=|\+\+|--))";
    const std::regex writes("&\\s*" + obj + R"((\w+))" + "|" + obj + R"((\w+))" + assign + "|" + R"((?:\+\+|--)\s*)" +
                            obj + R"((\w+))" + "|" + R"(\b(?:LS|LSO|CARD_FIELD)\((\w+)\))" + "|" +
                            R"(offsetof\(LayerState,\s*(\w+)\))");
    for (const fs::path& f : files) {
        const std::string code = codeOnly(readSource(f));
        for (std::sregex_iterator m(code.begin(), code.end(), writes), end; m != end; ++m)
            for (size_t g = 1; g < m->size(); g++)
                if ((*m)[g].matched && isLayerField((*m)[g].str()))
                    fields.emplace((*m)[g].str(), f.filename().string());
    }
    return fields;
}

// ---- what reads a field ------------------------------------------------------------

// The rows of the layer block table (src/state/layer_block.inl) that a tool
// shader reads: a read names its row (LB_<NAME>); a bit word read whole
// reads the parts under its name; a read at a computed offset from a base
// (slotF(i, LB_IFS_ROT0 + m * 4)) counts the rows of the base's slot and the
// eleven slots after it.
const std::set<int>& shaderReadRows()
{
    static std::set<int> rows;
    if (!rows.empty())
        return rows;
    const std::regex read(R"(\bslot(?:F|I|FI|Bits|Bit)\(\s*[\w.]+\s*,\s*LB_(\w+)\s*(\+)?)");
    std::map<std::string, int> byName;
    for (int r = 0; r < LAYER_BLOCK_ROW_COUNT; r++)
        byName[LAYER_BLOCK_TABLE[r].name] = r;
    for (const auto& e : fs::directory_iterator(sourceDir() / "tools")) {
        if (e.path().extension() != ".glsl")
            continue;
        const std::string code = codeOnly(readSource(e.path()));
        for (std::sregex_iterator m(code.begin(), code.end(), read), end; m != end; ++m) {
            const auto named = byName.find((*m)[1].str());
            if (named == byName.end())
                continue;
            const LayerBlockRow& row = LAYER_BLOCK_TABLE[named->second];
            rows.insert(named->second);
            if (row.kind == LSK_WORD)
                for (int r = named->second + 1; r < LAYER_BLOCK_ROW_COUNT && LAYER_BLOCK_TABLE[r].kind == LSK_PART &&
                                                LAYER_BLOCK_TABLE[r].index == row.index;
                     r++)
                    rows.insert(r);
            if ((*m)[2].matched)
                for (int r = 0; r < LAYER_BLOCK_ROW_COUNT; r++)
                    if (LAYER_BLOCK_TABLE[r].index >= row.index && LAYER_BLOCK_TABLE[r].index <= row.index + 11)
                        rows.insert(r);
        }
    }
    return rows;
}

// The slots of those rows.
std::set<int> shaderReadSlots()
{
    std::set<int> slots;
    for (int r : shaderReadRows())
        slots.insert(LAYER_BLOCK_TABLE[r].index);
    return slots;
}

// A record of the type as the card makes it, with the switches on that let
// the block carry the fields they guard.
LayerState recordOfType(int type)
{
    initDefaultLayer(0);
    layers[0].type = type;
    applyTypeDefaults(0);
    LayerState r = layers[0];
    r.lfxEnabled = 127; // every per-cell warp, each with an amount
    for (float* amount : {&r.lfxSphere, &r.lfxBarrel, &r.lfxPinch, &r.lfxTwist, &r.lfxCurl, &r.lfxGlass, &r.lfxRipple})
        *amount = 0.5f;
    r.videoChromaOn = true; // the chroma key
    r.imageWidth = 200;     // an image's aspect
    r.imageHeight = 100;
    return r;
}

// Fields that a row a shader reads is made from.
const std::set<std::string>& fieldsDrawnThroughTheBlock()
{
    static std::set<std::string> drawn;
    if (!drawn.empty())
        return drawn;
    for (int r : shaderReadRows()) {
        std::istringstream fields(LAYER_BLOCK_TABLE[r].fields);
        for (std::string f; fields >> f;)
            drawn.insert(f);
    }
    return drawn;
}

// Field -> the named reader that reads it.
const std::map<std::string, std::string>& fieldsOfNamedReaders()
{
    static std::map<std::string, std::string> fields;
    if (!fields.empty())
        return fields;
    // a member named after a field, not called and not only assigned
    const std::regex member(R"((?:\.|->)(\w+)\b((?:\[[^\]]*\])?\s*(?:\(|=(?!=)))?)");
    for (const auto& r : NAMED_READERS)
        for (const fs::path& f : readerFiles(r.path)) {
            const std::string code = codeOnly(readSource(f));
            for (std::sregex_iterator m(code.begin(), code.end(), member), end; m != end; ++m)
                if (!(*m)[2].matched && isLayerField((*m)[1].str()))
                    fields.emplace((*m)[1].str(), r.what);
        }
    return fields;
}

bool used(const std::string& field)
{
    return fieldsDrawnThroughTheBlock().count(field) || fieldsOfNamedReaders().count(field);
}

// Why an unused field is left so, or nullptr when it is not on any list.
const char* whyUnused(const std::string& field)
{
    if (const char* why = listed(READ_BY_THE_CARD, field))
        return why;
    return listed(LEFT_UNREAD_BY_DESIGN, field);
}

class LayerCardReaders : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_lockedParams.clear();
        for (int i = 0; i < 16; i++)
            g_danceState[i] = DanceState();
    }
    void TearDown() override
    {
        initDefaultLayer(0);
        g_danceState[0] = DanceState();
    }
};

} // namespace

// The finders see the forms the card's controls take, and the readers the
// fields they are known to read; otherwise the tests below would pass on
// nothing.
TEST_F(LayerCardReaders, TheFindersSeeWhatTheyLookFor)
{
    const auto& card = cardWrittenFields();
    EXPECT_GT(card.size(), 300u);
    for (const char* f : {"videoChromaSoft", // a drag on the field
                          "branchOverlap",   // a checkbox on a copy, written back
                          "sierpShape",      // a combo
                          "videoChromaR",    // a colour swatch
                          "ftQuantize",      // a jog slider
                          "attr4dPoints",    // an integer slider on a copy
                          "archBleed"})      // a row of a slider table
        EXPECT_EQ(card.count(f), 1u) << f;
    EXPECT_EQ(card.count("imageWidth"), 0u) << "shown by the card, never written";

    const std::set<int>& slots = shaderReadSlots();
    for (int s : {0, 36, 87, 223, 332, 369, 383})
        EXPECT_EQ(slots.count(s), 1u) << "slot " << s;
    EXPECT_EQ(slots.count(26), 0u) << "slot 26 is never written, so never read";

    const auto& drawn = fieldsDrawnThroughTheBlock();
    for (const char* f : {"freq", "dcCReal", "nbGain", "lfxPinch", "videoChromaRange", "imageWidth", "ifsTy"})
        EXPECT_EQ(drawn.count(f), 1u) << f;
    const auto& named = fieldsOfNamedReaders();
    for (const char* f : {"oscGain", "attr4dSeeds", "danceSpd", "videoScrubPos", "videoSpeed", "crMotility"})
        EXPECT_EQ(named.count(f), 1u) << f;
    EXPECT_EQ(named.count("collapsed"), 0u) << "the scene loader only sets it";
}

TEST_F(LayerCardReaders, EveryControlOfTheCardReachesAReader)
{
    for (const auto& [field, file] : cardWrittenFields()) {
        if (used(field) || whyUnused(field))
            continue;
        ADD_FAILURE() << field << " (written by " << file
                      << ") reaches nothing: no shader reads a block slot it moves and no named reader uses it";
    }
}

// Every dance pattern, on a plain layer and on an IFS layer (whose three
// transforms dance too), moves only fields that are drawn.
TEST_F(LayerCardReaders, WhatADanceMovesIsDrawn)
{
    std::set<std::string> moved;
    for (int type : {11, 27})
        for (int pattern = 0; pattern < DANCE_PATTERN_COUNT; pattern++) {
            LayerState L = recordOfType(type);
            L.dance = 1;
            L.dancePat = pattern;
            L.danceSpd = 2.0f;
            L.danceAmt = 1.0f;
            L.ifsNumT = 3;
            g_danceState[0] = DanceState();
            const LayerState before = L;
            for (int f = 1; f <= 240; f++)
                danceProcess(0, L, f * 0.05f, 0.05f);
            for (int f = 0; f < LAYER_FIELD_COUNT; f++) {
                const LayerFieldDesc& d = LAYER_FIELDS[f];
                if (d.kind != LFK_TEXT &&
                    memcmp(layerFieldPtr(L, d), layerFieldPtr(before, d), (size_t)d.count * d.elemSize) != 0)
                    moved.insert(d.name);
            }
        }
    for (const char* f : {"rotation", "offX", "amp", "size", "freq", "ifsRot", "ifsW"})
        EXPECT_EQ(moved.count(f), 1u) << f << " should dance";
    for (const std::string& f : moved)
        EXPECT_TRUE(used(f) || whyUnused(f)) << f << " dances but reaches nothing";
}

TEST_F(LayerCardReaders, WhatAMorphGlidesIsDrawn)
{
    int glided = 0;
    for (int f = 0; f < LAYER_FIELD_COUNT; f++) {
        const char* name = LAYER_FIELDS[f].name;
        if (morphFieldRule(name) == MORPH_UNTOUCHED)
            continue;
        glided++;
        EXPECT_TRUE(used(name) || whyUnused(name)) << name << " is glided by a morph but reaches nothing";
    }
    EXPECT_GT(glided, 300);
}

// A control slot is made on a float a slider of the card shows (its jog
// sliders, FREQ, the video's scrub position) or a path the scene file keeps
// from older files names. Each one, run, moves its field, and the field is
// drawn.
TEST_F(LayerCardReaders, WhatAControlSlotDrivesIsDrawn)
{
    std::set<std::string> offered;
    for (const auto& [field, file] : cardWrittenFields())
        offered.insert(field);
    for (int f = 0; f < LAYER_FIELD_COUNT; f++)
        if (sceneResolveSlotPath((std::string("0:") + LAYER_FIELDS[f].name).c_str(), nullptr, nullptr, nullptr))
            offered.insert(LAYER_FIELDS[f].name);
    int driven = 0;
    for (const std::string& name : offered) {
        const LayerFieldDesc* d = layerFieldFind(name.c_str());
        if (!d || (d->kind != LFK_FLOAT && d->kind != LFK_WHOLE))
            continue;
        initDefaultLayer(0);
        g_controlSlots.clear();
        float* target = static_cast<float*>(layerFieldPtr(layers[0], *d));
        const float before = *target;
        addControlSlot("0:" + name, name.c_str(), 0, target, before - 1.0f, before + 1.0f, false);
        ASSERT_EQ(g_controlSlots.size(), 1u) << name;
        g_controlSlots[0].easing = 3; // Saw Up
        for (int k = 0; k < 3; k++)   // the saw from a quarter to 0.4 of its rise
            processControlSlots(k * 0.1f, 0.1f);
        EXPECT_NE(*target, before) << name << ": the slot did not move it";
        driven++;
        EXPECT_TRUE(used(name) || whyUnused(name)) << name << " is driven by a control slot but reaches nothing";
    }
    g_controlSlots.clear();
    EXPECT_GT(driven, 250);
}

// Each listed field exists, is still unused (a field a reader takes up leaves
// its list) and, for the card's own state, is still written by the card.
TEST_F(LayerCardReaders, TheListsOfUnusedFieldsAreCurrent)
{
    auto check = [](const char* field, const char* list) {
        SCOPED_TRACE(std::string(list) + ": " + field);
        EXPECT_TRUE(isLayerField(field)) << "not a layer field";
        EXPECT_FALSE(used(field)) << "used now: take it off the list";
    };
    for (const auto& row : READ_BY_THE_CARD) {
        check(row.field, "read by the card");
        EXPECT_EQ(cardWrittenFields().count(row.field), 1u) << row.field << " is no longer written by the card";
    }
    for (const auto& row : LEFT_UNREAD_BY_DESIGN)
        check(row.field, "left unread by design");
}

// The layer block table: the blocks it packs from a few representative
// records are those of a golden file; the table names every slot, and the
// fields it names as a slot's sources are the ones that move the slot.
#include <gtest/gtest.h>

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <set>
#include <sstream>
#include <string>

#include "json/json.h"
#include "state/layer_defaults.h"
#include "state/layer_fields.h"
#include "state/layer_state.h"
#include "state/ubo.h"

namespace {

// A clip's picture aspect as the video layers would report it: layer 3 has
// none yet.
float clipAspect(int layer) { return layer == 3 ? -1.0f : 0.5f + 0.25f * (float)layer; }

// A record of the type with every number drawn at random (switches 0 or 1,
// bytes of flags sometimes above 1), and now and then the values the
// packer's corrections and conditions look for.
LayerState randomRecord(int type, std::mt19937& rng)
{
    initDefaultLayer(0);
    layers[0].type = type;
    applyTypeDefaults(0);
    LayerState L = layers[0];
    std::uniform_real_distribution<float> real(-8.0f, 8.0f);
    std::uniform_int_distribution<int> small(-3, 40), byte(0, 255), coin(0, 1), wide(-100000, 100000);
    for (int f = 0; f < LAYER_FIELD_COUNT; f++) {
        const LayerFieldDesc& d = LAYER_FIELDS[f];
        if (d.kind == LFK_TEXT || d.kind == LFK_GLNAME || d.count > 16 || !strcmp(d.name, "type"))
            continue;
        for (int k = 0; k < d.count; k++) {
            void* p = layerFieldPtr(L, d, k);
            switch (d.kind) {
            case LFK_BOOL: *(bool*)p = coin(rng) != 0; break;
            case LFK_FLAG: *(uint8_t*)p = (uint8_t)(coin(rng) ? coin(rng) : byte(rng)); break;
            case LFK_INT: *(int*)p = coin(rng) ? small(rng) : (coin(rng) ? wide(rng) : byte(rng)); break;
            default: *(float*)p = coin(rng) && coin(rng) ? (float)small(rng) : real(rng); break;
            }
        }
    }
    if (coin(rng)) {
        L.freq = 5.0f;
        L.size = 0.5f;
        L.pfldFamily = 0;
        L.pfldScale = 0.693f;
        L.curveViewRadius = 0.0f;
        L.imageHeight = 0;
    }
    return L;
}

} // namespace

namespace {

namespace fs = std::filesystem;

// The packed blocks of a few records are kept in a golden file: a change
// to the table or to what a rule computes that is meant is made in the
// table and the golden rewritten by the command below; one made by
// accident fails here, with the slot and the record named.
const char* const GOLDEN_FILE = "tests/data/layer_block_golden.json";
const char* const REGENERATE = "if the change is meant: KESTA_UPDATE_GOLDEN=1 build-test/tests/test_state "
                               "--gtest_filter=LayerBlockTable.PacksTheGoldenBlocks (from the source folder)";

// A value of its own for every field, element and record, from the
// field's name (so a field added to the record leaves the others' values
// as they were): floats in 1/32 steps, ints now and then beyond a byte
// (masks show), flags now and then above 1 (switches show).
uint32_t nameHash(const char* name, int element, int salt)
{
    uint32_t h = 2166136261u;
    for (const char* c = name; *c; c++)
        h = (h ^ (uint8_t)*c) * 16777619u;
    h = (h ^ (uint32_t)element) * 16777619u;
    h = (h ^ (uint32_t)salt) * 16777619u;
    return h ^ (h >> 15);
}

void fillEveryField(LayerState& L, int salt)
{
    for (int f = 0; f < LAYER_FIELD_COUNT; f++) {
        const LayerFieldDesc& d = LAYER_FIELDS[f];
        if (d.kind == LFK_TEXT || d.kind == LFK_GLNAME || d.count > 16 || !strcmp(d.name, "type"))
            continue;
        for (int k = 0; k < d.count; k++) {
            const uint32_t h = nameHash(d.name, k, salt);
            void* p = layerFieldPtr(L, d, k);
            switch (d.kind) {
            case LFK_BOOL: *(bool*)p = (h & 1) != 0; break;
            case LFK_FLAG: *(uint8_t*)p = (uint8_t)((h >> 4) % 3 == 2 ? 2 + (h >> 8) % 5 : (h >> 4) & 1); break;
            case LFK_INT: *(int*)p = h % 5 == 0 ? 256 + (int)((h >> 8) % 300) : (int)((h >> 8) % 48) - 8; break;
            default: *(float*)p = (float)((int)(h % 801) - 400) / 32.0f; break;
            }
        }
    }
    L.enabled = true;
}

// The records: a fresh layer, and records of representative types with
// every field set, the switches and values the rules and corrections look
// for, at other layer indices and solo settings.
struct GoldenRecord {
    const char* what;
    int type; // -1: a fresh record as it is
    int layer, solo;
    void (*adjust)(LayerState& L);
};
const GoldenRecord GOLDEN_RECORDS[] = {
    {"fresh layer", -1, 0, -1, [](LayerState&) {}},
    {"radial, every field", 11, 2, -1, [](LayerState& L) { L.lfxEnabled = 0x55; }},
    {"sine of size 0.3, soloed", 10, 4, 4, [](LayerState& L) { L.size = 0.3f; }},
    {"noise, fill off", 12, 1, -1, [](LayerState& L) { L.fill = false; }},
    {"bit planes", 14, 1, -1, [](LayerState& L) { L.iter = 5; }},
    {"domain colouring, dcIter 32", 24, 3, -1, [](LayerState& L) { L.dcIter = 40.0f; }},
    {"image 200x100", 30, 6, -1,
     [](LayerState& L) {
         L.imageWidth = 200;
         L.imageHeight = 100;
     }},
    {"video with its key, hidden by solo", 33, 5, 2, [](LayerState& L) { L.videoChromaOn = true; }},
    {"param field at its first scale", 66, 7, -1,
     [](LayerState& L) {
         L.pfldFamily = 0;
         L.pfldScale = 0.693f;
     }},
    {"starfield, fill on", 83, 8, -1, [](LayerState& L) { L.fill = true; }},
    {"sierpinski at freq 5, size 0.5", 97, 9, -1,
     [](LayerState& L) {
         L.freq = 5.0f;
         L.size = 0.5f;
     }},
    {"monkey tree with a perspective mode", 100, 15, -1,
     [](LayerState& L) {
         L.perspMode = 2;
         L.branchOverlap = 1;
     }},
    {"disabled", 20, 0, -1, [](LayerState& L) { L.enabled = false; }},
};
constexpr int GOLDEN_RECORD_COUNT = (int)(sizeof(GOLDEN_RECORDS) / sizeof(GOLDEN_RECORDS[0]));

// What nothing writes keeps what the block held: this.
constexpr int32_t UNWRITTEN = 0x5a5a5a5a;

void packGolden(LayerBlock* out)
{
    for (int r = 0; r < GOLDEN_RECORD_COUNT; r++) {
        const GoldenRecord& g = GOLDEN_RECORDS[r];
        initDefaultLayer(0);
        if (g.type >= 0) {
            layers[0].type = g.type;
            applyTypeDefaults(0);
        }
        LayerState L = layers[0];
        if (g.type >= 0)
            fillEveryField(L, r);
        g.adjust(L);
        for (LayerSlot& s : out[r].s)
            s.i = UNWRITTEN;
        packLayerBlock(L, g.layer, g.solo, out[r]);
    }
}

// A slot is read as its first row's kind says: floats for F and FI, the
// int for the others.
bool slotIsFloat(int slot)
{
    for (const LayerBlockRow& row : LAYER_BLOCK_TABLE)
        if (row.index == slot)
            return row.kind == LSK_F || row.kind == LSK_FI;
    return false;
}

std::string slotNames(int slot)
{
    std::string names;
    for (const LayerBlockRow& row : LAYER_BLOCK_TABLE)
        if (row.index == slot)
            names += (names.empty() ? "" : " ") + std::string(row.name);
    return names;
}

void appendSlot(std::string& out, const LayerSlot& s, bool isFloat)
{
    char buf[32];
    const auto r = isFloat ? std::to_chars(buf, buf + sizeof buf, s.f) : std::to_chars(buf, buf + sizeof buf, s.i);
    out.append(buf, r.ptr);
}

// The golden file's text: the records, then one line per slot: its index,
// its names, and its value in each record.
std::string goldenText(const LayerBlock* blocks)
{
    std::string out = "{\n  \"about\": \"The layer block packed from a few records: one line per slot, with its names "
                      "and its value in each record (floats for float slots, the int for int slots and bit words; "
                      "1515870810 is a slot nothing wrote). Written by tests/state/layer_block_test.cpp; ";
    out += REGENERATE;
    out += "\",\n  \"records\": [\n";
    for (int r = 0; r < GOLDEN_RECORD_COUNT; r++) {
        const GoldenRecord& g = GOLDEN_RECORDS[r];
        out += "    [\"" + std::string(g.what) + "\", " + std::to_string(g.type) + ", " + std::to_string(g.layer) +
               ", " + std::to_string(g.solo) + (r + 1 < GOLDEN_RECORD_COUNT ? "],\n" : "]\n");
    }
    out += "  ],\n  \"slots\": [\n";
    for (int k = 0; k < LAYER_BLOCK_SLOTS; k++) {
        out += "    [" + std::to_string(k) + ", \"" + slotNames(k) + "\"";
        const bool isFloat = slotIsFloat(k);
        for (int r = 0; r < GOLDEN_RECORD_COUNT; r++) {
            out += ", ";
            appendSlot(out, blocks[r].s[k], isFloat);
        }
        out += k + 1 < LAYER_BLOCK_SLOTS ? "],\n" : "]\n";
    }
    out += "  ]\n}\n";
    return out;
}

} // namespace

// Every slot of the blocks packed from the records is what the golden file
// holds: a slot moved, a rule or mask changed or a row lost shows here.
TEST(LayerBlockTable, PacksTheGoldenBlocks)
{
    uboSetVideoAspectHook(clipAspect);
    static LayerBlock blocks[GOLDEN_RECORD_COUNT];
    packGolden(blocks);
    uboSetVideoAspectHook(nullptr);
    const fs::path goldenPath = fs::path(KESTA_SOURCE_DIR) / GOLDEN_FILE;
    if (std::getenv("KESTA_UPDATE_GOLDEN")) {
        std::ofstream out(goldenPath, std::ios::binary);
        out << goldenText(blocks);
        ASSERT_TRUE(out.good()) << goldenPath;
    }
    std::ifstream in(goldenPath, std::ios::binary);
    ASSERT_TRUE(in) << goldenPath;
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const JsonNode root = jsonParseText(text.c_str());
    const JsonNode* records = root.get("records");
    const JsonNode* slots = root.get("slots");
    ASSERT_TRUE(records && slots) << "no records or slots in " << goldenPath;
    ASSERT_EQ(records->items().size(), (size_t)GOLDEN_RECORD_COUNT) << REGENERATE;
    for (int r = 0; r < GOLDEN_RECORD_COUNT; r++)
        ASSERT_EQ(records->items()[r].at(0).text(), GOLDEN_RECORDS[r].what) << REGENERATE;
    ASSERT_EQ(slots->items().size(), (size_t)LAYER_BLOCK_SLOTS) << REGENERATE;
    for (int k = 0; k < LAYER_BLOCK_SLOTS; k++) {
        const JsonNode& row = slots->items()[k];
        ASSERT_EQ(row.at(0).number, (double)k) << REGENERATE;
        EXPECT_EQ(row.at(1).text(), slotNames(k)) << "slot " << k << "; " << REGENERATE;
        const bool isFloat = slotIsFloat(k);
        for (int r = 0; r < GOLDEN_RECORD_COUNT; r++) {
            const double want = row.at(2 + r).number;
            const LayerSlot& got = blocks[r].s[k];
            if (isFloat)
                EXPECT_EQ(got.f, (float)want) << "slot " << k << " (" << slotNames(k) << "), record \""
                                              << GOLDEN_RECORDS[r].what << "\"; " << REGENERATE;
            else
                EXPECT_EQ(got.i, (int32_t)(int64_t)want) << "slot " << k << " (" << slotNames(k) << "), record \""
                                                         << GOLDEN_RECORDS[r].what << "\"; " << REGENERATE;
        }
    }
}

// Every slot has a row, every name one slot; a second meaning follows its
// slot's first row; the fields are the record's; a word's parts lie inside it
// and apart (a part whose bits run on excepted).
TEST(LayerBlockTable, NamesEverySlotAndItsSources)
{
    std::set<int> slots;
    std::set<std::string> names;
    int last = -1;
    for (const LayerBlockRow& r : LAYER_BLOCK_TABLE) {
        SCOPED_TRACE(r.name);
        EXPECT_TRUE(names.insert(r.name).second) << "named twice";
        EXPECT_GE(r.index, last) << "out of slot order";
        EXPECT_LT(r.index, LAYER_BLOCK_SLOTS);
        if (r.when) {
            EXPECT_EQ(r.index, last) << "a second meaning follows its slot's first row";
        }
        slots.insert(r.index);
        last = r.index;
        std::istringstream fields(r.fields);
        for (std::string f; fields >> f;) {
            const LayerFieldDesc* d = layerFieldFind(f.c_str());
            ASSERT_NE(d, nullptr) << f << " is no layer field";
            EXPECT_LT(r.element, (int)d->count);
            EXPECT_TRUE(d->kind != LFK_TEXT && d->kind != LFK_GLNAME) << f;
        }
        if (r.kind == LSK_PART) {
            EXPECT_GE(r.shift, 0);
            EXPECT_GT(r.width, 0);
            EXPECT_LE(r.shift + r.width, 32);
        }
    }
    EXPECT_EQ((int)slots.size(), LAYER_BLOCK_SLOTS);
    // Parts of one word that end below bit 32 never share a bit.
    for (int k = 0; k < LAYER_BLOCK_SLOTS; k++) {
        uint64_t used = 0;
        for (const LayerBlockRow& r : LAYER_BLOCK_TABLE)
            if (r.index == k && r.kind == LSK_PART && r.shift + r.width < 32) {
                const uint64_t mask = ((1ull << r.width) - 1) << r.shift;
                EXPECT_EQ(used & mask, 0u) << r.name << " overlaps a part of slot " << k;
                used |= mask;
            }
    }
    // The C++ names are the table's indices.
    static_assert(LB_TYPE == 0 && LB_VISIBLE == 1 && LB_BLEND_MODE == 146 && LB_BRANCH_ASPECT == 383);
    static_assert(LB_NB_GAIN == 120 && LB_DC_C_REAL == 120 && LB_FT_BITS == 171 && LB_CYM_BITS == 171);
}

namespace {

// The field moved by step `step` (0..2) of its kind: a switch turned over, a
// number moved up by one, down by one or to a quarter.
void moveField(LayerState& r, const LayerFieldDesc& d, int k, int step)
{
    const double v = layerFieldGet(r, d, k);
    if (d.kind == LFK_BOOL || d.kind == LFK_FLAG)
        layerFieldSet(r, d, v != 0 ? 0 : 1, k);
    else
        layerFieldSet(r, d, step == 0 ? v + 1.0 : (step == 1 ? v - 1.0 : v * 0.25), k);
}

// A record of the type as the card makes it, with the switches on that let
// the block carry the fields they guard.
LayerState cardRecord(int type)
{
    initDefaultLayer(0);
    layers[0].type = type;
    applyTypeDefaults(0);
    LayerState r = layers[0];
    r.lfxEnabled = 127;
    for (float* amount : {&r.lfxSphere, &r.lfxBarrel, &r.lfxPinch, &r.lfxTwist, &r.lfxCurl, &r.lfxGlass, &r.lfxRipple})
        *amount = 0.5f;
    r.videoChromaOn = true;
    r.imageWidth = 200;
    r.imageHeight = 100;
    return r;
}

} // namespace

// Moving a field (every element of an array up to the fourth), on records
// of every type as the card makes them and at random, moves exactly the
// slots whose rows name it: a row names no field that cannot move it, and no
// slot moves by a field its rows leave out. The type itself, which moves the
// rows of other meanings and the corrections, is left out, as is the one
// correction that a field other than the type sets off (a param field 2 at
// its first scale takes family 5).
TEST(LayerBlockTable, ItsSourcesAreTheFieldsThatMoveEachSlot)
{
    std::set<std::pair<int, std::string>> named; // (slot, field) of the table
    for (const LayerBlockRow& r : LAYER_BLOCK_TABLE) {
        std::istringstream fields(r.fields);
        for (std::string f; fields >> f;)
            named.insert({r.index, f});
    }
    named.insert({LB_PFLD_FAMILY, "pfldScale"});
    std::set<std::pair<int, std::string>> moved;
    std::mt19937 rng(7);
    for (int type = 0; type <= 100; type++)
        for (int n = 0; n < 4; n++) {
            const LayerState base = n == 0 ? cardRecord(type) : randomRecord(type, rng);
            LayerState a = base;
            LayerBlock ba = {};
            packLayerBlock(a, 0, -1, ba);
            for (int f = 0; f < LAYER_FIELD_COUNT; f++) {
                const LayerFieldDesc& d = LAYER_FIELDS[f];
                if (d.kind == LFK_TEXT || d.kind == LFK_GLNAME || !strcmp(d.name, "type"))
                    continue;
                for (int k = 0; k < d.count && k < 4; k++)
                    for (int step = 0; step < 3; step++) {
                        LayerState b = base;
                        moveField(b, d, k, step);
                        LayerBlock bb = {};
                        packLayerBlock(b, 0, -1, bb);
                        for (int s = 0; s < LAYER_BLOCK_SLOTS; s++)
                            if (ba.s[s].i != bb.s[s].i)
                                moved.insert({s, d.name});
                    }
            }
        }
    for (const auto& [slot, field] : moved)
        EXPECT_EQ(named.count({slot, field}), 1u) << field << " moves slot " << slot << ", whose rows do not name it";
    for (const auto& [slot, field] : named)
        if (field != "type") {
            EXPECT_EQ(moved.count({slot, field}), 1u)
                << "slot " << slot << " names " << field << ", which never moves it";
        }
}

// The layer record: every field with its kind and fresh default (against a
// golden file), the field table against the record, and the fresh-record
// rules of initDefaultLayer.
#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numbers>
#include <set>
#include <string>

#include "json/json.h"
#include "state/layer_defaults.h"
#include "state/layer_fields.h"
#include "state/layer_state.h"

namespace {

namespace fs = std::filesystem;

const char* kindName(LayerFieldKind k)
{
    switch (k) {
    case LFK_BOOL: return "bool";
    case LFK_FLAG: return "flag";
    case LFK_INT: return "int";
    case LFK_FLOAT: return "float";
    case LFK_WHOLE: return "whole";
    case LFK_TEXT: return "text";
    case LFK_GLNAME: return "gl";
    }
    return "?";
}

// Every field of a fresh layer record, in declaration order, with its kind
// and value, is kept in a golden file: a default changed on purpose is
// changed in the table and the golden rewritten by the command below; one
// changed by accident fails here, with the field named.
const char* const GOLDEN_FILE = "tests/data/layer_defaults_golden.json";
const char* const REGENERATE = "if the change is meant: KESTA_UPDATE_GOLDEN=1 build-test/tests/test_state "
                               "--gtest_filter=LayerState.FreshRecordMatchesTheGoldenDefaults (from the source folder)";

void appendNumber(std::string& out, const LayerFieldDesc& d, const LayerState& l, int e)
{
    const double v = layerFieldGet(l, d, e);
    char buf[32];
    if (d.kind == LFK_BOOL) {
        out += v != 0.0 ? "true" : "false";
        return;
    }
    // Floats as the shortest text that reads back as the same float.
    auto r = d.kind == LFK_FLOAT || d.kind == LFK_WHOLE ? std::to_chars(buf, buf + sizeof buf, (float)v)
                                                        : std::to_chars(buf, buf + sizeof buf, (long long)v);
    out.append(buf, r.ptr);
}

// The golden file's text: one line per field, ["name", "kind", value].
std::string goldenText(const LayerState& l)
{
    std::string out = "{\n  \"about\": \"Every field of a fresh layer record in declaration order: name, kind, "
                      "value. Written by tests/state/layer_state_test.cpp; ";
    out += REGENERATE;
    out += "\",\n  \"fields\": [\n";
    for (int k = 0; k < LAYER_FIELD_COUNT; k++) {
        const LayerFieldDesc& d = LAYER_FIELDS[k];
        out += "    [\"";
        out += d.name;
        out += "\", \"";
        out += kindName(d.kind);
        out += "\", ";
        if (d.kind == LFK_TEXT) {
            out += '"';
            for (const char* c = static_cast<const char*>(layerFieldPtr(l, d)); *c; c++) {
                if (*c == '"' || *c == '\\')
                    out += '\\';
                out += *c;
            }
            out += '"';
        } else if (d.count > 1) {
            out += '[';
            for (int e = 0; e < d.count; e++) {
                if (e)
                    out += ", ";
                appendNumber(out, d, l, e);
            }
            out += ']';
        } else {
            appendNumber(out, d, l, 0);
        }
        out += k + 1 < LAYER_FIELD_COUNT ? "],\n" : "]\n";
    }
    out += "  ]\n}\n";
    return out;
}

} // namespace

TEST(LayerState, FreshRecordMatchesTheGoldenDefaults)
{
    initDefaultLayer(0);
    const LayerState& fresh = layers[0];
    const fs::path goldenPath = fs::path(KESTA_SOURCE_DIR) / GOLDEN_FILE;
    if (std::getenv("KESTA_UPDATE_GOLDEN")) {
        std::ofstream out(goldenPath, std::ios::binary);
        out << goldenText(fresh);
        ASSERT_TRUE(out.good()) << goldenPath;
    }
    std::ifstream in(goldenPath, std::ios::binary);
    ASSERT_TRUE(in) << goldenPath;
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const JsonNode root = jsonParseText(text.c_str());
    const JsonNode* rows = root.get("fields");
    ASSERT_NE(rows, nullptr) << "no field list in " << goldenPath;
    // Row k of the golden is field k of the table: same name, kind and
    // value, element by element.
    const size_t rowCount = rows->items().size();
    for (size_t k = 0; k < std::max(rowCount, (size_t)LAYER_FIELD_COUNT); k++) {
        ASSERT_LT(k, rowCount) << "field " << LAYER_FIELDS[k].name << " is not in the golden; " << REGENERATE;
        const JsonNode& row = rows->items()[k];
        const std::string name(row.at(0).text());
        ASSERT_LT(k, (size_t)LAYER_FIELD_COUNT) << "the golden's " << name << " is not in the table";
        const LayerFieldDesc& d = LAYER_FIELDS[k];
        SCOPED_TRACE(d.name);
        ASSERT_EQ(name, d.name) << "the table and the golden differ at row " << k << "; " << REGENERATE;
        EXPECT_EQ(row.at(1).text(), kindName(d.kind)) << REGENERATE;
        const JsonNode& value = row.at(2);
        if (d.kind == LFK_TEXT) {
            EXPECT_EQ(value.text(), static_cast<const char*>(layerFieldPtr(fresh, d))) << REGENERATE;
            continue;
        }
        const bool array = d.count > 1;
        ASSERT_EQ(value.kind, array ? JSON_ARRAY : (d.kind == LFK_BOOL ? JSON_BOOL : JSON_NUMBER));
        ASSERT_EQ(array ? value.items().size() : 1u, (size_t)d.count);
        for (int e = 0; e < d.count; e++) {
            const JsonNode& v = array ? value.items()[(size_t)e] : value;
            double want = v.kind == JSON_BOOL ? (v.boolean ? 1.0 : 0.0) : v.number;
            if (d.kind == LFK_FLOAT || d.kind == LFK_WHOLE)
                want = (float)want;
            const double got = layerFieldGet(fresh, d, e);
            if (d.flags & LF_SINE) // computed at start-up: the last digit may be the library's
                EXPECT_NEAR(got, want, 1e-6) << "element " << e;
            else
                EXPECT_EQ(got, want) << "element " << e << "; " << REGENERATE;
        }
    }
    // The sine period is a sine period, whatever the golden says.
    const LayerFieldDesc& wave = *layerFieldFind("customWaveform");
    ASSERT_EQ(wave.count, 256);
    for (int e = 0; e < wave.count; e++)
        EXPECT_NEAR(layerFieldGet(fresh, wave, e), std::sin(2.0 * std::numbers::pi * e / 256.0), 1e-4) << e;
}

TEST(LayerState, FieldTableDescribesTheRecord)
{
    std::set<std::string> names, keys;
    uint32_t end = 0;
    for (const LayerFieldDesc& d : LAYER_FIELDS) {
        SCOPED_TRACE(d.name);
        EXPECT_TRUE(names.insert(d.name).second) << "duplicate name";
        EXPECT_TRUE(keys.insert(d.key).second) << "duplicate key";
        EXPECT_GE(d.offset, end) << "fields overlap or are out of order";
        end = d.offset + (uint32_t)d.count * d.elemSize;
        EXPECT_LE(end, sizeof(LayerState));
        const size_t want = d.kind == LFK_BOOL || d.kind == LFK_FLAG || d.kind == LFK_TEXT ? 1 : 4;
        EXPECT_EQ(d.elemSize, want);
        if (d.flags & LF_INDEXED) {
            EXPECT_GT(d.count, 1);
        }
        EXPECT_FALSE((d.flags & LF_SAVED) && (d.flags & LF_LOADONLY));
        EXPECT_FALSE(d.kind == LFK_GLNAME && (d.flags & (LF_SAVED | LF_LOADONLY))) << "GL names are never saved";
    }
    // The enabled flag opens the record.
    EXPECT_EQ(layerFieldFind("enabled")->offset, 0u);
    EXPECT_EQ(layerFieldFind("nosuchfield"), nullptr);

    const struct {
        const char* name;
        int capacity;
    } TEXTS[] = {{"textContent", 64}, {"imagePath", 512}, {"skinPath", 512}, {"oscFilePath", 512}};
    for (const auto& t : TEXTS)
        EXPECT_EQ(layerFieldFind(t.name)->count, t.capacity) << t.name;
}

TEST(LayerState, SceneFlagsCoverTheSceneLayerObject)
{
    // A scene layer object has 659 possible members; six of them have no
    // field of their own (shapeSubType, branchTaper, videoPath and the three
    // MilkDrop preset members), so 653 members come from saved fields.
    int saved = 0;
    for (const LayerFieldDesc& d : LAYER_FIELDS)
        if (d.flags & LF_SAVED)
            saved += (d.flags & LF_INDEXED) ? d.count : 1;
    EXPECT_EQ(saved, 653);

    // Keys the reader takes from older files but the writer never writes.
    const char* LOAD_ONLY[] = {"spiroMode",    "harmonicGears", "harmonicFalloff", "harmonicSpread", "harmonicAlt",
                               "latticeCount", "latticePhase",  "latticeDrift",    "latticePenDrift"};
    std::set<std::string> loadOnly;
    for (const LayerFieldDesc& d : LAYER_FIELDS)
        if (d.flags & LF_LOADONLY)
            loadOnly.insert(d.key);
    EXPECT_EQ(loadOnly, std::set<std::string>(std::begin(LOAD_ONLY), std::end(LOAD_ONLY)));
    EXPECT_STREQ(layerFieldFind("spiroRatioMode")->key, "spiroMode");

    // Unsaved fields the other subsystems rely on.
    for (const char* n : {"collapsed", "imageTexture", "skinTexture", "textDirty", "textTexture", "crNeedsInit",
                          "oscLoadRequest", "videoScrubPos", "videoScrubLast", "customWaveform", "spiro4dNz",
                          "attr4dRebuild", "textPixelSize", "homeEnabled"})
        EXPECT_FALSE(layerFieldFind(n)->flags & (LF_SAVED | LF_LOADONLY)) << n;
}

TEST(LayerState, GenericAccessConvertsToTheFieldKind)
{
    LayerState l;
    std::memset(&l, 0, sizeof l);
    layerFieldSet(l, *layerFieldFind("iter"), -7.9);
    layerFieldSet(l, *layerFieldFind("fill"), 2.0);
    layerFieldSet(l, *layerFieldFind("dcGridOn"), 2.0);
    layerFieldSet(l, *layerFieldFind("ifsTx"), 0.25, 2);
    EXPECT_EQ(l.iter, -7);
    EXPECT_TRUE(l.fill);
    EXPECT_EQ(l.dcGridOn, 2); // a flag keeps the byte it is given
    EXPECT_EQ(l.ifsTx[2], 0.25f);
    EXPECT_EQ(l.ifsTx[1], 0.0f);

    const LayerFieldDesc& text = *layerFieldFind("textContent");
    layerFieldSetText(l, text, std::string(100, 'x').c_str());
    EXPECT_EQ(std::strlen(l.textContent), 63u); // truncated and terminated
    layerFieldSetText(l, text, nullptr);
    EXPECT_STREQ(l.textContent, "");
}

TEST(LayerDefaults, OnlyLayerZeroStartsEnabled)
{
    // Start from garbage: the reset must not depend on what was there.
    for (int i : {0, 5, 15}) {
        std::memset(&layers[i], 0xAB, sizeof(LayerState));
        layers[i].imageTexture = layers[i].skinTexture = layers[i].textTexture = 0;
        layers[i].db63Fbo = layers[i].db63Tex = 0; // GL names: garbage ones cannot be freed
        initDefaultLayer(i);
    }
    EXPECT_TRUE(layers[0].enabled);
    EXPECT_EQ(layers[0].type, 11);
    EXPECT_FALSE(layers[5].enabled);
    EXPECT_EQ(layers[5].type, 11);

    LayerState other = layers[5];
    other.enabled = true;
    EXPECT_EQ(std::memcmp(&other, &layers[0], sizeof(LayerState)), 0) << "layers differ in more than the enabled flag";
    EXPECT_EQ(std::memcmp(&layers[5], &layers[15], sizeof(LayerState)), 0);

    // Out-of-range indices are ignored.
    initDefaultLayer(-1);
    initDefaultLayer(MAX_LAYERS);
}

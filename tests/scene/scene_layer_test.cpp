// The layer object: the key table, the writer's forms and conditions, and
// the reading rules of both readers.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "json/json.h"
#include "scene/scene_layer.h"
#include "state/layer_fields.h"

namespace {

// Puts the layer in a one-element array, written at depth 1 and index 0, so the text parses as a
// whole JSON document. With this nesting a member starts after a newline and four spaces, which
// valueOf relies on.
std::string writeLayer(const LayerState& l, const char* video = "")
{
    // open_memstream allocates the buffer and keeps buf and len up to date only on a flush or
    // close. The text is therefore copied after fclose, and the buffer is then freed here because
    // it belongs to the caller of open_memstream.
    char* buf = nullptr;
    size_t len = 0;
    FILE* f = open_memstream(&buf, &len);
    std::fputs("[", f);
    Jw w(f, 1);
    sceneWriteLayer(w, 0, l, video);
    std::fputs("\n]", f);
    std::fclose(f);
    std::string text(buf, len);
    free(buf);
    return text;
}

// Runs the reader on a layer of known bytes, so that a value in the result comes from the reader
// or from the gateTarget preset below. A videoPath buffer, when given, must hold the reader's
// longest path; the tests pass 512 bytes.
LayerState readLayer(const std::string& json, SceneReadMode mode = SCENE_READ_FULL, char* videoPath = nullptr)
{
    LayerState l;
    // Clears the padding too, since the morph test compares two whole layers with memcmp.
    std::memset(static_cast<void*>(&l), 0, sizeof l);
    // In full mode gateTarget is already 1 before the read, so the "{}" case passes if the reader
    // leaves it alone. In morph mode it starts at 0, and the 1 expected there has to come from the
    // reader.
    if (mode == SCENE_READ_FULL)
        l.gateTarget = 1;
    JsonNode node = jsonParseText(json.c_str());
    sceneReadLayer(node, l, mode, videoPath);
    return l;
}

// Takes the text as writeLayer returns it: the layer is element 0 of the array, and its members
// come in file order.
std::vector<std::string> writtenKeys(const std::string& text)
{
    JsonNode root = jsonParseText(text.c_str());
    std::vector<std::string> keys;
    for (const auto& m : root.at(0).members())
        keys.emplace_back(m.first);
    return keys;
}

// The raw value text of a member of the written layer, or "(absent)".
std::string valueOf(const std::string& text, const char* key)
{
    // The newline, indent and quotes make the key match whole and at the layer's own level:
    // looking for "r" can't stop at a longer key that ends in r.
    std::string needle = std::string("\n    \"") + key + "\": ";
    size_t p = text.find(needle);
    if (p == std::string::npos)
        return "(absent)";
    p += needle.size();
    // A value ends at the comma after it or, for the last member, at the newline. A text value
    // with a comma in it would be cut short, so test texts must not contain one. An escaped line
    // break is a backslash and an n in the file and does not end the value.
    size_t e = text.find_first_of(",\n", p);
    return text.substr(p, e - p);
}

// Index of key in keys, -1 when absent.
int posOf(const std::vector<std::string>& keys, const char* key)
{
    // An absent key gives -1, so a check of the form posOf(a) == posOf(b) + 1 would also hold if b
    // were absent and a came first. The key counts beside those checks guard against that.
    for (size_t i = 0; i < keys.size(); i++)
        if (keys[i] == key)
            return (int)i;
    return -1;
}

} // namespace

// ---- the key table --------------------------------------------------------------

TEST(SceneKeys, TableCoversEverySavedFieldExactlyOnce)
{
    // Checks both directions. The first loop takes every scene key to its field and notes the
    // offset; the second takes the elements of the field table back to those offsets. A field
    // added to one table alone fails in one of the two.
    std::set<std::string> keys;
    std::map<int, int> byWhen;
    std::map<int, const LayerSceneKey*> byOffset;
    int written = 0;
    for (const LayerSceneKey& k : LAYER_SCENE_KEYS) {
        SCOPED_TRACE(k.key);
        EXPECT_TRUE(keys.insert(k.key).second) << "duplicate key";
        byWhen[k.when]++;
        if (k.when != LKW_NEVER)
            written++;
        // These entries are counted above but not entered by offset. branchTaper, for example, has
        // the offset of sierpAsymC and would fail the "field saved twice" check.
        if (k.offset < 0 || (k.flags & (LKF_SUBTYPE | LKF_TYPE100)))
            continue; // no field of its own, or a second key of a field
        // The assertion ends the test on an unknown field name, because d is dereferenced right
        // after it.
        const LayerFieldDesc* d = layerFieldFind(k.field);
        ASSERT_NE(d, nullptr);
        EXPECT_TRUE(d->flags & (k.when == LKW_NEVER ? LF_LOADONLY : LF_SAVED));
        // An element key points into its array: for 4-byte elements, index 2 must lie 8 bytes
        // after the start of the field.
        EXPECT_EQ(k.offset, (int)(d->offset + (uint32_t)k.index * d->elemSize));
        // A load-only key is not held to the kind of its field, as the writer does not output it.
        if (k.when != LKW_NEVER) {
            EXPECT_EQ(k.kind, d->kind) << "file form differs from the field's kind";
        }
        EXPECT_TRUE(byOffset.emplace(k.offset, &k).second) << "field saved twice";
    }
    // The totals are fixed by hand: 633 unconditional keys and 31 conditional ones make 664, which
    // leaves no room for a written key under some other condition. A new saved key means changing
    // these numbers and the 633 in the writer tests.
    EXPECT_EQ(written, 664);
    EXPECT_EQ(byWhen[LKW_ALWAYS], 633);
    EXPECT_EQ(byWhen[LKW_VIDEO] + byWhen[LKW_CHROMA] + byWhen[LKW_BEATSYNC] + byWhen[LKW_SKIN] + byWhen[LKW_IMAGE] +
                  byWhen[LKW_OSCFILE] + byWhen[LKW_TYPE80] + byWhen[LKW_MILKDROP] + byWhen[LKW_CODE],
              31);

    // Every saved or load-only element of the field table has its key.
    for (const LayerFieldDesc& d : LAYER_FIELDS) {
        if (!(d.flags & (LF_SAVED | LF_LOADONLY)))
            continue;
        // A field without LF_INDEXED has one key for the whole field, whatever its count says.
        int n = (d.flags & LF_INDEXED) ? d.count : 1;
        for (int e = 0; e < n; e++) {
            // Load-only keys were entered in byOffset as well, so one lookup serves both sorts of
            // field.
            auto it = byOffset.find((int)(d.offset + (uint32_t)e * d.elemSize));
            ASSERT_NE(it, byOffset.end()) << d.name << " element " << e << " has no scene key";
            if (d.flags & LF_LOADONLY) {
                EXPECT_STREQ(it->second->key, d.key);
            }
        }
    }
    EXPECT_EQ(layerSceneKeyFind("branchTaper")->offset, layerSceneKeyFind("sierpAsymC")->offset);
    EXPECT_EQ(layerSceneKeyFind("nosuchkey"), nullptr);
}

// Pins the table order at the seams between groups. The ifs pairs show that the transforms are
// stored one after another: ifsTy0, the end of transform 0, is followed by ifsRot1, not by ifsTy1.
TEST(SceneKeys, WritingOrderFollowsTheFile)
{
    // Neighbours across the groups of the layer object.
    const char* PAIRS[][2] = {
        {"enabled", "type"},
        {"iter", "flPower"},
        {"fuseMix", "ifsRot0"},
        {"ifsTy0", "ifsRot1"},
        {"ifsTy2", "ifsNumT"},
        {"ifsDecay", "ifsW0"},
        {"ifsCB2", "dance"},
        {"spiralTilt", "starSeed"},
        {"volFeatureN", "starTravel"},
        {"shapeParam3", "shapeSubType"},
        {"shapeSubType", "shapeRotX"},
        {"sierpFold", "sierpTess"},
        {"attr4dMagRad0", "attr4dMagActive0"},
        {"attr4dMagActive0", "attr4dMagX1"},
        {"branchOverlap", "branchTaper"},
        {"oscLoop", "oscFilePath"},
        {"textBorder2B", "imagePath"},
        {"videoVolume", "videoChromaOn"},
        {"skinFilter", "stZoom"},
        {"mdTimeFrozen", "mdPresetPath"},
        {"mdPresetIndex", "gateMode"},
        {"autoFreq", "freqLinked"},
    };
    for (const auto& p : PAIRS) {
        const LayerSceneKey* a = layerSceneKeyFind(p[0]);
        const LayerSceneKey* b = layerSceneKeyFind(p[1]);
        // Both pointers must be valid entries of the same table before they are subtracted; a
        // difference of 1 then means direct neighbours.
        ASSERT_TRUE(a && b) << p[0] << " " << p[1];
        EXPECT_EQ(b - a, 1) << p[0] << " then " << p[1];
    }
    EXPECT_STREQ(LAYER_SCENE_KEYS[0].key, "enabled");
}

// ---- writer ------------------------------------------------------------------

TEST(SceneLayerWriter, DefaultLayerWritesTheAlwaysPresentKeysInOrder)
{
    // An empty object yields the reader's full-mode defaults: type 10, with no path set, so none
    // of the conditional groups is written.
    LayerState l = readLayer("{}");
    std::string text = writeLayer(l);
    std::vector<std::string> want;
    for (const LayerSceneKey& k : LAYER_SCENE_KEYS)
        if (k.when == LKW_ALWAYS)
            want.push_back(k.key);
    std::vector<std::string> keys = writtenKeys(text);
    EXPECT_EQ(keys, want);
    ASSERT_EQ(keys.size(), 633u);
    EXPECT_EQ(keys.front(), "enabled");
    EXPECT_EQ(keys.back(), "freqLinked");
    // The literal head and tail fix the layout itself: two spaces before the brace, four before a
    // member, one after the colon, and no comma after the last member.
    std::string head = "[\n  {\n    \"enabled\": true,\n    \"type\": 10,\n    \"blendMode\": 0,\n"
                       "    \"freq\": 1,\n    \"homeFreq\": 1,\n    \"amp\": 0.5,";
    EXPECT_EQ(text.substr(0, head.size()), head);
    std::string end = "\n    \"autoFreq\": false,\n    \"freqLinked\": false\n  }\n]";
    EXPECT_EQ(text.substr(text.size() - end.size()), end);
}

TEST(SceneLayerWriter, ValueForms)
{
    // Starts from the defaults so that fields left alone, such as alphaSoft, iter and textContent,
    // show their normal form beside the changed ones.
    LayerState l = readLayer("{}");
    l.dcGridOn = 1;
    l.gyIso = 2; // any other byte is printed unchanged
    l.fill = true;
    l.freq = 0.95f;
    l.amp = 1e-5f;
    // Floats are printed with six significant digits, so 123456789 becomes 1.23457e+08 and loses
    // its last digits in the file.
    l.size = 123456789.0f;
    l.tiles = 40.0f;
    // The whole-number fields match adding 0.5 and cutting toward zero: 2.5 gives 3, 2.49 gives 2,
    // -0.7 gives 0, and -1.6 becomes -1.1 and then -1. Rounding to nearest would give -2 for the
    // last one.
    l.sierpTess = 2.5f;
    l.sierpInvOffset = 2.49f;
    l.dcIter = -0.7f;
    l.polarCopies = -1.6f;
    l.mirrors = INFINITY; // non-finite floats are written as their defaults
    l.rotation = NAN;
    l.r = -INFINITY;
    // The default of fuseCenter is -0.5, which shows that a non-finite value falls back to the
    // field's own default and not to a common 0.
    l.fuseCenter = NAN;
    std::string t = writeLayer(l);
    const std::pair<const char*, const char*> WANT[] = {
        {"dcGridOn", "1"},
        {"gyIso", "2"},
        {"fill", "true"},
        {"alphaSoft", "false"},
        {"freq", "0.95"},
        {"amp", "1e-05"},
        {"size", "1.23457e+08"},
        {"tiles", "40"},
        {"sierpTess", "3"},
        {"sierpInvOffset", "2"},
        {"dcIter", "0"},
        {"polarCopies", "-1"},
        {"mirrors", "1"},
        {"rotation", "0"},
        {"r", "1"},
        {"fuseCenter", "-0.5"},
        {"textContent", "\"KESTA\""},
        {"iter", "64"},
    };
    for (const auto& w : WANT)
        EXPECT_EQ(valueOf(t, w.first), w.second) << w.first;

    // The whole-number form has the same fallback for NAN, here 5. Values beyond the int range are
    // held at its limits, which must happen before the conversion, as converting an out-of-range
    // float to int is undefined in C++.
    l.sierpTess = NAN;
    l.dcIter = 1e30f;
    l.polarCopies = -1e30f;
    t = writeLayer(l);
    EXPECT_EQ(valueOf(t, "sierpTess"), "5");
    EXPECT_EQ(valueOf(t, "dcIter"), "2147483647");
    EXPECT_EQ(valueOf(t, "polarCopies"), "-2147483648");
    // JSON has no spelling for infinity or NaN. The search covers the whole text, so a new key
    // containing "inf" or "nan" would fail here too.
    EXPECT_EQ(t.find("inf"), std::string::npos);
    EXPECT_EQ(t.find("nan"), std::string::npos);
}

// The file keeps the sky modes' older numbers (the reader lowers them), so
// the writer raises them: every sky the card offers loads back as it was, and
// a second save writes the same number.
TEST(SceneLayerWriter, EverySkyModeLoadsBackAsItWas)
{
    // File number 3 is skipped: the reader turns it into 0 and lowers 4 and above by one. Written
    // unchanged, sky 3 would load as 0 and sky 4 as 3.
    const std::pair<int, const char*> SKIES[] = {{0, "0"}, {1, "1"}, {2, "2"}, {3, "4"}, {4, "5"}};
    for (const auto& [sky, written] : SKIES) {
        LayerState l = readLayer("{}");
        l.perspSky = sky;
        std::string t = writeLayer(l);
        EXPECT_EQ(valueOf(t, "perspSky"), written) << sky;
        LayerState back = readLayer(std::string("{\"perspSky\": ") + written + "}");
        EXPECT_EQ(back.perspSky, sky);
        // Comparing the full text works because both layers have default values in all fields but
        // this one.
        EXPECT_EQ(writeLayer(back), t) << sky;
    }
}

TEST(SceneLayerWriter, ConditionalMembers)
{
    LayerState l = readLayer("{}");
    l.type = 80;
    // Type 80 adds shapeSubType, the rounded shapeParam3: 4.6 + 0.5 is 5.1, cut to 5. That is the
    // one member above 633.
    l.shapeParam3 = 4.6f;
    std::string t = writeLayer(l);
    std::vector<std::string> k = writtenKeys(t);
    EXPECT_EQ(posOf(k, "shapeSubType"), posOf(k, "shapeParam3") + 1);
    EXPECT_EQ(valueOf(t, "shapeSubType"), "5");
    EXPECT_EQ(k.size(), 634u);

    // Paths: each member only when its path is set; the image also on a
    // layer that is no longer an image layer.
    l = readLayer("{}");
    l.type = 0;
    std::snprintf(l.imagePath, sizeof l.imagePath, "img/a.png");
    std::snprintf(l.oscFilePath, sizeof l.oscFilePath, "a.wav");
    std::snprintf(l.skinPath, sizeof l.skinPath, "s.png");
    k = writtenKeys(writeLayer(l));
    // One member for the oscillator file, one for the image and seven for the skin, from skinPath
    // to skinFilter six places later.
    EXPECT_EQ(k.size(), 633u + 1 + 1 + 7);
    EXPECT_EQ(posOf(k, "oscFilePath"), posOf(k, "oscLoop") + 1);
    EXPECT_EQ(posOf(k, "imagePath"), posOf(k, "textBorder2B") + 1);
    EXPECT_EQ(posOf(k, "skinFilter"), posOf(k, "skinPath") + 6);
    EXPECT_EQ(posOf(k, "stZoom"), posOf(k, "skinFilter") + 1);
    EXPECT_EQ(posOf(k, "shapeSubType"), -1);

    // Video: type 33 with a decoder file; chroma only when on (and then
    // true), beat sync only above 0.
    l = readLayer("{}");
    l.type = 33;
    l.videoSpeed = 2.0f;
    l.videoChromaOn = false;
    l.videoBeatSync = 0;
    EXPECT_EQ(writtenKeys(writeLayer(l, "")).size(), 633u) << "no decoder file, no video members";
    t = writeLayer(l, "clips/a \"b\".mp4");
    k = writtenKeys(t);
    // Six video members without chroma and beat sync. Turning chroma on below adds six more,
    // giving 12, while a beat sync of -1 adds none.
    EXPECT_EQ(k.size(), 633u + 6);
    EXPECT_EQ(posOf(k, "videoPath"), posOf(k, "textBorder2B") + 1);
    EXPECT_EQ(valueOf(t, "videoPath"), "\"clips/a \\\"b\\\".mp4\"");
    EXPECT_EQ(posOf(k, "videoChromaOn"), -1);
    l.videoChromaOn = true;
    l.videoBeatSync = -1;
    t = writeLayer(l, "a.mp4");
    EXPECT_EQ(writtenKeys(t).size(), 633u + 12);
    EXPECT_EQ(valueOf(t, "videoChromaOn"), "true");
    l.videoBeatSync = 2;
    EXPECT_EQ(valueOf(writeLayer(l, "a.mp4"), "videoBeatSync"), "2");
    l.type = 5;
    EXPECT_EQ(writtenKeys(writeLayer(l, "a.mp4")).size(), 633u) << "only type 33 writes video";

    // The branch taper is the Sierpinski C asymmetry.
    l = readLayer("{}");
    // One field feeds two keys, so both must show the same number.
    l.sierpAsymC = 0.25f;
    t = writeLayer(l);
    EXPECT_EQ(valueOf(t, "branchTaper"), "0.25");
    EXPECT_EQ(valueOf(t, "sierpAsymC"), "0.25");
}

TEST(SceneLayerWriter, TextEscapes)
{
    LayerState l = readLayer("{}");
    std::snprintf(l.textContent, sizeof l.textContent, "a\"b\\c\nd\te");
    EXPECT_EQ(valueOf(writeLayer(l), "textContent"), "\"a\\\"b\\\\c\\nd\\te\"");
    // A text without a terminator stops at the end of its field.
    std::memset(l.textContent, 'x', sizeof l.textContent);
    // The writer is bounded by the 64 bytes of the field, while the reader stores at most 63
    // characters and a terminator.
    EXPECT_EQ(valueOf(writeLayer(l), "textContent"), "\"" + std::string(64, 'x') + "\"");
}

// ---- readers -----------------------------------------------------------------

TEST(SceneLayerReader, KeyRules)
{
    struct Case {
        const char* json;
        const char* field;
        // Fields are compared exactly, as doubles. A float field needs a float literal, because
        // 0.4f widened to double is not equal to 0.4.
        double want;
    };
    // Some cases combine keys. harmoDamp0 and harmoDamp1 of 0.01 and 0.03 give the centre 0.02,
    // their mean, and the spread 0.01, half their difference; they override harmoDampCenterX
    // unless harmoDamp0 is negative. Without a numeric lfxEnabled the bits come from the effect
    // amounts: barrel and glass give 34, which is 2 + 32. On type 80, shapeParam3 comes from
    // shapeSubType and is 6 when that key is absent or, as with 12, out of range. Type 100 takes
    // branchTaper and ignores sierpAsymC.
    const Case CASES[] = {
        {"{\"fill\": 1}", "fill", 0}, // a bool takes only true/false
        {"{\"fill\": true}", "fill", 1},
        {"{\"flPreFoldX\": true}", "flPreFoldX", 0}, // a flag takes only numbers
        {"{\"flPreFoldX\": 2}", "flPreFoldX", 1},
        {"{\"flPreFoldX\": 0.9}", "flPreFoldX", 0},
        {"{\"iter\": 63.9}", "iter", 63},
        {"{\"iter\": -1.5}", "iter", -1},
        {"{\"sierpTess\": 5.7}", "sierpTess", 5},
        {"{\"perspSky\": 2}", "perspSky", 2},
        {"{\"perspSky\": 3}", "perspSky", 0},
        {"{\"perspSky\": 4}", "perspSky", 3},
        {"{\"perspSky\": 7}", "perspSky", 6},
        {"{\"type\": 80, \"shapeParam3\": 3}", "shapeParam3", 6},
        {"{\"type\": 80, \"shapeSubType\": 12}", "shapeParam3", 6},
        {"{\"type\": 80, \"shapeSubType\": 4}", "shapeParam3", 4},
        {"{\"type\": 81, \"shapeParam3\": 3, \"shapeSubType\": 4}", "shapeParam3", 3},
        {"{\"type\": 100, \"sierpAsymC\": 0.7}", "sierpAsymC", 0},
        {"{\"type\": 100, \"sierpAsymC\": 0.7, \"branchTaper\": 0.4}", "sierpAsymC", 0.4f},
        {"{\"type\": 5, \"sierpAsymC\": 0.7, \"branchTaper\": 0.4}", "sierpAsymC", 0.7f},
        {"{\"harmoDamp0\": 0.01, \"harmoDamp1\": 0.03, \"harmoDampCenterX\": 9}", "harmoDampCenterX", 0.02f},
        {"{\"harmoDamp0\": 0.01, \"harmoDamp1\": 0.03}", "harmoDampSpreadX", 0.01f},
        {"{\"harmoDamp0\": 0.01, \"harmoDamp1\": 0.03}", "harmoDampCenterY", 0.01f},
        {"{\"harmoDamp0\": 0.01, \"harmoDamp1\": 0.03}", "harmoDampSpreadY", 0},
        {"{\"harmoDamp0\": -1, \"harmoDampCenterX\": 0.5}", "harmoDampCenterX", 0.5},
        {"{}", "harmoDampSpreadY", 0.003f},
        {"{\"lfxBarrel\": 0.3, \"lfxGlass\": 1}", "lfxEnabled", 34},
        {"{\"lfxEnabled\": 5, \"lfxBarrel\": 0.3}", "lfxEnabled", 5},
        {"{\"lfxEnabled\": 0, \"lfxTwist\": 0.4}", "lfxEnabled", 0},     // saved as all off
        {"{\"lfxEnabled\": \"8\", \"lfxTwist\": 0.4}", "lfxEnabled", 8}, // not a number: no bits saved
        {"{\"dance\": true, \"ifsDance\": 1}", "dance", 1},
        {"{\"dance\": 0, \"ifsDance\": 1}", "dance", 0},
        {"{}", "danceSeed", 42},
        {"{\"ifsDseed\": 7}", "danceSeed", 7},
        {"{\"ifsDamt\": 0.6}", "danceAmt", 0.6f},
        {"{\"spiroSymmetry\": 5}", "spiroCycles", 5},
        {"{\"spiroMode\": 1}", "spiroRatioMode", 1},
        {"{\"harmonicAlt\": 3}", "harmonicAlt", 1},
        {"{}", "harmonicSpread", 2},
        {"{}", "gateTarget", 1},
        {"{}", "type", 10},
        {"{}", "ifsTy2", 0.58f},
        {"{}", "attr4dMagRad3", 0.4f},
        {"{\"freq\": \"3\", \"freq\": 3}", "freq", 1},                   // the first member counts
        {"{\"freqq\": 3, \"fre\": 3, \"\": 3, \"Freq\": 3}", "freq", 1}, // names match whole
        {"{\"ifsRot1\": 0.5, \"ifsRot10\": 2}", "ifsRot1", 0.5},
        {"{\"crEnabled\": 1}", "crNeedsInit", 1},
        {"{}", "crNeedsInit", 0},
        {"{}", "textDirty", 1},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(std::string(c.json) + " " + c.field);
        LayerState l = readLayer(c.json);
        const LayerFieldDesc* d = layerFieldFind(c.field);
        double got;
        if (d) {
            got = layerFieldGet(l, *d);
        } else { // an element key such as "ifsTy2"
            // The field table knows arrays by one name, so an element is reached through its scene
            // key's offset. The bytes are read as a float, so a case that names an element of
            // another kind needs its own branch.
            const LayerSceneKey* k = layerSceneKeyFind(c.field);
            ASSERT_NE(k, nullptr);
            float v;
            std::memcpy(&v, reinterpret_cast<const char*>(&l) + k->offset, sizeof v);
            got = v;
        }
        EXPECT_EQ(got, c.want);
    }
}

TEST(SceneLayerReader, TextsAndPaths)
{
    LayerState l = readLayer("{}");
    EXPECT_STREQ(l.textContent, "KESTA");
    EXPECT_STREQ(l.imagePath, "");
    // An empty string is a real value and replaces the default "KESTA". A number is no path: it
    // leaves the field empty and raises no load request.
    l = readLayer("{\"textContent\": \"\", \"imagePath\": \"\", \"skinPath\": 5, \"oscFilePath\": 1}");
    EXPECT_STREQ(l.textContent, "");
    EXPECT_STREQ(l.skinPath, "");
    EXPECT_STREQ(l.oscFilePath, "");
    EXPECT_FALSE(l.oscLoadRequest);

    // Both texts exceed their fields and are cut to leave room for the terminator: 100 characters
    // to 63, and 700 to 511.
    std::string longText(100, 't'), longPath(700, 'p');
    l = readLayer("{\"textContent\": \"" + longText + "\", \"imagePath\": \"" + longPath +
                  "\", \"oscFilePath\": \"a.wav\"}");
    EXPECT_EQ(std::strlen(l.textContent), 63u);
    EXPECT_EQ(std::strlen(l.imagePath), 511u);
    EXPECT_STREQ(l.oscFilePath, "a.wav");
    EXPECT_TRUE(l.oscLoadRequest);

    // The video path goes to the caller, for type 33 only.
    char video[512];
    readLayer("{\"type\": 33, \"videoPath\": \"v.mp4\"}", SCENE_READ_FULL, video);
    EXPECT_STREQ(video, "v.mp4");
    // The buffer still holds "v.mp4" from the call before, so the empty result shows that the
    // reader clears it for other types.
    readLayer("{\"type\": 5, \"videoPath\": \"v.mp4\"}", SCENE_READ_FULL, video);
    EXPECT_STREQ(video, "");
}

TEST(SceneLayerReader, HostileNumbers)
{
    struct Case {
        const char* value;
        // 1e40 is finite as a double but too big for a float: freq keeps its default 1, while iter
        // stops at INT_MAX. 1e400 overflows the double as well, and all five fields keep their
        // defaults. 3e9 fits a float but not an int. -0.5 has the whole part 0, so the flag stays
        // off.
        double iter, dcGridOn, freq, sierpTess, shapeParam3;
    };
    // iter is an int (default 64), dcGridOn a flag (0), freq a float (1),
    // sierpTess a whole number (5), shapeParam3 via "shapeSubType" (6).
    const Case CASES[] = {
        {"1e40", INT_MAX, 1, 1, 2147483648.0, 6},
        {"-1e40", INT_MIN, 1, 1, -2147483648.0, 6},
        {"1e400", 64, 0, 1, 5, 6},
        {"-Infinity", 64, 0, 1, 5, 6},
        {"NaN", 64, 0, 1, 5, 6},
        {"3e9", INT_MAX, 1, 3e9f, 2147483648.0, 6},
        {"-0.5", 0, 0, -0.5, 0, 0},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.value);
        std::string v = c.value;
        // Type 80 is needed for shapeSubType to reach shapeParam3.
        LayerState l = readLayer("{\"type\": 80, \"iter\": " + v + ", \"dcGridOn\": " + v + ", \"freq\": " + v +
                                 ", \"sierpTess\": " + v + ", \"shapeSubType\": " + v + "}");
        EXPECT_EQ(l.iter, c.iter);
        EXPECT_EQ(l.dcGridOn, c.dcGridOn);
        EXPECT_EQ(l.freq, (float)c.freq);
        // INT_MAX has no exact float form; the nearest is 2147483648, hence that number in the
        // table.
        EXPECT_EQ(l.sierpTess, (float)c.sierpTess);
        EXPECT_EQ(l.shapeParam3, (float)c.shapeParam3);
    }
}

// Morph mode has defaults of its own: type is 0 and amp 1, where a full read gives 10 and 0.5.
// Keys of the skipped groups are ignored even when the file has them.
TEST(SceneLayerReader, MorphTargetDefaultsAndSkippedKeys)
{
    LayerState l = readLayer("{}", SCENE_READ_MORPH);
    EXPECT_TRUE(l.enabled);
    EXPECT_EQ(l.type, 0);
    EXPECT_EQ(l.amp, 1.0f);
    EXPECT_EQ(l.size, 0.5f);
    EXPECT_EQ(l.petals, 3.0f);
    EXPECT_EQ(l.traceShape, -1);
    EXPECT_EQ(l.iter, 64);
    EXPECT_EQ(l.stroke, 0.05f);
    EXPECT_EQ(l.softness, 0.02f);
    EXPECT_EQ(l.mobiusSpeed, 0.0f);
    EXPECT_EQ(l.gateParam, 0.5f);
    EXPECT_EQ(l.gateTarget, 1);
    EXPECT_EQ(l.homeFreq, 1.0f);
    EXPECT_FALSE(l.textDirty);
    EXPECT_FALSE(l.collapsed);
    // Text, media, code view, MilkDrop and the frequency links stay zero.
    EXPECT_STREQ(l.textContent, "");
    EXPECT_EQ(l.volSpeed, 0.0f);
    EXPECT_EQ(l.stZoom, 0.0f);
    EXPECT_FALSE(l.prZoomLock);

    l = readLayer("{\"freq\": 3, \"enabled\": 0, \"textContent\": \"x\", \"stZoom\": 2, "
                  "\"autoFreq\": true, \"volEcho\": 1, \"imagePath\": \"a.png\", "
                  "\"lfxEnabled\": 0, \"lfxTwist\": 0.4, \"crEnabled\": 1, \"oscFilePath\": \"o.wav\"}",
                  SCENE_READ_MORPH);
    // The file has no homeFreq, so it follows the freq that was read and not the default 1.
    EXPECT_EQ(l.homeFreq, 3.0f);
    EXPECT_TRUE(l.enabled) << "only a JSON bool is taken";
    EXPECT_STREQ(l.textContent, "");
    EXPECT_EQ(l.stZoom, 0.0f);
    EXPECT_FALSE(l.autoFreq);
    EXPECT_EQ(l.volEcho, 0.0f);
    EXPECT_STREQ(l.imagePath, "");
    EXPECT_EQ(l.lfxEnabled, 0) << "bits saved as 0 stay 0";
    EXPECT_TRUE(l.crNeedsInit);
    // The oscillator file is read in morph mode too, unlike the image path, and raises its load
    // request as in a full read.
    EXPECT_TRUE(l.oscLoadRequest);
    EXPECT_STREQ(l.oscFilePath, "o.wav");

    // A number instead of an object reads as an empty object.
    LayerState n = readLayer("7", SCENE_READ_MORPH);
    LayerState e = readLayer("{}", SCENE_READ_MORPH);
    // A byte comparison covers every field without naming it, and relies on readLayer clearing the
    // whole struct first.
    EXPECT_EQ(std::memcmp(&n, &e, sizeof n), 0);
}

// kesta_fuzz_seeds <folder>: writes the seed corpora of the fuzz harnesses
// with the program's own writers, one folder per harness: scene files (the
// default scene, every factory preset, a scene with control slots, locks,
// macros and tempo), timelines (factory, user, quicksave and captured
// blocks), the same scenes and a timeline for the head reader, settings
// files, MIDI controller profiles (every built-in layout), palette files,
// MSDF font descriptions, oscilloscope presets, preset keys and names, pack
// stores and pack export files, code layers' code. The tool-file pack seeds
// come from the packer (see CMakeLists.txt).
#include <SDL.h>
#include <SDL_image.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>

#include "fuzz_support.h"
#include "engines/code_layer.h"
#include "engines/scope.h"
#include "input/midi.h"
#include "input/tempo.h"
#include "library/packs.h"
#include "perform/timeline.h"
#include "scene/factory_presets.h"
#include "scene/scene_file.h"
#include "scene/settings.h"
#include "state/control_slots.h"
#include "state/layer_defaults.h"
#include "state/layer_state.h"
#include "state/param_paths.h"
#include "state/post_params.h"
#include "state/undo.h"
#include "state/view_state.h"

namespace fs = std::filesystem;

static fs::path s_out;

static fs::path dirOf(const char* harness)
{
    fs::path d = s_out / harness;
    fs::create_directories(d);
    return d;
}

static bool writeText(const fs::path& path, const std::string& text)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    return std::fclose(f) == 0 && ok;
}

// A seed of the head reader's harness: both keys the scans ask for, a head
// of `head` bytes (little-endian), then the file.
static bool writeScanSeed(const std::string& name, size_t head, const std::string& text)
{
    const char prefix[3] = {1, (char)(head & 0xff), (char)(head >> 8 & 0xff)};
    return writeText(dirOf("json_scan") / name, std::string(prefix, 3) + text);
}

// Saves the live scene as a seed of the scene, morph-target and JSON
// harnesses (and of the head reader's, with a head cut inside the name).
static bool saveScene(const std::string& stem, const char* name, const char* comment)
{
    const fs::path scene = dirOf("scene_file") / (stem + ".json");
    if (!saveStateToJson(scene.c_str(), name, comment))
        return false;
    const std::string text = fuzzRead(scene);
    const size_t at = text.find("\"name\"");
    return writeText(dirOf("morph_target") / (stem + ".json"), text) &&
           writeText(dirOf("json") / ("scene_" + stem + ".json"), text) &&
           writeScanSeed("scene_" + stem + ".json", at == std::string::npos ? 64 : at + 12, text);
}

static bool sceneSeeds()
{
    for (int i = 0; i < MAX_LAYERS; i++)
        initDefaultLayer(i);
    layerCount = 1;
    bool ok = saveScene("default", "Default", "");
    for (int p = 0; p < FACTORY_PRESET_COUNT; p++) {
        applyPreset(p);
        ok = saveScene("factory_" + std::to_string(p), FACTORY_PRESETS[p].name, FACTORY_PRESETS[p].description) && ok;
    }
    // Modulation and tempo on top of the last preset.
    addControlSlot("0:freq", "FREQ", 0, &layers[0].freq, 0.01f, 1e15f, true);
    addControlSlot("-1:hueShift", "HUE", -1, &post.hueShift, 0.0f, 1.0f, false);
    addControlSlot("-2:zoom", "ZOOM", -2, &zoom, 0.1f, 1e30f, true);
    addControlSlot("-3:macroB", "B", -3, &g_macroValues[1], 0.0f, 1.0f, false);
    toggleParamLock(0, "AMP");
    g_macroValues[0] = 0.25f;
    g_bpm = 128.0f;
    g_bpmEnabled = true;
    centerX = -0.743643887037151;
    centerY = 0.131825904205330;
    zoom = 1234.5f;
    ok = saveScene("modulated", "Slots \"and\" locks", "A comment\nover two lines \\ with a backslash") && ok;
    g_controlSlots.clear();
    g_undoStack.clear();
    return ok;
}

// Timelines with every kind of block, the captured one holding the live
// scene (the last factory preset with its modulation).
static bool timelineSeeds()
{
    const fs::path d = dirOf("timeline");
    g_timelineDir = d.string();
    bool ok = tlSaveTimeline((d / "empty.json").c_str(), "Empty");
    tlAddBlock("factory:3", 0.0f, 8.0f);
    tlAddBlock("user:My Scene.json", 8.0f, 4.5f);
    g_tlDefaultMorphEnabled = false;
    tlAddBlock("qs:QS_2024-05-01_203015.json", 12.5f, 2.0f);
    g_timelinePosition = 20.0f;
    tlAddCurrentSnapshot();
    g_timelineDuration = 64.0f;
    g_timelineLoop = false;
    g_tlShowAnalysisHigh = true;
    ok = tlSaveTimeline((d / "blocks.json").c_str(), "Night \"set\" one") && ok;
    g_tlUndoStack.clear();
    return ok && writeText(dirOf("json") / "timeline.json", fuzzRead(d / "blocks.json")) &&
           writeScanSeed("timeline.json", 40, fuzzRead(d / "blocks.json"));
}

// MSDF font descriptions have no writer in the program: these follow the
// two layouts the reader takes (an atlas object with glyph bounds, and flat
// character records). The first four bytes give the atlas picture's size.
static bool msdfSeeds()
{
    const fs::path d = dirOf("msdf");
    const std::string size = std::string("\xff\x01\xff\x00", 4); // 512 x 256
    return writeText(d / "layout_a.json",
                     size + "{\"atlas\":{\"type\":\"msdf\",\"distanceRange\":4,\"size\":32,\"width\":256,"
                            "\"height\":128,\"yOrigin\":\"bottom\"},\"metrics\":{\"emSize\":1,\"lineHeight\":1.2},"
                            "\"glyphs\":[{\"unicode\":32,\"advance\":0.3},{\"unicode\":65,\"advance\":0.7,"
                            "\"planeBounds\":{\"left\":0.01,\"bottom\":-0.02,\"right\":0.69,\"top\":0.75},"
                            "\"atlasBounds\":{\"left\":10,\"bottom\":20,\"right\":40,\"top\":60}},"
                            "{\"unicode\":75,\"advance\":0.6,\"planeBounds\":{\"left\":0.05,\"bottom\":0,"
                            "\"right\":0.55,\"top\":0.7},\"atlasBounds\":{\"left\":50,\"bottom\":0,\"right\":70,"
                            "\"top\":30}}]}") &&
           writeText(d / "layout_b.json",
                     size +
                         "{\"pages\":[\"f.png\"],\"chars\":[{\"id\":65,\"x\":2,\"y\":4,\"width\":20,"
                         "\"height\":30,\"xoffset\":1,\"yoffset\":5,\"xadvance\":22},{\"id\":69,\"x\":30,"
                         "\"y\":4,\"width\":18,\"height\":30,\"xoffset\":2,\"yoffset\":5,\"xadvance\":20},"
                         "{\"id\":32,\"x\":0,\"y\":0,\"width\":0,\"height\":0,\"xadvance\":9}],"
                         "\"info\":{\"face\":\"F\"},\"distanceField\":{\"fieldType\":\"msdf\",\"distanceRange\":6}}");
}

// Oscilloscope presets saved by the card's writer from two layers, and a
// "presets" list holding both.
static bool scopeSeeds()
{
    const fs::path d = dirOf("scope_preset");
    g_oscPresetDir = d.string();
    initDefaultLayer(0);
    layers[0].type = 49;
    bool ok = oscSavePreset(0, "Default trace");
    layers[0].oscWaveShape = 7;
    layers[0].oscMode = 1;
    layers[0].oscShapeA = 5.0f;
    layers[0].oscColorMode = -1;
    layers[0].overtoneEnabled = true;
    layers[0].otHarmonics = 6;
    ok = oscSavePreset(0, "Star \"gold\"") && ok;
    const std::string a = fuzzRead(d / "Default_trace.json"), b = fuzzRead(d / "Star_gold.json");
    return ok && writeText(d / "list.json", "{\"presets\": [" + a + "," + b + "]}");
}

static bool settingsSeeds()
{
    bool ok = saveAppSettingsTo((dirOf("settings") / "defaults.json").c_str());
    g_warmupShadersOnStartup = false;
    fineControlAmount = 0.25f;
    ok = saveAppSettingsTo((dirOf("settings") / "changed.json").c_str()) && ok;
    return ok && writeText(dirOf("json") / "settings.json", fuzzRead(dirOf("settings") / "changed.json"));
}

static bool midiSeeds()
{
    bool ok = true;
    for (const MidiBuiltinLayout& layout : MIDI_BUILTIN_LAYOUTS) {
        layout.apply();
        const std::string text = midiProfileText(layout.shortName);
        ok = writeText(dirOf("midi_profile") / (std::string(layout.shortName) + ".json"), text) && ok;
        ok = writeText(dirOf("json") / ("midi_" + std::string(layout.shortName) + ".json"), text) && ok;
    }
    return ok;
}

// Palette files have no writer in the program: these follow the formats the
// reader takes. The first byte of a seed picks the format (odd: ".hex").
static bool paletteSeeds()
{
    const fs::path d = dirOf("palettes");
    return writeText(d / "gimp.gpl", std::string("\x00", 1) +
                                         "GIMP Palette\nName: Ember Glow\nColumns: 4\n#\n"
                                         "  0   0   0\tBlack\n255 120  20\tEmber\n255 240 200 Light\n") &&
           writeText(d / "nameless.gpl", std::string("\x00", 1) + "GIMP Palette\n12 34 56\n78 90 123\n") &&
           writeText(d / "plain.hex", "\x01#1a2b3c\n4D5E6F\nff8800 extra\n") &&
           writeText(d / "crlf.hex", "\x01#000000\r\n#FFFFFF\r\n");
}

static bool presetNameSeeds()
{
    const fs::path d = dirOf("preset_names");
    const char* const SEEDS[] = {
        "factory:0",           "factory:20",           "user:My Scene.json", "qs:QS_2024-05-01_203015.json",
        "user:../escape.json", "Night Drive - take 2", "factory:+7"};
    bool ok = true;
    int n = 0;
    for (const char* s : SEEDS)
        ok = writeText(d / ("seed_" + std::to_string(n++)), s) && ok;
    return ok;
}

// Image headers (selector byte 0) from SDL_image's and SDL's writers, and a
// system font (selector byte 1) that has glyphs in the icon ranges.
static bool headerSeeds()
{
    const fs::path d = dirOf("headers");
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, 19, 7, 32, SDL_PIXELFORMAT_ABGR8888);
    if (!s)
        return false;
    SDL_FillRect(s, nullptr, 0xFF8040C0);
    const fs::path tmp = d / "tmp";
    bool ok = true;
    for (const char* kind : {"png", "jpg", "bmp"}) {
        const int rc = kind[0] == 'p'   ? IMG_SavePNG(s, tmp.c_str())
                       : kind[0] == 'j' ? IMG_SaveJPG(s, tmp.c_str(), 80)
                                        : SDL_SaveBMP(s, tmp.c_str());
        ok = rc == 0 && writeText(d / (std::string("image.") + kind), std::string(1, '\0') + fuzzRead(tmp)) && ok;
    }
    SDL_FreeSurface(s);
    fs::remove(tmp);
    const std::string font = fuzzRead("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    return !font.empty() && writeText(d / "font.ttf", "\x01" + font) && ok;
}

// The pack store and pack export files as their writers make them; the
// first byte picks the reader (0: the store, 1: an import).
static bool packSeeds()
{
    const fs::path d = dirOf("packs");
    g_presetPacks.clear();
    bool ok = writeText(d / "empty_store.json", std::string(1, '\0') + packStoreText());
    g_presetPacks["Live"] = PresetPack{
        "Live",
        "2024-05-01T20:30:00",
        {"factory:3", "factory:20", "user:My Scene.json", "qs:QS_2024-05-01_203015.json", "snapshot:2", "factory:99"}};
    g_presetPacks["Odd \"name\"\\\n\t\xc3\xa9"] = PresetPack{
        "Odd \"name\"\\\n\t\xc3\xa9", "", {"user:a\"b.json", "factory:1", "factory:1"}};
    g_presetPacks["Empty"] = PresetPack{"Empty", "", {}};
    ok = writeText(d / "store.json", std::string(1, '\0') + packStoreText()) && ok;
    for (const auto& e : g_presetPacks)
        ok = writeText(d / ("export_" + std::to_string(e.second.presets.size()) + ".json"),
                       "\x01" + packExportText(e.second)) &&
             ok;
    g_presetPacks.clear();
    return ok;
}

// Code layers: the templates' code, one with the compatibility library's
// text as its common code, and macro chains hidden from other readings
// than the driver's (line breaks, comments, the build's rewrite). The
// first byte: the common code's length in 16-byte steps.
static bool codeCheckSeeds()
{
    const fs::path d = dirOf("code_check");
    bool ok = true;
    for (int k = 0; k < ST_TEMPLATE_COUNT; k++)
        ok = writeText(d / ("template_" + std::to_string(k)), std::string(1, '\0') + ST_TEMPLATES[k].code) && ok;
    std::string common = std::string(ST_COMPAT_LIBRARY).substr(0, 255 * 16);
    common.resize(common.size() / 16 * 16, ' ');
    ok = writeText(d / "with_common", std::string(1, (char)(common.size() / 16)) + common + ST_TEMPLATES[0].code) && ok;
    std::string chain = "#define B0 1.0\n";
    for (int k = 1; k <= 20; k++)
        chain += "#define B" + std::to_string(k) + " B" + std::to_string(k - 1) + "+B" + std::to_string(k - 1) + "\n";
    const std::string use = "void mainImage(out vec4 c, in vec2 f) { c = vec4(B20); }\n";
    std::string cr = chain + use;
    std::replace(cr.begin(), cr.end(), '\n', '\r');
    const std::pair<const char*, std::string> chains[] = {
        {"chain_cr", cr},
        {"chain_after_pi", "#define PI /*\n" + chain + "*/\n" + use},
        {"chain_after_pragma", "#pragma note /*\n" + chain + "// */\n" + use},
        {"chain_const_parameter",
         "const float K = 1.0;\nfloat f(const float K /* ;\n" + chain + "*/) { return K; }\n" + use},
        {"chain_in_branch", "#if defined(GL_ES) || __VERSION__ < 300\n" + chain + "#endif\n" + use},
    };
    for (const auto& c : chains)
        ok = writeText(d / c.first, std::string(1, '\0') + c.second) && ok;
    return ok;
}

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: kesta_fuzz_seeds <folder>\n");
        return 2;
    }
    s_out = argv[1];
    // The writers log to stdout; the build shows only failures.
    if (!std::freopen("/dev/null", "w", stdout))
        return 1;
    bool ok = sceneSeeds();
    ok = timelineSeeds() && ok;
    ok = msdfSeeds() && ok;
    ok = scopeSeeds() && ok;
    ok = settingsSeeds() && ok;
    ok = midiSeeds() && ok;
    ok = paletteSeeds() && ok;
    ok = presetNameSeeds() && ok;
    ok = headerSeeds() && ok;
    ok = packSeeds() && ok;
    ok = codeCheckSeeds() && ok;
    if (!ok)
        std::fprintf(stderr, "[seeds] some seeds could not be written under %s\n", argv[1]);
    return ok ? 0 : 1;
}

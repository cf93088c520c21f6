// MilkDrop layers (pattern type 53): meant to show ".milk" presets through
// the projectM library, which this build does not include. A MilkDrop layer
// keeps its preset folder, the list of presets found there and the chosen
// index, saves and loads them with the scene, and says once per layer that
// projectM is not available; it renders nothing and no texture reaches the
// pattern pass. The per-layer targets and the main-pass binding exist in the
// shape a renderer would fill. Main thread only; nothing here touches GL
// unless a target exists.
#pragma once
#include <string>
#include <vector>

struct Jw;
struct JsonNode;

constexpr int MD_MAX_PRERENDER = 3;

struct MilkdropData {
    void* renderer = nullptr;             // always null: no renderer is present
    unsigned int fbo = 0, tex = 0;        // the layer's target (never created here)
    int width = 0, height = 0;            // target size
    bool noticeShown = false;             // the "not available" line was printed for this record
    char mdPresetPath[512] = {};          // current preset (scene key "mdPresetPath")
    char mdPresetDir[512] = {};           // folder of ".milk" files (scene key "mdPresetDir")
    std::vector<std::string> presetFiles; // file names found in the folder, byte order
    int mdPresetIndex = -1;               // index into presetFiles, -1 none (scene key "mdPresetIndex")
    bool scanned = false;                 // the folder was scanned
    // Preset browser state (no browser is drawn without a renderer).
    bool showBrowser = false, browserPinned = false, browserFollow = true;
    char filter[128] = {};     // text filter over the list
    std::vector<int> filtered; // indices that pass the filter
    bool refilter = true;      // the filtered list must be rebuilt
};

extern MilkdropData g_milkdrop[16];
extern int g_mdPreRenderCount;                   // always 0 in this build
extern int g_mdPreRenderUnits[MD_MAX_PRERENDER]; // layers rendered this frame

void mdInitData(int layer);
// Releases the layer's target and clears its notice flag (a layer that
// becomes a MilkDrop layer again says it again).
void mdCleanupLayer(int layer);
void mdCleanupAll();
// Prints the notice for each enabled MilkDrop layer that has not shown it
// and scans its folder once. Returns the number of layers rendered (0).
int mdPreRender(int width, int height, float time, float timeDelta, int frame);
// Binds the rendered layers' targets for the pattern pass (none here).
void mdBindPreRenderTextures();
// Lists the ".milk" files of the layer's folder (case ignored), sorted.
void mdScanPresets(int layer);
void mdDrawLayerUI(int layer);
// Scene keys of a type-53 layer, inside its object: "mdPresetPath" and
// "mdPresetDir" when not empty, "mdPresetIndex" always.
void mdSaveLayer(Jw& writer, int layer);
void mdLoadLayer(const JsonNode& node, int layer);

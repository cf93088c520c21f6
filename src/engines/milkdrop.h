// MilkDrop layers: this build has no projectM, so they render nothing and
// say so in their card.
#pragma once
#include <string>
#include <vector>

struct Jw;
struct JsonNode;

struct MilkdropData {
    std::vector<std::string> presets; // preset files found
    std::string presetDir;
    char filter[128] = {};
    int currentPreset = -1;
    bool scanned = false;
};

extern MilkdropData g_milkdrop[16];

void mdInitData(int layer);
void mdCleanupLayer(int layer);
void mdCleanupAll();
int mdPreRender(int width, int height, float time, float timeDelta, int frame); // always 0
void mdBindPreRenderTextures();
void mdScanPresets(int layer);
void mdDrawLayerUI(int layer);
void mdSaveLayer(Jw& writer, int layer);
void mdLoadLayer(const JsonNode& node, int layer);

// MilkDrop layers: no projectM in this build, so nothing is rendered.
#include "engines/milkdrop.h"

#include <imgui.h>

MilkdropData g_milkdrop[16];

void mdInitData(int layer)
{
    if (layer < 0 || layer >= 16)
        return;
    g_milkdrop[layer] = MilkdropData();
}

void mdCleanupLayer(int layer) { mdInitData(layer); }

void mdCleanupAll()
{
    for (int i = 0; i < 16; i++)
        mdCleanupLayer(i);
}

int mdPreRender(int width, int height, float time, float timeDelta, int frame)
{
    (void)width;
    (void)height;
    (void)time;
    (void)timeDelta;
    (void)frame;
    return 0;
}

void mdBindPreRenderTextures() {}

void mdScanPresets(int layer)
{
    if (layer < 0 || layer >= 16)
        return;
    g_milkdrop[layer].scanned = true;
}

void mdDrawLayerUI(int layer)
{
    (void)layer;
    ImGui::TextDisabled("MilkDrop layers need a projectM build.");
}

void mdSaveLayer(Jw& writer, int layer)
{
    (void)writer;
    (void)layer;
}

void mdLoadLayer(const JsonNode& node, int layer)
{
    (void)node;
    mdInitData(layer);
}

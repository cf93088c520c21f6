// MilkDrop layers without a renderer: record life, the notice, the preset
// folder scan, the (idle) main-pass binding, the card lines and the scene
// keys.
#include "engines/milkdrop.h"

#include <GL/glew.h>
#include <imgui.h>

#include <cstdio>
#include <cstring>
#include <string_view>

#include "core/log.h"
#include "json/json.h"
#include "platform/platform.h"
#include "engines/texture_units.h"
#include "state/ubo.h"
#include "state/layer_state.h"

// Keeps one record per layer with a preset folder, its file list and a chosen index, and carries
// them to and from the scene. Loading resets the record, reads the keys and scans the folder at
// once; otherwise the first frame step of an enabled layer scans it, along with printing the
// notice. The frame step leaves the rendered count at 0, so the binding step that follows it loops
// over nothing.
MilkdropData g_milkdrop[16];
int g_mdPreRenderCount = 0;
int g_mdPreRenderUnits[MD_MAX_PRERENDER] = {0, 0, 0};

namespace {

bool validLayer(int layer) { return layer >= 0 && layer < 16; }

// Names of 0 are skipped, so a layer without a target makes no GL call and cleanup can run where
// no context exists.
void releaseTarget(MilkdropData& d)
{
    if (d.fbo)
        glDeleteFramebuffers(1, &d.fbo);
    if (d.tex)
        glDeleteTextures(1, &d.tex);
    d.fbo = d.tex = 0;
}

// A non-empty string member copied into a field (at most cap - 1 bytes).
bool readText(const JsonNode& node, const char* key, char* out, size_t cap)
{
    const JsonNode* v = node.get(key);
    if (!v || v->kind != JSON_STRING)
        return false;
    std::string_view s = v->text();
    if (s.empty())
        return false;
    // One byte is kept for the terminator: a 512-byte field takes at most 511 bytes of text, and
    // longer text is cut. A missing or empty value leaves the field as it was.
    size_t n = s.size() < cap - 1 ? s.size() : cap - 1;
    memcpy(out, s.data(), n);
    out[n] = '\0';
    return true;
}

} // namespace

void mdInitData(int layer)
{
    if (!validLayer(layer))
        return;
    // The whole record is replaced, target names included, and nothing is deleted; a layer that
    // holds a target goes through mdCleanupLayer first.
    g_milkdrop[layer] = MilkdropData();
}

void mdCleanupLayer(int layer)
{
    if (!validLayer(layer))
        return;
    releaseTarget(g_milkdrop[layer]);
    g_milkdrop[layer].noticeShown = false;
}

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
    g_mdPreRenderCount = 0;
    const int count = layerCount < 0 ? 0 : (layerCount > 16 ? 16 : layerCount);
    for (int i = 0; i < count && g_mdPreRenderCount < MD_MAX_PRERENDER; i++) {
        MilkdropData& d = g_milkdrop[i];
        if (!layers[i].enabled || layers[i].type != LT_MILKDROP || d.noticeShown)
            continue;
        logInfo(LOG_CH_MILKDROP, "[MilkDrop] projectM not available (compile with -DKESTA_HAS_MILKDROP)\n");
        d.noticeShown = true;
        // Scenes that name a folder were scanned on load, so this catches a folder set by other
        // means before the notice was shown.
        if (d.mdPresetDir[0] && !d.scanned)
            mdScanPresets(i);
    }
    // Nothing was drawn, so no framebuffer binding changed.
    return g_mdPreRenderCount;
}

void mdBindPreRenderTextures()
{
    for (int k = 0; k < g_mdPreRenderCount; k++) {
        const int i = g_mdPreRenderUnits[k];
        if (g_milkdrop[i].tex) {
            glActiveTexture(GL_TEXTURE0 + UNIT_MILKDROP_FIRST + k);
            glBindTexture(GL_TEXTURE_2D, g_milkdrop[i].tex);
        }
        // The layer's type in its uniform block is replaced by one that encodes k, the same k that
        // chose the texture unit, so the two must stay in step.
        layerUBOs[i].s[LB_TYPE].f = (float)(LT_MILKDROP_PRERENDER_FIRST + k);
    }
    if (g_mdPreRenderCount > 0)
        glActiveTexture(GL_TEXTURE0);
}

void mdScanPresets(int layer)
{
    if (!validLayer(layer))
        return;
    MilkdropData& d = g_milkdrop[layer];
    // The old list goes even when no folder is set, and refilter is raised before that early
    // return because indices in the filtered list would point into the old files.
    d.presetFiles.clear();
    d.scanned = false;
    d.refilter = true;
    if (!d.mdPresetDir[0])
        return;
    d.presetFiles = platformScanFolder(d.mdPresetDir, "*.milk", PLATFORM_SCAN_FILES);
    d.scanned = true;
    logInfo(LOG_CH_MILKDROP, "[MilkDrop] Scanned %d presets from: %s\n", (int)d.presetFiles.size(), d.mdPresetDir);
}

void mdDrawLayerUI(int layer)
{
    ImGui::PushID(layer + 6000);
    // Both lines wrap at the card's edge, however narrow the panel is.
    ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(1.0f, 0.5f, 0.2f, 1.0f));
    ImGui::TextWrapped("MilkDrop requires -DKESTA_HAS_MILKDROP build flag");
    ImGui::PopStyleColor();
    ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(0.627f, 0.627f, 0.722f, 1.0f));
    ImGui::TextWrapped("Install the projectM library (Debian: libprojectm-dev) and rebuild with it to see "
                       "MilkDrop presets.");
    ImGui::PopStyleColor();
    ImGui::PopID();
}

void mdSaveLayer(Jw& w, int layer)
{
    if (!validLayer(layer) || layers[layer].type != LT_MILKDROP)
        return;
    const MilkdropData& d = g_milkdrop[layer];
    if (d.mdPresetPath[0])
        w.ks("mdPresetPath", d.mdPresetPath);
    if (d.mdPresetDir[0])
        w.ks("mdPresetDir", d.mdPresetDir);
    w.ki("mdPresetIndex", d.mdPresetIndex);
}

void mdLoadLayer(const JsonNode& node, int layer)
{
    if (!validLayer(layer))
        return;
    // Resetting first makes an absent key mean its default instead of the value the slot held
    // before.
    mdInitData(layer);
    MilkdropData& d = g_milkdrop[layer];
    readText(node, "mdPresetPath", d.mdPresetPath, sizeof d.mdPresetPath);
    if (readText(node, "mdPresetDir", d.mdPresetDir, sizeof d.mdPresetDir))
        mdScanPresets(layer);
    const int index = node.i("mdPresetIndex", -1);
    // Only the lower end is limited: -7 becomes -1, while 40 stays 40 even if the folder has three
    // files, so a reader must compare it with the list's size.
    d.mdPresetIndex = index < -1 ? -1 : index;
}

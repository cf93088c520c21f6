// Layer card: the code layer's section. Mode and template, the compile
// status and button, the name, the view of the picture (zoom, pan, flip,
// border, zoom lock), the code and common-code editors with their error
// markers, the feature warnings and the generated parameter sliders.
#include "ui/code_layer_card.h"

#include <imgui.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <utility>

#include "core/toast.h"
#include "engines/code_layer.h"
#include "state/ubo.h"
#include "state/layer_state.h"
#include "state/undo.h"
#include "ui/layer_card_parts.h"

TextEditor g_stEditors[16];
TextEditor g_stCommonEditors[16];
bool g_stEditorsInitialized = false;

namespace {

// The compile whose markers each editor pair shows.
int s_markedSerial[16];

const char* const BORDER_NAMES[4] = {"Mirror", "Wrap", "Cutoff", "Clamp"};
const ImVec4 GREY(0.5f, 0.5f, 0.5f, 1.0f);

void initEditors()
{
    if (g_stEditorsInitialized)
        return;
    for (int i = 0; i < 16; i++) {
        for (TextEditor* e : {&g_stEditors[i], &g_stCommonEditors[i]}) {
            e->SetLanguageDefinition(TextEditor::LanguageDefinition::GLSL());
            e->SetPalette(TextEditor::GetDarkPalette());
            e->SetTabSize(2);
            e->SetShowWhitespaces(false);
        }
        s_markedSerial[i] = -1;
    }
    g_stEditorsInitialized = true;
}

// The editors' markers follow the record's last compile.
void refreshMarkers(int layer)
{
    const ShadertoyData& d = g_shadertoy[layer];
    if (s_markedSerial[layer] == d.compileSerial)
        return;
    s_markedSerial[layer] = d.compileSerial;
    std::map<int, std::string> code, common;
    if (!d.compiled && !d.compiling)
        stParseErrorMarkers(d.errorText, &code, &common);
    g_stEditors[layer].SetErrorMarkers(code);
    g_stCommonEditors[layer].SetErrorMarkers(common);
}

// Continues the row with the next item when `width` more pixels fit on it.
void sameLineIfFits(float width)
{
    const float right = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x;
    const float x = ImGui::GetItemRectMax().x + ImGui::GetStyle().ItemSpacing.x;
    if (x + width <= right)
        ImGui::SameLine();
}

// Width of a framed item of the given frame width and its label.
float labelled(float frameWidth, const char* label)
{
    return frameWidth + ImGui::GetStyle().ItemInnerSpacing.x + ImGui::CalcTextSize(label, nullptr, true).x;
}

// A drag on a layer field: one undo snapshot per gesture, the record still
// holding the old value when it is taken.
bool dragField(const char* label, float* v, float speed, float min, float max, const char* fmt)
{
    const float old = *v;
    const bool changed = ImGui::DragFloat(label, v, speed, min, max, fmt);
    if (ImGui::IsItemActivated()) {
        const float now = *v;
        *v = old;
        pushUndoStateImmediate();
        *v = now;
    }
    return changed;
}

// One editor with its reload flag and size; the text goes back to the
// record when it changed this frame.
void codeEditor(int layer, TextEditor& ed, bool* reload, const std::string& text, const char* id, float height,
                bool common)
{
    if (*reload) {
        ed.SetText(text);
        *reload = false;
    }
    const TextEditor::Coordinates c = ed.GetCursorPosition();
    ImGui::TextColored(GREY, "Ln %d  Col %d  |  %d lines", c.mLine + 1, c.mColumn + 1, ed.GetTotalLines());
    ed.Render(id, ImVec2(0.0f, height), true);
    if (ed.IsTextChanged()) {
        if (common)
            stSetCommonCode(layer, ed.GetText());
        else
            stSetCode(layer, ed.GetText());
    }
}

void drawParameters(ShadertoyData& d)
{
    ImGui::Separator();
    ImGui::Text("Shader Parameters (%d)", d.paramCount);
    for (int k = 0; k < d.paramCount; k++) {
        ShaderParam& p = d.params[k];
        ImGui::PushID(k);
        ImGui::SetNextItemWidth(-60.0f);
        if (p.type[0] == 'i') {
            int v = (int)p.value;
            if (ImGui::SliderInt("##sp", &v, (int)p.minValue, (int)p.maxValue, "%d"))
                p.value = (float)v;
        } else {
            ImGui::SliderFloat("##sp", &p.value, p.minValue, p.maxValue, "%.3f");
        }
        ImGui::SameLine();
        ImGui::TextUnformatted(p.name);
        ImGui::SameLine();
        if (ImGui::SmallButton("R"))
            p.value = p.defaultValue;
        ImGui::PopID();
    }
}

} // namespace

void stSwapEditors(int a, int b)
{
    if (a < 0 || b < 0 || a >= 16 || b >= 16 || a == b)
        return;
    std::swap(g_stEditors[a], g_stEditors[b]);
    std::swap(g_stCommonEditors[a], g_stCommonEditors[b]);
    std::swap(s_markedSerial[a], s_markedSerial[b]);
}

void stDrawLayerUI(int layer)
{
    if (layer < 0 || layer >= 16)
        return;
    initEditors();
    ShadertoyData& d = g_shadertoy[layer];
    LayerState& L = layers[layer];
    ImGui::PushID(layer + 5000);
    refreshMarkers(layer);

    // 1-4: mode, template, status, compile.
    ImGui::SetNextItemWidth(80.0f);
    const char* mode = d.shaderMode >= 0 && d.shaderMode < 3 ? ST_MODE_NAMES[d.shaderMode] : "?";
    if (ImGui::BeginCombo("##stmode", mode)) {
        for (int m = 0; m < 3; m++) {
            if (ImGui::Selectable(ST_MODE_NAMES[m], d.shaderMode == m))
                d.shaderMode = m;
            if (ImGui::IsItemHovered())
                ImGui::SetTooltip("%s", ST_MODE_DESCS[m]);
        }
        ImGui::EndCombo();
    }
    ImGui::SameLine();
    ImGui::SetNextItemWidth(120.0f);
    const bool known = d.templateIndex >= 0 && d.templateIndex < ST_TEMPLATE_COUNT;
    if (ImGui::BeginCombo("##sttpl", known ? ST_TEMPLATES[d.templateIndex].name : "Template...")) {
        for (int k = 0; k < ST_TEMPLATE_COUNT; k++)
            if (ImGui::Selectable(ST_TEMPLATES[k].name, d.templateIndex == k))
                stApplyTemplate(layer, k);
        ImGui::EndCombo();
    }
    ImGui::SameLine();
    if (d.compiling) {
        ImGui::TextColored(ImVec4(1.0f, 0.8f, 0.2f, 1.0f), "...");
        if (ImGui::IsItemHovered())
            ImGui::SetTooltip("Trying the code in a separate process");
    } else if (d.compiled) {
        ImGui::TextColored(ImVec4(0.2f, 1.0f, 0.4f, 1.0f), "OK");
    } else if (d.errorText[0]) {
        ImGui::TextColored(ImVec4(1.0f, 0.3f, 0.3f, 1.0f), "ERR");
        if (ImGui::IsItemHovered())
            ImGui::SetTooltip("%s", d.errorText);
    }
    ImGui::SameLine();
    if (ImGui::SmallButton("Compile")) {
        stCompileLayer(layer, true); // a toast tells the outcome, now or when the try has ended
        refreshMarkers(layer);
    }

    // 5: name.
    ImGui::SetNextItemWidth(-1.0f);
    ImGui::InputText("##stname", d.shaderName, sizeof d.shaderName);

    // 6: how the picture sits in the layer (the row wraps on a narrow card).
    ImGui::SetNextItemWidth(80.0f);
    dragField("ST Zoom", &L.stZoom, 0.01f, 0.01f, 100.0f, "%.2f");
    sameLineIfFits(labelled(60.0f, "Pan X"));
    ImGui::SetNextItemWidth(60.0f);
    dragField("Pan X", &L.stPanX, 1.0f, -2000.0f, 2000.0f, "%.0f");
    sameLineIfFits(labelled(60.0f, "Pan Y"));
    ImGui::SetNextItemWidth(60.0f);
    dragField("Pan Y", &L.stPanY, 1.0f, -2000.0f, 2000.0f, "%.0f");
    sameLineIfFits(labelled(ImGui::GetFrameHeight(), "VFlip"));
    bool flip = L.stVFlip > 0.5f;
    if (ImGui::Checkbox("VFlip", &flip)) {
        pushUndoStateImmediate();
        L.stVFlip = flip ? 1.0f : 0.0f;
    }
    cardNameCombo("Border##st", &L.prBoundaryMode, BORDER_NAMES, 4, 80.0f, 0, "Mirror");
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("How edges behave when tiled/zoomed:\nMirror = seamless reflection\nWrap = repeating "
                          "tile\nCutoff = black outside\nClamp = edge color hold");
    sameLineIfFits(labelled(ImGui::GetFrameHeight(), "Zoom Lock##st"));
    cardCheckbox("Zoom Lock##st", &L.prZoomLock);
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("Locked: plugin always fills screen regardless of KESTA zoom\nUnlocked: KESTA zoom "
                          "affects plugin (zoom in to see detail)");

    // 7-8: the editors.
    codeEditor(layer, g_stEditors[layer], &d.codeEditorReload, d.shaderCode, "##stcode", 200.0f, false);
    if (ImGui::TreeNode("Common Code")) {
        codeEditor(layer, g_stCommonEditors[layer], &d.commonEditorReload, d.commonCode, "##stcommon", 100.0f, true);
        ImGui::TreePop();
    }

    // 9: warnings.
    static const char* const TAGS[3] = {"[!]", "[~]", "[?]"};
    for (int k = 0; k < d.warningCount; k++) {
        const ShaderWarning& w = d.warnings[k];
        ImGui::TextColored(ImVec4(1.0f, 0.8f, 0.2f, 1.0f), "%s %s: %s", TAGS[w.level >= 0 && w.level < 3 ? w.level : 0],
                           w.title, w.message);
    }

    // 10: parameters.
    if (d.paramCount > 0)
        drawParameters(d);

    // 11: the error.
    if (d.errorText[0] && !d.compiled && !d.compiling) {
        ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(1.0f, 0.3f, 0.3f, 1.0f));
        ImGui::TextWrapped("Error: %s", d.errorText);
        ImGui::PopStyleColor();
    }
    ImGui::PopID();
}

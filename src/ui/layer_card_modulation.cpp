// Layer card: the rows that close a card's body when it is not a physics
// card: the 3D shape of a grafting solid (type 80) or ring (81, 82), which
// remaps the layers below it, and the modulation row with which every layer
// but the first modulates the layers below it.
#include <cstdio>

#include <imgui.h>

#include "state/layer_state.h"
#include "state/undo.h"
#include "ui/jog_slider.h"
#include "ui/layer_card_parts.h"

using KestaUI::JogSlider;
static const float RESET = KestaUI::JOG_RESET_DEFAULT;

static const char* const SOLID_NAMES[11] = {"Sphere",       "Cube",        "Tetrahedron",  "Octahedron",
                                            "Dodecahedron", "Icosahedron", "Superquadric", "Pyramid",
                                            "Cone",         "Capsule",     "Cylinder"};
static const char* const MOD_MODES[11] = {"None", "Mask", "AM",       "FM",    "Warp",  "Meld",
                                          "PM",   "RM",   "Spectral", "Depth", "Domain"};

int cardSolidIndex(float shapeParam3)
{
    const float v = shapeParam3 + 0.5f;
    if (!(v >= 0.0f)) // NaN too
        return 0;
    return v >= 10.0f ? 10 : (int)v;
}

static void jog(const char* label, float* v, float min, float max)
{
    char text[16];
    KestaUI::jogFormatValue(text, sizeof(text), "%.2f", *v);
    JogSlider(label, v, min, max, text, RESET);
}

static void drawShape3D(CardContext& c)
{
    LayerState& L = *c.L;
    const bool solid = L.type == LT_3D_SOLID;
    ImGui::Spacing();
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0.15f, 0.12f, 0.2f, 0.5f));
    ImGui::BeginGroup();
    ImGui::TextColored(ImVec4(0.6f, 0.4f, 1.0f, 1.0f), "3D %s", solid ? "SOLID" : "RING");
    ImGui::SameLine();
    ImGui::TextColored(ImVec4(1.0f, 1.0f, 1.0f, 0.3f), " * spatial remap of layers below");

    // Three columns side by side, each a group of full-width rows; on a
    // card too narrow for three readable columns, two (the third below the
    // first) or one.
    const float gap = ImGui::GetStyle().ItemSpacing.x;
    const float avail = ImGui::GetContentRegionAvail().x;
    const float need = KestaUI::jogFitWidth("AUTO TILT##s3d", "-1.00");
    const int cols = (avail - 2.0f * gap) / 3.0f >= need ? 3 : ((avail - gap) / 2.0f >= need ? 2 : 1);
    const float colW = (avail - (float)(cols - 1) * gap) / (float)cols;
    int index = 0;
    auto column = [&]() {
        if (index % cols != 0)
            ImGui::SameLine();
        index++;
        ImGui::BeginGroup();
        ImGui::PushItemWidth(colW);
    };
    auto endColumn = [] {
        ImGui::PopItemWidth();
        ImGui::EndGroup();
    };
    column();
    if (solid) {
        int shape = cardSolidIndex(L.shapeParam3);
        // The column's full width: the name says what it is.
        if (ImGui::BeginCombo("##s3dtype", SOLID_NAMES[shape], ImGuiComboFlags_HeightLargest)) {
            for (int i = 0; i < 11; i++)
                if (ImGui::Selectable(SOLID_NAMES[i], i == shape))
                    L.shapeParam3 = (float)i; // no undo entry, like the sliders here
            ImGui::EndCombo();
        }
        cardTooltip("SHAPE");
        jog("SQUASH##s3d", &L.shapeParam2, 0.05f, 3.0f);
        if (shape == 6)
            jog("EXPONENT##s3d", &L.shapeParam1, 0.3f, 8.0f);
    } else {
        jog("RING##s3d", &L.shapeParam1, 0.05f, 0.95f);
        jog("SIDES##s3d", &L.shapeParam2, 0.5f, 8.0f);
    }
    endColumn();
    column();
    jog("TILT##s3d", &L.shapeRotX, 0.0f, 6.2832f);
    jog("SPIN##s3d", &L.shapeRotY, 0.0f, 6.2832f);
    jog("SCROLL U##s3d", &L.shapeScrollU, -2.0f, 2.0f);
    jog("SCROLL V##s3d", &L.shapeScrollV, -2.0f, 2.0f);
    jog("AUTO TILT##s3d", &L.shapeSpinX, -1.0f, 1.0f);
    jog("AUTO SPIN##s3d", &L.shapeSpinY, -1.0f, 1.0f);
    endColumn();
    column();
    jog("LIGHT##s3d", &L.shapeLighting, 0.0f, 1.0f);
    if (L.shapeLighting > 0.01f) {
        jog("L.AZ##s3d", &L.shapeLightX, 0.0f, 6.2832f);
        jog("L.EL##s3d", &L.shapeLightY, -1.5708f, 1.5708f);
    }
    jog("FRESNEL##s3d", &L.shapeFresnel, 0.0f, 2.0f);
    jog("DEPTH##s3d", &L.shapeDepthTint, 0.0f, 2.0f);
    endColumn();
    ImGui::EndGroup();
    ImGui::PopStyleColor();
}

static void drawModulationRow(CardContext& c)
{
    LayerState& L = *c.L;
    ImGui::Spacing();
    CardRow row;
    {
        const float mins[2] = {cardFitCombo(0, MOD_MODES, 11, false), cardFitSlider(0, "MOD", "100%", 0, 100)};
        cardRowBegin(row, mins, 2, 0x3u);
    }
    cardRowCell(row);
    cardModCombo("##modmode", &L.modMode, MOD_MODES, 11, 0.0f,
                 ImGuiComboFlags_HeightLargest | ImGuiComboFlags_NoArrowButton);
    // The percentage is written here; the slider shows it as plain text.
    char text[16];
    snprintf(text, sizeof(text), "%.0f%%", L.modStrength);
    cardRowCell(row);
    JogSlider("MOD", &L.modStrength, 0.0f, 100.0f, text, RESET);
}

void DrawCardShapeAndModulation(CardContext& c)
{
    if (c.physics)
        return;
    const LayerState& L = *c.L;
    if (L.blendMode == 14 && L.type >= LT_3D_SOLID && L.type <= LT_3D_RING)
        drawShape3D(c);
    if (c.layer > 0)
        drawModulationRow(c);
}

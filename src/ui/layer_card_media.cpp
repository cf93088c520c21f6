// Layer card: the image (type 30) and text (type 31) sections.
#include <cstdio>
#include <cstring>

#include <imgui.h>

#include "ui/file_dialogs.h"
#include "engines/images.h"
#include "engines/msdf_text.h"
#include "state/undo.h"
#include "ui/jog_slider.h"
#include "ui/layer_card_parts.h"
#include "ui/shape_cache.h"

static const ImVec4 GREY(0.627f, 0.627f, 0.722f, 1.0f);
static const ImVec4 ACCENT(0.204f, 0.827f, 0.6f, 1.0f);
using KestaUI::JogSlider;
static const float RESET = KestaUI::JOG_RESET_DEFAULT;
// Image and text sections both offer this list for the same field, prBoundaryMode, so its order
// must suit both.
static const char* const BORDER_NAMES[4] = {"Mirror", "Wrap", "Cutoff", "Clamp"};
static const char* const BORDER_TIP =
    "Edge behavior:\nMirror = seamless reflection\nWrap = repeating tile\nCutoff = black outside\nClamp = edge hold";

// Refers to the item drawn last, so call it directly after its widget. The text goes through "%s"
// so that a percent sign in it is not read as a format.
static void tip(const char* text)
{
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("%s", text);
}

void layerImageDialog(int layer)
{
    openPictureDialog(layer, IMAGE_DIALOG_KEY, "Load Image", g_lastImageSelection, g_lastImageDir);
}

void DrawCardImageSection(CardContext& c)
{
    LayerState& L = *c.L;
    ImGui::TextColored(GREY, "IMAGE");
    // A non-zero texture is what counts as a loaded image; the path alone does not.
    if (L.imageTexture) {
        const char* name = pathFileName(L.imagePath);
        // Two ints take at most 11 characters each, so with the brackets, the x and the terminator
        // 26 bytes are enough.
        char size[32];
        snprintf(size, sizeof size, "(%dx%d)", L.imageWidth, L.imageHeight);
        ImGui::TextColored(ACCENT, "%s", name);
        cardSameLineOrWrap(ImGui::CalcTextSize(size).x);
        ImGui::TextColored(GREY, "%s", size);
        cardSameLineOrWrap(cardSmallButtonWidth("Replace"));
        if (KestaUI::uiKeptSmallButton("Replace"))
            layerImageDialog(c.layer);
        cardSameLineOrWrap(cardSmallButtonWidth("Clear"));
        if (KestaUI::uiKeptSmallButton("Clear")) {
            // Recorded before the cleanup, while the layer still refers to its image.
            pushUndoStateImmediate();
            layerImageCleanup(c.layer);
        }
    } else {
        ImGui::TextColored(GREY, "no image loaded");
        ImGui::SameLine();
        if (KestaUI::uiKeptSmallButton("Load Image"))
            layerImageDialog(c.layer);
    }
    cardNameCombo("Border##img", &L.prBoundaryMode, BORDER_NAMES, 4, 80.0f, 0, "Mirror");
    tip(BORDER_TIP);
    ImGui::Spacing();
}

// Rebuilds the text once the field that changed it lets go.
static void rebuildAfterEdit(CardContext& c)
{
    // All these queries concern the last item drawn, so this helper must directly follow the field
    // it serves. Typing or dragging only marks the text dirty; the rebuild here waits for the
    // frame in which the field is released after an edit.
    if (ImGui::IsItemActive())
        textNoteEditing(c.layer);
    if (ImGui::IsItemDeactivatedAfterEdit() && c.L->textDirty)
        updateTextLayerTexture(c.layer);
}

void DrawCardTextSection(CardContext& c)
{
    LayerState& L = *c.L;
    ImGui::TextColored(GREY, "TEXT");
    if (g_useMSDF) {
        // A font index outside the table falls back to slot 0 for display; the stored index is
        // left alone until a font is picked.
        const int cur = L.textFontIdx >= 0 && L.textFontIdx < MSDF_MAX_FONTS ? L.textFontIdx : 0;
        const MsdfFont& f = g_msdfFonts[cur];
        // "---" marks a slot with no font in it, "Font" a loaded font without a name.
        const char* preview = !f.loaded ? "---" : (f.name[0] ? f.name : "Font");
        ImGui::SetNextItemWidth(110.0f);
        if (ImGui::BeginCombo("##font", preview, ImGuiComboFlags_NoArrowButton)) {
            for (int i = 0; i < MSDF_MAX_FONTS; i++) {
                const MsdfFont& s = g_msdfFonts[i];
                if (!s.loaded)
                    continue;
                // Two fonts may share a name, or both show as "Font", so the slot number keeps
                // their ids distinct.
                ImGui::PushID(i);
                if (ImGui::Selectable(s.name[0] ? s.name : "Font", i == cur)) {
                    L.textFontIdx = i;
                    // A pick is a finished edit, so the rebuild follows at once instead of waiting
                    // for a release.
                    L.textDirty = true;
                    updateTextLayerTexture(c.layer);
                }
                ImGui::PopID();
            }
            ImGui::EndCombo();
        }
        ImGui::SameLine();
        ImGui::TextColored(ACCENT, "MSDF");
    } else {
        ImGui::TextColored(GREY, "(TTF fallback - add fonts in Settings)");
    }

    // InputText edits this copy, which holds at most 63 bytes plus the terminator. It is refilled
    // from the layer each frame and written back only when the text changes.
    char text[64];
    snprintf(text, sizeof text, "%s", L.textContent);
    ImGui::SetNextItemWidth(-1.0f);
    if (ImGui::InputText("##text", text, sizeof text)) {
        snprintf(L.textContent, sizeof L.textContent, "%s", text);
        L.textDirty = true;
    }
    rebuildAfterEdit(c);
    // Pixel size is offered only for the TTF fallback. Dragging from 100 to 300 stores each step
    // but rebuilds here once, on release.
    if (!g_useMSDF) {
        int size = L.textPixelSize;
        ImGui::SetNextItemWidth(-1.0f);
        if (ImGui::SliderInt("##fontsize", &size, 50, 500, "TTF Size: %d")) {
            L.textPixelSize = size;
            L.textDirty = true;
        }
        rebuildAfterEdit(c);
    }

    ImGui::SetNextItemWidth(120.0f);
    // The label is hidden behind ##, so the name is part of the value text: 0.5 reads "BORDER:
    // 0.50".
    JogSlider("##tbw", &L.textBorderWidth, 0.0f, 2.0f, "BORDER: %.2f", RESET);
    tip("BORDER WIDTH -- 0=off. Outline ring outside fill.");
    ImGui::SameLine();
    cardColorSwatch("##tbc", &L.textBorderR, &L.textBorderG, &L.textBorderB);
    tip("Border1 color");
    cardSameLineOrWrap(80.0f);
    ImGui::SetNextItemWidth(80.0f);
    JogSlider("##tbsoft", &L.textBorderSoftness, 0.0f, 1.0f, "Sft%.2f", RESET);
    tip("BORDER SOFTNESS -- 0=sharp outer edge, 1=feather over full width");
    ImGui::SetNextItemWidth(120.0f);
    JogSlider("##tb2w", &L.textBorder2Width, 0.0f, 2.0f, "BRD2: %.2f", RESET);
    tip("BORDER2 WIDTH -- second ring outside border1 (0=off)");
    ImGui::SameLine();
    cardColorSwatch("##tb2c", &L.textBorder2R, &L.textBorder2G, &L.textBorder2B);
    tip("Border2 color");
    // The suffix after ## keeps this id apart from the image section's combo, which shows the same
    // label.
    cardNameCombo("Border##txt", &L.prBoundaryMode, BORDER_NAMES, 4, 80.0f, 0, "Mirror");
    tip(BORDER_TIP);
    ImGui::Spacing();
}

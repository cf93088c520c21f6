// KESTA: the palette chip of the layer card and its popup.
#include "ui/palette_selector.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/paths.h"
#include "state/palettes.h"

// ---- data --------------------------------------------------------------------------

static const UserPalette* userPaletteById(int id)
{
    // The palette's row doubles as its id. The pointer refers into g_userPalettes, so it must not
    // be kept across a change to that list. An unknown id gives nullptr.
    for (const UserPalette& p : g_userPalettes)
        if (p.row == id)
            return &p;
    return nullptr;
}

// Clamps to 0..1, then scales and cuts the fraction: 0.5 gives 127, 1.0 gives 255. The clamp has
// to come before the cast, since converting an out-of-range float is undefined.
static unsigned char quantise(float c)
{
    if (!(c >= 0.0f)) // also NaN
        return 0;
    if (c > 1.0f)
        return 255;
    return (unsigned char)(int)(c * 255.0f);
}

// Ids below PALETTE_USER_FIRST go through a cache that lives as long as the program; user ids are
// looked up and blended on every call, so a changed user list shows at once. Nothing guards the
// cache arrays, so calls must not overlap on different threads.
void paletteStripColors(int paletteId, unsigned char out[8][3])
{
    if (paletteId < PALETTE_USER_FIRST) {
        // A built-in palette's strip never changes: made once per palette
        // (the card shows it every frame).
        static unsigned char strips[PALETTE_USER_FIRST][8][3];
        static bool made[PALETTE_USER_FIRST] = {};
        // A negative id also lands in this branch but cannot index the arrays. It is generated
        // anew each time, and the test order below keeps made from being read with it.
        const bool cacheable = paletteId >= 0;
        if (!cacheable || !made[paletteId]) {
            unsigned char row[PALETTE_ROW_BYTES];
            generatePaletteRow(paletteId, row);
            for (int k = 0; k < 8; k++) {
                // Integer steps from the first texel to the last: k = 1 gives 36, k = 7 gives 255.
                // With three bytes per texel, texel 36 starts at byte 108.
                int t = k * 255 / 7;
                memcpy(out[k], row + t * 3, 3);
            }
            if (cacheable) {
                // The size is taken from the cache entry, because out is a plain pointer here and
                // its sizeof would not be the 24 bytes of the strip.
                memcpy(strips[paletteId], out, sizeof(strips[paletteId]));
                made[paletteId] = true;
            }
            return;
        }
        memcpy(out, strips[paletteId], sizeof(strips[paletteId]));
        return;
    }
    const UserPalette* p = userPaletteById(paletteId);
    // An id with no loaded palette and a palette without colours both end up with n = 0 and take
    // the grey branch.
    int n = p ? (int)p->colors.size() : 0;
    for (int k = 0; k < 8; k++) {
        if (n <= 0) {
            out[k][0] = out[k][1] = out[k][2] = quantise(0.5f);
            continue;
        }
        // Spreads the eight boxes over the n colours. With n = 3, box 3 gives x = 0.857, which is
        // 86% of the way from colour 0 to colour 1. Box 7 gives x = 2, where i1 is held at the
        // last index and f is 0. A single colour fills the whole strip.
        float x = ((float)k / 7.0f) * (float)(n - 1);
        int i0 = (int)std::floor(x);
        int i1 = i0 + 1 < n ? i0 + 1 : n - 1;
        float f = x - (float)i0;
        const RGB& a = p->colors[i0];
        const RGB& b = p->colors[i1];
        out[k][0] = quantise(a.r + (b.r - a.r) * f);
        out[k][1] = quantise(a.g + (b.g - a.g) * f);
        out[k][2] = quantise(a.b + (b.b - a.b) * f);
    }
}

const char* paletteNameForId(int paletteId)
{
    // The built-in table is searched first, so it wins if an id is in both. The name returned is
    // the entry's own pointer, not a copy.
    for (const PaletteInfo& p : PALETTES)
        if (p.id == paletteId)
            return p.name;
    for (const PaletteInfo& p : g_userPalInfos)
        if (p.id == paletteId)
            return p.name;
    return nullptr;
}

void paletteChipName(int paletteId, bool gradient, bool skinActive, char* out, size_t size)
{
    // The order of the tests is the order of precedence: a skin hides the gradient, and the
    // gradient hides the id.
    const char* name;
    if (skinActive)
        name = "Skin";
    else if (gradient)
        name = "Grad";
    else if (paletteId == 0)
        name = "Solid";
    else
        name = paletteNameForId(paletteId);
    if (!name)
        name = "?";
    // Cuts the name to 7 bytes, so a buffer of 8 holds it with its terminator; "Midnight" becomes
    // "Midnigh".
    snprintf(out, size, "%.7s", name);
}

int userPaletteColorCount(int paletteId)
{
    const UserPalette* p = userPaletteById(paletteId);
    return p ? p->colorCount : 0;
}

// ---- drawing -------------------------------------------------------------------------

namespace KestaUI {

void DrawStrip(ImDrawList* drawList, ImVec2 pos, ImVec2 size, int paletteId)
{
    if (!drawList)
        return;
    unsigned char c[8][3];
    paletteStripColors(paletteId, c);
    for (int k = 0; k < 8; k++) {
        // Both edges are worked out from the box number, so neighbours share an edge and leave no
        // gap. A width of 40 gives boxes of 5.
        float x0 = pos.x + (float)k * size.x / 8.0f;
        float x1 = pos.x + (float)(k + 1) * size.x / 8.0f;
        drawList->AddRectFilled(ImVec2(x0, pos.y), ImVec2(x1, pos.y + size.y),
                                IM_COL32(c[k][0], c[k][1], c[k][2], 255));
    }
}

} // namespace KestaUI

// The blue-violet ramp that stands for a skin, a from 0 to 1.
static ImU32 skinRampColour(float a)
{
    // Runs from (100, 60, 180) to (155, 100, 255). Blue is at the byte's limit when a is 1, so a
    // larger a would spill into another channel.
    return IM_COL32((int)(100.0f + 55.0f * a), (int)(60.0f + 40.0f * a), (int)(180.0f + 75.0f * a), 255);
}

static const ImU32 ROW_LABEL_COLOUR = IM_COL32(220, 220, 230, 255);

// A selectable row of 200 x 22 whose swatch and label are drawn over it.
// Returns the row's top-left corner through rowPos.
static bool paletteRow(const char* uiId, bool selected, ImVec2* rowPos)
{
    *rowPos = ImGui::GetCursorScreenPos();
    // The id starts with ##, so the row itself shows no text. The position was saved first because
    // Selectable moves the cursor on.
    return ImGui::Selectable(uiId, selected, 0, ImVec2(200, 22));
}

static void rowLabel(ImDrawList* dl, ImVec2 row, const char* text)
{
    // The swatch ends 42 pixels into the row; 48 leaves a gap of 6 before the text.
    dl->AddText(ImVec2(row.x + 48, row.y + 3), ROW_LABEL_COLOUR, text);
}

// The rows of one built-in category; true when one was picked.
static bool builtinRows(int category, int* paletteId, bool* gradient)
{
    bool picked = false;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    for (const PaletteInfo& p : PALETTES) {
        if (p.category != category)
            continue;
        // The rows share the id "##itm", so the palette's id has to tell them apart.
        ImGui::PushID(p.id);
        ImVec2 row;
        if (paletteRow("##itm", *paletteId == p.id && !*gradient, &row)) {
            *paletteId = p.id;
            *gradient = false;
            ImGui::CloseCurrentPopup();
            picked = true;
        }
        // Drawn after the Selectable, so the strip and the name lie on top of its highlight.
        KestaUI::DrawStrip(dl, ImVec2(row.x + 2, row.y + 3), ImVec2(40, 14), p.id);
        rowLabel(dl, row, p.name);
        ImGui::PopID();
    }
    return picked;
}

static bool userRows(int* paletteId, bool* gradient)
{
    // With nothing loaded the tab explains where palette files belong, and reports no pick.
    if (g_userPalInfos.empty()) {
        ImGui::TextColored(ImVec4(0.5f, 0.5f, 0.6f, 1.0f), "No user palettes found.");
        ImGui::TextColored(ImVec4(0.4f, 0.4f, 0.5f, 1.0f), "Drop .gpl or .hex files in");
        ImGui::TextColored(ImVec4(0.6f, 0.5f, 0.3f, 1.0f), "%s/", platformPath(PLATFORM_PATH_PALETTES));
        return false;
    }
    bool picked = false;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    for (size_t k = 0; k < g_userPalInfos.size(); k++) {
        const PaletteInfo& info = g_userPalInfos[k];
        ImGui::PushID(info.id);
        ImVec2 row;
        if (paletteRow("##itm", *paletteId == info.id && !*gradient, &row)) {
            *paletteId = info.id;
            *gradient = false;
            ImGui::CloseCurrentPopup();
            picked = true;
        }
        // Entry k of the two lists is taken to be the same palette, so they have to keep one
        // order. The bound check covers a shorter g_userPalettes.
        if (ImGui::IsItemHovered() && k < g_userPalettes.size()) {
            const UserPalette& up = g_userPalettes[k];
            ImGui::SetTooltip("%s\n%d colors\n%s", up.name.c_str(), up.colorCount, up.path.c_str());
        }
        KestaUI::DrawStrip(dl, ImVec2(row.x + 2, row.y + 3), ImVec2(40, 14), info.id);
        char name[20];
        // Up to 19 bytes and the terminator fill the buffer; a null name becomes an empty label.
        snprintf(name, sizeof(name), "%.19s", info.name ? info.name : "");
        rowLabel(dl, row, name);
        char count[16];
        snprintf(count, sizeof(count), "%d", userPaletteColorCount(info.id));
        // Right-aligns the count 5 pixels inside the 200-pixel row: a text 14 wide starts at 181.
        float tw = ImGui::CalcTextSize(count).x;
        dl->AddText(ImVec2(row.x + 195 - tw, row.y + 3), IM_COL32(120, 120, 140, 255), count);
        ImGui::PopID();
    }
    return picked;
}

namespace KestaUI {

// The chip is painted with the draw list, which does not move the layout cursor, so the invisible
// button laid afterwards covers the same rectangle. The popup writes the choice straight through
// the pointers, and the chip shows it from the next frame.
bool PaletteSelector(const char* id, int* paletteId, bool* gradient, float width, bool skinActive, bool* skinRequest)
{
    if (!paletteId || !gradient)
        return false;
    bool picked = false;
    ImGui::PushID(id);

    // ---- the chip
    ImDrawList* dl = ImGui::GetWindowDrawList();
    ImVec2 pos = ImGui::GetCursorScreenPos();
    float h = ImGui::GetFrameHeight();
    // Height of the dark band behind the name; the colours get what remains of the chip below it,
    // less one pixel for the border.
    float g = ImGui::CalcTextSize("X").y + 4.0f;
    char name[8];
    paletteChipName(*paletteId, *gradient, skinActive, name, sizeof(name));

    dl->AddRectFilled(pos, ImVec2(pos.x + width, pos.y + h), IM_COL32(16, 16, 22, 230), 3.0f);
    ImVec2 band(pos.x + 1, pos.y + g);
    ImVec2 bandSize(width - 2, h - g - 1);
    if (skinActive) {
        // One rectangle per pixel column. A width of 62 gives 60 columns, and the last has a =
        // 59/59 = 1. The width test avoids a division by zero at width 3.
        int columns = (int)(width - 2);
        for (int i = 0; i < columns; i++) {
            float a = width > 3.0f ? (float)i / (width - 3.0f) : 0.0f;
            dl->AddRectFilled(ImVec2(pos.x + 1 + i, band.y), ImVec2(pos.x + 2 + i, band.y + bandSize.y),
                              skinRampColour(a));
        }
    } else if (*gradient) {
        // The gradient has no id of its own and borrows the strip of palette 1. Solid matches
        // neither branch and leaves the background bare.
        DrawStrip(dl, band, bandSize, 1);
    } else if (*paletteId >= 1) {
        DrawStrip(dl, band, bandSize, *paletteId);
    }
    dl->AddRectFilled(pos, ImVec2(pos.x + width, pos.y + g), IM_COL32(16, 16, 22, 240), 3.0f);
    // The dark copy, one pixel down and right, goes first and acts as a shadow for the light text.
    dl->AddText(ImVec2(pos.x + 4, pos.y + 3), IM_COL32(0, 0, 0, 180), name);
    dl->AddText(ImVec2(pos.x + 3, pos.y + 2), IM_COL32(230, 230, 250, 255), name);

    // ImGui does not accept an invisible button of zero width, hence the minimum of 1. The popup's
    // id is hashed within the scope pushed above, so chips with different ids open separate
    // popups.
    if (ImGui::InvisibleButton("##btn", ImVec2(width > 1.0f ? width : 1.0f, h)))
        ImGui::OpenPopup("##pal");
    // Asked right after the button, because the query refers to the last item and the popup adds
    // more of them.
    bool hovered = ImGui::IsItemHovered();
    dl->AddRect(pos, ImVec2(pos.x + width, pos.y + h),
                hovered ? IM_COL32(245, 158, 11, 255) : IM_COL32(42, 42, 56, 255), 3.0f, 0, 1.0f);

    // ---- the popup
    ImGui::SetNextWindowSize(ImVec2(220, 320), ImGuiCond_FirstUseEver);
    if (ImGui::BeginPopup("##pal")) {
        // The popup is a window of its own, so its swatches need its draw list and not the chip's.
        ImDrawList* pdl = ImGui::GetWindowDrawList();
        ImGui::TextColored(ImVec4(0.6f, 0.6f, 0.7f, 1.0f), "Basic");
        ImVec2 row;

        if (paletteRow("##sol", *paletteId == 0 && !*gradient, &row)) {
            *paletteId = 0;
            *gradient = false;
            ImGui::CloseCurrentPopup();
            picked = true;
        }
        pdl->AddRectFilled(ImVec2(row.x + 2, row.y + 3), ImVec2(row.x + 42, row.y + 17), IM_COL32(128, 128, 128, 255),
                           2.0f);
        rowLabel(pdl, row, "Solid");

        // Gradient is stored as id 0 with the flag set, which is why the Solid row also tests the
        // flag.
        if (paletteRow("##grd", *gradient, &row)) {
            *paletteId = 0;
            *gradient = true;
            ImGui::CloseCurrentPopup();
            picked = true;
        }
        for (int i = 0; i < 40; i++) {
            // Dividing by 39 lets the 40 columns run from 0 to exactly 255.
            int grey = (int)((float)i / 39.0f * 255.0f);
            pdl->AddRectFilled(ImVec2(row.x + 2 + i, row.y + 3), ImVec2(row.x + 3 + i, row.y + 17),
                               IM_COL32(grey, grey, grey, 255));
        }
        rowLabel(pdl, row, "Gradient");

        // Picking Skin leaves the id, the gradient flag and the return value alone and just raises
        // the request. It is not lowered here, so the caller has to clear it.
        if (paletteRow("##skn", skinActive, &row)) {
            if (skinRequest)
                *skinRequest = true;
            ImGui::CloseCurrentPopup();
        }
        for (int i = 0; i < 40; i++)
            pdl->AddRectFilled(ImVec2(row.x + 2 + i, row.y + 3), ImVec2(row.x + 3 + i, row.y + 17),
                               skinRampColour((float)i / 39.0f));
        rowLabel(pdl, row, skinActive ? "Skin (loaded)" : "Skin (load...)");

        ImGui::Separator();
        if (ImGui::BeginTabBar("##tabs")) {
            // Tabs 0 to 4 are built-in categories and tab 5 is the user list, so CAT_NAMES needs
            // at least six entries in that order. BeginTabItem is true for the selected tab, and
            // EndTabItem is due just in that case.
            for (int c = 0; c < 6; c++) {
                if (!ImGui::BeginTabItem(CAT_NAMES[c]))
                    continue;
                // The list scrolls in a child 200 pixels high. The row functions fetch the draw
                // list inside it, so their swatches are clipped and scrolled with the rows.
                ImGui::BeginChild("##lst", ImVec2(0, 200));
                if (c < 5)
                    picked |= builtinRows(c, paletteId, gradient);
                else
                    picked |= userRows(paletteId, gradient);
                ImGui::EndChild();
                ImGui::EndTabItem();
            }
            ImGui::EndTabBar();
        }
        ImGui::EndPopup();
    }

    ImGui::PopID();
    return picked;
}

} // namespace KestaUI

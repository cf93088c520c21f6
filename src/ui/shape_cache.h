// Cached shapes: anti-aliased outlines and rounded fills that a panel draws
// many times a frame at different places (slider bars, preset cards) are
// tessellated once and copied into the draw list at each place. Vertices
// beyond the middle of the tessellated size move with the right and bottom
// edges, so one tessellation serves every size down to a minimum, where
// the rounded corners stay whole; the copy looks the same as drawing the
// shape anew. Smaller sizes, or a shape too large for the table, are
// drawn anew.
#pragma once

#include <imgui.h>

namespace KestaUI {

// Draws the shape with its top left at (x, y) and size (w, h); part k of
// it in colour c[k] (up to four parts).
using UiShapeDraw = void (*)(ImDrawList* dl, float x, float y, float w, float h, const ImU32* c);

constexpr int UI_SHAPE_MAX_VTX = 384;
constexpr int UI_SHAPE_MAX_IDX = 1536;
constexpr int UI_SHAPE_BAKED = 4;

struct UiShape {
    UiShapeDraw draw = nullptr;
    float w0 = 0.0f, h0 = 0.0f;     // size tessellated
    float minW = 0.0f, minH = 0.0f; // smaller shapes are drawn anew
    // Tessellation and what it was made under.
    bool built = false;
    bool tooLarge = false;
    ImDrawListFlags flags = 0;
    const ImDrawListSharedData* data = nullptr;
    ImVec2 whiteUv;
    float arcError = 0.0f;
    float fringe = 1.0f;
    int vtxCount = 0, idxCount = 0;
    ImVec2 pos[UI_SHAPE_MAX_VTX];
    ImVec2 moves[UI_SHAPE_MAX_VTX]; // 1 where the vertex follows the right / bottom edge
    ImVec2 uv[UI_SHAPE_MAX_VTX];
    unsigned char colour[UI_SHAPE_MAX_VTX]; // part * 2, + 1 for its colour with alpha 0 (fringe)
    ImDrawIdx idx[UI_SHAPE_MAX_IDX];
    // The vertices in the colour sets last asked for.
    ImDrawVert baked[UI_SHAPE_BAKED][UI_SHAPE_MAX_VTX];
    ImU32 bakedColours[UI_SHAPE_BAKED][4] = {};
    bool bakedValid[UI_SHAPE_BAKED] = {};
    int bakedNext = 0;

    UiShape(UiShapeDraw fn, float tessW, float tessH, float minWidth, float minHeight)
        : draw(fn), w0(tessW), h0(tessH), minW(minWidth), minH(minHeight)
    {
    }
};

// dst[i] = base + src[i] for count indices into vertices base ..
// base + vtxCount - 1.
void uiCopyIndices(ImDrawIdx* dst, const ImDrawIdx* src, int count, ImDrawIdx base, int vtxCount);

// Adds the shape at (x, y) with size (w, h) in colours c[0..3].
void uiShapeAdd(UiShape& shape, ImDrawList* dl, float x, float y, float w, float h, const ImU32* c);

// A short line of text laid out once (its glyph quads from the place's
// pixel) and copied to each place, with the same vertices and indices as
// ImDrawList::AddText. Kept only for printable ASCII in the list's font at
// its own size with whole-pixel glyph metrics, where the copy is exact;
// other texts, and places where the clip rectangle cuts the text, are
// drawn by AddText.
constexpr int UI_TEXT_MAX = 24;
struct UiText {
    char text[UI_TEXT_MAX + 1] = "";
    bool built = false;
    bool kept = false;
    const ImFont* font = nullptr;
    const ImFontGlyph* glyphs = nullptr; // the font's glyph table then (moves when the atlas is built again)
    float size = 0.0f;
    float lineHeight = 0.0f;
    float maxX1 = 0.0f, minX2 = 0.0f; // the quads' extent from the place's pixel
    int quads = 0;
    ImU32 colour = 0;                // of the vertices below
    ImDrawVert vtx[UI_TEXT_MAX * 4]; // from the place's pixel
    ImDrawIdx idx[UI_TEXT_MAX * 6];  // from the text's first vertex
};

// Adds text (nul-terminated) at pos in colour col, as AddText(pos, col, text).
void uiTextAdd(UiText& t, ImDrawList* dl, ImVec2 pos, ImU32 col, const char* text);

// Kept texts: the labels, names and hints a panel draws every frame, whose
// sizes, line breaks and glyph quads are worked out once. A text is found
// by its address and checked against its characters, so a buffer that
// changes is simply laid out again. The items and vertices are those the
// library's own calls make. Quads are kept for ASCII texts in the font at
// its own size with whole-pixel glyph metrics (where a copy is exact) up to
// UI_KEPT_TEXT_MAX bytes; a text whose quads the clip rectangle cuts is
// drawn by the library. Longer texts are measured and drawn each time.
constexpr int UI_KEPT_TEXT_MAX = 127;

// ImGui::CalcTextSize(text, nullptr, hideAfterHashes).
ImVec2 uiKeptTextSize(const char* text, bool hideAfterHashes = false);
// The item ImGui::TextUnformatted(text) makes in the text colour col (as
// pushed with PushStyleColor(ImGuiCol_Text, col)).
void uiKeptTextItem(const char* text, const ImVec4& col);
// The item ImGui::TextWrapped("%s", text) makes in the text colour col.
void uiKeptTextWrappedItem(const char* text, const ImVec4& col);
// ImGui::SmallButton(label) and ImGui::Checkbox(label, v) with the label's
// size and glyphs kept: the same items, behaviour and vertices.
bool uiKeptSmallButton(const char* label);
bool uiKeptCheckbox(const char* label, bool* v);
// Off: the kept-text items call the library as above (tests compare the
// two). On by default.
void uiUseKeptTexts(bool on);

} // namespace KestaUI

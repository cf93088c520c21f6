// Cached shapes: tessellate once, copy at each place.
#include "ui/shape_cache.h"

#include <cstdint>
#include <cstring>

#include <imgui_internal.h>

namespace KestaUI {

static bool buildShape(UiShape& s, const ImDrawList* target)
{
    static const ImU32 MARK[4] = {IM_COL32(0, 0, 0, 255), IM_COL32(1, 0, 0, 255), IM_COL32(2, 0, 0, 255),
                                  IM_COL32(3, 0, 0, 255)};
    ImDrawList scratch(target->_Data);
    scratch._ResetForNewFrame();
    scratch.Flags = target->Flags;
    scratch._FringeScale = target->_FringeScale;
    scratch.PushClipRect(ImVec2(-4096, -4096), ImVec2(4096, 4096));
    s.draw(&scratch, 0.0f, 0.0f, s.w0, s.h0, MARK);
    s.flags = target->Flags;
    s.data = target->_Data;
    s.whiteUv = target->_Data->TexUvWhitePixel;
    s.arcError = target->_Data->CircleSegmentMaxError;
    s.fringe = target->_FringeScale;
    s.built = true;
    s.tooLarge = scratch.VtxBuffer.Size > UI_SHAPE_MAX_VTX || scratch.IdxBuffer.Size > UI_SHAPE_MAX_IDX;
    if (s.tooLarge)
        return false;
    s.vtxCount = scratch.VtxBuffer.Size;
    s.idxCount = scratch.IdxBuffer.Size;
    for (int i = 0; i < s.vtxCount; i++) {
        const ImDrawVert& d = scratch.VtxBuffer[i];
        s.pos[i] = d.pos;
        s.moves[i] = ImVec2(d.pos.x > s.w0 * 0.5f ? 1.0f : 0.0f, d.pos.y > s.h0 * 0.5f ? 1.0f : 0.0f);
        s.uv[i] = d.uv;
        s.colour[i] = (unsigned char)(((d.col >> IM_COL32_R_SHIFT) & 3) * 2 +
                                      (((d.col >> IM_COL32_A_SHIFT) & 0xFF) == 0 ? 1 : 0));
    }
    for (int i = 0; i < s.idxCount; i++)
        s.idx[i] = scratch.IdxBuffer[i];
    for (bool& b : s.bakedValid)
        b = false;
    return true;
}

// Moves n vertices by (x, y).
static void offsetPositions(ImDrawVert* __restrict v, int n, float x, float y)
{
    for (int i = 0; i < n; i++) {
        v[i].pos.x += x;
        v[i].pos.y += y;
    }
}

void uiCopyIndices(ImDrawIdx* dst, const ImDrawIdx* src, int count, ImDrawIdx base, int vtxCount)
{
    int i = 0;
    if (sizeof(ImDrawIdx) == 2 && (unsigned int)base + (unsigned int)vtxCount <= 65536u) {
        // Four indices per 64-bit add: no index plus the base reaches
        // 65536, so no lane carries into the next.
        const uint64_t add = (uint64_t)base * 0x0001000100010001ull;
        for (; i + 4 <= count; i += 4) {
            uint64_t q;
            memcpy(&q, src + i, 8);
            q += add;
            memcpy(dst + i, &q, 8);
        }
    }
    for (; i < count; i++)
        dst[i] = (ImDrawIdx)(base + src[i]);
}

void uiShapeAdd(UiShape& s, ImDrawList* dl, float x, float y, float w, float h, const ImU32* c)
{
    const ImDrawListSharedData* d = dl->_Data;
    if (!s.built || s.flags != dl->Flags || s.data != d || s.whiteUv.x != d->TexUvWhitePixel.x ||
        s.whiteUv.y != d->TexUvWhitePixel.y || s.arcError != d->CircleSegmentMaxError || s.fringe != dl->_FringeScale)
        buildShape(s, dl);
    if (s.tooLarge || w < s.minW || h < s.minH) {
        s.draw(dl, x, y, w, h, c);
        return;
    }
    const int nv = s.vtxCount;
    int set = 0;
    while (set < UI_SHAPE_BAKED &&
           !(s.bakedValid[set] && memcmp(s.bakedColours[set], c, sizeof(s.bakedColours[set])) == 0))
        set++;
    if (set == UI_SHAPE_BAKED) {
        set = s.bakedNext;
        s.bakedNext = (s.bakedNext + 1) % UI_SHAPE_BAKED;
        ImU32 col[8];
        for (int p = 0; p < 4; p++) {
            col[p * 2] = c[p];
            col[p * 2 + 1] = c[p] & ~IM_COL32_A_MASK;
        }
        for (int i = 0; i < nv; i++) {
            s.baked[set][i].pos = s.pos[i];
            s.baked[set][i].uv = s.uv[i];
            s.baked[set][i].col = col[s.colour[i]];
        }
        memcpy(s.bakedColours[set], c, sizeof(s.bakedColours[set]));
        s.bakedValid[set] = true;
    }
    const float sx = w - s.w0, sy = h - s.h0;
    dl->PrimReserve(s.idxCount, nv);
    const ImDrawIdx base = (ImDrawIdx)dl->_VtxCurrentIdx;
    ImDrawVert* __restrict vw = dl->_VtxWritePtr;
    memcpy(vw, s.baked[set], sizeof(ImDrawVert) * (size_t)nv);
    if (sx == 0.0f && sy == 0.0f) {
        offsetPositions(vw, nv, x, y);
    } else {
        for (int i = 0; i < nv; i++) {
            vw[i].pos.x += x + s.moves[i].x * sx;
            vw[i].pos.y += y + s.moves[i].y * sy;
        }
    }
    const int ni = s.idxCount;
    uiCopyIndices(dl->_IdxWritePtr, s.idx, ni, base, nv);
    dl->_VtxWritePtr += nv;
    dl->_IdxWritePtr += ni;
    dl->_VtxCurrentIdx += (unsigned int)nv;
}

static bool whole(float v) { return v == (float)(int)v; }

static void buildText(UiText& t, const ImFont* font, float size, const char* text)
{
    t.built = true;
    t.kept = false;
    t.font = font;
    t.glyphs = font->Glyphs.Data;
    t.size = size;
    t.quads = 0;
    const size_t n = std::strlen(text);
    if (n > (size_t)UI_TEXT_MAX) {
        t.text[0] = 0;
        t.built = false;
        return;
    }
    std::memcpy(t.text, text, n + 1);
    if (size != font->FontSize)
        return;
    float x = 0.0f;
    t.lineHeight = font->FontSize;
    t.maxX1 = -1e30f;
    t.minX2 = 1e30f;
    for (size_t k = 0; k < n; k++) {
        const unsigned char c = (unsigned char)text[k];
        if (c < 32 || c >= 0x80)
            return;
        const ImFontGlyph* g = font->FindGlyph((ImWchar)c);
        if (!g)
            continue;
        if (g->Colored || !whole(g->AdvanceX) || !whole(g->X0) || !whole(g->X1) || !whole(g->Y0) || !whole(g->Y1))
            return;
        if (g->Visible) {
            const float x1 = x + g->X0, x2 = x + g->X1;
            ImDrawVert* v = t.vtx + t.quads * 4;
            v[0].pos = ImVec2(x1, g->Y0);
            v[1].pos = ImVec2(x2, g->Y0);
            v[2].pos = ImVec2(x2, g->Y1);
            v[3].pos = ImVec2(x1, g->Y1);
            v[0].uv = ImVec2(g->U0, g->V0);
            v[1].uv = ImVec2(g->U1, g->V0);
            v[2].uv = ImVec2(g->U1, g->V1);
            v[3].uv = ImVec2(g->U0, g->V1);
            for (int k = 0; k < 4; k++)
                v[k].col = t.colour;
            ImDrawIdx* i = t.idx + t.quads * 6;
            const ImDrawIdx b = (ImDrawIdx)(t.quads * 4);
            i[0] = b;
            i[1] = (ImDrawIdx)(b + 1);
            i[2] = (ImDrawIdx)(b + 2);
            i[3] = b;
            i[4] = (ImDrawIdx)(b + 2);
            i[5] = (ImDrawIdx)(b + 3);
            t.maxX1 = x1 > t.maxX1 ? x1 : t.maxX1;
            t.minX2 = x2 < t.minX2 ? x2 : t.minX2;
            t.quads++;
        }
        x += g->AdvanceX;
    }
    t.kept = true;
}

void uiTextAdd(UiText& t, ImDrawList* dl, ImVec2 pos, ImU32 col, const char* text)
{
    const ImFont* font = dl->_Data->Font;
    const float size = dl->_Data->FontSize;
    if (!t.built || t.font != font || t.glyphs != font->Glyphs.Data || t.size != size || std::strcmp(t.text, text) != 0)
        buildText(t, font, size, text);
    if (!t.kept) {
        dl->AddText(pos, col, text);
        return;
    }
    if ((col & IM_COL32_A_MASK) == 0 || t.quads == 0)
        return;
    // The text's own pixel, and the clip tests of the text renderer: a line
    // out of sight draws nothing, a cut one is drawn anew.
    const float x = IM_FLOOR(pos.x), y = IM_FLOOR(pos.y);
    const ImVec4& clip = dl->_CmdHeader.ClipRect;
    if (y > clip.w || y + t.lineHeight < clip.y)
        return;
    if (x + t.maxX1 > clip.z || x + t.minX2 < clip.x) {
        dl->AddText(pos, col, text);
        return;
    }
    const int nv = t.quads * 4, ni = t.quads * 6;
    if (t.colour != col) {
        t.colour = col;
        for (int i = 0; i < nv; i++)
            t.vtx[i].col = col;
    }
    dl->PrimReserve(ni, nv);
    const ImDrawIdx base = (ImDrawIdx)dl->_VtxCurrentIdx;
    ImDrawVert* vw = dl->_VtxWritePtr;
    memcpy(vw, t.vtx, sizeof(ImDrawVert) * (size_t)nv);
    offsetPositions(vw, nv, x, y);
    uiCopyIndices(dl->_IdxWritePtr, t.idx, ni, base, nv);
    dl->_VtxWritePtr += nv;
    dl->_IdxWritePtr += ni;
    dl->_VtxCurrentIdx += (unsigned int)nv;
}

// ---------------------------------------------------------------------------
// Kept texts
// ---------------------------------------------------------------------------

namespace {

// One text in one font: its sizes, and its layout for the wrap width last
// asked for (the item's size and, for an exact text, the glyph quads the
// text renderer makes from the place's pixel).
struct KeptText {
    const char* key = nullptr; // the address it was asked for with; null when free
    unsigned int used = 0;     // stamp of its last use
    const ImFont* font = nullptr;
    const ImFontGlyph* glyphs = nullptr; // the font's glyph table then (moves when the atlas is built again)
    float fontSize = 0.0f;
    int len = 0;
    char text[UI_KEPT_TEXT_MAX + 1] = "";
    int shownLen = 0;       // bytes up to "##"
    ImVec2 size, sizeShown; // CalcTextSize(text), and up to "##"
    bool exact = false;     // printable ASCII in whole-pixel glyphs at the font's own size
    // The layout: of the first laidLen bytes (the whole text or the part
    // shown), for wrapWidth.
    bool laidOut = false;
    int laidLen = 0;
    float wrapWidth = 0.0f;           // 0: none
    ImVec2 itemSize;                  // CalcTextSize(text, text + laidLen, false, wrapWidth)
    int quads = 0;                    // kept quads (exact texts)
    float maxX1 = 0.0f, minX2 = 0.0f; // their extent from the place's pixel: the last left and first right edge,
    ImVec4 bounds;                    // and all of them (x1, y1, x2, y2)
    ImU32 colour = 0;                 // of the kept vertices
    int vtxRoom = 0;                  // the place in the store (vertices), nothing when 0
    int place = 0;
};

constexpr int KEPT_CAPACITY = 1024;
constexpr int KEPT_WAYS = 4;
KeptText s_kept[KEPT_CAPACITY];
const char* s_keptKeys[KEPT_CAPACITY]; // the keys apart, so a look reads one cache line
unsigned int s_keptClock = 0;
bool s_keptOn = true;

// Glyph quads' vertices, one text after the other.
constexpr int KEPT_STORE_VTX = 1 << 16;
alignas(64) ImDrawVert s_keptStore[KEPT_STORE_VTX];
int s_keptStoreUsed = 0;

// The indices of the text renderer's quads, from the text's first vertex.
struct QuadIndices {
    ImDrawIdx idx[UI_KEPT_TEXT_MAX * 6];
    QuadIndices()
    {
        static const int CORNER[6] = {0, 1, 2, 0, 2, 3};
        for (int q = 0; q < UI_KEPT_TEXT_MAX; q++)
            for (int k = 0; k < 6; k++)
                idx[q * 6 + k] = (ImDrawIdx)(q * 4 + CORNER[k]);
    }
};
const QuadIndices QUAD_INDICES;

bool wholeGlyph(const ImFontGlyph* g)
{
    return !g->Colored && whole(g->AdvanceX) && whole(g->X0) && whole(g->X1) && whole(g->Y0) && whole(g->Y1);
}

void buildKept(KeptText& e, const char* text, int n, const ImFont* font, float size)
{
    e.key = text;
    e.font = font;
    e.glyphs = font->Glyphs.Data;
    e.fontSize = size;
    e.len = n;
    std::memcpy(e.text, text, (size_t)n + 1);
    e.shownLen = (int)(ImGui::FindRenderedTextEnd(e.text, e.text + n) - e.text);
    e.size = ImGui::CalcTextSize(e.text, e.text + n, false);
    e.sizeShown = ImGui::CalcTextSize(e.text, e.text + n, true);
    e.exact = size == font->FontSize;
    for (int k = 0; k < n && e.exact; k++) {
        const unsigned char c = (unsigned char)e.text[k];
        const ImFontGlyph* g = c >= 32 && c < 127 ? font->FindGlyph((ImWchar)c) : nullptr;
        e.exact = c >= 32 && c < 127 && (!g || wholeGlyph(g));
    }
    e.laidOut = false;
    e.quads = 0;
}

// The text's entry in the current font; null for a text too long to keep.
// A buffer (a place on the stack, say) may hold other texts in turn: each
// of them has an entry of its own, up to the four places of its set.
KeptText* findKept(const char* text)
{
    ImGuiContext& g = *GImGui;
    const ImFont* font = g.Font;
    const float size = g.FontSize;
    const uint64_t a = (uint64_t)(uintptr_t)text;
    const int set = (int)((((a >> 3) * 0x9E3779B97F4A7C15ull) >> 40) % (KEPT_CAPACITY / KEPT_WAYS)) * KEPT_WAYS;
    const unsigned int stamp = ++s_keptClock;
    for (int i = set; i < set + KEPT_WAYS; i++) {
        if (s_keptKeys[i] != text)
            continue;
        KeptText& e = s_kept[i];
        if (e.font == font && e.fontSize == size && e.glyphs == font->Glyphs.Data &&
            std::strncmp(e.text, text, (size_t)e.len + 1) == 0) {
            e.used = stamp;
            return &e;
        }
    }
    const size_t n = strnlen(text, UI_KEPT_TEXT_MAX + 1);
    if (n > (size_t)UI_KEPT_TEXT_MAX)
        return nullptr;
    // A free place, else the one used least recently; it keeps its room in
    // the store.
    int pick = set;
    for (int i = set; i < set + KEPT_WAYS; i++) {
        if (!s_keptKeys[i]) {
            pick = i;
            break;
        }
        if (s_kept[i].used < s_kept[pick].used)
            pick = i;
    }
    KeptText& e = s_kept[pick];
    s_keptKeys[pick] = text;
    buildKept(e, text, (int)n, font, size);
    e.used = stamp;
    return &e;
}

// Every kept quad goes (the store is full).
void forgetKeptQuads()
{
    for (KeptText& e : s_kept) {
        e.laidOut = false;
        e.vtxRoom = 0;
    }
    s_keptStoreUsed = 0;
}

// Lays the first len bytes of the text out for wrap width `wrap` (0: none),
// its quads in colour col.
void layOut(KeptText& e, const ImDrawList* dl, int len, float wrap, ImU32 col)
{
    if (e.laidOut && e.laidLen == len && e.wrapWidth == wrap && e.glyphs == e.font->Glyphs.Data) {
        if (e.colour != col && e.quads > 0) {
            ImDrawVert* v = s_keptStore + e.place;
            for (int i = 0; i < e.quads * 4; i++)
                v[i].col = col;
            e.colour = col;
        }
        return;
    }
    e.laidOut = true;
    e.laidLen = len;
    e.wrapWidth = wrap;
    e.itemSize = wrap > 0.0f || len != e.len ? ImGui::CalcTextSize(e.text, e.text + len, false, wrap) : e.size;
    e.quads = 0;
    if (!e.exact || len == 0)
        return;
    // The renderer's own quads, drawn at the origin; a fully transparent
    // text draws none there, so they are made opaque and coloured later.
    // The scratch list keeps its buffers: laying a text out again (another
    // wrap width) allocates nothing once they are large enough.
    ImFont* font = const_cast<ImFont*>(e.font);
    static ImDrawList scratch(nullptr);
    scratch._Data = dl->_Data;
    scratch._ResetForNewFrame();
    scratch.Flags = dl->Flags;
    scratch.PushClipRect(ImVec2(-65536.0f, -65536.0f), ImVec2(65536.0f, 65536.0f));
    scratch.PushTextureID(font->ContainerAtlas->TexID);
    const ImU32 drawCol = (col & IM_COL32_A_MASK) ? col : (col | IM_COL32_A_MASK);
    scratch.AddText(font, e.fontSize, ImVec2(0.0f, 0.0f), drawCol, e.text, e.text + len, wrap);
    const int nv = scratch.VtxBuffer.Size, ni = scratch.IdxBuffer.Size;
    if (nv % 4 != 0 || ni != nv / 4 * 6 || nv / 4 > UI_KEPT_TEXT_MAX ||
        std::memcmp(scratch.IdxBuffer.Data, QUAD_INDICES.idx, sizeof(ImDrawIdx) * (size_t)ni) != 0) {
        e.exact = false;
        return;
    }
    if (nv > e.vtxRoom) {
        if (s_keptStoreUsed + nv > KEPT_STORE_VTX) {
            forgetKeptQuads();
            e.laidOut = true;
        }
        e.place = s_keptStoreUsed;
        e.vtxRoom = nv;
        s_keptStoreUsed += nv;
    }
    ImDrawVert* v = s_keptStore + e.place;
    std::memcpy(v, scratch.VtxBuffer.Data, sizeof(ImDrawVert) * (size_t)nv);
    e.quads = nv / 4;
    e.maxX1 = -1e30f;
    e.minX2 = 1e30f;
    e.bounds = ImVec4(1e30f, 1e30f, -1e30f, -1e30f);
    for (int q = 0; q < e.quads; q++) {
        const ImVec2 a = v[q * 4].pos, b = v[q * 4 + 2].pos;
        e.maxX1 = ImMax(e.maxX1, a.x);
        e.minX2 = ImMin(e.minX2, b.x);
        e.bounds = ImVec4(ImMin(e.bounds.x, a.x), ImMin(e.bounds.y, a.y), ImMax(e.bounds.z, b.x),
                          ImMax(e.bounds.w, b.y));
    }
    for (int i = 0; i < nv; i++)
        v[i].col = col;
    e.colour = col;
}

// As dl->AddText(font, size, pos, col, text, text + laidLen, wrapWidth,
// fineClip) with the entry's font and layout.
void addKept(const KeptText& e, ImDrawList* dl, ImVec2 pos, ImU32 col, const ImVec4* fineClip = nullptr)
{
    if ((col & IM_COL32_A_MASK) == 0 || e.laidLen == 0)
        return;
    if (!e.exact) {
        dl->AddText(e.font, e.fontSize, pos, col, e.text, e.text + e.laidLen, e.wrapWidth, fineClip);
        return;
    }
    const float x = IM_FLOOR(pos.x), y = IM_FLOOR(pos.y);
    ImVec4 clip = dl->_CmdHeader.ClipRect;
    if (fineClip) {
        // Each glyph is cut to the rectangle: copied only when none needs it.
        clip = ImVec4(ImMax(clip.x, fineClip->x), ImMax(clip.y, fineClip->y), ImMin(clip.z, fineClip->z),
                      ImMin(clip.w, fineClip->w));
        if (e.quads == 0 || x + e.bounds.x < clip.x || y + e.bounds.y < clip.y || x + e.bounds.z > clip.z ||
            y + e.bounds.w > clip.w) {
            dl->AddText(e.font, e.fontSize, pos, col, e.text, e.text + e.laidLen, e.wrapWidth, fineClip);
            return;
        }
    } else {
        // The renderer's clip tests: it starts nowhere below the clip
        // rectangle, skips a single line above it, and tests each glyph
        // across; a text that a side cuts is drawn anew.
        if (y > clip.w || (e.wrapWidth <= 0.0f && y + e.fontSize < clip.y) || e.quads == 0)
            return;
        if (x + e.maxX1 > clip.z || x + e.minX2 < clip.x) {
            dl->AddText(e.font, e.fontSize, pos, col, e.text, e.text + e.laidLen, e.wrapWidth);
            return;
        }
    }
    const int nv = e.quads * 4, ni = e.quads * 6;
    dl->PrimReserve(ni, nv);
    const ImDrawIdx base = (ImDrawIdx)dl->_VtxCurrentIdx;
    ImDrawVert* vw = dl->_VtxWritePtr;
    std::memcpy(vw, s_keptStore + e.place, sizeof(ImDrawVert) * (size_t)nv);
    offsetPositions(vw, nv, x, y);
    uiCopyIndices(dl->_IdxWritePtr, QUAD_INDICES.idx, ni, base, nv);
    dl->_VtxWritePtr += nv;
    dl->_IdxWritePtr += ni;
    dl->_VtxCurrentIdx += (unsigned int)nv;
}

// The item of TextUnformatted (wrapped: of TextWrapped("%s")) in colour.
void keptItem(const char* text, const ImVec4& colour, bool wrapped)
{
    ImGuiContext& g = *GImGui;
    KeptText* e = s_keptOn && !g.LogEnabled && text ? findKept(text) : nullptr;
    if (!e) {
        ImGui::PushStyleColor(ImGuiCol_Text, colour);
        if (wrapped)
            ImGui::TextWrapped("%s", text);
        else
            ImGui::TextUnformatted(text);
        ImGui::PopStyleColor();
        return;
    }
    ImGuiWindow* window = g.CurrentWindow;
    if (window->SkipItems)
        return;
    float wrapPos = window->DC.TextWrapPos;
    if (wrapped && wrapPos < 0.0f)
        wrapPos = 0.0f;
    const float wrapWidth = wrapPos >= 0.0f ? ImGui::CalcWrapWidthForPos(window->DC.CursorPos, wrapPos) : 0.0f;
    const ImU32 col = ImGui::GetColorU32(colour);
    layOut(*e, window->DrawList, e->len, wrapWidth, col);
    const ImVec2 at(window->DC.CursorPos.x, window->DC.CursorPos.y + window->DC.CurrLineTextBaseOffset);
    const ImRect bb(at, ImVec2(at.x + e->itemSize.x, at.y + e->itemSize.y));
    ImGui::ItemSize(e->itemSize, 0.0f);
    if (!ImGui::ItemAdd(bb, 0))
        return;
    addKept(*e, window->DrawList, bb.Min, col);
}

} // namespace

// ImGui::SmallButton: ButtonEx(label, (0, 0), AlignTextBaseLine) with no
// vertical frame padding.
bool uiKeptSmallButton(const char* label)
{
    ImGuiContext& g = *GImGui;
    KeptText* e = s_keptOn && !g.LogEnabled && label ? findKept(label) : nullptr;
    if (!e)
        return ImGui::SmallButton(label);
    ImGuiWindow* window = g.CurrentWindow;
    if (window->SkipItems)
        return false;
    const ImGuiStyle& style = g.Style;
    const ImVec2 padding(style.FramePadding.x, 0.0f);
    const ImGuiID id = window->GetID(label);
    const ImVec2 labelSize = e->sizeShown;
    ImVec2 pos = window->DC.CursorPos;
    if (padding.y < window->DC.CurrLineTextBaseOffset)
        pos.y += window->DC.CurrLineTextBaseOffset - padding.y;
    const ImVec2 size = ImGui::CalcItemSize(ImVec2(0.0f, 0.0f), labelSize.x + padding.x * 2.0f,
                                            labelSize.y + padding.y * 2.0f);
    const ImRect bb(pos, ImVec2(pos.x + size.x, pos.y + size.y));
    ImGui::ItemSize(size, padding.y);
    if (!ImGui::ItemAdd(bb, id))
        return false;
    ImGuiButtonFlags flags = ImGuiButtonFlags_AlignTextBaseLine;
    if (g.LastItemData.InFlags & ImGuiItemFlags_ButtonRepeat)
        flags |= ImGuiButtonFlags_Repeat;
    bool hovered, held;
    const bool pressed = ImGui::ButtonBehavior(bb, id, &hovered, &held, flags);
    const ImU32 col = ImGui::GetColorU32((held && hovered) ? ImGuiCol_ButtonActive
                                         : hovered         ? ImGuiCol_ButtonHovered
                                                           : ImGuiCol_Button);
    ImGui::RenderNavHighlight(bb, id);
    ImGui::RenderFrame(bb.Min, bb.Max, col, true, style.FrameRounding);
    // RenderTextClipped(bb.Min + padding, bb.Max - padding, label, nullptr,
    // &labelSize, ButtonTextAlign, &bb).
    if (e->shownLen == 0)
        return pressed;
    const ImVec2 posMax(bb.Max.x - padding.x, bb.Max.y - padding.y);
    ImVec2 at(bb.Min.x + padding.x, bb.Min.y + padding.y);
    const bool cut = at.x + labelSize.x >= bb.Max.x || at.y + labelSize.y >= bb.Max.y || at.x < bb.Min.x ||
                     at.y < bb.Min.y;
    const ImVec2& align = style.ButtonTextAlign;
    if (align.x > 0.0f)
        at.x = ImMax(at.x, at.x + (posMax.x - at.x - labelSize.x) * align.x);
    if (align.y > 0.0f)
        at.y = ImMax(at.y, at.y + (posMax.y - at.y - labelSize.y) * align.y);
    const ImVec4 fine(bb.Min.x, bb.Min.y, bb.Max.x, bb.Max.y);
    layOut(*e, window->DrawList, e->shownLen, 0.0f, ImGui::GetColorU32(ImGuiCol_Text));
    addKept(*e, window->DrawList, at, ImGui::GetColorU32(ImGuiCol_Text), cut ? &fine : nullptr);
    return pressed;
}

// ImGui::Checkbox.
bool uiKeptCheckbox(const char* label, bool* v)
{
    ImGuiContext& g = *GImGui;
    KeptText* e = s_keptOn && !g.LogEnabled && label ? findKept(label) : nullptr;
    if (!e)
        return ImGui::Checkbox(label, v);
    ImGuiWindow* window = g.CurrentWindow;
    if (window->SkipItems)
        return false;
    const ImGuiStyle& style = g.Style;
    const ImGuiID id = window->GetID(label);
    const ImVec2 labelSize = e->sizeShown;
    const float square = ImGui::GetFrameHeight();
    const ImVec2 pos = window->DC.CursorPos;
    const ImRect total(pos,
                       ImVec2(pos.x + square + (labelSize.x > 0.0f ? style.ItemInnerSpacing.x + labelSize.x : 0.0f),
                              pos.y + labelSize.y + style.FramePadding.y * 2.0f));
    ImGui::ItemSize(total, style.FramePadding.y);
    if (!ImGui::ItemAdd(total, id))
        return false;
    bool hovered, held;
    const bool pressed = ImGui::ButtonBehavior(total, id, &hovered, &held);
    if (pressed) {
        *v = !*v;
        ImGui::MarkItemEdited(id);
    }
    const ImRect check(pos, ImVec2(pos.x + square, pos.y + square));
    ImGui::RenderNavHighlight(total, id);
    ImGui::RenderFrame(check.Min, check.Max,
                       ImGui::GetColorU32((held && hovered) ? ImGuiCol_FrameBgActive
                                          : hovered         ? ImGuiCol_FrameBgHovered
                                                            : ImGuiCol_FrameBg),
                       true, style.FrameRounding);
    const ImU32 checkCol = ImGui::GetColorU32(ImGuiCol_CheckMark);
    if (g.LastItemData.InFlags & ImGuiItemFlags_MixedValue) {
        const float p = ImMax(1.0f, IM_FLOOR(square / 3.6f));
        window->DrawList->AddRectFilled(ImVec2(check.Min.x + p, check.Min.y + p),
                                        ImVec2(check.Max.x - p, check.Max.y - p), checkCol, style.FrameRounding);
    } else if (*v) {
        const float p = ImMax(1.0f, IM_FLOOR(square / 6.0f));
        ImGui::RenderCheckMark(window->DrawList, ImVec2(check.Min.x + p, check.Min.y + p), checkCol, square - p * 2.0f);
    }
    if (labelSize.x > 0.0f && e->shownLen > 0) {
        const ImVec2 at(check.Max.x + style.ItemInnerSpacing.x, check.Min.y + style.FramePadding.y);
        const ImU32 col = ImGui::GetColorU32(ImGuiCol_Text);
        layOut(*e, window->DrawList, e->shownLen, 0.0f, col);
        addKept(*e, window->DrawList, at, col);
    }
    return pressed;
}

ImVec2 uiKeptTextSize(const char* text, bool hideAfterHashes)
{
    const KeptText* e = s_keptOn && text ? findKept(text) : nullptr;
    if (!e)
        return ImGui::CalcTextSize(text, nullptr, hideAfterHashes);
    return hideAfterHashes ? e->sizeShown : e->size;
}

void uiKeptTextItem(const char* text, const ImVec4& col) { keptItem(text, col, false); }

void uiKeptTextWrappedItem(const char* text, const ImVec4& col) { keptItem(text, col, true); }

void uiUseKeptTexts(bool on) { s_keptOn = on; }

} // namespace KestaUI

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
    while (set < UI_SHAPE_BAKED && !(s.bakedValid[set] && memcmp(s.bakedColours[set], c, sizeof(s.bakedColours[set])) == 0))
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

} // namespace KestaUI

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
        for (int i = 0; i < nv; i++) {
            vw[i].pos.x += x;
            vw[i].pos.y += y;
        }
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

} // namespace KestaUI

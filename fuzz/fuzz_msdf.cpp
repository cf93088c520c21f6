// An MSDF font description from any text (the first four bytes give the
// atlas picture's size), then texts laid out with the font it gave: the
// reader fills only finite glyph boxes inside the atlas, never inverted, a
// finite distance range and glyph height, and the layout gives at most 63
// quads of finite, unmirrored vertices.
#include <cmath>
#include <string>

#include "engines/msdf_text.h"
#include "fuzz_support.h"

namespace {

bool finite(float v) { return std::isfinite(v); }

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzQuiet();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 4)
        return 0;
    const int atlasW = 1 + (data[0] | data[1] << 8) % 4096, atlasH = 1 + (data[2] | data[3] << 8) % 4096;
    // Files are read whole and parsed as a zero-terminated text.
    const std::string text(reinterpret_cast<const char*>(data) + 4, size - 4);
    static MsdfFont font;
    font = MsdfFont();
    int glyphs = -1;
    const MsdfLayout layout = msdfParseDescription(text.c_str(), atlasW, atlasH, &font, &glyphs);
    if (layout == MSDF_LAYOUT_NONE) {
        if (glyphs != 0)
            fuzzFail("an unrecognised description reports glyphs");
        return 0;
    }
    if (glyphs < 0)
        fuzzFail("negative glyph count");
    if (!finite(font.pxRange) || font.pxRange < 0.0f || !finite(font.maxGlyphHeight) || font.maxGlyphHeight < 0.0f)
        fuzzFail("distance range or glyph height not finite or negative");
    for (int c = 0; c < 128; c++) {
        if (!font.hasGlyph[c])
            continue;
        const MsdfGlyph& g = font.glyphs[c];
        if (!finite(g.u) || !finite(g.v) || !finite(g.uw) || !finite(g.vh) || !finite(g.xoffset) ||
            !finite(g.yoffset) || !finite(g.xadvance))
            fuzzFail("a glyph box is not finite", std::to_string(c));
        if (g.width < 0 || g.height < 0 || g.uw < 0 || g.vh < 0 || g.u < 0 || g.v < 0 || g.u + g.uw > 1.0f ||
            g.v + g.vh > 1.0f)
            fuzzFail("a glyph box is inverted or outside the atlas", std::to_string(c));
    }
    static float quads[MSDF_MAX_TEXT * MSDF_QUAD_FLOATS];
    std::string printable;
    for (char c = ' '; c < 127; c++)
        printable += c;
    for (const std::string& sample : {std::string("KESTA"), std::string("Hello, world! 0123456789"), printable,
                                      std::string("   "), std::string("\x80\xff A")}) {
        MsdfLayoutInfo info{};
        const int n = msdfLayoutText(font, sample.c_str(), quads, &info);
        if (n < 0 || n > MSDF_MAX_TEXT)
            fuzzFail("quad count out of range", std::to_string(n));
        for (int k = 0; k < n * MSDF_QUAD_FLOATS; k++)
            if (!finite(quads[k]))
                fuzzFail("a quad vertex is not finite", sample);
        // Vertices 0 and 1 of a quad are its two top corners, left then right.
        for (int k = 0; k < n; k++) {
            const float* q = quads + k * MSDF_QUAD_FLOATS;
            if (!(q[0] < q[MSDF_VERTEX_FLOATS]) || q[2] > q[MSDF_VERTEX_FLOATS + 2])
                fuzzFail("a quad is mirrored", sample);
        }
        if (n > 0 && (!finite(info.scale) || !finite(info.ox) || !finite(info.oy) || !finite(info.textWidth)))
            fuzzFail("layout figures not finite", sample);
    }
    return 0;
}

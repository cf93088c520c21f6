// Text layers: MSDF font folder scan, the two description layouts, the
// decoder program, layout and render-to-texture, the TrueType fallback and
// the rebuild of a text layer.
#include "engines/msdf_text.h"

#include <GL/glew.h>
#include <SDL.h>
#include <SDL_ttf.h>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <utility>

#include "core/log.h"
#include "core/toast.h"
#include "engines/engine_gl.h"
#include "engines/images.h"
#include "platform/image_probe.h"
#include "platform/platform.h"
#include "state/layer_state.h"

// Turns the text of a layer into a texture, either from a font atlas or through SDL_ttf. A folder
// scan pairs each description with its picture, parses the glyph boxes into a font slot and
// uploads the atlas if the shared budget allows. Each frame step rebuilds text layers marked dirty
// once typing has paused: the layout fills a vertex array, the decoder program draws it into a new
// target, and the layer takes over that texture. Atlases left out or unloaded for the budget are
// loaded again when a text needs them, pushing out those used longest ago. All drawing needs the
// GL context current.
long long g_msdfAtlasBudget = MSDF_ATLAS_BUDGET_BYTES;
MsdfFont g_msdfFonts[MSDF_MAX_FONTS];
bool g_useMSDF = false;
std::string g_fontDir = "fonts";
TTF_Font* g_defaultFont = nullptr;
unsigned int g_msdfDecoderProg = 0, g_msdfDecoderVAO = 0, g_msdfDecoderVBO = 0;

namespace {

constexpr int DECODER_BUFFER_BYTES = 12288; // 64 glyphs of 192 bytes
// The fragment stage discards everything outside the glyph's own box in the atlas, so the margin
// adds no ink of its own and cannot show neighbouring glyphs.
constexpr float QUAD_MARGIN = 128.0f;       // target pixels around every glyph box
constexpr long MAX_DESCRIPTION_BYTES = 16L << 20;

// Without this flag each text rebuild would compile the broken program again. msdfDeleteDecoder
// clears it, and a direct call of msdfBuildDecoder tries regardless.
bool s_decoderFailed = false;             // the decoder did not build; not retried
int s_textTick = 0;                       // counts text frame steps
// Zero means never edited, which is why the stored value is the tick plus one.
int s_editTick[MAX_LAYERS];               // tick + 1 of the last edit note, per layer
unsigned s_atlasTick = 0;                 // counts atlas loads and uses
unsigned s_atlasUse[MSDF_MAX_FONTS] = {}; // the tick of each slot's last load or use

// ---- description text ------------------------------------------------------------

// Atlas sizes, coordinates and glyph metrics beyond this many atlas pixels
// (or not finite) mark a damaged description: no atlas picture is larger.
constexpr double MAX_ATLAS_PIXELS = 65536.0;
// Bytes searched for the brace that closes a glyph entry (real entries are
// a few hundred bytes).
constexpr long MAX_ENTRY_BYTES = 4096;
// Entries for code points 0..127 read from one description; a real font has
// one each, so more mark a damaged file and the rest are ignored.
constexpr int MAX_ASCII_ENTRIES = 1024;

bool saneNumber(double v) { return std::isfinite(v) && std::fabs(v) <= MAX_ATLAS_PIXELS; }

// First occurrence of "key" (in double quotes) at or after from; with
// colonAfter, only one directly followed by a colon.
const char* findKey(const char* from, const char* key, bool colonAfter = false)
{
    // A null start gives a null result, so lookups can be chained without a check between them.
    if (!from)
        return nullptr;
    char quoted[48];
    snprintf(quoted, sizeof quoted, colonAfter ? "\"%s\":" : "\"%s\"", key);
    return strstr(from, quoted);
}

// The key inside [from, end): its position, or null. Only the range is
// searched, so looking up a key an entry lacks costs the entry's length.
const char* findKeyBefore(const char* from, const char* end, const char* key, bool colonAfter = false)
{
    if (!from || from >= end)
        return nullptr;
    char quoted[48];
    snprintf(quoted, sizeof quoted, colonAfter ? "\"%s\":" : "\"%s\"", key);
    // A view with a fixed length replaces strstr here, since strstr would run on to the end of the
    // whole text when the key is absent.
    const std::string_view range(from, (size_t)(end - from));
    const size_t at = range.find(quoted);
    return at == std::string_view::npos ? nullptr : from + at;
}

// The number after the key that starts at p (its opening quote) and the
// colon that follows it (spaces allowed); *after is the first character past
// the number. False when no colon follows the key or no number the colon.
bool numberAfterKey(const char* p, double* value, const char** after = nullptr)
{
    // The caller's value is written only on success. strtod also accepts words such as inf and
    // nan, so callers check the range of what they get.
    const char* close = p && *p == '"' ? strchr(p + 1, '"') : nullptr;
    if (!close)
        return false;
    const char* q = close + 1;
    while (*q == ' ' || *q == '\t' || *q == '\n' || *q == '\r')
        q++;
    if (*q != ':')
        return false;
    char* end = nullptr;
    const double v = strtod(q + 1, &end);
    if (end == q + 1)
        return false;
    *value = v;
    if (after)
        *after = end;
    return true;
}

// Layout B reads a number after skipping spaces, commas and colons.
double numberSkipping(const char* p, const char** after)
{
    // Text that is no number gives 0, with *after left behind the skipped separators so the caller
    // can still move on.
    while (*p == ' ' || *p == ',' || *p == ':' || *p == '\t' || *p == '\n' || *p == '\r')
        p++;
    char* end = nullptr;
    const double v = strtod(p, &end);
    *after = end == p ? p : end;
    return end == p ? 0.0 : v;
}

// A key's number within [from, end) (layout B: key with its colon) in *v (0
// when absent); whether the key is there.
bool keyNumberB(const char* from, const char* end, const char* key, double* v)
{
    *v = 0.0;
    const char* k = findKeyBefore(from, end, key, true);
    if (!k)
        return false;
    const char* after;
    *v = numberSkipping(k + strlen(key) + 3, &after);
    return true;
}

// Within an object starting at key k: the number of sub-key sub up to the
// object's first "}" (0 when absent); whether it was read.
bool subKeyNumber(const char* k, const char* entryEnd, const char* sub, double* v)
{
    *v = 0.0;
    // Stopping at the first closing brace keeps a sub-key from being taken out of the next object:
    // planeBounds and atlasBounds both have a "left".
    const char* close = k < entryEnd ? (const char*)memchr(k, '}', (size_t)(entryEnd - k)) : nullptr;
    const char* s = findKeyBefore(k + 1, close ? close : entryEnd, sub);
    return s && numberAfterKey(s, v);
}

int truncInt(double v)
{
    // Converting a double outside int's range is undefined, so such values become -1, which both
    // parsers treat as a code point to pass over. NaN fails both comparisons and ends there too.
    // The fraction is dropped: 65.9 gives 65.
    if (!(v > -2147483648.0 && v < 2147483647.0))
        return -1;
    return (int)v;
}

// Glyph entries left out of a description: how many, and the first one's
// code point and reason for the log.
struct GlyphSkips {
    int count = 0;
    int firstCode = -1;
    const char* firstWhy = "";
    void add(int code, const char* why)
    {
        // The count is raised for every skip, but only the first one's code and reason are kept,
        // so a badly damaged file costs one log line.
        if (count++ == 0) {
            firstCode = code;
            firstWhy = why;
        }
    }
};

// Stores a glyph that passed its checks; the count is of distinct code
// points (a later entry for the same code point replaces the earlier one).
void keepGlyph(MsdfFont* f, const MsdfGlyph& g, int* count)
{
    // The maximum never shrinks, so a tall entry that is later replaced still counts. The layout
    // takes its space width and its fallback line height from it.
    f->maxGlyphHeight = std::max(f->maxGlyphHeight, (float)g.height);
    if (!f->hasGlyph[g.code])
        (*count)++;
    f->glyphs[g.code] = g;
    f->hasGlyph[g.code] = true;
}

// Layout A's atlas size for normalisation (W, H: the picture's unless the
// atlas object gives its own) and em size S. False, logged, when a number
// the description gives for them is not finite or out of range.
bool layoutAScale(const char* text, double* W, double* H, double* S)
{
    // W and H come in holding the picture's size and are overwritten only by positive numbers, so
    // a description that gives none, or gives 0, keeps the picture's.
    double v;
    if (const char* atlas = findKey(text, "atlas")) {
        const char* wk = findKey(atlas, "width");
        const char* hk = findKey(atlas, "height");
        const char* brace = strchr(atlas, '{');
        // The lookups run to the end of the text, so a "width" 200 or more characters past the
        // opening brace is taken to belong to something other than the atlas object.
        if (wk && hk && (!brace || wk - brace < 200)) {
            for (auto [key, size] : {std::pair{wk, W}, std::pair{hk, H}}) {
                if (!numberAfterKey(key, &v))
                    continue;
                if (!saneNumber(v)) {
                    logWarn(LOG_CH_TEXT, "[MSDF] Rejected description: atlas %s %g out of range\n",
                            key == wk ? "width" : "height", v);
                    return false;
                }
                if (v > 0)
                    *size = v;
            }
        }
    }
    *S = 48.0;
    // The em size turns plane bounds and advances, given in ems, into atlas pixels; 48 stands in
    // when the description has no positive size.
    if (const char* sk = findKey(text, "size"); sk && numberAfterKey(sk, &v)) {
        if (!saneNumber(v)) {
            logWarn(LOG_CH_TEXT, "[MSDF] Rejected description: em size %g out of range\n", v);
            return false;
        }
        if (v > 0)
            *S = v;
    }
    return true;
}

// Walks from one "unicode" key to the next and reads the rest of each entry between that number
// and the entry's closing brace, so keys placed before "unicode" in an entry are not seen. One
// damaged glyph is noted and left out while the others are kept. Returns the number of distinct
// code points stored.
int parseLayoutA(const char* text, double W, double H, double S, MsdfFont* f, GlyphSkips* skips)
{
    int count = 0, entries = 0;
    const char* cursor = findKey(text, "glyphs");
    const char* textEnd = text + strlen(text);
    while (cursor) {
        const char* uk = findKey(cursor, "unicode");
        if (!uk)
            break;
        double num;
        const char* afterNum;
        if (!numberAfterKey(uk, &num, &afterNum)) {
            // Nine characters are the key with its quotes; stepping over them keeps the loop from
            // finding the same key again.
            cursor = uk + 9;
            continue;
        }
        // Moving past the number before any check means each way round the loop makes progress.
        cursor = afterNum;
        const int c = truncInt(num);
        // Entries outside 0..127 are passed over before the count, so a large font with thousands
        // of other characters does not use up MAX_ASCII_ENTRIES.
        if (c < 0 || c > 127)
            continue;
        if (++entries > MAX_ASCII_ENTRIES) {
            logWarn(LOG_CH_TEXT, "[MSDF] More than %d glyph entries for code points 0..127: the rest are ignored\n",
                    MAX_ASCII_ENTRIES);
            break;
        }
        // The entry's extent: to the brace that closes its object; without
        // one (in reach), 2048 characters.
        const char* end = nullptr;
        const char* reach = textEnd - afterNum > MAX_ENTRY_BYTES ? afterNum + MAX_ENTRY_BYTES : textEnd;
        // The scan starts inside the entry's own object, hence depth 1. The braces of planeBounds
        // and atlasBounds raise and lower it, and the first closing brace met at depth 1 ends the
        // entry.
        int depth = 1;
        for (const char* p = afterNum; p < reach; p++) {
            if (*p == '{') {
                depth++;
            } else if (*p == '}') {
                if (depth == 1) {
                    end = p;
                    break;
                }
                depth--;
            }
        }
        if (!end)
            end = textEnd - afterNum > 2048 ? afterNum + 2048 : textEnd;
        MsdfGlyph g;
        g.code = c;
        g.ch = (char)c;
        const char* why = nullptr;
        double v;
        // Advances are in ems: 0.5 at an em size of 48 becomes 24 atlas pixels. An absent advance
        // leaves the glyph's default.
        if (const char* ak = findKeyBefore(afterNum, end, "advance"); ak && numberAfterKey(ak, &v)) {
            if (saneNumber(v * S))
                g.xadvance = (float)(v * S);
            else
                why = "advance out of range";
        }
        if (const char* pk = findKeyBefore(afterNum, end, "planeBounds")) {
            double pl, pt;
            subKeyNumber(pk, end, "left", &pl);
            subKeyNumber(pk, end, "top", &pt);
            if (saneNumber(pl * S) && saneNumber(pt * S)) {
                g.xoffset = (float)(pl * S);
                // Plane bounds measure upwards from the baseline while the layout counts
                // downwards, so the top changes sign: 0.75 em at size 48 gives a yoffset of -36.
                g.yoffset = (float)(-pt * S);
            } else {
                why = "plane bounds out of range";
            }
        }
        if (const char* bk = findKeyBefore(afterNum, end, "atlasBounds")) {
            double al, ab, ar, at;
            const bool l = subKeyNumber(bk, end, "left", &al), b = subKeyNumber(bk, end, "bottom", &ab);
            const bool r = subKeyNumber(bk, end, "right", &ar), t = subKeyNumber(bk, end, "top", &at);
            // The tests run in this order because the later comparisons mean nothing unless all
            // four numbers were read and are finite.
            if (!(l && b && r && t))
                why = "atlas bounds incomplete";
            else if (!std::isfinite(al) || !std::isfinite(ab) || !std::isfinite(ar) || !std::isfinite(at))
                why = "atlas bounds not finite";
            else if (ar < al || at < ab)
                why = "atlas bounds inverted";
            else if (al < 0 || ab < 0 || ar > W || at > H)
                why = "atlas bounds outside the atlas";
            if (!why) {
                g.u = (float)(al / W);
                // These bounds count from the bottom of the atlas, while texture row 0 is the
                // picture's top row. With H 256, top 200 and bottom 168, v is 56 / 256 = 0.21875
                // and vh is 32 / 256 = 0.125.
                g.v = (float)((H - at) / H);
                g.uw = (float)((ar - al) / W);
                g.vh = (float)((at - ab) / H);
                // Adding 0.5 before the cast rounds to the nearest pixel. The checks above have
                // bounded both differences by the atlas size, so the cast cannot overflow.
                g.width = (int)(ar - al + 0.5);
                g.height = (int)(at - ab + 0.5);
            }
        } else {
            // A glyph with no picture, such as a space, is still kept, because its advance moves
            // the pen.
            g.xoffset = g.yoffset = 0.0f;
        }
        if (why)
            skips->add(c, why);
        else
            keepGlyph(f, g, &count);
    }
    return count;
}

// Each entry runs from its "id" to the next closing brace followed by a comma or, for the last
// one, by a square bracket. Coordinates are already in atlas pixels counted from the top, so no em
// size is used and v is not flipped.
int parseLayoutB(const char* text, double W, double H, MsdfFont* f, GlyphSkips* skips)
{
    int count = 0, entries = 0;
    bool noCommaClose = false; // no "}," is left in the text
    const char* cursor = findKey(text, "chars");
    while (cursor) {
        const char* ik = findKey(cursor, "id", true);
        if (!ik)
            break;
        const char* afterNum;
        // Five characters are "id": with its quotes and colon.
        const int c = truncInt(numberSkipping(ik + 5, &afterNum));
        if (c < 0 || c > 127) {
            // One character is stepped over to guarantee progress, except at the terminator, which
            // must not be passed.
            cursor = *afterNum ? afterNum + 1 : afterNum;
            continue;
        }
        const char* end = noCommaClose ? nullptr : strstr(afterNum, "},");
        // Once a search has found no such ending, later ones would fail as well; remembering it
        // spares a scan of the remaining text for each further entry.
        noCommaClose = !end;
        if (!end)
            end = strstr(afterNum, "}]");
        if (!end)
            break;
        cursor = end;
        if (++entries > MAX_ASCII_ENTRIES) {
            logWarn(LOG_CH_TEXT, "[MSDF] More than %d glyph entries for code points 0..127: the rest are ignored\n",
                    MAX_ASCII_ENTRIES);
            break;
        }
        double x, y, w, h, xo, yo, xa;
        keyNumberB(afterNum, end, "x", &x);
        keyNumberB(afterNum, end, "y", &y);
        keyNumberB(afterNum, end, "width", &w);
        keyNumberB(afterNum, end, "height", &h);
        keyNumberB(afterNum, end, "xoffset", &xo);
        keyNumberB(afterNum, end, "yoffset", &yo);
        keyNumberB(afterNum, end, "xadvance", &xa);
        // All seven numbers are checked before the casts to int below, as casting a huge or NaN
        // value is undefined.
        if (!saneNumber(x) || !saneNumber(y) || !saneNumber(w) || !saneNumber(h) || !saneNumber(xo) ||
            !saneNumber(yo) || !saneNumber(xa)) {
            skips->add(c, "a number not finite or out of range");
            continue;
        }
        MsdfGlyph g;
        g.code = c;
        g.ch = (char)c;
        g.width = (int)w;
        g.height = (int)h;
        if (g.width < 0 || g.height < 0) {
            skips->add(c, "negative size");
        } else if (x < 0 || y < 0 || x + g.width > W || y + g.height > H) {
            skips->add(c, "box outside the atlas");
        } else {
            g.xoffset = (float)xo;
            g.yoffset = (float)yo;
            g.xadvance = (float)xa;
            g.u = (float)(x / W);
            g.v = (float)(y / H);
            g.uw = (float)(g.width / W);
            g.vh = (float)(g.height / H);
            keepGlyph(f, g, &count);
        }
    }
    return count;
}

// ---- decoder program ----------------------------------------------------------------

const char* const DECODER_VERTEX = "#version 330 core\n"
                                   "layout(location = 0) in vec2 aPos;\n"
                                   "layout(location = 1) in vec2 aUV;\n"
                                   "layout(location = 2) in vec2 aUVMin;\n"
                                   "layout(location = 3) in vec2 aUVMax;\n"
                                   "out vec2 vUV;\n"
                                   "out vec2 vUVMin;\n"
                                   "out vec2 vUVMax;\n"
                                   "void main() {\n"
                                   "    vUV = aUV;\n"
                                   "    vUVMin = aUVMin;\n"
                                   "    vUVMax = aUVMax;\n"
                                   "    gl_Position = vec4(aPos, 0.0, 1.0);\n"
                                   "}\n";

// The median of the three channels is the signed distance, scaled about the edge value 0.5: a
// sample of 0.6 with uPxScale 2 becomes 0.7. The result is not clamped here; the float target
// keeps values above 1, and blending with GL_MAX over a target cleared to 0 removes negative ones.
const char* const DECODER_FRAGMENT =
    "#version 330 core\n"
    "in vec2 vUV;\n"
    "in vec2 vUVMin;\n"
    "in vec2 vUVMax;\n"
    "uniform sampler2D uAtlas;\n"
    "uniform float uPxScale;\n"
    "out vec4 fragColor;\n"
    "float median3(float a, float b, float c) { return max(min(a, b), min(max(a, b), c)); }\n"
    "void main() {\n"
    "    if (vUV.x < vUVMin.x || vUV.y < vUVMin.y || vUV.x > vUVMax.x || vUV.y > vUVMax.y) discard;\n"
    "    vec3 msd = texture(uAtlas, vUV).rgb;\n"
    "    vec3 r = (msd - 0.5) * uPxScale + 0.5;\n"
    "    float sd = median3(r.r, r.g, r.b);\n"
    "    fragColor = vec4(sd, sd, sd, 1.0);\n"
    "}\n";

bool validSlot(int slot) { return slot >= 0 && slot < MSDF_MAX_FONTS; }

} // namespace

// ---------------------------------------------------------------------------
// Descriptions and layout
// ---------------------------------------------------------------------------

MsdfLayout msdfParseDescription(const char* text, int atlasW, int atlasH, MsdfFont* font, int* glyphCount)
{
    // The count is cleared before any early return, so a caller reads 0 after a failure. A
    // rejected description leaves the font untouched, because nothing is written to it until the
    // layout and the atlas size have passed.
    if (glyphCount)
        *glyphCount = 0;
    if (!text || !font)
        return MSDF_LAYOUT_NONE;
    MsdfLayout layout = MSDF_LAYOUT_NONE;
    // Layout A is tested first and needs both of its keys; a text holding the keys of both layouts
    // is read as A.
    if (findKey(text, "glyphs") && findKey(text, "unicode"))
        layout = MSDF_LAYOUT_A;
    else if (findKey(text, "chars"))
        layout = MSDF_LAYOUT_B;
    if (layout == MSDF_LAYOUT_NONE) {
        logWarn(LOG_CH_TEXT, "[MSDF] Unrecognised JSON format (no chars/glyphs+unicode)\n");
        return MSDF_LAYOUT_NONE;
    }
    double W = atlasW, H = atlasH, S = 48.0;
    if (layout == MSDF_LAYOUT_A && !layoutAScale(text, &W, &H, &S))
        return MSDF_LAYOUT_NONE;
    // The condition is written as a negated range so that NaN is rejected too. Every texture
    // coordinate is divided by W or H, so neither may be 0.
    if (!(W >= 1 && W <= MAX_ATLAS_PIXELS && H >= 1 && H <= MAX_ATLAS_PIXELS)) {
        logWarn(LOG_CH_TEXT, "[MSDF] Rejected description: atlas size %gx%g out of range\n", W, H);
        return MSDF_LAYOUT_NONE;
    }
    // The longer key is preferred and plain "range" is the fallback. A value that is unreadable,
    // not positive or at least a million leaves the font's default pixel range.
    const char* rk = findKey(text, "distanceRange");
    if (!rk)
        rk = findKey(text, "range");
    double range;
    if (rk && numberAfterKey(rk, &range) && range > 0 && range < 1e6)
        font->pxRange = (float)range;
    GlyphSkips skips;
    const int n = layout == MSDF_LAYOUT_A ? parseLayoutA(text, W, H, S, font, &skips)
                                          : parseLayoutB(text, W, H, font, &skips);
    if (skips.count)
        logWarn(LOG_CH_TEXT, "[MSDF] Skipped %d damaged glyph entr%s (first: code %d, %s)\n", skips.count,
                skips.count == 1 ? "y" : "ies", skips.firstCode, skips.firstWhy);
    if (glyphCount)
        *glyphCount = n;
    // The layout is returned even when no glyph was kept, so a caller that needs glyphs has to
    // look at the count.
    return layout;
}

// Measures the text first, then places it with the same pen steps, so both loops must treat spaces
// and absent glyphs alike. With out null it only counts the quads; otherwise out needs room for
// MSDF_MAX_TEXT quads. Longer text is cut, and info is filled in even when no quad results.
int msdfLayoutText(const MsdfFont& f, const char* text, float* out, MsdfLayoutInfo* info)
{
    if (!text)
        return 0;
    const int n = (int)std::min(strlen(text), (size_t)MSDF_MAX_TEXT);
    auto glyphOf = [&](int k) -> const MsdfGlyph* {
        // The cast to unsigned makes bytes of multi-byte UTF-8 characters 128 or more, so they are
        // skipped instead of indexing the table with a negative number.
        const unsigned char c = (unsigned char)text[k];
        if (c >= 128 || !f.hasGlyph[c])
            return nullptr;
        return &f.glyphs[c];
    };
    // Spaces use this width and not the advance the font gives them, and only when the font has a
    // space glyph; without one they take no room.
    const float spaceAdvance = 0.3f * f.maxGlyphHeight;

    // Vertical extent of the glyphs that have a height.
    float top = 1e9f, bottom = -1e9f;
    bool tall = false;
    for (int k = 0; k < n; k++) {
        const MsdfGlyph* g = glyphOf(k);
        // Spaces and flat glyphs must not stretch the vertical extent, or the text would be
        // centred around ink that is not there.
        if (!g || text[k] == ' ' || g->height <= 0)
            continue;
        top = std::min(top, g->yoffset);
        bottom = std::max(bottom, g->yoffset + (float)g->height);
        tall = true;
    }
    float L;
    if (!tall) {
        top = 0.0f;
        L = f.maxGlyphHeight;
    } else {
        L = bottom - top;
        // A line less than a pixel high would be blown up enormously by the fit, so the font's
        // tallest glyph sets the height instead.
        if (L < 1.0f)
            L = f.maxGlyphHeight;
    }

    // Horizontal extent.
    float pen = 0.0f, left = 1e9f, right = -1e9f;
    bool wide = false;
    for (int k = 0; k < n; k++) {
        if (text[k] == ' ') {
            if (glyphOf(k))
                pen += spaceAdvance;
            continue;
        }
        const MsdfGlyph* g = glyphOf(k);
        if (!g)
            continue;
        // Only glyphs with a width shape the extent, but the pen moves for the others as well.
        if (g->width > 0) {
            const float x0 = g->xoffset + pen;
            left = std::min(left, x0);
            right = std::max(right, x0 + (float)g->width);
            wide = true;
        }
        pen += g->xadvance;
    }
    float Wt;
    if (!wide) {
        left = 0.0f;
        Wt = pen;
    } else {
        Wt = right - left;
    }
    if (Wt < 1.0f)
        Wt = 1.0f;
    // A font whose glyphs all lack a height leaves L at 0, and the scale below divides by it.
    if (L < 1e-6f)
        L = 1.0f;

    const float T = (float)MSDF_TARGET_SIZE;
    // The smaller of the two ratios fits the text into 90 percent of the target both ways. If T
    // were 1000, with Wt 300 and L 50, s would be min(3, 18) = 3 and the text 900 pixels wide.
    const float s = std::min(0.9f * T / Wt, 0.9f * T / L);
    const float oy = (T - L * s) * 0.5f;
    // Half the spare width, less the scaled left edge, so that the leftmost ink and not the pen's
    // start lands on the margin.
    const float ox = (T - Wt * s) * 0.5f - left * s;
    if (info)
        *info = MsdfLayoutInfo{s, ox, oy, top, L, left, Wt};

    int quads = 0;
    pen = 0.0f;
    for (int k = 0; k < n; k++) {
        if (text[k] == ' ') {
            if (glyphOf(k))
                pen += spaceAdvance;
            continue;
        }
        const MsdfGlyph* g = glyphOf(k);
        if (!g)
            continue;
        if (g->width > 0 && g->height > 0 && out) {
            const float x0 = (g->xoffset + pen) * s + ox;
            const float y0 = (g->yoffset - top) * s + oy;
            const float w = (float)g->width * s, h = (float)g->height * s;
            // Texture extent per target pixel, times the margin: the quad grows by QUAD_MARGIN
            // pixels and its coordinates grow in proportion, so the glyph itself keeps its size
            // and place.
            const float du = g->uw != 0.0f ? QUAD_MARGIN * g->uw / w : 0.0f;
            const float dv = g->vh != 0.0f ? QUAD_MARGIN * g->vh / h : 0.0f;
            const float px0 = (x0 - QUAD_MARGIN) / T * 2.0f - 1.0f, px1 = (x0 + w + QUAD_MARGIN) / T * 2.0f - 1.0f;
            // Pixel 0 maps to -1 with no flip, so the top of the text ends up in the target's
            // first row, the order in which the TrueType path uploads its canvas.
            const float py0 = (y0 - QUAD_MARGIN) / T * 2.0f - 1.0f, py1 = (y0 + h + QUAD_MARGIN) / T * 2.0f - 1.0f;
            const float u0 = g->u - du, u1 = g->u + g->uw + du;
            const float v0 = g->v - dv, v1 = g->v + g->vh + dv;
            const float corners[6][4] = {{px0, py0, u0, v0}, {px1, py0, u1, v0}, {px0, py1, u0, v1},
                                         {px1, py0, u1, v0}, {px1, py1, u1, v1}, {px0, py1, u0, v1}};
            float* q = out + (size_t)quads * MSDF_QUAD_FLOATS;
            for (int vtx = 0; vtx < 6; vtx++) {
                float* p = q + vtx * MSDF_VERTEX_FLOATS;
                p[0] = corners[vtx][0];
                p[1] = corners[vtx][1];
                p[2] = corners[vtx][2];
                p[3] = corners[vtx][3];
                // The unwidened box goes into all six vertices, so it stays constant over the quad
                // and the fragment stage can test against it.
                p[4] = g->u;
                p[5] = g->v;
                p[6] = g->u + g->uw;
                p[7] = g->v + g->vh;
            }
            quads++;
        } else if (g->width > 0 && g->height > 0) {
            quads++;
        }
        pen += g->xadvance;
    }
    return quads;
}

// ---------------------------------------------------------------------------
// Fonts
// ---------------------------------------------------------------------------

namespace {

// Widening to 64 bits before multiplying avoids overflow for large pictures. Four bytes a texel
// makes 2048 x 2048 come to 16 MB.
long long atlasBytes(int w, int h) { return (long long)w * h * 4; }

// "64 MB", or "16 KB" below a megabyte.
void bytesText(long long bytes, char* out, size_t size)
{
    if (bytes >= 1024 * 1024)
        snprintf(out, size, "%lld MB", bytes / (1024 * 1024));
    else
        snprintf(out, size, "%lld KB", bytes / 1024);
}

// Whether the atlas at path is left unloaded for now: its header declares
// a picture a font atlas may be (*w x *h) that would take the loaded atlases
// past their budget. A picture the header does not tell, or one too large
// for an atlas, is not: its decode says what is wrong with it.
bool atlasWaits(const char* path, int* w, int* h)
{
    *w = *h = 0;
    FILE* in = platformOpenRegularFile(path, "rb");
    if (!in)
        return false;
    ImageProbe probe;
    const bool known = imageProbeFile(in, &probe);
    fclose(in);
    char why[128];
    // A picture that is unreadable or too large is reported as not waiting, so the caller goes on
    // to decode it and logs the decoder's reason.
    if (!known || !imageFitsBudget(probe.width, probe.height, IMAGE_BUDGET_ATLAS, why, sizeof why))
        return false;
    *w = probe.width;
    *h = probe.height;
    // Reaching the budget exactly is allowed; only going past it makes the atlas wait.
    return msdfAtlasBytesHeld() + atlasBytes(*w, *h) > g_msdfAtlasBudget;
}

// Expects a surface with 4 bytes a pixel and leaves it to the caller to free.
GLuint atlasUpload(const SDL_Surface* png)
{
    GLuint tex = 0;
    glGenTextures(1, &tex);
    glBindTexture(GL_TEXTURE_2D, tex);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    // The row length is counted in pixels, hence the pitch over 4; it covers surfaces whose rows
    // are padded. It is global state, so it goes back to 0 after the upload or later uploads would
    // read with the wrong stride.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, png->pitch / 4);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, png->w, png->h, 0, GL_RGBA, GL_UNSIGNED_BYTE, png->pixels);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glSetTextureSampling(GL_LINEAR, GL_CLAMP_TO_EDGE);
    glBindTexture(GL_TEXTURE_2D, 0);
    return tex;
}

// Loads the atlas of a font listed without it, after unloading the atlases
// used longest ago until it fits beside the others. False, logged and told,
// when it cannot be: its text is then not drawn.
bool atlasLoadOnUse(int slot)
{
    MsdfFont& f = g_msdfFonts[slot];
    const long long bytes = atlasBytes(f.atlasWidth, f.atlasHeight);
    char size[32], most[32];
    bytesText(bytes, size, sizeof size);
    bytesText(g_msdfAtlasBudget, most, sizeof most);
    if (bytes > g_msdfAtlasBudget) {
        logWarn(LOG_CH_TEXT,
                "[MSDF] Font %d '%s': atlas %dx%d (%s) is larger than the %s all font atlases may hold: its "
                "text is not drawn\n",
                slot, f.name, f.atlasWidth, f.atlasHeight, size, most);
        NotifyF(NOTIFY_WARNING, "Font '%s': its atlas (%s) is larger than the %s font atlases may hold", f.name, size,
                most);
        return false;
    }
    char why[256];
    // The picture is decoded and checked before anything is unloaded, so a failed load does not
    // cost other fonts their atlases.
    SDL_Surface* png = imageLoadRGBA(f.pngPath, why, sizeof why, &IMAGE_BUDGET_ATLAS);
    if (!png) {
        logError(LOG_CH_TEXT, "[MSDF] Failed to load PNG: %s - %s\n", f.pngPath, why);
        NotifyF(NOTIFY_WARNING, "Font '%s': its atlas did not load (%s)", f.name, why);
        return false;
    }
    // Glyph coordinates were divided by the size found at the scan, so a picture of another size
    // would show the wrong parts of the atlas.
    if (png->w != f.atlasWidth || png->h != f.atlasHeight) {
        logWarn(LOG_CH_TEXT,
                "[MSDF] Font %d '%s': atlas %s is %dx%d, %dx%d when the folder was scanned: its text is not "
                "drawn until the fonts are reloaded\n",
                slot, f.name, f.pngPath, png->w, png->h, f.atlasWidth, f.atlasHeight);
        NotifyF(NOTIFY_WARNING, "Font '%s': its atlas changed since the folder was scanned: reload the fonts", f.name);
        SDL_FreeSurface(png);
        return false;
    }
    int unloaded = 0;
    // The font being loaded has no texture yet and so is not in the held sum; its bytes are added
    // by hand. Each round unloads the slot with the smallest use tick until the sum fits.
    while (msdfAtlasBytesHeld() + bytes > g_msdfAtlasBudget) {
        int oldest = -1;
        for (int i = 0; i < MSDF_MAX_FONTS; i++)
            if (i != slot && g_msdfFonts[i].atlasTexture && (oldest < 0 || s_atlasUse[i] < s_atlasUse[oldest]))
                oldest = i;
        if (oldest < 0)
            break;
        glDeleteTextures(1, &g_msdfFonts[oldest].atlasTexture);
        // Clearing the name lowers msdfAtlasBytesHeld and lets the loop end. The font stays loaded
        // with its glyphs, and texts already drawn with it keep their own textures.
        g_msdfFonts[oldest].atlasTexture = 0;
        unloaded++;
    }
    f.atlasTexture = atlasUpload(png);
    SDL_FreeSurface(png);
    logInfo(LOG_CH_TEXT,
            "[MSDF] Font %d '%s': atlas %dx%d (%s) loaded for a text, %d other atlas(es) unloaded to keep the "
            "font atlases within %s\n",
            slot, f.name, f.atlasWidth, f.atlasHeight, size, unloaded, most);
    return true;
}

} // namespace

long long msdfAtlasBytesHeld()
{
    // The sum is taken over the slots on every call, so there is no running total to keep right
    // when a texture comes or goes.
    long long held = 0;
    for (const MsdfFont& f : g_msdfFonts)
        if (f.atlasTexture)
            held += atlasBytes(f.atlasWidth, f.atlasHeight);
    return held;
}

bool loadMSDFFont(int slot, const char* jsonPath, const char* pngPath)
{
    if (!validSlot(slot) || !jsonPath || !pngPath)
        return false;
    MsdfFont& f = g_msdfFonts[slot];
    // The slot is emptied by assignment, which deletes no texture, so it must hold none on entry;
    // scanFontFolder passes only slots that are not loaded.
    f = MsdfFont();

    std::string text;
    {
        FILE* in = platformOpenRegularFile(jsonPath, "rb");
        if (!in) {
            logError(LOG_CH_TEXT, "[MSDF] Failed to open JSON: %s\n", jsonPath);
            return false;
        }
        char buf[65536];
        size_t got;
        // Reading stops as soon as the text is longer than the limit, so at most one buffer too
        // many is held before the file is refused.
        while ((got = fread(buf, 1, sizeof buf, in)) > 0 && (long)text.size() <= MAX_DESCRIPTION_BYTES)
            text.append(buf, got);
        fclose(in);
        if ((long)text.size() > MAX_DESCRIPTION_BYTES) {
            logError(LOG_CH_TEXT, "[MSDF] Failed to open JSON: %s (larger than %ld bytes)\n", jsonPath,
                     MAX_DESCRIPTION_BYTES);
            return false;
        }
    }

    // An atlas that would take the atlases past their budget is left for the
    // first text drawn with the font; its size comes from its header.
    int aw = 0, ah = 0;
    SDL_Surface* png = nullptr;
    if (!atlasWaits(pngPath, &aw, &ah)) {
        char why[256];
        png = imageLoadRGBA(pngPath, why, sizeof why, &IMAGE_BUDGET_ATLAS);
        if (!png) {
            logError(LOG_CH_TEXT, "[MSDF] Failed to load PNG: %s - %s\n", pngPath, why);
            return false;
        }
        aw = png->w;
        ah = png->h;
    }
    int glyphs = 0;
    // Parsing goes into a separate record, so a description rejected midway leaves the slot empty
    // and not half filled.
    MsdfFont parsed;
    parsed.atlasWidth = aw;
    parsed.atlasHeight = ah;
    if (msdfParseDescription(text.c_str(), aw, ah, &parsed, &glyphs) == MSDF_LAYOUT_NONE) {
        if (png)
            SDL_FreeSurface(png);
        return false;
    }
    f = parsed;
    if (png) {
        f.atlasTexture = atlasUpload(png);
        // Loading counts as a use, so a fresh atlas is not the first to be unloaded.
        s_atlasUse[slot] = ++s_atlasTick;
        SDL_FreeSurface(png);
    }

    // A font counts as loaded even when its atlas was left out; the texture name being 0 is what
    // tells renderMSDFToFBO to fetch it.
    f.loaded = true;
    snprintf(f.jsonPath, sizeof f.jsonPath, "%s", jsonPath);
    snprintf(f.pngPath, sizeof f.pngPath, "%s", pngPath);
    const char* base = strrchr(jsonPath, '/');
    if (!base)
        base = strrchr(jsonPath, '\\');
    snprintf(f.name, sizeof f.name, "%s", base ? base + 1 : jsonPath);
    // Only the last extension goes: "fonts/title.v2.json" gives the name "title.v2".
    if (char* dot = strrchr(f.name, '.'))
        *dot = 0;
    logInfo(LOG_CH_TEXT, "[MSDF] Loaded font %d '%s': %d glyphs, atlas %dx%d pxRange=%.1f\n", slot, f.name, glyphs,
            f.atlasWidth, f.atlasHeight, f.pxRange);
    if (!f.atlasTexture) {
        char size[32], held[32], most[32];
        bytesText(atlasBytes(aw, ah), size, sizeof size);
        bytesText(msdfAtlasBytesHeld(), held, sizeof held);
        bytesText(g_msdfAtlasBudget, most, sizeof most);
        logWarn(LOG_CH_TEXT,
                "[MSDF] Font %d '%s': atlas %dx%d (%s) left unloaded, the font atlases hold %s of the %s they "
                "may: it loads when a text uses the font\n",
                slot, f.name, aw, ah, size, held, most);
    }
    return true;
}

// Scanning again only adds: descriptions already held are recognised by their path and skipped,
// and no slot is emptied. g_useMSDF is turned on by the first success and is not turned off here.
int scanFontFolder()
{
    // The font folder itself, when missing: never a chain of folders on
    // the way to it (the name comes from the settings file). A failure
    // shows as a folder with nothing in it.
    std::error_code ec;
    std::filesystem::create_directory(g_fontDir, ec);
    int count = 0;
    for (const std::string& name : platformScanFolder(g_fontDir, "*.json")) {
        const std::string stem = name.size() > 5 ? name.substr(0, name.size() - 5) : name;
        const std::string json = g_fontDir + "/" + name;
        const std::string png = g_fontDir + "/" + stem + ".png";
        // A description without a picture of the same name is passed over silently; other
        // programs' JSON files may lie in the folder.
        FILE* probe = platformOpenRegularFile(png.c_str(), "rb");
        if (!probe)
            continue;
        fclose(probe);
        bool known = false;
        int slot = -1;
        // One pass finds both whether the file is already loaded and the first free slot. A file
        // whose load fails takes no slot, so the next one tries the same.
        for (int i = 0; i < MSDF_MAX_FONTS; i++) {
            if (g_msdfFonts[i].loaded && json == g_msdfFonts[i].jsonPath)
                known = true;
            if (!g_msdfFonts[i].loaded && slot < 0)
                slot = i;
        }
        if (known)
            continue;
        if (slot < 0) {
            logWarn(LOG_CH_TEXT, "[MSDF] All %d font slots full\n", MSDF_MAX_FONTS);
            break;
        }
        if (loadMSDFFont(slot, json.c_str(), png.c_str())) {
            count++;
            g_useMSDF = true;
        }
    }
    logInfo(LOG_CH_TEXT, "[MSDF] Folder scan '%s': %d new font(s) loaded\n", g_fontDir.c_str(), count);
    return count;
}

// ---------------------------------------------------------------------------
// Rendering
// ---------------------------------------------------------------------------

bool initMSDFDecoder()
{
    // Both outcomes are remembered, so calling this before every text costs nothing after the
    // first time.
    if (g_msdfDecoderProg)
        return true;
    if (s_decoderFailed)
        return false;
    return msdfBuildDecoder(DECODER_VERTEX, DECODER_FRAGMENT);
}

bool msdfBuildDecoder(const char* vertexSource, const char* fragmentSource)
{
    // A rebuild replaces the program but keeps the vertex array and buffer, whose layout does not
    // depend on the sources given, provided the new vertex stage uses the same four attribute
    // locations.
    if (g_msdfDecoderProg)
        glDeleteProgram(g_msdfDecoderProg);
    g_msdfDecoderProg = 0;
    const char* fail = "[MSDF] Decoder shader error (%s): %s\n";
    GLuint vs = engineCompileStage(GL_VERTEX_SHADER, vertexSource, "msdf-decoder-vert", fail, 1024);
    GLuint fs = engineCompileStage(GL_FRAGMENT_SHADER, fragmentSource, "msdf-decoder-frag", fail, 1024);
    g_msdfDecoderProg = engineLinkProgram(vs, 0, fs, "msdf-decoder", "[MSDF] Decoder link error (%s): %s\n", 1024);
    s_decoderFailed = g_msdfDecoderProg == 0;
    if (s_decoderFailed) {
        logError(LOG_CH_TEXT, "[MSDF] Decoder program unavailable: MSDF text falls back to the TrueType font\n");
        return false;
    }
    if (g_msdfDecoderVAO)
        return true;
    // The bindings found on entry are restored at the end, as this can run in the middle of a
    // frame on the first text drawn.
    GLint prevVao = 0, prevBuf = 0;
    glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &prevVao);
    glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &prevBuf);
    glGenVertexArrays(1, &g_msdfDecoderVAO);
    glGenBuffers(1, &g_msdfDecoderVBO);
    glBindVertexArray(g_msdfDecoderVAO);
    glBindBuffer(GL_ARRAY_BUFFER, g_msdfDecoderVBO);
    glBufferData(GL_ARRAY_BUFFER, DECODER_BUFFER_BYTES, nullptr, GL_DYNAMIC_DRAW);
    // Four pairs of floats one after another: position, texture coordinate, then the lower and
    // upper corner of the glyph's box, at byte offsets 0, 8, 16 and 24.
    for (int a = 0; a < 4; a++) {
        glVertexAttribPointer((GLuint)a, 2, GL_FLOAT, GL_FALSE, MSDF_VERTEX_FLOATS * sizeof(float),
                              (void*)(uintptr_t)(a * 2 * sizeof(float)));
        glEnableVertexAttribArray((GLuint)a);
    }
    glBindVertexArray((GLuint)prevVao);
    glBindBuffer(GL_ARRAY_BUFFER, (GLuint)prevBuf);
    return true;
}

void msdfDeleteDecoder()
{
    if (g_msdfDecoderProg)
        glDeleteProgram(g_msdfDecoderProg);
    if (g_msdfDecoderVBO)
        glDeleteBuffers(1, &g_msdfDecoderVBO);
    if (g_msdfDecoderVAO)
        glDeleteVertexArrays(1, &g_msdfDecoderVAO);
    g_msdfDecoderProg = g_msdfDecoderVAO = g_msdfDecoderVBO = 0;
    // Forgetting the failure lets the next initMSDFDecoder try afresh.
    s_decoderFailed = false;
}

// Gives a new texture that the caller owns and must delete, or 0 when nothing was drawn. The
// viewport is put back, while framebuffer 0 is left bound and blending is left off.
unsigned int renderMSDFToFBO(const char* text, int slot)
{
    if (!initMSDFDecoder())
        return 0;
    if (!validSlot(slot) || !g_msdfFonts[slot].loaded || !text || !text[0])
        return 0;
    const MsdfFont& f = g_msdfFonts[slot];
    static float verts[MSDF_MAX_TEXT * MSDF_QUAD_FLOATS];
    // Layout comes before the atlas check, so text without a visible glyph neither loads an atlas
    // nor unloads another.
    const int quads = msdfLayoutText(f, text, verts, nullptr);
    if (quads == 0)
        return 0;
    // f refers to the slot itself, so the texture name atlasLoadOnUse stores is the one bound
    // below.
    if (!f.atlasTexture && !atlasLoadOnUse(slot))
        return 0;
    s_atlasUse[slot] = ++s_atlasTick;
    static_assert(MSDF_MAX_TEXT * MSDF_QUAD_FLOATS * sizeof(float) <= DECODER_BUFFER_BYTES, "decoder buffer");

    GLuint tex = 0, fbo = 0;
    glGenTextures(1, &tex);
    glBindTexture(GL_TEXTURE_2D, tex);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA16F, MSDF_TARGET_SIZE, MSDF_TARGET_SIZE, 0, GL_RGBA, GL_HALF_FLOAT, nullptr);
    glSetTextureSampling(GL_LINEAR, GL_CLAMP_TO_EDGE);
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, tex, 0);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
        logError(LOG_CH_TEXT, "[MSDF] Text target incomplete\n");
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glDeleteFramebuffers(1, &fbo);
        glDeleteTextures(1, &tex);
        return 0;
    }
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    glViewport(0, 0, MSDF_TARGET_SIZE, MSDF_TARGET_SIZE);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_DEPTH_TEST);
    glEnable(GL_BLEND);
    // Where glyph quads overlap, the larger distance wins, so neighbours join without adding up to
    // a bright seam. GL_MAX ignores the blend factors.
    glBlendEquation(GL_MAX);
    glBlendFunc(GL_ONE, GL_ONE);
    glUseProgram(g_msdfDecoderProg);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, f.atlasTexture);
    glUniform1i(glGetUniformLocation(g_msdfDecoderProg, "uAtlas"), 0);
    // A pixel range of 4 leaves the samples as they are and 8 doubles their contrast around the
    // edge; a range of 0 or less counts as 4.
    glUniform1f(glGetUniformLocation(g_msdfDecoderProg, "uPxScale"), f.pxRange > 0.0f ? f.pxRange * 0.25f : 1.0f);
    glBindVertexArray(g_msdfDecoderVAO);
    glBindBuffer(GL_ARRAY_BUFFER, g_msdfDecoderVBO);
    glBufferSubData(GL_ARRAY_BUFFER, 0, (GLsizeiptr)quads * MSDF_QUAD_FLOATS * (GLsizeiptr)sizeof(float), verts);
    glDrawArrays(GL_TRIANGLES, 0, quads * 6);
    glBindVertexArray(0);
    // The blend equation goes back to adding because other drawing that turns blending on would
    // otherwise inherit GL_MAX.
    glBlendEquation(GL_FUNC_ADD);
    glDisable(GL_BLEND);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    // Deleting the framebuffer leaves the texture alive, which is all the caller needs.
    glDeleteFramebuffers(1, &fbo);
    glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
    return tex;
}

// Draws white text centred on a square canvas of the same side as the MSDF target and uploads it.
// The caller owns the texture; empty text, no default font or a failed surface gives 0.
unsigned int renderTextToTexture(const char* text, int size)
{
    if (!text || !text[0] || !g_defaultFont)
        return 0;
    // The performer's size (TTF Size on the card) is honoured.
    TTF_SetFontSize(g_defaultFont, std::clamp(size, 8, 500));
    SDL_Surface* rendered = TTF_RenderUTF8_Blended(g_defaultFont, text, SDL_Color{255, 255, 255, 255});
    if (!rendered) {
        logError(LOG_CH_TEXT, "[TEXT] Failed to render: %s\n", SDL_GetError());
        return 0;
    }
    // On a little-endian machine this format stores the bytes as R, G, B, A, the order the upload
    // below names.
    SDL_Surface* canvas = SDL_CreateRGBSurfaceWithFormat(0, MSDF_TARGET_SIZE, MSDF_TARGET_SIZE, 32,
                                                         SDL_PIXELFORMAT_ABGR8888);
    if (!canvas) {
        SDL_FreeSurface(rendered);
        return 0;
    }
    SDL_FillRect(canvas, nullptr, 0);
    // Text larger than the canvas gets a negative offset and is cut equally at both ends: 200
    // pixels too wide starts at -100.
    SDL_Rect at{(MSDF_TARGET_SIZE - rendered->w) / 2, (MSDF_TARGET_SIZE - rendered->h) / 2, rendered->w, rendered->h};
    SDL_SetSurfaceBlendMode(rendered, SDL_BLENDMODE_BLEND);
    SDL_BlitSurface(rendered, nullptr, canvas, &at);
    GLuint tex = 0;
    glGenTextures(1, &tex);
    glBindTexture(GL_TEXTURE_2D, tex);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, canvas->pitch / 4);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, MSDF_TARGET_SIZE, MSDF_TARGET_SIZE, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 canvas->pixels);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glSetTextureSampling(GL_LINEAR, GL_CLAMP_TO_EDGE);
    glBindTexture(GL_TEXTURE_2D, 0);
    SDL_FreeSurface(rendered);
    SDL_FreeSurface(canvas);
    return tex;
}

// Replaces the layer's texture, or leaves it at 0 when the text is empty or cannot be drawn. The
// TrueType path is taken only when no MSDF font is usable or the decoder did not build; a failed
// MSDF draw does not fall through to it.
void updateTextLayerTexture(int i)
{
    if (i < 0 || i >= MAX_LAYERS || layers[i].type != LT_TEXT)
        return;
    LayerState& L = layers[i];
    textReleaseLayer(i);
    L.textUseMSDF = false;
    // The flag drops before drawing, so text that fails is not tried again each frame until
    // something marks it dirty anew.
    L.textDirty = false;
    // The terminator is forced because the content is used as a C string from here on, whatever
    // filled the buffer.
    L.textContent[sizeof L.textContent - 1] = 0;
    if (!L.textContent[0])
        return;
    const bool msdf = g_useMSDF && validSlot(L.textFontIdx) && g_msdfFonts[L.textFontIdx].loaded;
    if (msdf && initMSDFDecoder()) {
        L.textTexture = renderMSDFToFBO(L.textContent, L.textFontIdx);
        logInfo(LOG_CH_TEXT, "[MSDF] Layer %d: '%s' -> FBO tex %u (font '%s')\n", i, L.textContent, L.textTexture,
                g_msdfFonts[L.textFontIdx].name);
        return;
    }
    L.textTexture = renderTextToTexture(L.textContent, L.textPixelSize);
    logInfo(LOG_CH_TEXT, "[TTF] Layer %d: rendered '%s' -> texture %u\n", i, L.textContent, L.textTexture);
}

void textNoteEditing(int layer)
{
    if (layer >= 0 && layer < MAX_LAYERS)
        s_editTick[layer] = s_textTick + 1;
}

// Must run once a frame, since its own tick measures the typing pause.
void textPreRender()
{
    s_textTick++;
    const int n = std::clamp(layerCount, 0, MAX_LAYERS);
    for (int i = 0; i < n; i++) {
        const LayerState& L = layers[i];
        if (L.type != LT_TEXT || !L.textDirty)
            continue;
        // A note made at tick 10 stores 11; ticks 11 and 12 are skipped and tick 13 rebuilds.
        // Noting again during that time starts the wait over. The test for more than 0 keeps a
        // layer that was never edited from being held back at tick 1.
        if (s_editTick[i] >= s_textTick - 1 && s_editTick[i] > 0)
            continue; // still being typed
        updateTextLayerTexture(i);
    }
}

void textReleaseLayer(int layer)
{
    if (layer < 0 || layer >= MAX_LAYERS)
        return;
    LayerState& L = layers[layer];
    // The name is cleared after deletion, so releasing a layer twice does nothing the second time.
    if (L.textTexture)
        glDeleteTextures(1, &L.textTexture);
    L.textTexture = 0;
}

void msdfShutdownAtlases()
{
    for (int i = 0; i < 2; i++) {
        if (g_msdfFonts[i].atlasTexture) {
            glDeleteTextures(1, &g_msdfFonts[i].atlasTexture);
            g_msdfFonts[i].atlasTexture = 0;
        }
    }
}

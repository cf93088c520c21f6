// Font files: a bounds-checked walk of the TrueType structures the UI's font
// loader reads, in the order and with the choices it makes.
#include "platform/font_check.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/platform.h"

namespace {

// A failed check: the reason, and false.
struct Checker {
    const unsigned char* data;
    size_t size;
    char* why;
    size_t whySize;

    // Copies reason into the caller's buffer, cut to whySize, so a reason built in a local array
    // may go out of scope afterwards. The false it returns lets a check end with return
    // c.fail(...).
    bool fail(const char* reason) const
    {
        snprintf(why, whySize, "%s", reason);
        return false;
    }
    // Testing off first keeps size - off from wrapping, and no sum off + n is formed that could
    // overflow. With size 100, off 98 and n 4, the second test is 4 <= 2 and fails.
    bool has(uint64_t off, uint64_t n) const { return off <= size && n <= size - off; }
    // Reads that fail outside the file.
    bool u8(uint64_t off, uint32_t* v) const
    {
        // On failure *v keeps its old value, so callers that ignore the result set their variable
        // beforehand or have already proved the range.
        if (!has(off, 1))
            return false;
        *v = data[off];
        return true;
    }
    bool u16(uint64_t off, uint32_t* v) const
    {
        if (!has(off, 2))
            return false;
        *v = (uint32_t)data[off] << 8 | data[off + 1];
        return true;
    }
    bool s16(uint64_t off, int32_t* v) const
    {
        uint32_t u;
        if (!u16(off, &u))
            return false;
        *v = (int16_t)u;
        // The cast to 16 bits restores the sign: 0xFFFE becomes -2.
        return true;
    }
    bool u32(uint64_t off, uint32_t* v) const
    {
        uint32_t hi, lo;
        if (!u16(off, &hi) || !u16(off + 2, &lo))
            return false;
        *v = hi << 16 | lo;
        return true;
    }
};

// A byte range counted from the start of the data. findTable fills it in only after has() accepted
// the range, so reads within length stay inside the file.
struct Table {
    uint32_t offset = 0, length = 0;
    bool found = false;
};

struct Font {
    Table cmap, head, hhea, hmtx, maxp, loca, glyf;
    // Sizes state and bounds the glyph indices that checkGlyph and checkComposite accept.
    uint32_t numGlyphs = 0;
    // 0: loca holds 16-bit offsets in units of two bytes; 1: 32-bit byte offsets.
    uint32_t longLoca = 0;
    int32_t height = 0;               // ascent - descent: the loader scales it to the pixel size
    uint64_t indexMap = 0;            // offset of the chosen character map subtable
    std::vector<unsigned char> state; // per glyph: GLYPH_UNSEEN, _OPEN, _GOOD
};

// A glyph goes from UNSEEN to OPEN to GOOD. One that fails stays OPEN, which does no harm because
// the first bad glyph ends the whole check.
enum { GLYPH_UNSEEN = 0, GLYPH_OPEN, GLYPH_GOOD };

// The first directory entry of the tag (the loader takes the first).
bool findTable(const Checker& c, uint32_t numTables, const char* tag, Table* t)
{
    // The caller must have checked that the directory of numTables records lies in the file, since
    // memcmp reads it directly. A missing tag also returns true, with found left false; false
    // means the entry points outside the file.
    for (uint32_t i = 0; i < numTables; i++) {
        const uint64_t rec = 12 + 16ull * i;
        if (memcmp(c.data + rec, tag, 4) != 0)
            continue;
        uint32_t off = 0, len = 0;
        c.u32(rec + 8, &off);
        c.u32(rec + 12, &len);
        if (!c.has(off, len))
            return false;
        t->offset = off;
        t->length = len;
        t->found = true;
        return true;
    }
    return true;
}

// The glyph index of a code point as the loader finds it, every read
// checked; false when a read leaves the file.
bool glyphIndex(const Checker& c, const Font& f, uint32_t cp, uint32_t* glyph)
{
    // A code point without a glyph is no error: the result is true with *glyph 0, and the caller
    // skips it.
    const uint64_t m = f.indexMap;
    uint32_t format;
    if (!c.u16(m, &format))
        return false;
    *glyph = 0;
    if (format == 0) {
        uint32_t len;
        if (!c.u16(m + 2, &len))
            return false;
        // For len below 6 the unsigned subtraction wraps to a huge number, and the second test
        // turns that case away.
        if (cp < len - 6 && len >= 6)
            return c.u8(m + 6 + cp, glyph);
        return true;
    }
    if (format == 6) {
        uint32_t first, count;
        if (!c.u16(m + 6, &first) || !c.u16(m + 8, &count))
            return false;
        // Both values are 16-bit reads held in 32 bits, so the sum cannot wrap. With first 32 and
        // count 95, code point 65 is entry 33, read at m + 76.
        if (cp >= first && cp < first + count)
            return c.u16(m + 10 + (cp - first) * 2, glyph);
        return true;
    }
    if (format == 2)
        return true; // not read by the loader: no glyph
    if (format == 4) {
        if (cp > 0xFFFF)
            return true;
        uint32_t segX2, searchRange, entrySelector, rangeShift;
        if (!c.u16(m + 6, &segX2) || !c.u16(m + 8, &searchRange) || !c.u16(m + 10, &entrySelector) ||
            !c.u16(m + 12, &rangeShift))
            return false;
        const uint32_t segcount = segX2 >> 1;
        // The file stores these as byte counts; halved they count segments, and the * 2 below
        // turns them back into bytes.
        searchRange >>= 1;
        rangeShift >>= 1;
        const uint64_t endCount = m + 14;
        uint64_t search = endCount;
        uint32_t v;
        if (!c.u16(search + rangeShift * 2, &v))
            return false;
        if (cp >= v)
            search += rangeShift * 2;
        // The search runs one entry behind the segment it looks for, and the += 2 after the loop
        // makes up for it. Four segments, with searchRange 4, entrySelector 2 and rangeShift 0
        // after halving: a code point in segment 2 is above end[1], so search moves to endCount +
        // 2; it is not above end[2], so the final step gives endCount + 4 and item 2.
        search -= 2;
        for (uint32_t k = 0; k < entrySelector; k++) {
            // entrySelector comes from the file and may be as high as 65535. A 16-bit searchRange
            // has long been halved to 0 by then, so a larger count is treated as damage.
            if (k >= 32)
                return false;
            searchRange >>= 1;
            if (!c.u16(search + searchRange * 2, &v))
                return false;
            if (cp > v)
                search += searchRange * 2;
        }
        search += 2;
        if (search < endCount)
            return false;
        const uint64_t item = (uint16_t)((search - endCount) >> 1);
        uint32_t start, last, offset;
        // The arrays of starts, deltas and range offsets follow the ends, after a two-byte pad,
        // with segcount entries each. For four segments and item 2 they are read at m + 28, m + 36
        // and m + 44.
        if (!c.u16(m + 14 + segcount * 2 + 2 + 2 * item, &start) || !c.u16(endCount + 2 * item, &last))
            return false;
        if (cp < start || cp > last)
            return true;
        const uint64_t rangeAt = m + 14 + segcount * 6 + 2 + 2 * item;
        if (!c.u16(rangeAt, &offset))
            return false;
        if (offset == 0) {
            // The sum is taken modulo 65536, which lets a negative delta work: code point 65 with
            // delta -29 gives glyph 36.
            int32_t delta;
            if (!c.s16(m + 14 + segcount * 4 + 2 + 2 * item, &delta))
                return false;
            *glyph = (uint16_t)(cp + (uint32_t)delta);
            return true;
        }
        // The offset counts from the place where it is itself stored, not from the start of the
        // map, so the sum can point far away; u16 checks the result.
        return c.u16(rangeAt + offset + (cp - start) * 2, glyph);
    }
    if (format == 12 || format == 13) {
        uint32_t ngroups;
        // Proving the whole group array here lets the search below ignore the results of its
        // reads.
        if (!c.u32(m + 12, &ngroups) || !c.has(m + 16, 12ull * ngroups))
            return false;
        int64_t low = 0, high = ngroups;
        // Binary search over the half-open span low to high. Both branches shrink it, so it ends
        // even if the groups are out of order.
        while (low < high) {
            const int64_t mid = low + ((high - low) >> 1);
            uint32_t s = 0, e = 0;
            c.u32(m + 16 + mid * 12, &s);
            c.u32(m + 16 + mid * 12 + 4, &e);
            if (cp < s) {
                high = mid;
            } else if (cp > e) {
                low = mid + 1;
            } else {
                uint32_t g = 0;
                // Format 12 counts up through the group, format 13 gives one glyph to the whole
                // group. For a group starting at 0x100 with glyph 40, code point 0x105 gives 45 or
                // 40.
                c.u32(m + 16 + mid * 12 + 8, &g);
                *glyph = format == 12 ? g + cp - s : g;
                return true;
            }
        }
        return true;
    }
    return true; // other formats: the loader finds no glyph
}

// Declared ahead because the walk is recursive: checkGlyph calls checkOutline, which calls
// checkComposite, which calls checkGlyph for the parts.
bool checkGlyph(const Checker& c, Font& f, uint32_t glyph, int depth);
bool checkOutline(const Checker& c, Font& f, uint32_t glyph, int depth);

// A simple outline: contour ends, instructions, flags and coordinates, all
// inside the glyph's bytes.
bool checkSimple(const Checker& c, uint64_t g, uint64_t end, uint32_t contours)
{
    uint32_t last = 0;
    for (uint32_t k = 0; k < contours; k++) {
        uint32_t e;
        // The ends are point indices and must rise strictly, so the last one gives the number of
        // points: ends 3 and 7 make 8 points. Being 16-bit, they also limit the flags array to
        // 65536 entries.
        if (10 + 2ull * k + 2 > end - g || !c.u16(g + 10 + 2ull * k, &e) || (k > 0 && e <= last))
            return false;
        last = e;
    }
    uint32_t ins;
    const uint64_t insAt = g + 10 + 2ull * contours;
    if (insAt + 2 > end || !c.u16(insAt, &ins))
        return false;
    // A large ins can put p past end. There is at least one point, so the flag loop tests p before
    // anything is read there.
    uint64_t p = insAt + 2 + ins;
    const uint32_t points = last + 1;
    std::vector<unsigned char> flags(points);
    uint32_t repeat = 0, flag = 0;
    for (uint32_t i = 0; i < points; i++) {
        if (repeat == 0) {
            if (p >= end)
                return false;
            flag = c.data[p++];
            // Bit 8 says that a count byte follows: the number of further points that share this
            // flag. A count of 3 covers four points in total.
            if (flag & 8) {
                if (p >= end)
                    return false;
                repeat = c.data[p++];
            }
        } else {
            repeat--;
        }
        flags[i] = (unsigned char)flag;
    }
    // Coordinates are measured, not read. A short one takes one byte, one equal to the previous
    // takes none, any other takes two. The comparison at the end then covers both runs at once.
    for (uint32_t i = 0; i < points; i++) // x
        p += (flags[i] & 2) ? 1 : ((flags[i] & 16) ? 0 : 2);
    for (uint32_t i = 0; i < points; i++) // y
        p += (flags[i] & 4) ? 1 : ((flags[i] & 32) ? 0 : 2);
    return p <= end;
}

// A composite outline: its parts, each placed by x/y offsets, each a glyph
// of the font that is checked in turn (a part that contains itself fails
// by depth).
bool checkComposite(const Checker& c, Font& f, uint64_t g, uint64_t end, int depth)
{
    uint64_t p = g + 10;
    // The cap bounds the work for a part list whose "more parts" bit stays set; a list that
    // reaches it fails.
    for (int parts = 0; parts < 1024; parts++) {
        uint32_t flags;
        int32_t index;
        if (p + 4 > end || !c.u16(p, &flags) || !c.s16(p + 2, &index))
            return false;
        p += 4;
        // Bit 2 means that the two arguments are x/y offsets; parts placed by matching points are
        // refused. The index is read as signed, so values from 0x8000 up fail too.
        if (!(flags & 2) || index < 0 || (uint32_t)index >= f.numGlyphs)
            return false;
        // Skips the offsets, two words or two bytes, and then the optional scale: one value, an
        // x/y pair or a 2x2 matrix, at two bytes a value.
        p += (flags & 1) ? 4 : 2;
        if (flags & (1 << 3))
            p += 2;
        else if (flags & (1 << 6))
            p += 4;
        else if (flags & (1 << 7))
            p += 8;
        if (p > end || !checkGlyph(c, f, (uint32_t)index, depth + 1))
            return false;
        // Bit 5 announces another part; without it the list is complete.
        if (!(flags & (1 << 5)))
            return true;
    }
    return false;
}

bool checkOutline(const Checker& c, Font& f, uint32_t glyph, int depth)
{
    // Entry glyph + 1 of loca marks the end of this outline. It exists for the last glyph too,
    // because fontCheckBytes demands numGlyphs + 1 entries. Short entries 100 and 130 become bytes
    // 200 to 260 of glyf.
    uint32_t a, b;
    if (f.longLoca) {
        if (!c.u32(f.loca.offset + 4ull * glyph, &a) || !c.u32(f.loca.offset + 4ull * glyph + 4, &b))
            return false;
    } else {
        if (!c.u16(f.loca.offset + 2ull * glyph, &a) || !c.u16(f.loca.offset + 2ull * glyph + 2, &b))
            return false;
        a *= 2;
        b *= 2;
    }
    if (a == b)
        return true; // no outline
    // a > b comes first so that b - a cannot wrap. The 10 bytes are the outline's header, which
    // the reads below can then take without testing their results.
    if (a > b || b > f.glyf.length || b - a < 10)
        return false;
    const uint64_t g = (uint64_t)f.glyf.offset + a, end = (uint64_t)f.glyf.offset + b;
    int32_t contours = 0, x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    c.s16(g, &contours);
    c.s16(g + 2, &x0);
    c.s16(g + 4, &y0);
    c.s16(g + 6, &x1);
    c.s16(g + 8, &y1);
    // The loader makes a bitmap of the box at the pixel size: a box far
    // beyond the line height would ask for a huge one.
    if (x0 > x1 || y0 > y1 || x1 - x0 > 4 * f.height || y1 - y0 > 4 * f.height)
        return false;
    if (contours > 0)
        return checkSimple(c, g, end, (uint32_t)contours);
    // A negative count marks a composite. A count of zero falls through as a glyph that draws
    // nothing.
    if (contours < 0)
        return checkComposite(c, f, g, end, depth);
    return true;
}

// A glyph's outline, once per glyph (a composite names its parts, which may
// be shared); a glyph met again while it is open contains itself.
bool checkGlyph(const Checker& c, Font& f, uint32_t glyph, int depth)
{
    // The index is tested before state is read with it. The depth limit keeps the recursion short
    // even for a long chain of different glyphs.
    if (depth > 8 || glyph >= f.numGlyphs || f.state[glyph] == GLYPH_OPEN)
        return false;
    if (f.state[glyph] == GLYPH_GOOD)
        return true;
    // Set before the descent, so that a part leading back to this glyph is noticed.
    f.state[glyph] = GLYPH_OPEN;
    if (!checkOutline(c, f, glyph, depth))
        return false;
    f.state[glyph] = GLYPH_GOOD;
    return true;
}

} // namespace

// Works from the outside in: table directory, table sizes, header fields, character map, then the
// glyphs. Each stage relies on the ranges the earlier ones proved, which is why many reads here
// ignore their result; the order must be kept.
bool fontCheckBytes(const unsigned char* data, size_t size, const unsigned short* ranges, char* why, size_t whySize)
{
    // Stands in when the caller wants no reason, so the checks can write to why without testing
    // it.
    char dummy[8];
    if (!why || whySize == 0) {
        why = dummy;
        whySize = sizeof dummy;
    }
    why[0] = 0;
    const Checker c{data, data ? size : 0, why, whySize};
    if (!data || size == 0)
        return c.fail("empty file");
    uint32_t version, numTables;
    if (!c.u32(0, &version) || !c.u16(4, &numTables) || !c.has(12, 16ull * numTables))
        return c.fail("cut short: no complete table directory");
    if (version != 0x00010000u && version != 0x74727565u) // 1.0 or 'true'
        return c.fail("not a TrueType font");
    Font f;
    // minLength reaches past the last field read from that table, such as hhea's 16-bit count at
    // offset 34, which needs 36 bytes. The tables with 0 depend on counts from the headers: loca
    // and hmtx are measured further down, glyf per outline in checkOutline.
    const struct {
        const char* tag;
        Table* table;
        uint32_t minLength;
    } TABLES[] = {{"cmap", &f.cmap, 4}, {"head", &f.head, 54}, {"hhea", &f.hhea, 36}, {"hmtx", &f.hmtx, 0},
                  {"maxp", &f.maxp, 6}, {"loca", &f.loca, 0},  {"glyf", &f.glyf, 0}};
    for (const auto& t : TABLES) {
        if (!findTable(c, numTables, t.tag, t.table))
            return c.fail("a table lies outside the file");
        if (!t.table->found || t.table->length < t.minLength) {
            char reason[64];
            snprintf(reason, sizeof reason, "no usable '%s' table", t.tag);
            return c.fail(reason);
        }
    }
    uint32_t locFormat = 0, longMetrics = 0;
    c.u16(f.maxp.offset + 4, &f.numGlyphs);
    c.u16(f.head.offset + 50, &locFormat);
    c.u16(f.hhea.offset + 34, &longMetrics);
    if (f.numGlyphs == 0 || locFormat > 1)
        return c.fail("damaged header tables");
    f.longLoca = locFormat;
    int32_t ascent = 0, descent = 0;
    c.s16(f.hhea.offset + 4, &ascent);
    c.s16(f.hhea.offset + 6, &descent);
    // Descent is normally negative: 1900 and -500 give 2400, so checkOutline accepts boxes up to
    // 9600 units a side.
    f.height = ascent - descent;
    if (f.height <= 0)
        return c.fail("no line height");
    f.state.assign(f.numGlyphs, GLYPH_UNSEEN);
    // One entry more than there are glyphs: 200 glyphs with short entries need 402 bytes.
    if ((uint64_t)f.loca.length < (f.numGlyphs + 1ull) * (locFormat ? 4 : 2))
        return c.fail("the glyph locations are cut short");
    // The first longMetrics glyphs take four bytes, the rest two: 200 glyphs with 3 long ones need
    // 12 + 394 = 406. The comparison with numGlyphs must come first, or the subtraction could
    // wrap.
    if (longMetrics == 0 || longMetrics > f.numGlyphs ||
        (uint64_t)f.hmtx.length < 4ull * longMetrics + 2ull * (f.numGlyphs - longMetrics))
        return c.fail("the glyph metrics are cut short");

    // The character map: the last Unicode or Windows Unicode subtable wins.
    uint32_t maps;
    if (!c.u16(f.cmap.offset + 2, &maps) || !c.has(f.cmap.offset + 4, 8ull * maps))
        return c.fail("the character map is cut short");
    for (uint32_t i = 0; i < maps; i++) {
        const uint64_t rec = f.cmap.offset + 4 + 8ull * i;
        uint32_t platformId = 0, encoding = 0, offset = 0;
        c.u16(rec, &platformId);
        c.u16(rec + 2, &encoding);
        // Counted from the start of cmap and not checked here; glyphIndex checks what it reads
        // through it.
        c.u32(rec + 4, &offset);
        if (platformId == 0 || (platformId == 3 && (encoding == 1 || encoding == 10)))
            f.indexMap = (uint64_t)f.cmap.offset + offset;
    }
    if (f.indexMap == 0)
        return c.fail("no Unicode character map");

    int glyphs = 0;
    // Null ranges, or a list that starts with 0, skip the loop and end in the "none of the glyphs"
    // failure.
    for (const unsigned short* r = ranges; r && r[0]; r += 2) {
        // cp is wider than the bounds, so a range that ends at 0xFFFF still terminates.
        for (uint32_t cp = r[0]; cp <= r[1]; cp++) {
            uint32_t g;
            if (!glyphIndex(c, f, cp, &g))
                return c.fail("the character map is damaged");
            // Glyph 0 means the font lacks this character, which is allowed as long as some other
            // code point has one.
            if (g == 0)
                continue;
            if (!checkGlyph(c, f, g, 0)) {
                char reason[64];
                snprintf(reason, sizeof reason, "the glyph of U+%04X is damaged", cp);
                return c.fail(reason);
            }
            glyphs++;
        }
    }
    if (glyphs == 0)
        return c.fail("none of the glyphs asked for");
    return true;
}

bool fontCheckFile(const char* path, const unsigned short* ranges, std::vector<unsigned char>* bytes, char* why,
                   size_t whySize)
{
    char dummy[8];
    if (!why || whySize == 0) {
        why = dummy;
        whySize = sizeof dummy;
    }
    std::vector<unsigned char> local;
    // Reads straight into the caller's vector when there is one. It is cleared first and again on
    // failure, so no old or rejected bytes stay in it.
    std::vector<unsigned char>& data = bytes ? *bytes : local;
    data.clear();
    FILE* f = platformOpenRegularFile(path, "rb");
    if (!f) {
        snprintf(why, whySize, "not found");
        return false;
    }
    unsigned char buf[65536];
    size_t got;
    // The size is tested as the data comes in, so an oversized file is given up at most one buffer
    // past the limit. A file of exactly the limit passes. A read error ends the loop like the end
    // of the file, and what was read is then checked.
    while ((got = fread(buf, 1, sizeof buf, f)) > 0 && (long)data.size() <= FONT_CHECK_MAX_BYTES)
        data.insert(data.end(), buf, buf + got);
    fclose(f);
    if ((long)data.size() > FONT_CHECK_MAX_BYTES) {
        snprintf(why, whySize, "larger than %ld MB", FONT_CHECK_MAX_BYTES / (1024 * 1024));
        data.clear();
        return false;
    }
    // An empty file arrives here with size 0 and gets its reason from fontCheckBytes.
    if (!fontCheckBytes(data.data(), data.size(), ranges, why, whySize)) {
        data.clear();
        return false;
    }
    return true;
}

// Image headers: the declared size of PNG, JPEG, GIF, BMP, WebP and QOI
// files, read field by field with every read bounds-checked; then the work
// their decoding takes (JPEG scans, a PNG's unpacked image data, the bytes
// a decoder reads), walked through a buffer.
#include "platform/image_probe.h"

#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <sys/types.h>

namespace {

// Bytes of an image, in memory or in a file, read at an offset.
struct Source {
    const unsigned char* data; // memory, or null for the file
    size_t size;
    FILE* file;

    // Reads n bytes at off; false when they are not all there.
    bool read(uint64_t off, void* buf, size_t n) const
    {
        if (data) {
            if (off > size || n > size - off)
                return false;
            memcpy(buf, data + off, n);
            return true;
        }
        if (off > (uint64_t)INT64_MAX || fseeko(file, (off_t)off, SEEK_SET) != 0)
            return false;
        return fread(buf, 1, n, file) == n;
    }
};

uint32_t be16(const unsigned char* p) { return (uint32_t)p[0] << 8 | p[1]; }
uint32_t le16(const unsigned char* p) { return (uint32_t)p[1] << 8 | p[0]; }
uint32_t be32(const unsigned char* p)
{
    return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3];
}
uint32_t le32(const unsigned char* p)
{
    return (uint32_t)p[3] << 24 | (uint32_t)p[2] << 16 | (uint32_t)p[1] << 8 | p[0];
}
uint32_t le24(const unsigned char* p) { return (uint32_t)p[2] << 16 | (uint32_t)p[1] << 8 | p[0]; }

// Sizes beyond int are kept as INT32_MAX: refused all the same.
int side(uint64_t v) { return v > (uint64_t)INT32_MAX ? INT32_MAX : (int)v; }

bool found(ImageProbe* out, int format, uint64_t w, uint64_t h)
{
    out->format = format;
    out->width = side(w);
    out->height = side(h);
    return true;
}

bool probePng(const Source& s, ImageProbe* out)
{
    // Signature, then the IHDR chunk first: length, type, width, height.
    unsigned char b[24];
    if (!s.read(0, b, sizeof b) || memcmp(b + 12, "IHDR", 4) != 0)
        return false;
    return found(out, IMAGE_FORMAT_PNG, be32(b + 16), be32(b + 20));
}

bool probeJpeg(const Source& s, ImageProbe* out)
{
    // Segments after the start marker: FF, the marker (fill bytes FF may
    // come first), a big-endian length that counts itself, until a frame
    // header (SOF0..SOF15 but DHT C4, JPG C8 and DAC CC) names the size.
    uint64_t off = 2;
    for (int segments = 0; segments < 4096; segments++) {
        unsigned char m[2];
        if (!s.read(off, m, 2) || m[0] != 0xFF)
            return false;
        if (m[1] == 0xFF) {
            off++;
            continue;
        }
        off += 2;
        const unsigned char marker = m[1];
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7))
            continue; // no length
        if (marker == 0xD9 || marker == 0xDA)
            return false; // end of image or scan data before a frame header
        unsigned char len[2];
        if (!s.read(off, len, 2) || be16(len) < 2)
            return false;
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
            unsigned char f[5]; // precision, height, width
            if (be16(len) < 7 || !s.read(off + 2, f, sizeof f))
                return false;
            return found(out, IMAGE_FORMAT_JPEG, be16(f + 3), be16(f + 1));
        }
        off += be16(len);
    }
    return false;
}

bool probeGif(const Source& s, ImageProbe* out)
{
    // The logical screen, then the blocks up to the first image descriptor:
    // the decoder allocates the first frame at its own size.
    unsigned char b[13];
    if (!s.read(0, b, sizeof b))
        return false;
    uint64_t w = le16(b + 6), h = le16(b + 8);
    uint64_t off = 13;
    if (b[10] & 0x80)
        off += 3u << ((b[10] & 7) + 1); // global colour table
    for (int blocks = 0; blocks < 4096; blocks++) {
        unsigned char t;
        if (!s.read(off, &t, 1))
            return false;
        if (t == 0x2C) {
            unsigned char d[8]; // left, top, width, height
            if (!s.read(off + 1, d, sizeof d))
                return false;
            if (le16(d + 4) > w)
                w = le16(d + 4);
            if (le16(d + 6) > h)
                h = le16(d + 6);
            return found(out, IMAGE_FORMAT_GIF, w, h);
        }
        if (t != 0x21)
            return false;
        off += 2; // introducer and label, then sub-blocks up to an empty one
        for (;;) {
            unsigned char n;
            if (!s.read(off, &n, 1))
                return false;
            off += 1u + n;
            if (n == 0)
                break;
        }
    }
    return false;
}

bool probeBmp(const Source& s, ImageProbe* out)
{
    unsigned char b[26];
    if (!s.read(0, b, 18))
        return false;
    const uint32_t dib = le32(b + 14);
    if (dib == 12) { // OS/2 header: 16-bit sides
        if (!s.read(18, b + 18, 4))
            return false;
        return found(out, IMAGE_FORMAT_BMP, le16(b + 18), le16(b + 20));
    }
    if (dib < 16 || !s.read(18, b + 18, 8))
        return false;
    // A negative height means rows stored top first.
    const int64_t w = (int32_t)le32(b + 18), h = (int32_t)le32(b + 22);
    return found(out, IMAGE_FORMAT_BMP, (uint64_t)(w < 0 ? -w : w), (uint64_t)(h < 0 ? -h : h));
}

bool probeWebp(const Source& s, ImageProbe* out)
{
    // RIFF, size, WEBP, then the first chunk: VP8 (lossy), VP8L (lossless)
    // or VP8X (extended, with the canvas size).
    unsigned char b[30];
    if (!s.read(0, b, 16))
        return false;
    if (memcmp(b + 12, "VP8 ", 4) == 0) {
        if (!s.read(16, b + 16, 14) || b[23] != 0x9D || b[24] != 0x01 || b[25] != 0x2A)
            return false;
        return found(out, IMAGE_FORMAT_WEBP, le16(b + 26) & 0x3FFF, le16(b + 28) & 0x3FFF);
    }
    if (memcmp(b + 12, "VP8L", 4) == 0) {
        if (!s.read(16, b + 16, 9) || b[20] != 0x2F)
            return false;
        const uint32_t bits = le32(b + 21);
        return found(out, IMAGE_FORMAT_WEBP, (bits & 0x3FFF) + 1, ((bits >> 14) & 0x3FFF) + 1);
    }
    if (memcmp(b + 12, "VP8X", 4) == 0 && s.read(16, b + 16, 14))
        return found(out, IMAGE_FORMAT_WEBP, (uint64_t)le24(b + 24) + 1, (uint64_t)le24(b + 27) + 1);
    return false;
}

bool probe(const Source& s, ImageProbe* out)
{
    *out = ImageProbe{IMAGE_FORMAT_UNKNOWN, 0, 0};
    unsigned char m[12];
    if (!s.read(0, m, 4))
        return false;
    bool ok = false;
    if (s.read(0, m, 8) && memcmp(m, "\x89PNG\r\n\x1a\n", 8) == 0)
        ok = probePng(s, out);
    else if (m[0] == 0xFF && m[1] == 0xD8 && m[2] == 0xFF)
        ok = probeJpeg(s, out);
    else if (s.read(0, m, 6) && (memcmp(m, "GIF87a", 6) == 0 || memcmp(m, "GIF89a", 6) == 0))
        ok = probeGif(s, out);
    else if (m[0] == 'B' && m[1] == 'M')
        ok = probeBmp(s, out);
    else if (s.read(0, m, 12) && memcmp(m, "RIFF", 4) == 0 && memcmp(m + 8, "WEBP", 4) == 0)
        ok = probeWebp(s, out);
    else if (memcmp(m, "qoif", 4) == 0 && s.read(0, m, 12))
        ok = found(out, IMAGE_FORMAT_QOI, be32(m + 4), be32(m + 8));
    if (!ok)
        *out = ImageProbe{IMAGE_FORMAT_UNKNOWN, 0, 0};
    return ok;
}

// ---- the work a decoder does ---------------------------------------------------------

uint64_t mulSat(uint64_t a, uint64_t b) { return a && b > UINT64_MAX / a ? UINT64_MAX : a * b; }
uint64_t addSat(uint64_t a, uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }

constexpr size_t WALK_BUFFER = 64 * 1024;

// A Source read front to back through a buffer, for walks over a whole file.
class Walker {
public:
    Walker(const Source& s, unsigned char* buffer) : m_s(s), m_buf(buffer)
    {
        if (s.data) {
            m_size = s.size;
        } else if (fseeko(s.file, 0, SEEK_END) == 0) {
            const off_t end = ftello(s.file);
            m_size = end > 0 ? (uint64_t)end : 0;
        }
    }
    uint64_t size() const { return m_size; }
    // The byte at off, -1 past the end.
    int at(uint64_t off)
    {
        size_t got = 0;
        const unsigned char* p = span(off, 1, &got);
        return got ? *p : -1;
    }
    // Up to n bytes at off (fewer at the end of the buffer or of the file):
    // their address, valid until the next call, and their count in *got.
    const unsigned char* span(uint64_t off, size_t n, size_t* got)
    {
        *got = 0;
        if (off >= m_size)
            return nullptr;
        if (n > m_size - off)
            n = (size_t)(m_size - off);
        if (m_s.data) {
            *got = n;
            return m_s.data + off;
        }
        if (off < m_start || off - m_start >= m_len) {
            m_start = off;
            m_len = 0;
            if (off > (uint64_t)INT64_MAX || fseeko(m_s.file, (off_t)off, SEEK_SET) != 0)
                return nullptr;
            m_len = fread(m_buf, 1, WALK_BUFFER, m_s.file);
            if (m_len == 0)
                return nullptr;
        }
        const size_t in = (size_t)(off - m_start);
        *got = n < m_len - in ? n : m_len - in;
        return m_buf + in;
    }
    // The first byte b at or after off, else the end of the file.
    uint64_t find(uint64_t off, unsigned char b)
    {
        while (off < m_size) {
            size_t got = 0;
            const unsigned char* p = span(off, WALK_BUFFER, &got);
            if (!got)
                return m_size;
            if (const void* hit = memchr(p, b, got))
                return off + (uint64_t)((const unsigned char*)hit - p);
            off += got;
        }
        return m_size;
    }

private:
    const Source& m_s;
    unsigned char* m_buf;
    uint64_t m_size = 0;
    uint64_t m_start = 0;
    size_t m_len = 0;
};

// More to read than the pixels can need; end is where the decoder stops.
bool tooManyBytes(uint64_t end, const ImageProbe& p, char* why, size_t whySize)
{
    snprintf(why, whySize, "%llu MB to read for %dx%d pixels, more than they can need", (unsigned long long)(end >> 20),
             p.width, p.height);
    return false;
}

// Scans of a JPEG, counted marker by marker up to its end (EOI) as the
// decoder meets them: FF, any fill FFs, then a byte other than 0 (FF 00 is
// a stuffed data byte); bytes between markers are skipped, segments with a
// length are stepped over (a scan's header too: its coded data follows).
bool jpegWork(Walker& w, uint64_t allowed, const ImageProbe& p, char* why, size_t whySize)
{
    uint64_t off = 2;
    int scans = 0;
    for (;;) {
        off = w.find(off, 0xFF);
        int m;
        do
            m = w.at(++off);
        while (m == 0xFF);
        if (m < 0)
            return true; // the file ends: the decoder stops there too
        off++;
        if (off > allowed)
            return tooManyBytes(off, p, why, whySize);
        if (m == 0x00 || m == 0x01 || (m >= 0xD0 && m <= 0xD8))
            continue; // data, or a marker without a length
        if (m == 0xD9)
            return true; // the end of the picture: nothing after it is read
        const int hi = w.at(off), lo = w.at(off + 1);
        if (lo < 0)
            return true;
        if (m == 0xDA && ++scans > IMAGE_JPEG_MAX_SCANS) {
            snprintf(why, whySize, "more than %d scans (a progressive JPEG has about 10)", IMAGE_JPEG_MAX_SCANS);
            return false;
        }
        off += (uint64_t)(hi << 8 | lo);
    }
}

// What a PNG's image data unpacks to for its rows: each row one filter byte
// and its pixels' bytes, for each of the seven passes of an interlaced one.
// 0 for a header the decoder refuses anyway.
uint64_t pngRowBytes(Walker& w, const ImageProbe& p)
{
    const int depth = w.at(24), colour = w.at(25), interlace = w.at(28);
    static const int CHANNELS[7] = {1, 0, 3, 1, 2, 0, 4};
    if (depth < 1 || colour < 0 || colour > 6 || CHANNELS[colour] == 0 || interlace < 0)
        return 0;
    const uint64_t bits = (uint64_t)CHANNELS[colour] * (uint64_t)depth;
    const uint64_t width = (uint64_t)p.width, height = (uint64_t)p.height;
    auto rows = [&](uint64_t cols, uint64_t n) {
        return cols && n ? mulSat(n, addSat(1, addSat(mulSat(cols, bits), 7) / 8)) : 0;
    };
    if (interlace == 0)
        return rows(width, height);
    // Adam7: the first column and row of each pass and their steps.
    static const int X0[7] = {0, 4, 0, 2, 0, 1, 0}, DX[7] = {8, 8, 4, 4, 2, 2, 1};
    static const int Y0[7] = {0, 0, 4, 0, 2, 0, 1}, DY[7] = {8, 8, 8, 4, 4, 2, 2};
    uint64_t total = 0;
    for (int k = 0; k < 7; k++) {
        const uint64_t cols = width > (uint64_t)X0[k] ? (width - X0[k] + DX[k] - 1) / DX[k] : 0;
        const uint64_t n = height > (uint64_t)Y0[k] ? (height - Y0[k] + DY[k] - 1) / DY[k] : 0;
        total = addSat(total, rows(cols, n));
    }
    return total;
}

// A PNG: the chunks up to the end of its image data (IDAT chunks in a row)
// within the bytes allowed; then that data unpacked, which may give no more
// than the rows need (plus an eighth and 64 KB): the decoder unpacks and
// drops whatever follows its rows, and a megabyte can unpack to gigabytes.
bool pngWork(Walker& w, uint64_t allowed, const ImageProbe& p, char* why, size_t whySize)
{
    uint64_t off = 8, firstData = 0;
    bool inData = false;
    for (;;) {
        unsigned char head[8];
        size_t got = 0;
        const unsigned char* h = w.span(off, 8, &got);
        if (got < 8) {
            // The header may straddle the buffer's end: byte by byte.
            for (size_t k = 0; k < 8; k++) {
                const int b = w.at(off + k);
                if (b < 0)
                    break;
                head[k] = (unsigned char)b;
                got = k + 1;
            }
            h = head;
        }
        if (got < 8)
            break; // cut short
        const uint32_t len = be32(h);
        const bool data = memcmp(h + 4, "IDAT", 4) == 0;
        if (len > 0x7FFFFFFFu || (inData && !data) || memcmp(h + 4, "IEND", 4) == 0)
            break; // the image data is over, or the decoder refuses the file here
        if (data && !inData) {
            inData = true;
            firstData = off;
        }
        off += 12 + (uint64_t)len;
        if (off > allowed && w.size() > allowed)
            return tooManyBytes(off < w.size() ? off : w.size(), p, why, whySize);
    }
    const uint64_t need = pngRowBytes(w, p);
    if (!inData || need == 0)
        return true;
    const uint64_t limit = addSat(addSat(need, need / 8), 64 * 1024);
    z_stream z;
    memset(&z, 0, sizeof z);
    if (inflateInit(&z) != Z_OK)
        return true;
    std::unique_ptr<unsigned char[]> out(new unsigned char[WALK_BUFFER]);
    uint64_t unpacked = 0;
    int ret = Z_OK;
    for (uint64_t c = firstData; ret == Z_OK;) {
        const int b0 = w.at(c), b1 = w.at(c + 1), b2 = w.at(c + 2), b3 = w.at(c + 3);
        if (b3 < 0 || w.at(c + 4) != 'I' || w.at(c + 5) != 'D' || w.at(c + 6) != 'A' || w.at(c + 7) != 'T')
            break;
        const uint64_t len = (uint64_t)b0 << 24 | (uint64_t)b1 << 16 | (uint64_t)b2 << 8 | (uint64_t)b3;
        for (uint64_t at = c + 8, end = c + 8 + len; at < end && ret == Z_OK;) {
            size_t got = 0;
            const unsigned char* in = w.span(at, (size_t)(end - at < WALK_BUFFER ? end - at : WALK_BUFFER), &got);
            if (!got) {
                ret = Z_BUF_ERROR;
                break;
            }
            at += got;
            z.next_in = const_cast<Bytef*>(in);
            z.avail_in = (uInt)got;
            while (z.avail_in > 0 && ret == Z_OK) {
                z.next_out = out.get();
                z.avail_out = (uInt)WALK_BUFFER;
                ret = inflate(&z, Z_NO_FLUSH);
                unpacked += WALK_BUFFER - z.avail_out;
                if (unpacked > limit) {
                    inflateEnd(&z);
                    snprintf(why, whySize, "its image data unpacks to more than its %dx%d pixels need", p.width,
                             p.height);
                    return false;
                }
                if (ret == Z_BUF_ERROR && z.avail_out > 0)
                    ret = Z_OK; // wants more input
            }
        }
        c += 12 + len;
    }
    inflateEnd(&z);
    return true;
}

// A GIF: the decoder reads up to the end of the first frame.
bool gifWork(Walker& w, uint64_t allowed, const ImageProbe& p, char* why, size_t whySize)
{
    uint64_t off = 13;
    const int flags = w.at(10);
    if (flags < 0)
        return true;
    if (flags & 0x80)
        off += 3u << ((flags & 7) + 1);
    // Sub-blocks from off up to an empty one; false when the file ends first.
    auto blocks = [&](uint64_t& at) {
        for (;;) {
            const int n = w.at(at);
            if (n < 0)
                return false;
            at += 1 + (uint64_t)n;
            if (n == 0 || at > allowed)
                return true;
        }
    };
    for (;;) {
        if (off > allowed)
            return tooManyBytes(off, p, why, whySize);
        const int t = w.at(off);
        if (t == 0x2C) {
            const int local = w.at(off + 9);
            if (local < 0)
                return true;
            off += 10;
            if (local & 0x80)
                off += 3u << ((local & 7) + 1);
            off += 1; // the code size, then the frame's data
            if (!blocks(off))
                return true;
            return off <= allowed || off > w.size() ? true : tooManyBytes(off, p, why, whySize);
        }
        if (t != 0x21)
            return true; // the end, or a file the decoder refuses
        off += 2;
        if (!blocks(off))
            return true;
    }
}

bool work(const Source& s, const ImageProbe& p, char* why, size_t whySize)
{
    std::unique_ptr<unsigned char[]> buffer(s.data ? nullptr : new unsigned char[WALK_BUFFER]);
    Walker w(s, buffer.get());
    const uint64_t pixels = mulSat((uint64_t)(p.width > 0 ? p.width : 0), (uint64_t)(p.height > 0 ? p.height : 0));
    const uint64_t allowed = addSat(mulSat(pixels, IMAGE_BYTES_PER_PIXEL), IMAGE_BYTES_MARGIN);
    switch (p.format) {
    case IMAGE_FORMAT_JPEG: return jpegWork(w, allowed, p, why, whySize);
    case IMAGE_FORMAT_PNG: return pngWork(w, allowed, p, why, whySize);
    case IMAGE_FORMAT_GIF: return gifWork(w, allowed, p, why, whySize);
    case IMAGE_FORMAT_BMP:
    case IMAGE_FORMAT_WEBP:
    case IMAGE_FORMAT_QOI: return w.size() <= allowed ? true : tooManyBytes(w.size(), p, why, whySize);
    default: return true;
    }
}

} // namespace

bool imageWorkAllowed(FILE* f, const ImageProbe& probe, char* why, size_t whySize)
{
    char dummy[8];
    if (!why || whySize == 0) {
        why = dummy;
        whySize = sizeof dummy;
    }
    why[0] = 0;
    if (!f)
        return true;
    const bool ok = work(Source{nullptr, 0, f}, probe, why, whySize);
    clearerr(f);
    fseeko(f, 0, SEEK_SET);
    return ok;
}

bool imageWorkAllowedBytes(const unsigned char* data, size_t size, const ImageProbe& probe, char* why, size_t whySize)
{
    char dummy[8];
    if (!why || whySize == 0) {
        why = dummy;
        whySize = sizeof dummy;
    }
    why[0] = 0;
    if (!data)
        return true;
    return work(Source{data, size, nullptr}, probe, why, whySize);
}

bool imageProbeBytes(const unsigned char* data, size_t size, ImageProbe* out)
{
    ImageProbe dummy;
    if (!out)
        out = &dummy;
    if (!data) {
        *out = ImageProbe{IMAGE_FORMAT_UNKNOWN, 0, 0};
        return false;
    }
    return probe(Source{data, size, nullptr}, out);
}

bool imageProbeFile(FILE* f, ImageProbe* out)
{
    ImageProbe dummy;
    if (!out)
        out = &dummy;
    if (!f) {
        *out = ImageProbe{IMAGE_FORMAT_UNKNOWN, 0, 0};
        return false;
    }
    const bool ok = probe(Source{nullptr, 0, f}, out);
    clearerr(f);
    fseeko(f, 0, SEEK_SET);
    return ok;
}

const char* imageProbeFormatName(int format)
{
    static const char* const NAMES[] = {"unknown", "PNG", "JPEG", "GIF", "BMP", "WebP", "QOI"};
    return format >= 0 && format < (int)(sizeof NAMES / sizeof NAMES[0]) ? NAMES[format] : NAMES[0];
}

bool imageFitsBudget(int w, int h, const ImageBudget& budget, char* why, size_t whySize)
{
    char dummy[8];
    if (!why || whySize == 0) {
        why = dummy;
        whySize = sizeof dummy;
    }
    why[0] = 0;
    const char* what = budget.what && budget.what[0] ? budget.what : "an image";
    if (w < 1 || h < 1) {
        snprintf(why, whySize, "%dx%d has no pixels", w, h);
        return false;
    }
    if (budget.maxSide > 0 && (w > budget.maxSide || h > budget.maxSide)) {
        snprintf(why, whySize, "%dx%d is larger than the %d pixels %s may have", w, h, budget.maxSide, what);
        return false;
    }
    if ((long long)w * h > budget.maxPixels) {
        const long long mega = 1024 * 1024;
        if (budget.maxPixels >= 2 * mega && budget.maxPixels % mega == 0)
            snprintf(why, whySize, "%dx%d is more than the %lld megapixels %s may have", w, h, budget.maxPixels / mega,
                     what);
        else
            snprintf(why, whySize, "%dx%d is more than the %lld pixels %s may have", w, h, budget.maxPixels, what);
        return false;
    }
    return true;
}

bool imageSizeAllowed(int w, int h, int maxSide, char* why, size_t whySize)
{
    // The side limit is the renderer's; the pixels are any image's.
    if (maxSide > 0 && (w > maxSide || h > maxSide) && w >= 1 && h >= 1)
        return imageFitsBudget(w, h, ImageBudget{"a texture", maxSide, IMAGE_PIXEL_BUDGET}, why, whySize);
    return imageFitsBudget(w, h, ImageBudget{"an image", 0, IMAGE_PIXEL_BUDGET}, why, whySize);
}

// Image headers: the declared size of PNG, JPEG, GIF, BMP, WebP and QOI
// files, read field by field with every read bounds-checked.
#include "platform/image_probe.h"

#include <cstdint>
#include <cstring>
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

} // namespace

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

/*
 * Makes image data for tests: SDL_image writes whole files, libjpeg encodes a progressive JPEG in
 * memory, and PNGs are put together chunk by chunk, which lets them declare sizes or carry surplus
 * data as a test wants. Two further functions take finished bytes and return a changed copy. They
 * first walk the format's own length fields, JPEG segments or PNG chunks, to find the place to
 * copy from or insert at.
 */
#include "support/picture_file.h"

#include <SDL.h>
#include <SDL_image.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>

std::string writePicture(const TempDir& dir, const char* name, int w, int h, int alpha, bool jpeg)
{
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ABGR8888);
    if (!s)
        return "";
    for (int y = 0; y < h; y++) {
        // Rows are stepped by the surface's pitch, which SDL may make larger than w * 4.
        uint8_t* row = (uint8_t*)s->pixels + (size_t)y * (size_t)s->pitch;
        for (int x = 0; x < w; x++) {
            // ABGR8888 names a packed 32-bit value, so on a little-endian machine the bytes lie in
            // memory as R, G, B, A. The cast keeps the low 8 bits: x = 300 gives 44.
            row[4 * x + 0] = (uint8_t)x;
            row[4 * x + 1] = (uint8_t)y;
            row[4 * x + 2] = 200;
            row[4 * x + 3] = (uint8_t)alpha;
        }
    }
    std::string path = (dir.path() / name).string();
    int rc = jpeg ? IMG_SaveJPG(s, path.c_str(), 95) : IMG_SavePNG(s, path.c_str());
    SDL_FreeSurface(s);
    return rc == 0 ? path : "";
}

namespace {

// Bitwise CRC-32 of b from index from to its end. Each inner step shifts one bit out; 0u - (c & 1)
// is all ones when that bit was set and zero otherwise, so the polynomial is mixed in without a
// branch.
uint32_t crc32Of(const std::vector<unsigned char>& b, size_t from)
{
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = from; i < b.size(); i++) {
        c ^= b[i];
        for (int k = 0; k < 8; k++)
            c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
    }
    return ~c;
}

} // namespace

std::vector<unsigned char> declaredPngBytes(uint32_t w, uint32_t h)
{
    std::vector<unsigned char> b = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // Big-endian, as PNG stores its numbers: 258 becomes 0, 0, 1, 2.
    auto u32 = [&](uint32_t v) {
        for (int k = 3; k >= 0; k--)
            b.push_back((unsigned char)(v >> (8 * k)));
    };
    auto chunk = [&](const char* type, std::vector<unsigned char> data) {
        u32((uint32_t)data.size());
        // Taken after the length is written, because a PNG chunk's CRC covers the type and the
        // data but not the length.
        const size_t start = b.size();
        b.insert(b.end(), type, type + 4);
        b.insert(b.end(), data.begin(), data.end());
        u32(crc32Of(b, start));
    };
    std::vector<unsigned char> ihdr;
    for (uint32_t v : {w, h})
        for (int k = 3; k >= 0; k--)
            ihdr.push_back((unsigned char)(v >> (8 * k)));
    // Bit depth 8 and colour type 6 (RGBA), then compression, filter and interlace methods of 0.
    ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});
    chunk("IHDR", ihdr);
    chunk("IDAT", {0x78, 0x9C, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01});
    chunk("IEND", {});
    return b;
}

std::vector<unsigned char> progressiveJpegBytes(int w, int h)
{
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    // With out null and size 0, libjpeg allocates the buffer with malloc and enlarges it as
    // needed; the free below releases it.
    jpeg_mem_dest(&c, &out, &size);
    c.image_width = (JDIMENSION)w;
    c.image_height = (JDIMENSION)h;
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    // Needs in_color_space set beforehand. It also resets the scan script, so the call for the
    // progressive one has to follow it.
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 90, TRUE);
    jpeg_simple_progression(&c);
    jpeg_start_compress(&c, TRUE);
    std::vector<unsigned char> row((size_t)w * 3);
    while (c.next_scanline < c.image_height) {
        const int y = (int)c.next_scanline;
        for (int x = 0; x < w; x++) {
            // Runs from 0 to 255 across the width: w = 3 gives 0, 127, 255. A width of 1 divides
            // by 1 instead of 0.
            row[(size_t)x * 3 + 0] = (unsigned char)(x * 255 / (w > 1 ? w - 1 : 1));
            row[(size_t)x * 3 + 1] = (unsigned char)(y * 255 / (h > 1 ? h - 1 : 1));
            row[(size_t)x * 3 + 2] = 128;
        }
        JSAMPROW rows[1] = {row.data()};
        // Advances c.next_scanline, which moves the loop on.
        jpeg_write_scanlines(&c, rows, 1);
    }
    // out and size hold the finished file only after this call, so the copy waits for it.
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    std::vector<unsigned char> bytes(out, out + size);
    free(out);
    return bytes;
}

namespace {

// Offsets of the scan headers of a JPEG: segments by their lengths, a scan's
// coded data up to the next marker that is not a restart or a stuffed byte.
std::vector<size_t> scanOffsets(const std::vector<unsigned char>& j)
{
    std::vector<size_t> at;
    // Past the two-byte start marker, which has no length field.
    size_t i = 2;
    while (i + 4 <= j.size() && j[i] == 0xFF) {
        const unsigned char m = j[i + 1];
        if (m == 0xD9)
            break;
        const size_t len = (size_t)j[i + 2] << 8 | j[i + 3];
        if (m == 0xDA)
            at.push_back(i);
        // The length counts its own two bytes but not the marker's two: a length of 12 moves on by
        // 14.
        i += 2 + len;
        if (m == 0xDA)
            while (i + 1 < j.size() && !(j[i] == 0xFF && j[i + 1] != 0 && (j[i + 1] < 0xD0 || j[i + 1] > 0xD7)))
                i++;
    }
    return at;
}

} // namespace

int jpegScanCount(const std::vector<unsigned char>& jpeg) { return (int)scanOffsets(jpeg).size(); }

std::vector<unsigned char> withLastScanRepeated(const std::vector<unsigned char>& jpeg, int copies)
{
    const std::vector<size_t> scans = scanOffsets(jpeg);
    // A JPEG in which no scan is found comes back unchanged.
    if (scans.empty() || jpeg.size() < 2)
        return jpeg;
    // For 1000 bytes with the last scan at 700, end is 998 and each copy adds 298 bytes; two
    // copies make 1596.
    const size_t from = scans.back(), end = jpeg.size() - 2; // the end marker last
    std::vector<unsigned char> out(jpeg.begin(), jpeg.begin() + (long)end);
    for (int k = 0; k < copies; k++)
        out.insert(out.end(), jpeg.begin() + (long)from, jpeg.begin() + (long)end);
    out.insert(out.end(), jpeg.begin() + (long)end, jpeg.end());
    return out;
}

namespace {

// Appends one whole chunk to b: length, type, data and CRC. data may be null when size is 0, as
// for IEND.
void pngChunk(std::vector<unsigned char>& b, const char* type, const unsigned char* data, size_t size)
{
    auto u32 = [&](uint32_t v) {
        for (int k = 3; k >= 0; k--)
            b.push_back((unsigned char)(v >> (8 * k)));
    };
    u32((uint32_t)size);
    const size_t start = b.size();
    b.insert(b.end(), type, type + 4);
    if (size)
        b.insert(b.end(), data, data + size);
    u32((uint32_t)crc32(0, b.data() + start, (uInt)(b.size() - start)));
}

} // namespace

std::vector<unsigned char> pngBytes(int w, int h, int colourType, int depth, bool interlaced, size_t extra)
{
    // Samples per pixel, indexed by PNG colour type; the zeros fill the numbers PNG does not
    // define. colourType must lie in 0 to 6.
    static const int CHANNELS[7] = {1, 0, 3, 1, 2, 0, 4};
    const size_t bits = (size_t)CHANNELS[colourType] * (size_t)depth;
    // The rows as the decoder unpacks them: filter byte 0, then the pixel bytes.
    std::vector<unsigned char> raw;
    auto rows = [&](int cols, int n) {
        // An interlace pass without pixels adds nothing, not even filter bytes.
        if (cols <= 0 || n <= 0)
            return;
        // Rounded up to whole bytes: 10 pixels of 1 bit take (10 + 7) / 8 = 2.
        const size_t bytes = ((size_t)cols * bits + 7) / 8;
        for (int y = 0; y < n; y++) {
            raw.push_back(0);
            for (size_t x = 0; x < bytes; x++)
                raw.push_back((unsigned char)(x * 3 + (size_t)y * 5));
        }
    };
    if (!interlaced) {
        rows(w, h);
    } else {
        // Where each of the seven Adam7 passes starts, and its step, across and down.
        static const int X0[7] = {0, 4, 0, 2, 0, 1, 0}, DX[7] = {8, 8, 4, 4, 2, 2, 1};
        static const int Y0[7] = {0, 0, 4, 0, 2, 0, 1}, DY[7] = {8, 8, 8, 4, 4, 2, 2};
        // Each pass is a small picture of its own, its size rounded up. For 5 x 5, the second pass
        // has (5 - 4 + 7) / 8 = 1 column and 1 row, the third 2 columns and 1 row.
        for (int k = 0; k < 7; k++)
            rows(w > X0[k] ? (w - X0[k] + DX[k] - 1) / DX[k] : 0, h > Y0[k] ? (h - Y0[k] + DY[k] - 1) / DY[k] : 0);
    }
    // Packed as a stream: the rows, then the zeros a chunk at a time.
    z_stream z;
    // Zeroed allocator fields make zlib use its own; deflateInit reads them.
    std::memset(&z, 0, sizeof z);
    deflateInit(&z, 9);
    std::vector<unsigned char> packed, out(1 << 16);
    const std::vector<unsigned char> zeros(1 << 20, 0);
    auto feed = [&](const unsigned char* p, size_t n, int flush) {
        z.next_in = const_cast<Bytef*>(p);
        z.avail_in = (uInt)n;
        // A full output buffer may mean that more is waiting, so deflate runs again until it
        // leaves room; by then it has taken all the input.
        do {
            z.next_out = out.data();
            z.avail_out = (uInt)out.size();
            deflate(&z, flush);
            packed.insert(packed.end(), out.data(), out.data() + (out.size() - z.avail_out));
        } while (z.avail_out == 0);
    };
    feed(raw.data(), raw.size(), Z_NO_FLUSH);
    // 2.5 MiB of extra goes in as 1, 1 and 0.5 MiB, all from the same zero buffer.
    for (size_t left = extra; left > 0;) {
        const size_t n = left < zeros.size() ? left : zeros.size();
        feed(zeros.data(), n, Z_NO_FLUSH);
        left -= n;
    }
    // deflate may still hold data back; Z_FINISH writes it out with the end of the stream.
    feed(nullptr, 0, Z_FINISH);
    deflateEnd(&z);

    std::vector<unsigned char> b = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    unsigned char ihdr[13] = {};
    for (int k = 0; k < 4; k++) {
        ihdr[k] = (unsigned char)((uint32_t)w >> (24 - 8 * k));
        ihdr[4 + k] = (unsigned char)((uint32_t)h >> (24 - 8 * k));
    }
    ihdr[8] = (unsigned char)depth;
    ihdr[9] = (unsigned char)colourType;
    ihdr[12] = interlaced ? 1 : 0;
    pngChunk(b, "IHDR", ihdr, sizeof ihdr);
    if (colourType == 3) {
        unsigned char palette[256 * 3];
        for (int k = 0; k < 256 * 3; k++)
            palette[k] = (unsigned char)k;
        // Three bytes for each of the 2^depth entries: 48 at depth 4, all 768 at depth 8.
        pngChunk(b, "PLTE", palette, (size_t)3 << depth);
    }
    pngChunk(b, "IDAT", packed.data(), packed.size());
    pngChunk(b, "IEND", nullptr, 0);
    return b;
}

std::vector<unsigned char> withPngChunk(const std::vector<unsigned char>& png, const char* type, size_t size,
                                        bool before)
{
    // The image data's chunk: after the signature, find "IDAT".
    size_t i = 8;
    // A chunk takes 12 bytes besides its data: length, type and CRC. IHDR with 13 data bytes moves
    // i from 8 to 33. i stays on a chunk's length field, hence the + 4 to reach the type.
    while (i + 8 <= png.size() && std::memcmp(&png[i + 4], "IDAT", 4) != 0)
        i += 12 + ((size_t)png[i] << 24 | (size_t)png[i + 1] << 16 | (size_t)png[i + 2] << 8 | png[i + 3]);
    // Steps over the first IDAT chunk; pngBytes writes just one, so there this is the end of the
    // image data.
    if (!before)
        i += 12 + ((size_t)png[i] << 24 | (size_t)png[i + 1] << 16 | (size_t)png[i + 2] << 8 | png[i + 3]);
    std::vector<unsigned char> chunk;
    const std::vector<unsigned char> zeros(size, 0);
    pngChunk(chunk, type, zeros.data(), size);
    std::vector<unsigned char> out(png.begin(), png.begin() + (long)i);
    out.insert(out.end(), chunk.begin(), chunk.end());
    out.insert(out.end(), png.begin() + (long)i, png.end());
    return out;
}

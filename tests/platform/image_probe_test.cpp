// Image headers: hand-made headers of every format give their declared size
// and every shorter prefix of them gives none (no read past the bytes);
// files from real encoders give their size through a file; the size rule
// refuses empty, over-wide and over-budget images; the work rule refuses
// files that cost a decoder more than their pixels need.
#include <gtest/gtest.h>

#include <SDL.h>
#include <SDL_image.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/image_probe.h"
#include "support/picture_file.h"
#include "support/temp_dir.h"

namespace {

using Bytes = std::vector<unsigned char>;

Bytes operator+(Bytes a, const Bytes& b)
{
    // The left operand comes in by value, so a chain such as le16(10) + le16(10) grows a copy and
    // leaves named parts like `png` unchanged for reuse.
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The length comes from strlen, so the closing zero is left out. A string with a zero inside would
// be cut there, which is why binary parts are written as byte lists.
Bytes text(const char* s) { return Bytes(s, s + strlen(s)); }
Bytes be32(uint32_t v)
{
    // High byte first, as PNG and QOI store their sizes: 30000 is 0x7530 and becomes 00 00 75 30.
    return {(unsigned char)(v >> 24), (unsigned char)(v >> 16), (unsigned char)(v >> 8), (unsigned char)v};
}
// Low byte first, and bits above the sixteenth are dropped: 20000 is 0x4E20 and becomes 20 4E.
Bytes le16(uint32_t v) { return {(unsigned char)v, (unsigned char)(v >> 8)}; }
Bytes le32(uint32_t v) { return le16(v & 0xFFFF) + le16(v >> 16); }

// One header and the probe result it must give. `bytes` has to end with the last byte the size
// depends on: the test expects a header one byte shorter to fail, so a spare byte at the end would
// break it.
struct HeaderCase {
    const char* name;
    Bytes bytes; // exactly the bytes the size needs
    int format, width, height;
};

std::vector<HeaderCase> headerCases()
{
    // Signature, the length 13 and the chunk name; a case appends width and height. The five IHDR
    // bytes after those are left out because the size does not need them.
    const Bytes png = Bytes{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'} + be32(13) + text("IHDR");
    // JPEG: an APP0 segment, fill bytes, a DHT (C4 is no frame), then a
    // progressive frame header (SOF2): height 300, width 17000.
    const Bytes jpeg = Bytes{0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x06, 'J',  'F',  'I',  'F',  0xFF, 0xFF, 0xFF,
                             0xC4, 0x00, 0x03, 0x00, 0xFF, 0xC2, 0x00, 0x11, 0x08, 0x01, 0x2C, 0x42, 0x68};
    // GIF: a 10x10 screen with a 4-entry colour table, a comment extension,
    // then a first frame of 20000x5.
    const Bytes gif = text("GIF89a") + le16(10) + le16(10) + Bytes{0x81, 0, 0} + Bytes(12, 0) +
                      Bytes{0x21, 0xFE, 3, 'h', 'i', '!', 0} + Bytes{0x2C} + le16(0) + le16(0) + le16(20000) + le16(5);
    // Expected sizes are not always the stored numbers. The GIF gives the larger of screen and
    // frame on each axis: 20000 from the frame, 10 from the screen. A negative BMP height marks
    // rows stored top-down, so -480 gives 480, while 0x80000000 has no positive int and gives
    // INT32_MAX. Extended WebP stores each side less one in 24 bits: 2F 75 00 is 29999, so the
    // width is 30000.
    return {
        {"PNG 30000x30000", png + be32(30000) + be32(30000), IMAGE_FORMAT_PNG, 30000, 30000},
        {"JPEG after segments", jpeg, IMAGE_FORMAT_JPEG, 17000, 300},
        {"GIF frame beyond its screen", gif, IMAGE_FORMAT_GIF, 20000, 10},
        {"BMP top-down", text("BM") + Bytes(12, 0) + le32(40) + le32(640) + le32((uint32_t)-480), IMAGE_FORMAT_BMP, 640,
         480},
        {"BMP OS/2", text("BM") + Bytes(12, 0) + le32(12) + le16(7) + le16(9), IMAGE_FORMAT_BMP, 7, 9},
        {"BMP INT_MIN height", text("BM") + Bytes(12, 0) + le32(40) + le32(2) + le32(0x80000000u), IMAGE_FORMAT_BMP, 2,
         INT32_MAX},
        {"WebP lossy",
         text("RIFF") + le32(0) + text("WEBPVP8 ") + le32(0) + Bytes{0, 0, 0, 0x9D, 0x01, 0x2A} + le16(320) + le16(200),
         IMAGE_FORMAT_WEBP, 320, 200},
        // 14 bits each of width-1 = 99 and height-1 = 49.
        {"WebP lossless", text("RIFF") + le32(0) + text("WEBPVP8L") + le32(0) + Bytes{0x2F} + le32(99 | 49 << 14),
         IMAGE_FORMAT_WEBP, 100, 50},
        {"WebP extended",
         text("RIFF") + le32(0) + text("WEBPVP8X") + le32(10) + Bytes{0, 0, 0, 0} +
             Bytes{0x2F, 0x75, 0x00, 0x0F, 0x27, 0x00},
         IMAGE_FORMAT_WEBP, 30000, 10000},
        {"QOI", text("qoif") + be32(3) + be32(5), IMAGE_FORMAT_QOI, 3, 5},
    };
}

} // namespace

TEST(ImageProbe, HeadersGiveTheirDeclaredSizeAndNoShorterPrefixDoes)
{
    for (const HeaderCase& c : headerCases()) {
        SCOPED_TRACE(c.name);
        ImageProbe p;
        ASSERT_TRUE(imageProbeBytes(c.bytes.data(), c.bytes.size(), &p));
        EXPECT_EQ(p.format, c.format);
        EXPECT_EQ(p.width, c.width);
        EXPECT_EQ(p.height, c.height);
        // Starts at zero bytes, where data() may be null, and stops one byte short of the full
        // header that has just passed.
        for (size_t n = 0; n < c.bytes.size(); n++) {
            // Each prefix in its own allocation, so a read past it is a read
            // past the buffer for the address sanitizer.
            Bytes cut(c.bytes.begin(), c.bytes.begin() + (long)n);
            EXPECT_FALSE(imageProbeBytes(cut.data(), cut.size(), &p)) << n << " bytes";
            // `p` still holds the size from the full header when the loop begins, so a zero width
            // here shows that a failed probe clears its result.
            EXPECT_EQ(p.width, 0);
        }
    }
    // Near misses: a JPEG start marker followed at once by the end marker, with no frame between,
    // and a RIFF file whose form is WAVE. A familiar opening without a size must still report the
    // unknown format.
    const Bytes notImages[] = {text("just some words\n"), Bytes{0xFF, 0xD8, 0xFF, 0xD9, 0, 0, 0, 0},
                               text("RIFF") + le32(0) + text("WAVEfmt "), Bytes(64, 0)};
    for (const Bytes& b : notImages) {
        ImageProbe p;
        EXPECT_FALSE(imageProbeBytes(b.data(), b.size(), &p));
        EXPECT_EQ(p.format, IMAGE_FORMAT_UNKNOWN);
    }
}

TEST(ImageProbe, FilesFromRealEncodersGiveTheirSize)
{
    TempDir dir;
    // The sides differ, so a probe that swapped width and height would be caught.
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, 37, 21, 32, SDL_PIXELFORMAT_ABGR8888);
    ASSERT_TRUE(s);
    SDL_FillRect(s, nullptr, 0xFF336699);
    const std::string png = dir.str() + "/a.png", jpg = dir.str() + "/a.jpg", bmp = dir.str() + "/a.bmp";
    ASSERT_EQ(IMG_SavePNG(s, png.c_str()), 0);
    ASSERT_EQ(IMG_SaveJPG(s, jpg.c_str(), 90), 0);
    ASSERT_EQ(SDL_SaveBMP(s, bmp.c_str()), 0);
    SDL_FreeSurface(s);
    const std::string gif = dir.str() + "/a.gif";
    // Needs an ffmpeg program that the shell can find; a non-zero status ends the test here. The
    // quotes keep a path with spaces in one piece.
    ASSERT_EQ(std::system(("ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i color=c=red:s=14x8 "
                           "-frames:v 1 '" +
                           gif + "'")
                              .c_str()),
              0);
    const struct {
        std::string path;
        int format, w, h;
    } files[] = {{png, IMAGE_FORMAT_PNG, 37, 21},
                 {jpg, IMAGE_FORMAT_JPEG, 37, 21},
                 {bmp, IMAGE_FORMAT_BMP, 37, 21},
                 {gif, IMAGE_FORMAT_GIF, 14, 8}};
    for (const auto& f : files) {
        SCOPED_TRACE(f.path);
        FILE* in = fopen(f.path.c_str(), "rb");
        ASSERT_TRUE(in);
        ImageProbe p;
        EXPECT_TRUE(imageProbeFile(in, &p));
        EXPECT_EQ(p.format, f.format);
        EXPECT_EQ(p.width, f.w);
        EXPECT_EQ(p.height, f.h);
        EXPECT_EQ(ftell(in), 0L) << "the file is put back at its start";
        fclose(in);
    }
}

TEST(ImageProbe, SizesBeyondTheTextureOrThePixelBudgetAreRefusedWithTheirSize)
{
    // A maxSide of 0 means no limit on the side. The budget is 32 * 1024 * 1024 = 33554432 pixels,
    // which 8192x4096 and 16384x2048 meet exactly and may use; one more row of 8192 is refused.
    // The INT32_MAX case has a product that only fits in 64 bits.
    const struct {
        int w, h, maxSide;
        bool ok;
        const char* says;
    } cases[] = {
        {1, 1, 16384, true, ""},
        {16384, 2048, 16384, true, ""},
        {16385, 1, 16384, false, "16385x1 is larger than the 16384 pixels"},
        {8192, 4096, 0, true, ""},
        {8192, 4097, 0, false, "8192x4097 is more than the 32 megapixels"},
        {30000, 30000, 0, false, "30000x30000"},
        {0, 10, 0, false, "no pixels"},
        {INT32_MAX, INT32_MAX, 0, false, "more than"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " max " << c.maxSide);
        // Left uninitialised, so imageSizeAllowed has to write a terminated string even when it
        // accepts the size, or the strstr below reads garbage.
        char why[128];
        EXPECT_EQ(imageSizeAllowed(c.w, c.h, c.maxSide, why, sizeof why), c.ok);
        EXPECT_NE(strstr(why, c.says), nullptr) << why;
    }
}

namespace {

constexpr size_t MB = 1024 * 1024;

// A GIF of 1 x 1 pixel: `before` zero bytes of comments ahead of its frame,
// `after` bytes of a second frame's data behind it.
Bytes gifBytes(size_t before, size_t after)
{
    Bytes b = text("GIF89a") + le16(1) + le16(1) + Bytes{0, 0, 0};
    // GIF data travels in sub-blocks of a length byte and up to 255 bytes, closed by a zero
    // length. For n = 600 this writes blocks of 255, 255 and 90, then the zero.
    auto blocks = [&](size_t n) {
        for (; n > 0;) {
            const size_t k = n < 255 ? n : 255;
            b.push_back((unsigned char)k);
            b.insert(b.end(), k, 0);
            n -= k;
        }
        b.push_back(0);
    };
    if (before) {
        b.insert(b.end(), {0x21, 0xFE});
        blocks(before);
    }
    // The frame: clear code, pixel 0, end code at 3 bits each.
    const Bytes frame = Bytes{0x2C} + le16(0) + le16(0) + le16(1) + le16(1) + Bytes{0, 2, 2, 0x44, 0x01, 0};
    // The frame's code bytes 44 01 are read from the low bit up, three bits at a time: 4 is the
    // clear code, 0 the pixel, 5 the end code.
    b = b + frame;
    if (after) {
        b = b + Bytes{0x2C} + le16(0) + le16(0) + le16(1) + le16(1) + Bytes{0, 2};
        blocks(after);
    }
    b.push_back(0x3B);
    return b;
}

// A JPEG with `size` bytes of comment segments after its start marker, or
// of anything after its end marker.
Bytes jpegPadded(const Bytes& jpeg, size_t size, bool before)
{
    if (!before) {
        Bytes out = jpeg;
        out.insert(out.end(), size, 0xFF);
        return out;
    }
    // The two-byte start marker has to stay first, so the comments go in behind it and the rest of
    // the picture follows them.
    Bytes out(jpeg.begin(), jpeg.begin() + 2);
    for (; size > 0;) {
        // A segment's 16-bit length counts its own two bytes, which leaves 65535 - 2 = 65533 for
        // the text. A size of 100000 makes one segment of 65533 bytes and one of 34467, the latter
        // with length 34469, or 86 A5.
        const size_t k = size < 65533 ? size : 65533;
        out = out + Bytes{0xFF, 0xFE, (unsigned char)((k + 2) >> 8), (unsigned char)(k + 2)};
        out.insert(out.end(), k, 'c');
        size -= k;
    }
    out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
    return out;
}

} // namespace

TEST(ImageProbe, FilesThatCostADecoderMoreThanTheirPixelsNeedAreRefused)
{
    const Bytes jpeg = progressiveJpegBytes(64, 48);
    // The scan cases below rest on this count: 10 + 54 repeats make 64 scans, which pass, and 10 +
    // 55 make 65, which do not.
    ASSERT_EQ(jpegScanCount(jpeg), 10) << "libjpeg's progression";
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, 1, 1, 24, SDL_PIXELFORMAT_BGR24);
    ASSERT_TRUE(s);
    Bytes bmp(4096);
    SDL_RWops* rw = SDL_RWFromMem(bmp.data(), (int)bmp.size());
    // The last argument 0 keeps the stream open, so its position can then tell how much of the
    // 4096 bytes was written. The buffer is cut to that before the stream is closed.
    ASSERT_EQ(SDL_SaveBMP_RW(s, rw, 0), 0);
    bmp.resize((size_t)SDL_RWtell(rw));
    SDL_RWclose(rw);
    SDL_FreeSurface(s);
    Bytes bigBmp = bmp;
    // The added bytes are zeros behind the picture; the header still declares 1x1.
    bigBmp.resize(17 * MB);

    // Where the bulk sits decides the verdict. In JPEG, PNG and GIF, 17 MB ahead of the picture
    // data is refused, while the same amount behind it passes; the BMP is refused even with its
    // bulk at the end. Zeros inside PNG image data pack down to little, so those cases turn on the
    // unpacked size: 64x48 RGBA needs 48 * (1 + 64 * 4) = 12336 bytes, and 1000 spare bytes are
    // tolerated where 64 MB are not.
    const struct {
        const char* name;
        Bytes bytes;
        const char* says; // "" when the file passes
    } cases[] = {
        {"progressive JPEG as written", jpeg, ""},
        {"JPEG at 64 scans", withLastScanRepeated(jpeg, 54), ""},
        {"JPEG at 65 scans", withLastScanRepeated(jpeg, 55), "more than 64 scans"},
        {"JPEG repeating its last scan 16,000 times", withLastScanRepeated(jpeg, 16000), "more than 64 scans"},
        {"JPEG after 17 MB of comments", jpegPadded(jpeg, 17 * MB, true), "MB to read for 64x48 pixels"},
        {"JPEG with 17 MB after its end", jpegPadded(jpeg, 17 * MB, false), ""},
        {"PNG RGBA", pngBytes(64, 48, 6, 8, false), ""},
        {"PNG interlaced RGB", pngBytes(13, 7, 2, 8, true), ""},
        {"PNG interlaced 16-bit RGBA", pngBytes(5, 3, 6, 16, true), ""},
        {"PNG interlaced 1-bit palette", pngBytes(9, 9, 3, 1, true), ""},
        {"PNG grey and alpha with a little extra data", pngBytes(64, 48, 4, 8, false, 1000), ""},
        {"PNG whose rows are followed by 64 MB of zeros", pngBytes(64, 48, 6, 8, false, 64 * MB),
         "unpacks to more than its 64x48 pixels need"},
        {"PNG interlaced, 1 MB of zeros after its rows", pngBytes(13, 7, 2, 8, true, MB), "unpacks to more"},
        {"PNG with 17 MB of text before its image data",
         withPngChunk(pngBytes(8, 8, 6, 8, false), "tEXt", 17 * MB, true), "MB to read for 8x8 pixels"},
        {"PNG with 17 MB after its image data", withPngChunk(pngBytes(8, 8, 6, 8, false), "fdAT", 17 * MB, false), ""},
        {"GIF with a later frame of 17 MB", gifBytes(0, 17 * MB), ""},
        {"GIF with 17 MB of comments before its frame", gifBytes(17 * MB, 0), "MB to read for 1x1 pixels"},
        {"BMP", bmp, ""},
        {"BMP of 17 MB", bigBmp, "17 MB to read for 1x1 pixels"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ImageProbe p;
        ASSERT_TRUE(imageProbeBytes(c.bytes.data(), c.bytes.size(), &p));
        // Both buffers start with the same text, so the comparison further down also fails if only
        // one of the two functions writes a reason.
        char why[160] = "unset";
        EXPECT_EQ(imageWorkAllowedBytes(c.bytes.data(), c.bytes.size(), p, why, sizeof why), c.says[0] == 0) << why;
        EXPECT_NE(strstr(why, c.says), nullptr) << why;
        // Through a file: the same verdict, and the file back at its start.
        FILE* f = fmemopen(const_cast<unsigned char*>(c.bytes.data()), c.bytes.size(), "rb");
        ASSERT_TRUE(f);
        char fromFile[160] = "unset";
        // Moves off the start on purpose: imageWorkAllowed must find the beginning itself, and the
        // position check afterwards cannot pass merely because nothing moved.
        fseek(f, 5, SEEK_SET);
        EXPECT_EQ(imageWorkAllowed(f, p, fromFile, sizeof fromFile), c.says[0] == 0);
        EXPECT_STREQ(fromFile, why);
        EXPECT_EQ(ftell(f), 0L);
        fclose(f);
    }
}

// Images and skins from files written by real encoders (SDL_image's PNG and
// JPEG writers, the ffmpeg program's grey-scale PNG), loaded into layer
// textures; damaged, fake and non-regular files refused with a reason while
// the layer keeps its picture; a layer's picture decoded off the frame loop
// and taken in with the loader's lines.
#include <gtest/gtest.h>

#include <GL/glew.h>
#include <SDL.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/media_budget.h"
#include "core/toast.h"
#include "engines/image_decoder.h"
#include "engines/images.h"
#include "engines/msdf_text.h"
#include "input/audio_fixtures.h"
#include "platform/gl_storage.h"
#include "platform/platform.h"
#include "state/layer_defaults.h"
#include "state/layer_state.h"
#include "support/gl_context.h"
#include "support/log_capture.h"
#include "support/picture_file.h"
#include "support/temp_dir.h"

namespace {

// Level 0 of a texture as RGBA bytes.
std::vector<uint8_t> readTexture(GLuint tex, int w, int h)
{
    std::vector<uint8_t> px((size_t)w * (size_t)h * 4);
    glBindTexture(GL_TEXTURE_2D, tex);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    return px;
}

int mipLevels(GLuint tex)
{
    glBindTexture(GL_TEXTURE_2D, tex);
    int levels = 0;
    for (int l = 0; l < 16; l++) {
        GLint w = 0;
        glGetTexLevelParameteriv(GL_TEXTURE_2D, l, GL_TEXTURE_WIDTH, &w);
        if (w <= 0)
            break;
        levels++;
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    return levels;
}

class Images : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_gl = new GlTestContext(64, 64); }
    static void TearDownTestSuite()
    {
        delete s_gl;
        s_gl = nullptr;
    }
    void SetUp() override
    {
        ASSERT_TRUE(s_gl && s_gl->ok());
        for (int i = 0; i < MAX_LAYERS; i++)
            initDefaultLayer(i);
        layerCount = 2;
        ToastClear();
    }
    void TearDown() override
    {
        for (int i = 0; i < MAX_LAYERS; i++)
            initDefaultLayer(i);
    }
    static GlTestContext* s_gl;
    TempDir dir;
};
GlTestContext* Images::s_gl = nullptr;

} // namespace

TEST_F(Images, FilesFromRealEncodersLoadAtTheirSizeTopRowFirstWithMipmaps)
{
    std::string grey = (dir.path() / "grey.png").string();
    ASSERT_EQ(std::system(("ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i color=c=0x404040:s=6x4 "
                           "-frames:v 1 -pix_fmt gray '" +
                           grey + "'")
                              .c_str()),
              0);
    struct Case {
        std::string path;
        int w, h;
        int alpha; // expected alpha of every pixel
        int tol;   // colour tolerance (JPEG is lossy)
        bool ramp; // pixels are (x, y, 200)
    } cases[] = {
        {writePicture(dir, "one.png", 1, 1, 255), 1, 1, 255, 0, true},
        {writePicture(dir, "alpha.png", 37, 21, 90), 37, 21, 90, 0, true},
        {writePicture(dir, "photo.jpg", 64, 48, 255, true), 64, 48, 255, 12, true},
        {grey, 6, 4, 255, 0, false},
        {writePicture(dir, "big.png", 4096, 4096, 255), 4096, 4096, 255, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        ASSERT_FALSE(c.path.empty()) << "the encoder wrote no file";
        int w = -1, h = -1;
        GLuint tex = loadImageTexture(c.path.c_str(), &w, &h);
        ASSERT_NE(tex, 0u) << imageLastError();
        EXPECT_EQ(w, c.w);
        EXPECT_EQ(h, c.h);
        int levels = 1, side = std::max(c.w, c.h);
        while (side > 1) {
            side /= 2;
            levels++;
        }
        EXPECT_EQ(mipLevels(tex), levels) << "a full mipmap chain";
        std::vector<uint8_t> px = readTexture(tex, c.w, c.h);
        // Probe the corners and the middle: texture row 0 is the image's top row.
        const int xs[3] = {0, c.w - 1, c.w / 2}, ys[3] = {0, c.h - 1, c.h / 2};
        for (int k = 0; k < 3; k++) {
            const uint8_t* p = &px[((size_t)ys[k] * (size_t)c.w + (size_t)xs[k]) * 4];
            if (c.ramp) {
                EXPECT_NEAR(p[0], xs[k] % 256, c.tol);
                EXPECT_NEAR(p[1], ys[k] % 256, c.tol);
                EXPECT_NEAR(p[2], 200, c.tol);
            } else {
                EXPECT_EQ(p[0], 0x40);
                EXPECT_EQ(p[1], 0x40);
                EXPECT_EQ(p[2], 0x40);
            }
            EXPECT_EQ(p[3], c.alpha);
        }
        glDeleteTextures(1, &tex);
    }
}

TEST_F(Images, BrokenFakeAndNonRegularFilesAreRefusedAndTheLayerKeepsItsPicture)
{
    const std::string good = writePicture(dir, "good.png", 8, 8, 255);
    const std::string other = writePicture(dir, "other.png", 16, 8, 255);
    // A PNG cut in the middle of its pixel data, and text named .png.
    std::vector<char> bytes(std::filesystem::file_size(other));
    FILE* f = fopen(other.c_str(), "rb");
    ASSERT_TRUE(f);
    ASSERT_EQ(fread(bytes.data(), 1, bytes.size(), f), bytes.size());
    fclose(f);
    const std::string cut = writeRawFile(dir, "cut.png", bytes.data(), bytes.size() / 2);
    const std::string text = writeRawFile(dir, "notes.png", "just some words\n", 16);
    const std::string fifo = (dir.path() / "pipe.png").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string folder = (dir.path() / "folder.png").string();
    std::filesystem::create_directory(folder);

    layerImageLoad(0, good.c_str());
    layerSkinLoad(1, good.c_str());
    ASSERT_TRUE(layerPicturesWait());
    const GLuint image = layers[0].imageTexture, skin = layers[1].skinTexture;
    ASSERT_NE(image, 0u);
    ASSERT_NE(skin, 0u);
    for (const std::string& bad : {cut, text, fifo, folder, (dir.path() / "missing.png").string()}) {
        SCOPED_TRACE(bad);
        ToastClear();
        int w = -1;
        EXPECT_EQ(loadImageTexture(bad.c_str(), &w, nullptr), 0u);
        EXPECT_EQ(w, -1) << "sizes are written only on success";
        EXPECT_STRNE(imageLastError(), "");
        layerImageLoad(0, bad.c_str());
        layerSkinLoad(1, bad.c_str());
        ASSERT_TRUE(layerPicturesWait());
        EXPECT_EQ(layers[0].imageTexture, image) << "the old picture stays";
        EXPECT_STREQ(layers[0].imagePath, good.c_str());
        EXPECT_EQ(layers[0].imageWidth, 8);
        EXPECT_EQ(layers[1].skinTexture, skin);
        EXPECT_STREQ(layers[1].skinPath, good.c_str());
        ASSERT_EQ(g_toastCount, 2) << "each failure is reported";
        EXPECT_EQ(g_toasts[0].type, NOTIFY_ERROR);
        EXPECT_NE(strstr(g_toasts[0].text, "Image: cannot load "), nullptr) << g_toasts[0].text;
        EXPECT_NE(strstr(g_toasts[0].text, pathFileName(bad.c_str())), nullptr) << g_toasts[0].text;
        EXPECT_NE(strstr(g_toasts[1].text, "Skin: cannot load "), nullptr) << g_toasts[1].text;
    }
    EXPECT_TRUE(glIsTexture(image));

    // A good replacement swaps the texture; the clean-ups empty the layer and
    // the skin's placement goes back to its defaults.
    layerImageLoad(0, other.c_str());
    ASSERT_TRUE(layerPicturesWait());
    EXPECT_NE(layers[0].imageTexture, 0u);
    EXPECT_FALSE(glIsTexture(image)) << "the replaced picture is released";
    EXPECT_EQ(layers[0].imageWidth, 16);
    layers[1].skinScale = 3.0f;
    layers[1].skinWrap = 2;
    layers[1].skinRotation = 1.0f;
    layerSkinCleanup(1);
    layerImageCleanup(0);
    EXPECT_EQ(layers[0].imageTexture, 0u);
    EXPECT_STREQ(layers[0].imagePath, "");
    EXPECT_EQ(layers[1].skinTexture, 0u);
    EXPECT_EQ(layers[1].skinWidth, 0);
    EXPECT_EQ(layers[1].skinScale, 1.0f);
    EXPECT_EQ(layers[1].skinWrap, 0);
    EXPECT_EQ(layers[1].skinRotation, 0.0f);
    EXPECT_FALSE(glIsTexture(skin));
}

namespace {

std::string writeDeclaredPng(const TempDir& dir, const char* name, uint32_t w, uint32_t h)
{
    const std::vector<unsigned char> b = declaredPngBytes(w, h);
    return writeRawFile(dir, name, b.data(), b.size());
}

} // namespace

TEST_F(Images, HugeDeclaredSizesAreRefusedFromTheHeaderForImagesSkinsAndAtlases)
{
    GLint maxSide = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSide);
    ASSERT_GT(maxSide, 9000) << "the second file must be within the texture limit";
    const struct {
        std::string path;
        const char* says;
    } files[] = {
        {writeDeclaredPng(dir, "huge.png", 30000, 30000), "30000x30000 is larger than the"},
        {writeDeclaredPng(dir, "budget.png", 9000, 9000), "9000x9000 is more than the 32 megapixels"},
    };
    for (const auto& f : files) {
        SCOPED_TRACE(f.path);
        ASSERT_FALSE(f.path.empty());
        EXPECT_EQ(loadImageTexture(f.path.c_str(), nullptr, nullptr), 0u);
        EXPECT_NE(strstr(imageLastError(), f.says), nullptr) << imageLastError();
        ToastClear();
        layerSkinLoad(1, f.path.c_str());
        ASSERT_TRUE(layerPicturesWait());
        EXPECT_EQ(layers[1].skinTexture, 0u);
        ASSERT_EQ(g_toastCount, 1);
        EXPECT_NE(strstr(g_toasts[0].text, f.says), nullptr) << g_toasts[0].text;
    }

    // An atlas of a font, loaded directly and found in the fonts folder; an
    // atlas has a smaller budget than a layer's picture.
    char why[160];
    const std::string atlas = writeDeclaredPng(dir, "atlas.png", 5000, 4000);
    EXPECT_EQ(imageLoadRGBA(atlas.c_str(), why, sizeof why, &IMAGE_BUDGET_ATLAS), nullptr);
    EXPECT_STREQ(why, "5000x4000 is more than the 16 megapixels a font atlas may have");
    const std::string json = writeRawFile(dir, "huge.json", "{}", 2);
    EXPECT_FALSE(loadMSDFFont(0, json.c_str(), files[0].path.c_str()));
    const std::string savedDir = g_fontDir;
    g_fontDir = dir.str();
    EXPECT_EQ(scanFontFolder(), 0);
    g_fontDir = savedDir;
    msdfShutdownAtlases();
}

namespace {

std::string writeBytes(const TempDir& dir, const char* name, const std::vector<unsigned char>& b)
{
    return writeRawFile(dir, name, b.data(), b.size());
}

} // namespace

TEST_F(Images, ALayersPictureIsDecodedOffTheFrameLoopAndTakenInWithTheLoadersLines)
{
    const std::string a = writePicture(dir, "a.png", 8, 8, 255);
    const std::string b = writePicture(dir, "b.jpg", 20, 10, 255, true);
    const std::string c = writePicture(dir, "c.png", 6, 6, 255);
    const std::string d = writePicture(dir, "d.png", 7, 7, 255);
    const std::string bomb = writeBytes(dir, "bomb.jpg", withLastScanRepeated(progressiveJpegBytes(64, 32), 1000));
    const std::string zeros = writeBytes(dir, "zeros.png", pngBytes(32, 32, 6, 8, false, 64 << 20));
    layerImageLoad(0, a.c_str());
    ASSERT_TRUE(layerPicturesWait());
    const GLuint old = layers[0].imageTexture;
    ASSERT_NE(old, 0u);

    // The load returns before anything is decoded or made: the layer shows
    // its picture until the frame that takes the new one in.
    LogCapture log;
    layerImageLoad(0, b.c_str());
    EXPECT_TRUE(layerPicturesLoading());
    EXPECT_EQ(layers[0].imageTexture, old);
    EXPECT_STREQ(layers[0].imagePath, a.c_str());
    EXPECT_FALSE(log.has("Step 5")) << "no GL work before it is taken in";
    ASSERT_TRUE(layerPicturesWait());
    EXPECT_FALSE(layerPicturesLoading());
    EXPECT_NE(layers[0].imageTexture, old);
    EXPECT_FALSE(glIsTexture(old));
    EXPECT_STREQ(layers[0].imagePath, b.c_str());
    EXPECT_EQ(layers[0].imageWidth, 20);
    // The loader's lines, in their order: the decoded JPEG is 3 bytes a pixel,
    // the converted picture 20 x 10.
    const std::string lines = log.text();
    const std::string expected[] = {"[Image] Step 1: IMG_Load(" + b + ")",
                                    "[Image] Step 2: surface 20x10 bpp=3 fmt=0x",
                                    "[Image] Step 3: ConvertSurfaceFormat RGBA32",
                                    "[Image] Step 4: converted 20x10 pixels=0x",
                                    "[Image] Step 5: glFinish",
                                    "[Image] Step 6: glGenTextures",
                                    "[Image] Step 7: tex=",
                                    "[Image] Step 8: bind + params",
                                    "[Image] Step 9: glTexImage2D 20x10",
                                    "[Image] Step 10: glGenerateMipmap",
                                    "[Image] Step 11: unbind",
                                    "[Image] DONE: " + b + " (20x10) -> tex "};
    size_t at = 0;
    for (const std::string& e : expected) {
        const size_t found = lines.find(e, at);
        EXPECT_NE(found, std::string::npos) << e << "\n" << lines;
        if (found != std::string::npos)
            at = found;
    }

    // Files that cost more than their pixels need are refused with the
    // loader's failure line and a toast; the layer keeps its picture.
    for (const auto& [path, says] : {std::pair{bomb, "more than 64 scans"},
                                     std::pair{zeros, "its image data unpacks to more than its 32x32 pixels need"}}) {
        SCOPED_TRACE(path);
        ToastClear();
        log.clear();
        layerSkinLoad(1, path.c_str());
        ASSERT_TRUE(layerPicturesWait());
        EXPECT_EQ(layers[1].skinTexture, 0u);
        EXPECT_TRUE(log.has((std::string("[Image] FAIL: IMG_Load - ") + says).c_str())) << log.text();
        ASSERT_EQ(g_toastCount, 1);
        EXPECT_NE(strstr(g_toasts[0].text, says), nullptr) << g_toasts[0].text;
    }

    // A second load before the first arrived wins; a clean-up drops a
    // picture on its way; a layer whose field changed meanwhile gets nothing,
    // and nothing is decoded for it.
    log.clear();
    layerImageLoad(0, c.c_str());
    layerImageLoad(0, d.c_str());
    layerImageLoad(1, c.c_str());
    layerImageCleanup(1);
    layerSkinLoad(2, c.c_str());
    snprintf(layers[2].skinPath, sizeof layers[2].skinPath, "%s", "another.png");
    ASSERT_TRUE(layerPicturesWait());
    EXPECT_STREQ(layers[0].imagePath, d.c_str());
    EXPECT_EQ(layers[0].imageWidth, 7);
    EXPECT_EQ(layers[1].imageTexture, 0u);
    EXPECT_STREQ(layers[1].imagePath, "");
    EXPECT_EQ(layers[2].skinTexture, 0u);
    EXPECT_STREQ(layers[2].skinPath, "another.png");
    EXPECT_FALSE(log.has(("IMG_Load(" + c + ")").c_str())) << log.text();
}

namespace {

// Level `level` of a texture as RGBA bytes, and its size.
std::vector<uint8_t> readLevel(GLuint tex, int level, int* w, int* h)
{
    glBindTexture(GL_TEXTURE_2D, tex);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_WIDTH, w);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_HEIGHT, h);
    std::vector<uint8_t> px((size_t)*w * (size_t)*h * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, level, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    return px;
}

// One frame's picture step, once the decoder has answered what it was asked.
void frame()
{
    imageDecodeWaitIdle();
    layerPicturesCollect();
}

} // namespace

TEST_F(Images, ALargePictureIsMadeAFewRowsAFrameAndShownOnceComplete)
{
    struct Restore {
        long long budget = g_textureBytesPerFrame;
        ~Restore() { g_textureBytesPerFrame = budget; }
    } restore;
    g_textureBytesPerFrame = 4096;
    const std::string a = writePicture(dir, "a.png", 8, 8, 255);
    const std::string b = writePicture(dir, "b.png", 64, 32, 255);
    layerImageLoad(0, a.c_str());
    ASSERT_TRUE(layerPicturesWait());
    const GLuint old = layers[0].imageTexture;

    // 8 KB of level 0 and 2.7 KB of levels below it at 4 KB a frame: three
    // frames of rows at least, and the layer keeps its picture through them.
    LogCapture log;
    layerImageLoad(0, b.c_str());
    int framesOfRows = 0;
    for (int n = 0; n < 1000 && layers[0].imageTexture == old; n++) {
        frame();
        if (log.has("Step 9: glTexImage2D 64x32") && layers[0].imageTexture == old)
            framesOfRows++;
    }
    ASSERT_NE(layers[0].imageTexture, old) << log.text();
    EXPECT_GE(framesOfRows, 3);
    EXPECT_FALSE(layerPicturesLoading());
    EXPECT_EQ(layers[0].imageWidth, 64);
    EXPECT_FALSE(glIsTexture(old));

    // Level 0 is the file; the levels below are what the driver makes of it
    // (within a step of rounding), down to 1 x 1.
    std::vector<uint8_t> file = readTexture(layers[0].imageTexture, 64, 32);
    GLuint reference = 0;
    glGenTextures(1, &reference);
    glBindTexture(GL_TEXTURE_2D, reference);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 64, 32, 0, GL_RGBA, GL_UNSIGNED_BYTE, file.data());
    glGenerateMipmap(GL_TEXTURE_2D);
    for (int y = 0; y < 32; y += 7)
        for (int x = 0; x < 64; x += 9)
            ASSERT_EQ(file[((size_t)y * 64 + x) * 4], x) << x << "," << y;
    EXPECT_EQ(mipLevels(layers[0].imageTexture), 7);
    for (int level = 1; level < 7; level++) {
        int w, h, rw, rh;
        const std::vector<uint8_t> made = readLevel(layers[0].imageTexture, level, &w, &h);
        const std::vector<uint8_t> driver = readLevel(reference, level, &rw, &rh);
        ASSERT_EQ(w, rw);
        ASSERT_EQ(h, rh);
        for (size_t i = 0; i < made.size(); i++)
            ASSERT_NEAR(made[i], driver[i], 1) << "level " << level << " byte " << i;
    }
    glDeleteTextures(1, &reference);
}

TEST_F(Images, PicturesThatWouldPassTheMediaBudgetAreKeptSmallerLargestFirst)
{
    struct Restore {
        long long budget = g_mediaMemoryBudget;
        ~Restore() { g_mediaMemoryBudget = budget; }
    } restore;
    const std::string big = writePicture(dir, "big.png", 256, 128, 255);
    const std::string small = writePicture(dir, "small.png", 64, 64, 255);
    const std::string other = writePicture(dir, "other.png", 64, 64, 255);
    layerCount = 4;

    // Within the budget the pictures are as their files, and nothing is said.
    LogCapture log;
    g_mediaMemoryBudget = mediaPictureBytes(256, 128) + mediaPictureBytes(64, 64);
    layerImageLoad(0, big.c_str());
    layerSkinLoad(1, small.c_str());
    ASSERT_TRUE(layerPicturesWait());
    EXPECT_EQ(layers[0].imageWidth, 256);
    EXPECT_EQ(layers[1].skinWidth, 64);
    EXPECT_FALSE(log.has("is kept at")) << log.text();

    // One more picture would pass it: the largest, already shown, is made
    // again from its file at half its size (its file's mip level 1), the
    // others stay, and the log says so.
    layerImageLoad(2, other.c_str());
    ASSERT_TRUE(layerPicturesWait());
    EXPECT_EQ(layers[0].imageWidth, 128);
    EXPECT_EQ(layers[0].imageHeight, 64);
    EXPECT_STREQ(layers[0].imagePath, big.c_str());
    EXPECT_EQ(layers[1].skinWidth, 64);
    EXPECT_EQ(layers[2].imageWidth, 64);
    EXPECT_TRUE(log.has("[Image] Image of layer 0 (big.png) is kept at 128x64, not its 256x128")) << log.text();
    EXPECT_EQ(log.count("is kept at"), 1);
    const std::vector<uint8_t> kept = readTexture(layers[0].imageTexture, 128, 64);
    EXPECT_NEAR(kept[(10 * 128 + 20) * 4], 41, 1) << "red: the file's x under the pixel's centre";
    EXPECT_NEAR(kept[(10 * 128 + 20) * 4 + 1], 21, 1) << "green: its y";
    EXPECT_LE(mediaBudgetHeldAll(), g_mediaMemoryBudget);

    // A scene's load plans its pictures together: of two large ones on
    // their way, the first is halved when one halving is enough.
    layerImageCleanup(0);
    layerSkinCleanup(1);
    layerImageCleanup(2);
    log.clear();
    g_mediaMemoryBudget = mediaPictureBytes(256, 128) + mediaPictureBytes(128, 64);
    layerImageLoad(0, big.c_str());
    layerImageLoad(3, big.c_str());
    ASSERT_TRUE(layerPicturesWait());
    EXPECT_EQ(layers[0].imageWidth, 128);
    EXPECT_EQ(layers[3].imageWidth, 256);
    EXPECT_EQ(log.count("is kept at"), 1) << log.text();
}

TEST_F(Images, TheStorageThreadMakesAPicturesStorageOffTheFrameLoop)
{
    ASSERT_TRUE(glStorageStart(s_gl->window(), SDL_GL_GetCurrentContext()));
    struct Stop {
        ~Stop() { glStorageStop(); }
    } stop;
    const std::string b = writePicture(dir, "b.png", 40, 24, 255);
    layerSkinLoad(1, b.c_str());
    // The frames go on while the storage is made; the picture comes in.
    for (int n = 0; n < 100000 && layerPicturesLoading(); n++)
        frame();
    ASSERT_FALSE(layerPicturesLoading());
    ASSERT_NE(layers[1].skinTexture, 0u);
    EXPECT_EQ(mipLevels(layers[1].skinTexture), 6);
    const std::vector<uint8_t> px = readTexture(layers[1].skinTexture, 40, 24);
    EXPECT_EQ(px[(5 * 40 + 33) * 4], 33);
    EXPECT_EQ(px[(5 * 40 + 33) * 4 + 1], 5);
}

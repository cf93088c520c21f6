// The picture decoder's thread: pictures come back by ticket whatever the
// order they are taken in, the slots bound what is in flight, refusals come
// back with their reason, and cancels and a shutdown in the middle of
// decoding leave no slot taken. Also built with ThreadSanitizer.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "engines/image_decoder.h"
#include "platform/image_probe.h"
#include "platform/platform.h"
#include "support/picture_file.h"
#include "support/held_work.h"
#include "support/temp_dir.h"

namespace {

class ImageDecoder : public ::testing::Test {
protected:
    void TearDown() override { imageDecoderShutdown(); }

    std::string bytesFile(const char* name, const std::vector<unsigned char>& bytes)
    {
        const std::string path = (dir.path() / name).string();
        std::ofstream(path, std::ios::binary).write((const char*)bytes.data(), (std::streamsize)bytes.size());
        return path;
    }
    // Takes a finished request: its width, or -1 when it failed (why says).
    int takeWidth(unsigned ticket, char* why = nullptr, size_t whySize = 0)
    {
        SDL_Surface* s = nullptr;
        const ImageDecodeStatus status = imageDecodeTake(ticket, &s, why, whySize);
        EXPECT_NE(status, IMAGE_DECODE_BUSY) << "taken after the decoder went idle";
        if (status != IMAGE_DECODE_READY)
            return -1;
        EXPECT_EQ(s->format->format, (Uint32)SDL_PIXELFORMAT_ABGR8888);
        const int w = s->w;
        SDL_FreeSurface(s);
        return w;
    }

    TempDir dir;
};

} // namespace

TEST_F(ImageDecoder, PicturesComeBackByTicketAndTheSlotsBoundWhatIsInFlight)
{
    std::vector<std::string> files;
    for (int w = 3; w < 3 + IMAGE_DECODE_SLOTS + 1; w++) {
        char name[32];
        snprintf(name, sizeof name, "p%d.png", w);
        files.push_back(writePicture(dir, name, w, 2, 255));
    }

    std::vector<unsigned> tickets;
    for (int k = 0; k < IMAGE_DECODE_SLOTS; k++) {
        tickets.push_back(imageDecodeRequest(files[(size_t)k].c_str(), nullptr, 0, false));
        ASSERT_NE(tickets.back(), 0u);
    }
    EXPECT_EQ(imageDecodeRequest(files.back().c_str(), nullptr, 0, false), 0u) << "every slot is taken";
    EXPECT_EQ(imageDecodeFreeSlots(), 0);
    imageDecodeWaitIdle();
    EXPECT_EQ(imageDecodeFreeSlots(), 0) << "decoded pictures hold their slots until taken";
    // Taken last first: each ticket gives its own picture, once.
    for (int k = IMAGE_DECODE_SLOTS - 1; k >= 0; k--)
        EXPECT_EQ(takeWidth(tickets[(size_t)k]), 3 + k);
    EXPECT_EQ(imageDecodeTake(tickets[0], nullptr, nullptr, 0), IMAGE_DECODE_UNKNOWN);
    EXPECT_EQ(imageDecodeFreeSlots(), IMAGE_DECODE_SLOTS);

    // Refusals come back with the reader's reason.
    const std::string bomb = bytesFile("bomb.jpg", withLastScanRepeated(progressiveJpegBytes(32, 32), 100));
    const ImageBudget small = {"a thumbnail", 4, 16};
    const struct {
        std::string path;
        const ImageBudget* budget;
        const char* says;
    } refused[] = {
        {(dir.path() / "missing.png").string(), nullptr, "missing or not a regular file"},
        {bomb, nullptr, "more than 64 scans"},
        {files[2], &small, "5x2 is larger than the 4 pixels a thumbnail may have"},
    };
    unsigned asked[3];
    for (int k = 0; k < 3; k++)
        asked[k] = imageDecodeRequest(refused[k].path.c_str(), refused[k].budget, 0, false);
    imageDecodeWaitIdle();
    for (int k = 0; k < 3; k++) {
        char why[160];
        EXPECT_EQ(takeWidth(asked[k], why, sizeof why), -1);
        EXPECT_NE(strstr(why, refused[k].says), nullptr) << why;
    }
}

TEST_F(ImageDecoder, CancelsAndAShutdownInTheMiddleLeaveNoSlotTaken)
{
    const std::string big = writePicture(dir, "big.png", 1024, 1024, 255);
    const std::string small = writePicture(dir, "small.png", 5, 5, 255);
    // Rounds of requests, half cancelled at once (waiting, being decoded or
    // done, whichever they are by then), the others taken.
    for (int round = 0; round < 20; round++) {
        unsigned t[IMAGE_DECODE_SLOTS];
        for (int k = 0; k < IMAGE_DECODE_SLOTS; k++)
            t[k] = imageDecodeRequest((k % 2 ? small : big).c_str(), nullptr, 0, false);
        for (int k = 0; k < IMAGE_DECODE_SLOTS; k += 2)
            imageDecodeCancel(t[k]);
        imageDecodeWaitIdle();
        for (int k = 0; k < IMAGE_DECODE_SLOTS; k++) {
            if (k % 2)
                EXPECT_EQ(takeWidth(t[k]), 5);
            else
                EXPECT_EQ(imageDecodeTake(t[k], nullptr, nullptr, 0), IMAGE_DECODE_UNKNOWN);
        }
        ASSERT_EQ(imageDecodeFreeSlots(), IMAGE_DECODE_SLOTS) << round;
    }

    // A shutdown while pictures wait and decode drops them all; the next
    // request starts the decoder again.
    unsigned t[IMAGE_DECODE_SLOTS];
    for (unsigned& k : t)
        k = imageDecodeRequest(big.c_str(), nullptr, 0, false);
    imageDecoderShutdown();
    EXPECT_EQ(imageDecodeFreeSlots(), IMAGE_DECODE_SLOTS);
    for (unsigned k : t)
        EXPECT_EQ(imageDecodeTake(k, nullptr, nullptr, 0), IMAGE_DECODE_UNKNOWN);
    const unsigned again = imageDecodeRequest(small.c_str(), nullptr, 0, false);
    ASSERT_NE(again, 0u);
    imageDecodeWaitIdle();
    EXPECT_EQ(takeWidth(again), 5);
}

namespace {

HeldWork s_decode; // a decode that lasts until the test lets it go
void longDecode(const char*) { s_decode.hold(); }

} // namespace

TEST_F(ImageDecoder, AQuitLeavesADecodeThatLasts)
{
    const std::string small = writePicture(dir, "small.png", 5, 5, 255);
    imageDecoderSetDecodeHook(longDecode);
    ASSERT_NE(imageDecodeRequest(small.c_str(), nullptr, 0, false), 0u);
    ASSERT_TRUE(s_decode.waitHeld());
    const int leftBefore = platformQuitThreadsLeft();
    platformQuitWaitBegin(0);
    EXPECT_FALSE(imageDecoderShutdown()) << "the shutdown waited for the decode";
    EXPECT_EQ(platformQuitThreadsLeft(), leftBefore + 1);
    platformQuitWaitBegin(-1);
    imageDecoderSetDecodeHook(nullptr);
    s_decode.letGo();
    // Outside a quit a shutdown waits for it; then the decoder starts again.
    EXPECT_TRUE(imageDecoderShutdown());
    EXPECT_EQ(imageDecodeFreeSlots(), IMAGE_DECODE_SLOTS);
    const unsigned again = imageDecodeRequest(small.c_str(), nullptr, 0, false);
    ASSERT_NE(again, 0u);
    imageDecodeWaitIdle();
    EXPECT_EQ(takeWidth(again), 5);
}

TEST_F(ImageDecoder, TheDeclaredSizeAHalvedPictureAndItsMipLevelsAsAsked)
{
    const std::string ramp = writePicture(dir, "ramp.png", 37, 20, 255);
    const std::string jpeg = bytesFile("big.jpg", progressiveJpegBytes(640, 320));
    const std::string text = bytesFile("notes.png", std::vector<unsigned char>(40, 'x'));

    // The size alone: nothing is decoded, and a file the header probe does
    // not know answers 0 x 0 (its decode says why).
    ImageDecodeOptions sizeOnly;
    sizeOnly.sizeOnly = true;
    const unsigned sized[3] = {imageDecodeRequestWith(ramp.c_str(), sizeOnly),
                               imageDecodeRequestWith(jpeg.c_str(), sizeOnly),
                               imageDecodeRequestWith(text.c_str(), sizeOnly)};
    imageDecodeWaitIdle();
    const int expect[3][2] = {{37, 20}, {640, 320}, {0, 0}};
    for (int k = 0; k < 3; k++) {
        ImageDecoded d;
        ASSERT_EQ(imageDecodeTakeDecoded(sized[k], &d, nullptr, 0), IMAGE_DECODE_READY);
        EXPECT_EQ(d.picture, nullptr);
        EXPECT_EQ(d.fileWidth, expect[k][0]);
        EXPECT_EQ(d.fileHeight, expect[k][1]);
    }

    // Halved twice, with its levels: 37 x 20 is kept at 9 x 5, whose levels
    // are 4 x 2, 2 x 1 and 1 x 1; the file's size comes with it.
    ImageDecodeOptions smaller;
    smaller.halvings = 2;
    smaller.mipLevels = true;
    const unsigned t = imageDecodeRequestWith(ramp.c_str(), smaller);
    imageDecodeWaitIdle();
    ImageDecoded d;
    ASSERT_EQ(imageDecodeTakeDecoded(t, &d, nullptr, 0), IMAGE_DECODE_READY);
    ASSERT_NE(d.picture, nullptr);
    EXPECT_EQ(d.picture->w, 9);
    EXPECT_EQ(d.picture->h, 5);
    EXPECT_EQ(d.fileWidth, 37);
    EXPECT_EQ(d.fileHeight, 20);
    EXPECT_EQ(imageMipBytes(9, 5), (4 * 2 + 2 * 1 + 1) * 4);
    ASSERT_NE(d.levels, nullptr);
    // The ramp's red is x: a level's red is the file's column under the
    // centre of its pixel (0.5 x 37 / 4 - 0.5 for the first of level 1's
    // 4), its blue stays 200.
    const unsigned char* level1 = d.levels;
    EXPECT_NEAR(level1[0], 4.125, 1.0);
    EXPECT_EQ(level1[2], 200);
    EXPECT_EQ(level1[3], 255);
    imageDecodedFree(&d);
    EXPECT_EQ(d.picture, nullptr);
}

TEST(ImageHalve, AnEvenSideIsTheMeanOfTwoAndAnOddOneSamplesBetween)
{
    // 4 x 1: 0, 100, 200, 40 -> 50, 120; 3 x 1 -> 1 x 1 samples the middle.
    const unsigned char row[16] = {0, 0, 0, 255, 100, 100, 100, 255, 200, 200, 200, 255, 40, 40, 40, 255};
    unsigned char out[8];
    imageHalveRGBA(row, 4, 1, 16, out, 2, 1);
    EXPECT_EQ(out[0], 50);
    EXPECT_EQ(out[4], 120);
    EXPECT_EQ(out[7], 255);
    imageHalveRGBA(row, 3, 1, 16, out, 1, 1);
    EXPECT_EQ(out[0], 100) << "the centre of 1 over 3 is the middle pixel";
    // 2 x 2 -> 1 x 1: the mean of four.
    const unsigned char square[16] = {0, 10, 0, 0, 100, 10, 0, 0, 200, 10, 0, 0, 100, 10, 0, 4};
    imageHalveRGBA(square, 2, 2, 8, out, 1, 1);
    EXPECT_EQ(out[0], 100);
    EXPECT_EQ(out[1], 10);
    EXPECT_EQ(out[3], 1);
}

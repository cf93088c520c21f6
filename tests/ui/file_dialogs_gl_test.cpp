// The image, skin and scope-file dialogs the layer card opens, on a headless
// UI: a click loads into the target layer, Cancel changes nothing.
#include <gtest/gtest.h>

#include <GL/glew.h>
#include <SDL.h>

#include <cstdio>
#include <string>

#include "compat/filedialog/filedialog.h"
#include "core/toast.h"
#include "engines/image_decoder.h"
#include "engines/images.h"
#include "input/audio_fixtures.h"
#include "state/layer_defaults.h"
#include "state/layer_state.h"
#include "support/gl_context.h"
#include "support/picture_file.h"
#include "support/temp_dir.h"
#include "support/ui_harness.h"
#include "ui/file_dialogs.h"
#include "ui/load_dialogs.h"
#include "ui/layer_card_parts.h"

namespace {

// Drives the image, skin and scope-file dialogs with simulated clicks and checks what reaches the
// layer. Opening a dialog records its layer in g_dialogTargetLayer; processFileDialogs, the body
// of every UI frame here, then shows it, picks up the selection, loads into that layer and closes,
// which sets the target back to -1. Pictures are decoded outside the frame loop, so the tests wait
// for the decoder before they expect a texture. The GL context serves the whole suite, while the
// folder, its files and the UI are new for each test.
class ImageDialogs : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_gl = new GlTestContext(64, 64); }
    static void TearDownTestSuite()
    {
        delete s_gl;
        s_gl = nullptr;
    }
    void SetUp() override
    {
        // A failure here skips the test body, but TearDown still runs.
        ASSERT_TRUE(s_gl && s_gl->ok());
        for (int i = 0; i < MAX_LAYERS; i++)
            initDefaultLayer(i);
        layerCount = 2;
        ToastClear();
        // The widths differ, 12 and 20, so a test can tell by size which picture was loaded.
        png = writePicture(dir, "a.png", 12, 10, 255);
        jpeg = writePicture(dir, "b.JPEG", 20, 10, 255, true);
        writeRawFile(dir, "readme.txt", "x", 1);
        wav = makeAudioFile(dir, "tone.wav", "aevalsrc=exprs=0.5*sin(2*PI*440*t)", 44100, 0.2);
        // The dialogs open in the folder last used, so pointing all three at the temporary one
        // makes the entries known.
        snprintf(g_lastImageDir, sizeof g_lastImageDir, "%s", dir.str().c_str());
        snprintf(g_lastSkinDir, sizeof g_lastSkinDir, "%s", dir.str().c_str());
        snprintf(g_lastScopeFileDir, sizeof g_lastScopeFileDir, "%s", dir.str().c_str());
        ui.frames(2, body);
    }
    void TearDown() override
    {
        // One dialog instance is shared by all, so one left open would carry over into the next
        // test.
        ImGuiFileDialog::Instance()->Close();
        // Must run while the suite's GL context still exists, as the preview is a GL texture.
        clearPreviewTexture();
        g_dialogTargetLayer = -1;
        for (int i = 0; i < MAX_LAYERS; i++)
            initDefaultLayer(i);
    }
    void clickEntry(const char* name)
    {
        // The entry has a rectangle only after the dialog was drawn with its current listing.
        ui.frame(body);
        ImVec2 a, b;
        ASSERT_TRUE(ImGuiFileDialog::Instance()->GetEntryRect(name, &a, &b)) << name;
        ui.click(ImVec2((a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f), body);
        ui.frame(body); // the polling sees the selection of the last frame
    }
    void clickControl(const char* name)
    {
        ui.frame(body);
        ImVec2 a, b;
        ASSERT_TRUE(ImGuiFileDialog::Instance()->GetControlRect(name, &a, &b)) << name;
        ui.click(ImVec2((a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f), body);
    }

    static GlTestContext* s_gl;
    TempDir dir;
    std::string png, jpeg, wav;
    UiHarness ui{1200, 800};
    UiHarness::Body body = [] { processFileDialogs(); };
};
GlTestContext* ImageDialogs::s_gl = nullptr;

} // namespace

TEST_F(ImageDialogs, AClickLoadsIntoTheTargetLayerAndPreviewsFirst)
{
    ImGuiFileDialog* dlg = ImGuiFileDialog::Instance();
    layerImageDialog(1);
    ui.frame(body);
    ASSERT_TRUE(dlg->IsOpened("LoadImageDialog"));
    EXPECT_EQ(g_dialogTargetLayer, 1);
    EXPECT_EQ(dlg->GetCurrentPath(), dir.str());
    EXPECT_EQ(dlg->GetCurrentFilter(), "Images");
    EXPECT_EQ(dlg->GetEntries().size(), 2u) << "the two pictures; text and sound are filtered out";

    // The next frame's polling loads the clicked file (an upper-case
    // extension) and closes the dialog; the picture comes in once decoded.
    ui.frame(body);
    ImVec2 a, b;
    ASSERT_TRUE(dlg->GetEntryRect("b.JPEG", &a, &b));
    ui.click(ImVec2((a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f), body);
    ui.frame(body);
    EXPECT_FALSE(dlg->IsOpened());
    EXPECT_EQ(g_dialogTargetLayer, -1);
    EXPECT_EQ(g_previewTexture, 0u) << "the preview goes with the dialog";
    ASSERT_TRUE(layerPicturesWait());
    EXPECT_NE(layers[1].imageTexture, 0u);
    EXPECT_STREQ(layers[1].imagePath, jpeg.c_str());
    EXPECT_EQ(layers[0].imageTexture, 0u) << "only the target layer";

    // The skin dialog of layer 0 loads its own file; Cancel leaves everything.
    layerSkinDialog(0);
    EXPECT_TRUE(g_lastSkinSelection.empty());
    clickEntry("a.png");
    EXPECT_FALSE(dlg->IsOpened());
    ASSERT_TRUE(layerPicturesWait());
    EXPECT_STREQ(layers[0].skinPath, png.c_str());
    EXPECT_EQ(layers[0].skinWidth, 12);
    // Kept so that the Cancel check below can also notice a reload of the same file, which would
    // leave the path equal.
    const GLuint skin = layers[0].skinTexture;

    layerSkinDialog(0);
    clickControl("Cancel");
    EXPECT_FALSE(dlg->IsOpened());
    EXPECT_EQ(g_dialogTargetLayer, -1);
    EXPECT_EQ(layers[0].skinTexture, skin);
    EXPECT_STREQ(layers[0].skinPath, png.c_str());
    EXPECT_STREQ(layers[1].imagePath, jpeg.c_str());
}

// The pane's picture goes through the layers' reader, off the frame loop:
// shown once decoded, a file that costs more than its pixels need refused
// (and not tried again while it stays selected).
TEST_F(ImageDialogs, ThePreviewIsDecodedOffTheFrameLoopByTheBoundedReader)
{
    // The first call only asks for the decode; the texture appears on a call made after the
    // decoder is done, hence the pattern of call, wait, call.
    updatePreviewTexture(jpeg.c_str());
    EXPECT_EQ(g_previewTexture, 0u) << "nothing decoded in the pane's frame";
    imageDecodeWaitIdle();
    updatePreviewTexture(jpeg.c_str());
    ASSERT_NE(g_previewTexture, 0u);
    EXPECT_EQ(g_previewWidth, 20);
    EXPECT_STREQ(g_previewPath, jpeg.c_str());

    // A 64 x 32 picture whose last scan is repeated 1000 times: few pixels, but far more decoding
    // work than they call for.
    const std::vector<unsigned char> bytes = withLastScanRepeated(progressiveJpegBytes(64, 32), 1000);
    const std::string bomb = writeRawFile(dir, "bomb.jpg", bytes.data(), bytes.size());
    updatePreviewTexture(bomb.c_str());
    EXPECT_EQ(g_previewTexture, 0u) << "the last picture goes at once";
    imageDecodeWaitIdle();
    updatePreviewTexture(bomb.c_str());
    EXPECT_EQ(g_previewTexture, 0u);
    // All slots free again: the refused picture has given its slot back.
    EXPECT_EQ(imageDecodeFreeSlots(), IMAGE_DECODE_SLOTS);
    updatePreviewTexture(bomb.c_str());
    EXPECT_EQ(imageDecodeFreeSlots(), IMAGE_DECODE_SLOTS) << "not asked for again";
    // A refusal belongs to its file; another selection is decoded as usual.
    updatePreviewTexture(png.c_str());
    imageDecodeWaitIdle();
    updatePreviewTexture(png.c_str());
    EXPECT_EQ(g_previewWidth, 12);
}

TEST_F(ImageDialogs, TheScopeFileDialogSetsTheLayersFileAndARemovedLayerGetsNothing)
{
    ASSERT_FALSE(wav.empty());
    ImGuiFileDialog* dlg = ImGuiFileDialog::Instance();
    // Not zero, so that the check further down proves the new file starts from the beginning.
    layers[1].oscSeekPos = 3.0f;
    layerScopeFileDialog(1);
    ui.frame(body);
    ASSERT_TRUE(dlg->IsOpened("LoadScopeFileDialog"));
    EXPECT_EQ(dlg->GetCurrentFilter(), "Audio");
    EXPECT_EQ(dlg->GetEntries().size(), 1u);
    clickEntry("tone.wav");
    EXPECT_FALSE(dlg->IsOpened());
    EXPECT_EQ(g_dialogTargetLayer, -1);
    EXPECT_STREQ(layers[1].oscFilePath, wav.c_str());
    EXPECT_TRUE(layers[1].oscPlaying);
    EXPECT_TRUE(layers[1].oscLoadRequest);
    EXPECT_EQ(layers[1].oscSeekPos, 0.0f);
    EXPECT_STREQ(layers[0].oscFilePath, "");

    // Cancel changes nothing; a layer removed while the dialog was open gets
    // nothing either.
    layers[1].oscLoadRequest = false;
    layerScopeFileDialog(1);
    clickControl("Cancel");
    EXPECT_FALSE(layers[1].oscLoadRequest);
    layerScopeFileDialog(1);
    // Layer 1 is still an element of the array, so the late click would have somewhere to load;
    // the target is refused because it is no longer below layerCount.
    layerCount = 1;
    clickEntry("tone.wav");
    EXPECT_FALSE(dlg->IsOpened());
    EXPECT_FALSE(layers[1].oscLoadRequest);
}

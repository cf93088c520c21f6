// The load dialogs of a frame: the picture, skin and scope file dialogs
// (their results applied to the layer they were opened for), then the audio
// and video dialogs.
#include "ui/load_dialogs.h"

#include <cstdio>
#include <string>

#include "engines/images.h"
#include "state/layer_state.h"
#include "ui/audio_panel.h"
#include "ui/file_dialogs.h"
#include "ui/video_dialog.h"

// The layer a dialog fills, when it is still in use; else -1.
static int dialogLayer()
{
    const int i = g_dialogTargetLayer;
    return i >= 0 && i < layerCount && i < MAX_LAYERS ? i : -1;
}

static void applyImage(const std::string& path)
{
    if (dialogLayer() >= 0)
        layerImageLoad(dialogLayer(), path.c_str());
}

static void applySkin(const std::string& path)
{
    if (dialogLayer() >= 0)
        layerSkinLoad(dialogLayer(), path.c_str());
}

static void applyScopeFile(const std::string& path)
{
    const int i = dialogLayer();
    if (i < 0)
        return;
    LayerState& L = layers[i];
    snprintf(L.oscFilePath, sizeof(L.oscFilePath), "%s", path.c_str());
    L.oscPlaying = true;
    L.oscLoadRequest = true;
    L.oscSeekPos = 0.0f;
}

// The image and skin dialogs release their preview and their target layer
// when they close.
static void pollPictureDialog(const char* key, std::string& lastSelection, char* lastDir, size_t lastDirSize,
                              void (*apply)(const std::string&))
{
    if (pollLoadDialog(key, lastSelection, lastDir, lastDirSize, apply, ImVec2(600, 400), ImVec2(1000, 700))) {
        clearPreviewTexture();
        g_dialogTargetLayer = -1;
    }
}

void processFileDialogs()
{
    pollPictureDialog(IMAGE_DIALOG_KEY, g_lastImageSelection, g_lastImageDir, sizeof(g_lastImageDir), applyImage);
    pollPictureDialog(SKIN_DIALOG_KEY, g_lastSkinSelection, g_lastSkinDir, sizeof(g_lastSkinDir), applySkin);
    processAudioDialog();
    if (pollLoadDialog(SCOPE_FILE_DIALOG_KEY, g_lastScopeFileSelection, g_lastScopeFileDir, sizeof(g_lastScopeFileDir),
                       applyScopeFile))
        g_dialogTargetLayer = -1;
    processVideoDialog();
}

void processPendingDialogs() { processFileDialogs(); }

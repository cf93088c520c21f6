// The video layer dialog: "Load Video" for the layer that opened it. A
// single click on a file loads it at once; a failed open says so.
#include "ui/video_dialog.h"

#include <cstdio>
#include <cstring>

#include "ui/file_dialogs.h"
#include "core/toast.h"
#include "compat/filedialog/filedialog.h"
#include "input/video.h"
#include "state/layer_state.h"

char g_lastVideoDir[512] = {};
std::string g_lastVideoSelection;

static const char* VIDEO_DIALOG_KEY = "LoadVideoDialog";

void videoLayerDialog(int layer)
{
    initFileDialogPlaces();
    g_dialogTargetLayer = layer;
    g_lastVideoSelection.clear();
    IGFD::FileDialogConfig config;
    config.path = getDialogStartPath(g_lastVideoDir, "video");
    config.countSelectionMax = 1;
    config.flags = ImGuiFileDialogFlags_Modal | ImGuiFileDialogFlags_DisableThumbnailMode; // 1536
    config.sidePaneWidth = 250.0f;
    ImGuiFileDialog::Instance()->OpenDialog(
        VIDEO_DIALOG_KEY, "Load Video", "Video{.mp4,.mkv,.avi,.mov,.webm,.wmv,.flv,.m4v,.mpg,.mpeg,.3gp,.ts}", config);
}

// A chosen file that did not open (now, or once its decode thread tried).
static void notPlayable(int, const char* path)
{
    const char* name = strrchr(path, '/');
    NotifyF(NOTIFY_ERROR, "Video: cannot play %s", name ? name + 1 : path);
}

// Opens the file into the target layer when that layer is still in use.
static void openIntoTarget(const std::string& path)
{
    const int layer = g_dialogTargetLayer;
    if (layer < 0 || layer >= layerCount)
        return;
    if (!videoOpen(layer, path.c_str(), notPlayable))
        notPlayable(layer, path.c_str());
}

void processVideoDialog()
{
    if (pollLoadDialog(VIDEO_DIALOG_KEY, g_lastVideoSelection, g_lastVideoDir, sizeof(g_lastVideoDir), openIntoTarget))
        g_dialogTargetLayer = -1;
}

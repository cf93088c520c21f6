// Oscilloscope stand-in: no targets or point buffers are created yet; the
// shutdown frees whatever exists.
#include "engines/scope.h"

#include <GL/glew.h>
#include <cstdlib>

#include "app/file_dialogs.h"
#include "app/toast.h"
#include "compat/filedialog/filedialog.h"

ScopeTarget g_scopeFBOs[16];
ScopePoints g_scopePoints[16];

void scopePreRender(int width, int height, float time)
{
    (void)width;
    (void)height;
    (void)time;
}

void destroyScopeFBO(int layer)
{
    if (layer < 0 || layer >= 16)
        return;
    ScopeTarget& t = g_scopeFBOs[layer];
    if (t.fbo)
        glDeleteFramebuffers(1, &t.fbo);
    if (t.tex)
        glDeleteTextures(1, &t.tex);
    free(t.fileSamples);
    t = ScopeTarget();
}

static void freePoints(int layer)
{
    ScopePoints& p = g_scopePoints[layer];
    free(p.points);
    p.points = nullptr;
    p.count = p.capacity = 0;
    p.valid = false;
}

void scopeLayerCleanup(int layer)
{
    if (layer < 0 || layer >= 16)
        return;
    ScopeTarget& t = g_scopeFBOs[layer];
    free(t.fileSamples);
    t.fileSamples = nullptr;
    t.fileFrameCount = 0;
    t.filePosition = 0.0;
    t.fileLoaded = false;
    freePoints(layer);
}

void layerScopeFileDialog(int layer)
{
    initFileDialogPlaces();
    g_dialogTargetLayer = layer;
    g_lastScopeFileSelection.clear();
    IGFD::FileDialogConfig config;
    config.path = getDialogStartPath(g_lastScopeFileDir, "audio");
    config.countSelectionMax = 1;
    ImGuiFileDialog::Instance()->OpenDialog(SCOPE_FILE_DIALOG_KEY, "Load Oscilloscope File",
                                            "Audio{.wav,.mp3,.flac,.ogg}", config);
}

void scopeShutdown()
{
    for (int i = 0; i < 16; i++) {
        if (g_scopeFBOs[i].valid || g_scopeFBOs[i].fbo || g_scopeFBOs[i].tex)
            destroyScopeFBO(i);
        freePoints(i);
    }
}

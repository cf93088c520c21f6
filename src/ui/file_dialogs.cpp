// File-dialog plumbing: places, start and remembered folders, the preview
// texture and the polling of one load dialog.
#include "ui/file_dialogs.h"
#include "core/log.h"
#include "render/gl_setup.h"

#include <SDL.h>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>

#include <imgui.h>

#include "compat/filedialog/filedialog.h"
#include "engines/image_decoder.h"
#include "engines/images.h"
#include "platform/platform.h"

// Lets the user pick a picture or another file and shows a preview of the picture beside the list.
// openPictureDialog prepares a modal dialog, and pollLoadDialog then has to run every frame to
// display it and hand the chosen path to the caller's apply function. While the dialog is
// displayed it calls imagePreviewPane, which passes the current selection to updatePreviewTexture.
// That function works as a small state machine over the s_preview and g_preview variables: request
// a decode, poll it, then upload the result. The preview code makes OpenGL calls, so it needs the
// thread whose context is current.
const char* const IMAGE_DIALOG_KEY = "LoadImageDialog";
const char* const SKIN_DIALOG_KEY = "LoadSkinDialog";
const char* const SCOPE_FILE_DIALOG_KEY = "LoadScopeFileDialog";

// The braces gather the extensions under one filter entry. previewable holds the same seven
// extensions, so a type added here needs adding there too, or its files can be picked but show no
// preview.
static const char* const IMAGE_FILTER = "Images{.png,.jpg,.jpeg,.bmp,.tga,.gif,.webp}";

int g_dialogTargetLayer = -1;
bool g_dialogPlacesInit = false;
char g_lastImageDir[512] = {};
char g_lastSkinDir[512] = {};
char g_lastAudioDir[512] = {};
char g_lastScopeFileDir[512] = {};
std::string g_lastImageSelection;
std::string g_lastSkinSelection;
std::string g_lastAudioSelection;
std::string g_lastScopeFileSelection;
GLuint g_previewTexture = 0;
int g_previewWidth = 0, g_previewHeight = 0;
char g_previewPath[512] = {};

// Null and empty paths are rejected before a filesystem path is built from them. The error_code
// overload turns a failed query, such as one on an unreadable parent, into false instead of an
// exception.
bool directoryExists(const char* path)
{
    std::error_code ec;
    return path && path[0] && std::filesystem::is_directory(path, ec);
}

std::string getHomePath() { return platformHomeDir(); }
std::string getDesktopPath() { return platformPlacePath("Desktop"); }
std::string getDownloadsPath() { return platformPlacePath("Downloads"); }
std::string getDocumentsPath() { return platformPlacePath("Documents"); }
std::string getPicturesPath() { return platformPlacePath("Pictures"); }
std::string getMusicPath() { return platformPlacePath("Music"); }

// A folder gives false, which is how pollLoadDialog tells a click on a file from a click on a
// folder.
bool isFilePath(const std::string& path)
{
    std::error_code ec;
    return !path.empty() && std::filesystem::is_regular_file(path, ec);
}

void initFileDialogPlaces()
{
    if (g_dialogPlacesInit)
        return;
    // Set before the work, so a failure to get the group is logged once and not repeated at each
    // opening of a dialog.
    g_dialogPlacesInit = true;
    ImGuiFileDialog* dlg = ImGuiFileDialog::Instance();
    bool added = dlg->AddPlacesGroup("Quick Access", 0, false, true);
    logInfo(LOG_CH_UI, "[Places] AddPlacesGroup returned: %d\n", added ? 1 : 0);
    IGFD::GroupStruct* group = dlg->GetPlacesGroupPtr("Quick Access");
    logInfo(LOG_CH_UI, "[Places] GetPlacesGroupPtr returned: %p\n", (void*)group);
    if (!group) {
        logError(LOG_CH_UI, "[Places] ERROR: Could not get/create places group!\n");
        return;
    }
    static const char* const NAMES[] = {"Home", "Desktop", "Downloads", "Documents", "Pictures", "Music"};
    for (const char* name : NAMES) {
        // Home is the base folder itself and has its own call; the other names are looked up as
        // places.
        std::string path = strcmp(name, "Home") == 0 ? platformHomeDir() : platformPlacePath(name);
        bool exists = directoryExists(path.c_str());
        logInfo(LOG_CH_UI, "[Places] %s path: %s exists=%d\n", name, path.c_str(), exists ? 1 : 0);
        if (exists)
            group->AddPlace(name, path, false);
    }
    logInfo(LOG_CH_UI, "[Places] Adding / (file-system root)\n");
    group->AddPlace("/", "/", false);
    logInfo(LOG_CH_UI, "[Places] Done adding places, group has %zu items\n", group->places.size());
}

std::string getDialogStartPath(const char* remembered, const char* kind)
{
    // The remembered folder may have been deleted or unmounted since it was stored, so it is
    // checked again at each opening.
    if (remembered && remembered[0] && directoryExists(remembered))
        return remembered;
    // Stands for every kind other than "image" and "audio", null included.
    const char* place = "Documents";
    if (kind && strcmp(kind, "image") == 0)
        place = "Pictures";
    else if (kind && strcmp(kind, "audio") == 0)
        place = "Music";
    std::string p = platformPlacePath(place);
    if (directoryExists(p.c_str()))
        return p;
    std::string downloads = platformPlacePath("Downloads");
    if (directoryExists(downloads.c_str()))
        return downloads;
    // The last resort is returned without an existence check.
    return platformHomeDir();
}

void rememberDirectory(char* buffer, size_t capacity, const std::string& path)
{
    if (!buffer || capacity == 0)
        return;
    // For "/home/u/a.png" the last separator is at index 7, so the first 7 characters, "/home/u",
    // are stored without a trailing slash.
    size_t sep = path.find_last_of("/\\");
    if (sep == std::string::npos)
        return;
    // One byte is held back for the terminator: a 512-byte buffer takes at most 511 characters of
    // the folder.
    size_t n = sep < capacity - 1 ? sep : capacity - 1;
    memcpy(buffer, path.data(), n);
    buffer[n] = 0;
}

// The selection being decoded for the pane (off the frame loop, as layer
// pictures are): its path and the decoder's request (0 while no slot was
// free; asked again on the next frame).
static char s_previewReading[512] = {};
static unsigned s_previewTicket = 0;

// The ticket and the path are cleared together, because updatePreviewTexture takes a path without
// a ticket as a request still to be made.
static void stopPreviewRead()
{
    if (s_previewTicket)
        imageDecodeCancel(s_previewTicket);
    s_previewTicket = 0;
    s_previewReading[0] = 0;
}

void clearPreviewTexture()
{
    stopPreviewRead();
    if (g_previewTexture) {
        glDeleteTextures(1, &g_previewTexture);
        g_previewTexture = 0;
    }
    g_previewWidth = g_previewHeight = 0;
    g_previewPath[0] = 0;
}

// The selection whose decode failed: the pane asks every frame, and a file
// that cannot be decoded is tried again only once another was selected.
static char s_previewFailedPath[512] = {};

// The decoded selection becomes the preview's texture.
static void previewArrived(SDL_Surface* rgba)
{
    // Overwrites the texture name without deleting an old one. That holds because
    // updatePreviewTexture clears the previous texture before it starts reading a new path.
    glGenTextures(1, &g_previewTexture);
    glBindTexture(GL_TEXTURE_2D, g_previewTexture);
    // Rows may be padded, so OpenGL is told the row length in pixels: a pitch of 416 bytes at 4
    // bytes a pixel is 104, even if the picture is 100 wide. It is set back to 0 afterwards
    // because it would affect every later upload.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, rgba->pitch / 4);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, rgba->w, rgba->h, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba->pixels);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glSetTextureSampling(GL_LINEAR, GL_CLAMP_TO_EDGE);
    glBindTexture(GL_TEXTURE_2D, 0);
    g_previewWidth = rgba->w;
    g_previewHeight = rgba->h;
    // Copies the path while s_previewReading still holds it; the caller empties it right after.
    snprintf(g_previewPath, sizeof(g_previewPath), "%s", s_previewReading);
}

void updatePreviewTexture(const char* path)
{
    // The usual case once a picture is on screen: the same selection comes in every frame and
    // costs one comparison.
    if (path && g_previewTexture && strcmp(path, g_previewPath) == 0)
        return;
    if (path && path[0] && strcmp(path, s_previewFailedPath) == 0)
        return;
    // A changed or empty selection drops everything held for the old one. If b.png is clicked
    // while a.png is still decoding, the request for a.png is cancelled here.
    if (!path || !path[0] || strcmp(path, s_previewReading) != 0) {
        clearPreviewTexture();
        s_previewFailedPath[0] = 0;
        if (!path || !path[0])
            return;
        // Has to follow clearPreviewTexture, which empties this buffer.
        snprintf(s_previewReading, sizeof(s_previewReading), "%s", path);
    }
    // The same bounded reader as a layer's picture, on the decoder's thread:
    // the pane shows the picture once it is decoded.
    if (!s_previewTicket) {
        s_previewTicket = imageDecodeRequest(s_previewReading, nullptr, imageMaxSide(), false);
        return;
    }
    SDL_Surface* rgba = nullptr;
    const ImageDecodeStatus status = imageDecodeTake(s_previewTicket, &rgba, nullptr, 0);
    if (status == IMAGE_DECODE_BUSY)
        return;
    // Any answer but busy ends the request, so the ticket is dropped before it could be polled or
    // cancelled again.
    s_previewTicket = 0;
    if (rgba) {
        previewArrived(rgba);
        // The surface belongs to this function once taken; glTexImage2D has already copied its
        // pixels.
        SDL_FreeSurface(rgba);
    } else {
        snprintf(s_previewFailedPath, sizeof(s_previewFailedPath), "%s", s_previewReading);
    }
    // From here on g_previewPath or s_previewFailedPath recognises the selection, and the early
    // returns above stop a second decode.
    s_previewReading[0] = 0;
}

// Extensions the preview shows, compared lower-cased.
static bool previewable(const std::string& path)
{
    // Without a dot the whole path is compared and matches nothing in practice; "photo.PNG" gives
    // "PNG", then "png".
    const size_t dot = path.find_last_of('.');
    std::string ext = dot == std::string::npos ? path : path.substr(dot + 1);
    for (char& ch : ext)
        ch = (char)tolower((unsigned char)ch);
    for (const char* e : {"png", "jpg", "bmp", "tga", "gif", "jpeg", "webp"})
        if (ext == e)
            return true;
    return false;
}

void imagePreviewPane(const char* filter, void* userData, bool* cantContinue)
{
    (void)filter;
    (void)userData;
    (void)cantContinue;
    const std::map<std::string, std::string> selection = ImGuiFileDialog::Instance()->GetSelection();
    // The dialogs opened here allow one selection, so the first entry is the selection; its mapped
    // value is the full path.
    const std::string path = selection.empty() ? std::string() : selection.begin()->second;
    if (!path.empty() && previewable(path))
        updatePreviewTexture(path.c_str());
    else
        updatePreviewTexture(nullptr);
    ImGui::TextUnformatted("Preview");
    ImGui::Separator();
    if (g_previewTexture && g_previewWidth > 0 && g_previewHeight > 0) {
        ImVec2 avail = ImGui::GetContentRegionAvail();
        float r = (float)g_previewWidth / (float)g_previewHeight;
        // Fits the picture to the pane's width first, then to its height less 40 pixels for the
        // text below. In a 200 x 300 pane a 100 x 400 picture (r = 0.25) would be 200 x 800, so it
        // becomes 65 x 260 and is moved right by 67.5 to centre it.
        ImVec2 size(avail.x, avail.x / r);
        if (size.y > avail.y - 40.0f)
            size = ImVec2((avail.y - 40.0f) * r, avail.y - 40.0f);
        if (size.x < avail.x)
            ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (avail.x - size.x) * 0.5f);
        ImGui::Image((ImTextureID)(intptr_t)g_previewTexture, size);
        ImGui::TextDisabled("%d x %d", g_previewWidth, g_previewHeight);
    } else {
        ImGui::TextDisabled("No image selected");
    }
}

void openPictureDialog(int layer, const char* key, const char* title, std::string& lastSelection,
                       const char* rememberedDir)
{
    initFileDialogPlaces();
    g_dialogTargetLayer = layer;
    // Forgetting the last selection lets the same file be taken again by a single click;
    // pollLoadDialog ignores a click on a path equal to it.
    lastSelection.clear();
    clearPreviewTexture();
    IGFD::FileDialogConfig config;
    config.path = getDialogStartPath(rememberedDir, "image");
    config.countSelectionMax = 1;
    config.flags = ImGuiFileDialogFlags_Modal;
    config.sidePane = imagePreviewPane;
    config.sidePaneWidth = 200.0f;
    ImGuiFileDialog::Instance()->OpenDialog(key, title, IMAGE_FILTER, config);
}

bool pollLoadDialog(const char* key, std::string& lastSelection, char* lastDir, size_t lastDirSize,
                    void (*apply)(const std::string& path), ImVec2 minSize, ImVec2 maxSize)
{
    ImGuiFileDialog* dlg = ImGuiFileDialog::Instance();
    // Runs before Display, so it acts on the selection made during an earlier frame's Display.
    if (dlg->IsOpened(key)) {
        std::map<std::string, std::string> selection = dlg->GetSelection();
        if (!selection.empty()) {
            const std::string path = selection.begin()->second;
            if (!path.empty() && path != lastSelection && isFilePath(path)) {
                lastSelection = path;
                rememberDirectory(lastDir, lastDirSize, path);
                // The dialog is closed before apply runs; path is a copy of its own and outlives
                // the selection.
                dlg->Close();
                apply(path);
                return true;
            }
        }
    }
    // Display turns true once the user has confirmed or cancelled. Both end in true here, so the
    // result says that the dialog closed, not that a file was applied.
    if (dlg->Display(key, ImGuiWindowFlags_NoCollapse, minSize, maxSize)) {
        if (dlg->IsOk()) {
            std::string path = dlg->GetFilePathName();
            rememberDirectory(lastDir, lastDirSize, path);
            dlg->Close();
            apply(path);
        } else {
            dlg->Close();
        }
        return true;
    }
    return false;
}

// File-dialog plumbing shared by the load dialogs: places, start and
// remembered folders, the image preview pane, and the polling of one dialog.
#pragma once
#include <GL/glew.h>
#include <cstddef>
#include <string>

#include <imgui.h>

#include "platform/platform.h" // pathFileName

// Keys of the load dialogs this file displays.
extern const char* const IMAGE_DIALOG_KEY;      // "LoadImageDialog"
extern const char* const SKIN_DIALOG_KEY;       // "LoadSkinDialog"
extern const char* const SCOPE_FILE_DIALOG_KEY; // "LoadScopeFileDialog"

extern int g_dialogTargetLayer; // layer an open layer dialog fills, -1 none
extern bool g_dialogPlacesInit;
extern char g_lastImageDir[512];
extern char g_lastSkinDir[512];
extern char g_lastAudioDir[512];
extern char g_lastScopeFileDir[512];
extern std::string g_lastImageSelection;
extern std::string g_lastSkinSelection;
extern std::string g_lastAudioSelection;
extern std::string g_lastScopeFileSelection;
extern GLuint g_previewTexture;
extern int g_previewWidth, g_previewHeight;
extern char g_previewPath[512];

bool directoryExists(const char* path);
// The home folder and the places under it (Linux: $HOME and its folders of
// those names, whether or not they exist).
std::string getHomePath();
std::string getDesktopPath();
std::string getDownloadsPath();
std::string getDocumentsPath();
std::string getPicturesPath();
std::string getMusicPath();
bool isFilePath(const std::string& path);
// Add the "Quick Access" places once per run.
void initFileDialogPlaces();
// remembered when it names an existing folder, else the kind's folder
// ("image" Pictures, "audio" Music, else Documents), else Downloads, else home.
std::string getDialogStartPath(const char* remembered, const char* kind);
// Store the folder part of path (text before the last '/' or '\\'); leaves
// buffer unchanged when path has no separator.
void rememberDirectory(char* buffer, size_t capacity, const std::string& path);
void updatePreviewTexture(const char* path);
void clearPreviewTexture();
void imagePreviewPane(const char* filter, void* userData, bool* cantContinue);
// Opens the modal picture dialog `key` (images only, with the preview pane)
// for the layer, in the remembered folder else Pictures; lastSelection is
// forgotten and the preview cleared.
void openPictureDialog(int layer, const char* key, const char* title, std::string& lastSelection,
                       const char* rememberedDir);
// Once a frame for the load dialog `key`: a single click on a regular file
// other than the last one taken applies it at once (and becomes the last
// one); a confirmed dialog applies its path. Either way the file's folder is
// remembered in lastDir and the dialog closes; true when it closed.
// The dialog window keeps between minSize and maxSize.
bool pollLoadDialog(const char* key, std::string& lastSelection, char* lastDir, size_t lastDirSize,
                    void (*apply)(const std::string& path), ImVec2 minSize = ImVec2(400, 300),
                    ImVec2 maxSize = ImVec2(800, 600));
// (The load dialogs of a frame: processFileDialogs, ui/load_dialogs.h.)

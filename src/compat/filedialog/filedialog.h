// File-dialog layer: one shared file dialog in the shape of the ImGuiFileDialog
// API the load and save dialogs were written against, drawn with Dear ImGui
// 1.86 and listing folders with std::filesystem.
//
// Use:
//     IGFD::FileDialogConfig config;
//     config.path = startFolder;
//     config.flags = ImGuiFileDialogFlags_Modal;
//     ImGuiFileDialog::Instance()->OpenDialog("LoadThing", "Load Thing", "Things{.a,.b}", config);
//     ... every frame:
//     if (ImGuiFileDialog::Instance()->Display("LoadThing")) {
//         if (ImGuiFileDialog::Instance()->IsOk()) use(ImGuiFileDialog::Instance()->GetFilePathName());
//         ImGuiFileDialog::Instance()->Close();
//     }
//
// What it provides: keys (one dialog open at a time, shown only by a Display
// call with its key), titles, filters in the forms "Label{.ext,.ext}",
// ".ext" and ".*" separated by commas (a null filter chooses folders),
// places groups beside the listing, the live selection (GetSelection reports
// a single click on a file at once, while the dialog is still open), a side
// pane callback of fixed width, the modal flag, minimum and maximum window
// sizes, at most countSelectionMax selected entries (0: any number, with
// Ctrl+click), a default file name, the overwrite confirmation of save
// dialogs, a read-only name field and a new-folder button. Escape cancels.
//
// Listing: hidden entries (names starting with ".") are never shown; folders
// come first, then files, each sorted by name ignoring case. Extensions match
// ignoring case. A folder is read when the dialog opens or moves to it and
// when the refresh button is pressed, not every frame.
//
// Not provided: thumbnails, file styles (accepted and ignored), devices,
// regular-expression filters, keyboard search, bookmarks saved to disk.
// Main thread only.
#pragma once

#include <cfloat>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <imgui.h>

typedef int ImGuiFileDialogFlags;
enum ImGuiFileDialogFlags_ {
    ImGuiFileDialogFlags_None = 0,
    ImGuiFileDialogFlags_ConfirmOverwrite = 1 << 0,    // OK on an existing file asks first
    ImGuiFileDialogFlags_DontShowHiddenFiles = 1 << 1, // accepted; hidden files are never shown
    ImGuiFileDialogFlags_DisableCreateDirectoryButton = 1 << 2,
    ImGuiFileDialogFlags_HideColumnType = 1 << 3,
    ImGuiFileDialogFlags_HideColumnSize = 1 << 4,
    ImGuiFileDialogFlags_HideColumnDate = 1 << 5,
    ImGuiFileDialogFlags_NoDialog = 1 << 6, // draw into the current window instead
    ImGuiFileDialogFlags_ReadOnlyFileNameField = 1 << 7,
    ImGuiFileDialogFlags_CaseInsensitiveExtention = 1 << 8, // accepted; extensions always ignore case
    ImGuiFileDialogFlags_Modal = 1 << 9,
    ImGuiFileDialogFlags_DisableThumbnailMode = 1 << 10,      // accepted; there are no thumbnails
    ImGuiFileDialogFlags_DisablePlaceMode = 1 << 11,          // no places pane
    ImGuiFileDialogFlags_DisableQuickPathSelection = 1 << 12, // accepted
};

namespace IGFD {

typedef void* UserDatas;
// Side pane: called inside the dialog with the current filter's label, the
// dialog's user data, and a flag that the pane sets to true to disable OK.
typedef std::function<void(const char*, UserDatas, bool*)> PaneFun;

// Accepted for the API's shape; the colour is used for a place's name when
// its alpha is above 0.
struct FileStyle {
    ImVec4 color = ImVec4(0, 0, 0, 0);
    std::string icon;
};

struct PlaceStruct {
    std::string name; // shown in the places pane
    std::string path; // folder it opens; empty for a separator
    bool canBeSaved = false;
    FileStyle style;
    float thickness = 0.0f; // separator thickness (separators only)
};

struct GroupStruct {
    bool canBeSaved = false;
    size_t displayOrder = 0;    // groups are shown in increasing order
    bool defaultOpened = false; // the group's header starts open
    bool canBeEdited = false;   // accepted; places are added by code only
    std::string name;
    std::vector<PlaceStruct> places;

    // False for an empty name or path.
    bool AddPlace(const std::string& vPlaceName, const std::string& vPlacePath, const bool& vCanBeSaved,
                  const FileStyle& vStyle = FileStyle());
    void AddPlaceSeparator(const float& vThickness = 1.0f);
    bool RemovePlace(const std::string& vPlaceName);
};

struct FileDialogConfig {
    std::string path;              // start folder; empty or missing: the working folder
    std::string fileName;          // default file name
    std::string filePathName;      // when set, gives both the folder and the name
    int32_t countSelectionMax = 1; // 0: any number
    UserDatas userDatas = nullptr; // handed to the side pane
    ImGuiFileDialogFlags flags = ImGuiFileDialogFlags_None;
    PaneFun sidePane; // drawn right of the listing when set
    float sidePaneWidth = 250.0f;
};

// One parsed filter: "Images{.png,.jpg}" has the label "Images" and two
// extensions; ".json" is its own label; ".*" matches every file.
struct FileFilter {
    std::string label;
    std::vector<std::string> exts; // lower case, each starting with "."

    bool MatchesAll() const;
    // The name ends with one of the extensions (ignoring case).
    bool Matches(const std::string& fileName) const;
};

// Splits a filter text at the commas outside braces. Null or empty gives none.
std::vector<FileFilter> ParseFilters(const char* filters);

struct FileEntry {
    std::string name;   // file or folder name, no path
    bool isDir = false; // a folder (or a link to one)
    uint64_t size = 0;  // bytes, files only
    int64_t mtime = 0;  // modification time, seconds since the epoch
};

// The entries of a folder: every visible folder, and the files that pass
// filter (all files when filter is null; none when dirsOnly). Folders first,
// then files, by name ignoring case. A missing folder gives none.
std::vector<FileEntry> ListFolder(const std::string& path, const FileFilter* filter, bool dirsOnly = false);

// "folder/name" with one separator ("/" + name at the root).
std::string JoinPath(const std::string& folder, const std::string& name);
// The parent of an absolute folder; "/" for "/" and its children.
std::string ParentPath(const std::string& folder);

class FileDialog {
public:
    // The one dialog the program shares.
    static FileDialog* Instance();

    FileDialog();
    ~FileDialog();
    FileDialog(const FileDialog&) = delete;
    FileDialog& operator=(const FileDialog&) = delete;

    // Opens the dialog under vKey. Ignored while a dialog is open (close it
    // first). vFilters null makes a folder chooser.
    void OpenDialog(const std::string& vKey, const std::string& vTitle, const char* vFilters,
                    const FileDialogConfig& vConfig = FileDialogConfig());
    // Draws the dialog when it is open under vKey; true once it finished (OK
    // or Cancel) and until Close. Window flags, minimum and maximum size
    // apply to its window.
    bool Display(const std::string& vKey, ImGuiWindowFlags vFlags = ImGuiWindowFlags_NoCollapse,
                 ImVec2 vMinSize = ImVec2(0, 0), ImVec2 vMaxSize = ImVec2(FLT_MAX, FLT_MAX));
    void Close();

    bool WasOpenedThisFrame(const std::string& vKey) const;
    bool WasOpenedThisFrame() const;
    bool IsOpened(const std::string& vKey) const;
    bool IsOpened() const;
    std::string GetOpenedKey() const;
    // The dialog finished with OK.
    bool IsOk() const;

    // Selected entries: name -> full path. Updated at the click, while the
    // dialog is open.
    std::map<std::string, std::string> GetSelection();
    // Folder joined with the file name; the current filter's first extension
    // is added when the name has none. A folder chooser gives the folder (with
    // a selected sub-folder when there is one).
    std::string GetFilePathName();
    // The file name with the extension rule above.
    std::string GetCurrentFileName();
    std::string GetCurrentPath();
    // Label of the current filter ("" for a folder chooser).
    std::string GetCurrentFilter();
    UserDatas GetUserDatas() const;

    // Places. Adding a group that exists fails.
    bool AddPlacesGroup(const std::string& vGroupName, const size_t& vDisplayOrder, const bool& vCanBeEdited = false,
                        const bool& vOpenedByDefault = true);
    bool RemovePlacesGroup(const std::string& vGroupName);
    // The group, or nullptr when there is none of that name.
    GroupStruct* GetPlacesGroupPtr(const std::string& vGroupName);

    // --- Beyond the library's API: for tests and automation ---
    // Moves the open dialog to a folder; false when it is not one.
    bool SetPath(const std::string& folder);
    // Acts as a single click on a listed entry; false when it is not listed.
    bool SelectEntry(const std::string& name);
    // Screen rectangle of a listed entry's row in the last Display; false
    // when the row was not drawn.
    bool GetEntryRect(const std::string& name, ImVec2* outMin, ImVec2* outMax) const;
    // The same for a control: "OK", "Cancel", "Up", "Replace" and "Keep"
    // (overwrite question), or "place:" followed by a place's name.
    bool GetControlRect(const std::string& name, ImVec2* outMin, ImVec2* outMax) const;
    // The listing of the current folder.
    const std::vector<FileEntry>& GetEntries() const;

    struct Impl; // internal state (declared here for the drawing helpers)

private:
    Impl* m;
};

} // namespace IGFD

typedef IGFD::FileDialog ImGuiFileDialog;

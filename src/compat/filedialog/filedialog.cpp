// File-dialog layer: listing, filters, places and the dialog window. See the
// header for what it provides.
#include "compat/filedialog/filedialog.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <system_error>

#include <imgui_internal.h>

namespace fs = std::filesystem;

namespace IGFD {

// ---------------------------------------------------------------------------
// Filters
// ---------------------------------------------------------------------------
static std::string lowerCase(std::string s)
{
    // The cast to unsigned char is required because std::tolower is undefined for negative values,
    // and the bytes of a UTF-8 name can be negative as plain char.
    for (char& c : s)
        c = (char)std::tolower((unsigned char)c);
    return s;
}

// A string of nothing but spaces and tabs gives "", which ParseFilters and addExt take as the sign
// to skip an item.
static std::string trim(const std::string& s)
{
    size_t a = s.find_first_not_of(" \t");
    if (a == std::string::npos)
        return "";
    size_t b = s.find_last_not_of(" \t");
    return s.substr(a, b - a + 1);
}

// A filter whose extension list is empty matches everything, so "Any{}" behaves like ".*". Callers
// use this to skip the name tests, and GetCurrentFileName uses it to decide that there is no
// extension to add.
bool FileFilter::MatchesAll() const
{
    for (const std::string& e : exts)
        if (e == ".*" || e == "*.*" || e == "*")
            return true;
    return exts.empty();
}

// Compares the end of the lowered name with each extension, so compound ones such as ".tar.gz"
// work too. For "photo.PNG" and ".png" the sizes are 9 and 4, and the four characters from index 5
// are compared. The strict size test means that a name consisting of the extension alone does not
// match.
bool FileFilter::Matches(const std::string& fileName) const
{
    if (MatchesAll())
        return true;
    std::string name = lowerCase(fileName);
    for (const std::string& e : exts) {
        if (name.size() > e.size() && name.compare(name.size() - e.size(), e.size(), e) == 0)
            return true;
    }
    return false;
}

// Brings an extension into the form Matches expects: trimmed, lower case and starting with a dot,
// so "PNG" is stored as ".png". Matches lowers only the file name, so an extension stored in upper
// case would not match anything.
static void addExt(FileFilter& f, const std::string& raw)
{
    std::string e = lowerCase(trim(raw));
    if (e.empty())
        return;
    if (e == "*" || e == "*.*")
        e = ".*";
    if (e[0] != '.')
        e = "." + e;
    f.exts.push_back(e);
}

// Turns a filter string into one FileFilter per top-level item. "Images{.png,.jpg},.txt" gives a
// filter labelled "Images" with two extensions and one labelled ".txt" with one. Null and the
// empty string both give an empty list; OpenDialog tells the two apart itself.
std::vector<FileFilter> ParseFilters(const char* filters)
{
    std::vector<FileFilter> out;
    if (!filters)
        return out;
    std::string text = filters;
    size_t i = 0;
    while (i < text.size()) {
        // One item: up to the next comma outside braces.
        size_t j = i;
        // Commas count as separators only at depth 0, which keeps "Images{.png,.jpg}" together. A
        // stray "}" cannot push the depth below zero, and a "{" that is not closed makes the item
        // run to the end of the text.
        int depth = 0;
        while (j < text.size() && !(text[j] == ',' && depth == 0)) {
            if (text[j] == '{')
                depth++;
            else if (text[j] == '}' && depth > 0)
                depth--;
            j++;
        }
        std::string item = trim(text.substr(i, j - i));
        // Steps over the comma. After the last item j equals text.size(), so i ends up one past it
        // and the outer loop stops.
        i = j + 1;
        if (item.empty())
            continue;
        FileFilter f;
        size_t open = item.find('{');
        size_t close = item.rfind('}');
        // An item without a "{" followed by a later "}" takes the other branch, where its whole
        // text serves as both label and extension.
        if (open != std::string::npos && close != std::string::npos && close > open) {
            f.label = trim(item.substr(0, open));
            std::string list = item.substr(open + 1, close - open - 1);
            size_t a = 0;
            // The test is <= so that the piece after the last comma is handled as well. With
            // ".png,.jpg" (9 characters) a is 0, then 5, then 10, which ends the loop. When a
            // equals the size, substr returns an empty string, which addExt drops.
            while (a <= list.size()) {
                size_t b = list.find(',', a);
                if (b == std::string::npos)
                    b = list.size();
                addExt(f, list.substr(a, b - a));
                a = b + 1;
            }
            if (f.label.empty())
                f.label = list;
        } else {
            f.label = item;
            addExt(f, item);
        }
        out.push_back(f);
    }
    return out;
}

// ---------------------------------------------------------------------------
// Paths and listing
// ---------------------------------------------------------------------------
std::string JoinPath(const std::string& folder, const std::string& name)
{
    if (folder.empty())
        return name;
    if (folder.back() == '/')
        return folder + name;
    return folder + "/" + name;
}

// Works on the text alone, without touching the disk. "/a/b/" gives "/a", "/a" gives "/", a bare
// "a" gives "." and both "/" and "" give "/", so going up from the root stays there.
std::string ParentPath(const std::string& folder)
{
    std::string f = folder;
    while (f.size() > 1 && f.back() == '/')
        f.pop_back();
    size_t sep = f.find_last_of('/');
    if (sep == std::string::npos)
        return f.empty() ? "/" : ".";
    if (sep == 0)
        return "/";
    return f.substr(0, sep);
}

// Compares without case first, then puts the shorter name first, then falls back to a byte
// comparison. The last step orders names that differ only in case, "A" before "a", so the listing
// does not depend on the order in which the disk returns them.
static bool lessIgnoringCase(const std::string& a, const std::string& b)
{
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; i++) {
        int ca = std::tolower((unsigned char)a[i]), cb = std::tolower((unsigned char)b[i]);
        if (ca != cb)
            return ca < cb;
    }
    if (a.size() != b.size())
        return a.size() < b.size();
    return a < b;
}

// Returns folders first, then files, each group sorted by name. A null filter lets every regular
// file through. The filter is not applied to folders, so the user can still browse into them.
std::vector<FileEntry> ListFolder(const std::string& path, const FileFilter* filter, bool dirsOnly)
{
    std::vector<FileEntry> out;
    std::error_code ec;
    fs::directory_iterator it(path, fs::directory_options::skip_permission_denied, ec);
    // A path that cannot be opened as a folder gives an empty listing instead of an exception.
    if (ec)
        return out;
    for (const fs::directory_entry& de : it) {
        std::string name = de.path().filename().string();
        // Dot files are hidden. The empty test has to come first because name[0] is read after it.
        if (name.empty() || name[0] == '.')
            continue;
        std::error_code e2;
        bool isDir = de.is_directory(e2); // follows links
        bool isFile = !isDir && de.is_regular_file(e2);
        // Drops sockets, devices and links whose target is gone; for the latter both tests above
        // return false.
        if (!isDir && !isFile)
            continue;
        if (!isDir && (dirsOnly || (filter && !filter->Matches(name))))
            continue;
        FileEntry fe;
        fe.name = name;
        fe.isDir = isDir;
        struct stat st;
        // stat follows links, as is_directory above does, so size and date are those of the
        // target. If it fails the entry is still listed, with the defaults of FileEntry.
        if (stat(de.path().c_str(), &st) == 0) {
            fe.size = isDir ? 0 : (uint64_t)st.st_size;
            fe.mtime = (int64_t)st.st_mtime;
        }
        out.push_back(std::move(fe));
    }
    std::sort(out.begin(), out.end(), [](const FileEntry& a, const FileEntry& b) {
        if (a.isDir != b.isDir)
            return a.isDir;
        return lessIgnoringCase(a.name, b.name);
    });
    return out;
}

// ---------------------------------------------------------------------------
// Places
// ---------------------------------------------------------------------------
bool GroupStruct::AddPlace(const std::string& vPlaceName, const std::string& vPlacePath, const bool& vCanBeSaved,
                           const FileStyle& vStyle)
{
    // An empty path is what marks a separator in the places list, so a place without one must be
    // refused here or it would be drawn as a line.
    if (vPlaceName.empty() || vPlacePath.empty())
        return false;
    PlaceStruct p;
    p.name = vPlaceName;
    p.path = vPlacePath;
    p.canBeSaved = vCanBeSaved;
    p.style = vStyle;
    places.push_back(p);
    return true;
}

void GroupStruct::AddPlaceSeparator(const float& vThickness)
{
    // The path is left unset on purpose: drawPlaces and RemovePlace recognise a separator by its
    // empty path.
    PlaceStruct p;
    p.thickness = vThickness;
    places.push_back(p);
}

// Removes the first place with this name. Separators are passed over, even when the name asked for
// is empty.
bool GroupStruct::RemovePlace(const std::string& vPlaceName)
{
    for (size_t i = 0; i < places.size(); i++) {
        if (places[i].name == vPlaceName && !places[i].path.empty()) {
            places.erase(places.begin() + (long)i);
            return true;
        }
    }
    return false;
}

// ---------------------------------------------------------------------------
// Dialog state
// ---------------------------------------------------------------------------
struct RowRect {
    // Rectangles are in screen coordinates, as ImGui reports them for the last item.
    std::string name;
    ImVec2 min, max;
};

// State of the single dialog. OpenDialog sets open and Close clears it; finish() sets finished and
// ok in between. Path, selection, name and ok survive Close, so the result can still be read until
// the next OpenDialog.
struct FileDialog::Impl {
    bool open = false;
    bool finished = false;
    bool ok = false;
    std::string key, title;
    std::vector<FileFilter> filters;
    int filterIndex = 0;
    bool dirMode = false;
    FileDialogConfig config;
    // Frame of the first Display after OpenDialog, or -1 until then. It drives WasOpenedThisFrame
    // and the initial keyboard focus of the name field.
    int openedFrame = -1;

    std::string path;
    std::vector<FileEntry> entries;
    // Kept in click order: in folder mode the first one is what GetFilePathName returns.
    std::vector<std::string> selected; // names in the current folder
    // Fixed buffers because ImGui::InputText edits them in place. They are filled with snprintf,
    // which cuts longer text to fit and keeps the terminating zero.
    char nameBuf[512] = {};
    char pathBuf[1024] = {};
    char newFolderBuf[256] = {};
    bool creatingFolder = false;
    bool confirmPending = false;
    std::string message; // last error, shown under the listing

    std::vector<GroupStruct> groups;

    // True while the modal popup is believed to be open. Display uses it to call OpenPopup once
    // instead of every frame, and Close uses it to decide whether the popup stack needs searching
    // for popupId.
    bool popupOpen = false;
    ImGuiID popupId = 0;
    std::vector<RowRect> rows;     // rows drawn in the last Display
    std::vector<RowRect> controls; // buttons and places drawn in the last Display
};

FileDialog* FileDialog::Instance()
{
    static FileDialog dialog;
    return &dialog;
}

FileDialog::FileDialog() : m(new Impl) {}

FileDialog::~FileDialog() { delete m; }

// Returns null in folder mode or without filters. The pointer refers into m->filters and is valid
// until the next OpenDialog replaces them. The empty test must precede the clamp, whose upper
// bound would otherwise be -1.
static const FileFilter* currentFilter(const FileDialog::Impl* m)
{
    if (m->dirMode || m->filters.empty())
        return nullptr;
    int i = std::clamp(m->filterIndex, 0, (int)m->filters.size() - 1);
    return &m->filters[(size_t)i];
}

// Must run after any change of path or filter. It drops the selection, because selected holds bare
// names that mean nothing in another folder, and resets the path field to the folder really shown.
static void rescan(FileDialog::Impl* m)
{
    const FileFilter* f = currentFilter(m);
    m->entries = ListFolder(m->path, f && !f->MatchesAll() ? f : nullptr, m->dirMode);
    m->selected.clear();
    snprintf(m->pathBuf, sizeof m->pathBuf, "%s", m->path.c_str());
}

// Gives the one form in which m->path is stored: absolute, without "." or ".." parts and without a
// trailing slash, except for "/" itself. Normalising "/home/u/." leaves "/home/u/", hence the loop
// that strips slashes. An empty path means the working folder.
static std::string absoluteFolder(const std::string& p)
{
    std::error_code ec;
    fs::path a = fs::absolute(p.empty() ? fs::path(".") : fs::path(p), ec);
    if (ec)
        return p;
    std::string s = a.lexically_normal().string();
    while (s.size() > 1 && s.back() == '/')
        s.pop_back();
    return s;
}

static bool isFolder(const std::string& p)
{
    std::error_code ec;
    return !p.empty() && fs::is_directory(p, ec);
}

void FileDialog::OpenDialog(const std::string& vKey, const std::string& vTitle, const char* vFilters,
                            const FileDialogConfig& vConfig)
{
    // While a dialog is open, a second call is ignored, even with another key; Close has to come
    // first.
    if (m->open)
        return;
    Impl& d = *m;
    d.open = true;
    d.finished = false;
    d.ok = false;
    d.key = vKey;
    d.title = vTitle;
    d.config = vConfig;
    // Null filters select folder mode. An empty string does not: it gives a file dialog without
    // filters.
    d.dirMode = vFilters == nullptr;
    d.filters = ParseFilters(vFilters);
    d.filterIndex = 0;
    d.openedFrame = -1; // set by the first Display
    d.creatingFolder = false;
    d.confirmPending = false;
    d.message.clear();
    d.popupOpen = false;

    std::string folder = vConfig.path;
    std::string name = vConfig.fileName;
    // filePathName takes precedence over path and fileName. "/a/b.txt" gives folder "/a" and name
    // "b.txt", and "/b.txt" gives folder "/". A bare "b.txt" replaces only the name and keeps the
    // configured path.
    if (!vConfig.filePathName.empty()) {
        size_t sep = vConfig.filePathName.find_last_of('/');
        if (sep == std::string::npos) {
            name = vConfig.filePathName;
        } else {
            folder = sep == 0 ? "/" : vConfig.filePathName.substr(0, sep);
            name = vConfig.filePathName.substr(sep + 1);
        }
    }
    if (!isFolder(folder))
        folder.clear(); // the working folder
    d.path = absoluteFolder(folder);
    snprintf(d.nameBuf, sizeof d.nameBuf, "%s", name.c_str());
    // Comes last because it reads path, filters, filterIndex and dirMode, all set above.
    rescan(m);
}

// Ends the dialog and frees the slot for the next OpenDialog. It may be called without an ImGui
// context, hence the check before the popup stack is touched.
void FileDialog::Close()
{
    if (m->popupOpen && ImGui::GetCurrentContext()) {
        ImGuiContext& g = *GImGui;
        for (int i = 0; i < g.OpenPopupStack.Size; i++) {
            if (g.OpenPopupStack[i].PopupId == m->popupId) {
                // Closes this popup and whatever was opened on top of it, such as the overwrite
                // question. The false argument leaves the focus as it is instead of handing it
                // back to the window underneath.
                ImGui::ClosePopupToLevel(i, false);
                break;
            }
        }
    }
    m->popupOpen = false;
    m->open = false;
    m->finished = false;
    m->creatingFolder = false;
    m->confirmPending = false;
    m->rows.clear();
    m->controls.clear();
}

bool FileDialog::WasOpenedThisFrame(const std::string& vKey) const
{
    return m->open && m->key == vKey && WasOpenedThisFrame();
}

bool FileDialog::WasOpenedThisFrame() const
{
    if (!m->open)
        return false;
    // A dialog that has not been displayed yet also counts as just opened. The context is checked
    // because GetFrameCount needs one.
    return m->openedFrame < 0 || (ImGui::GetCurrentContext() && m->openedFrame == ImGui::GetFrameCount());
}

bool FileDialog::IsOpened(const std::string& vKey) const { return m->open && m->key == vKey; }

bool FileDialog::IsOpened() const { return m->open; }

std::string FileDialog::GetOpenedKey() const { return m->open ? m->key : std::string(); }

bool FileDialog::IsOk() const { return m->ok; }

// Maps each selected name to its full path. It reads only the clicked entries; a name typed into
// the field is reported by GetFilePathName instead.
std::map<std::string, std::string> FileDialog::GetSelection()
{
    std::map<std::string, std::string> out;
    for (const std::string& name : m->selected)
        out[name] = JoinPath(m->path, name);
    return out;
}

std::string FileDialog::GetCurrentFileName()
{
    std::string name = m->nameBuf;
    if (m->dirMode || name.empty())
        return name;
    const FileFilter* f = currentFilter(m);
    // Only a name without any dot gets the filter's first extension: with ".txt", "report" becomes
    // "report.txt" while "report.md" stays as typed.
    if (f && !f->MatchesAll() && !f->exts.empty() && name.find('.') == std::string::npos)
        name += f->exts[0];
    return name;
}

std::string FileDialog::GetFilePathName()
{
    // In folder mode a selected subfolder wins over the folder being shown, so OK without a
    // selection returns the current folder.
    if (m->dirMode) {
        if (!m->selected.empty())
            return JoinPath(m->path, m->selected[0]);
        return m->path;
    }
    std::string name = GetCurrentFileName();
    if (!name.empty() && name[0] == '/')
        return name; // an absolute path typed into the name field
    return JoinPath(m->path, name);
}

std::string FileDialog::GetCurrentPath() { return m->path; }

std::string FileDialog::GetCurrentFilter()
{
    const FileFilter* f = currentFilter(m);
    return f ? f->label : std::string();
}

UserDatas FileDialog::GetUserDatas() const { return m->config.userDatas; }

bool FileDialog::AddPlacesGroup(const std::string& vGroupName, const size_t& vDisplayOrder, const bool& vCanBeEdited,
                                const bool& vOpenedByDefault)
{
    // Group names are unique, since lookup and removal go by name.
    if (vGroupName.empty() || GetPlacesGroupPtr(vGroupName))
        return false;
    GroupStruct g;
    g.name = vGroupName;
    g.displayOrder = vDisplayOrder;
    g.canBeEdited = vCanBeEdited;
    g.defaultOpened = vOpenedByDefault;
    m->groups.push_back(g);
    // The stable sort keeps groups with equal displayOrder in the order they were added.
    std::stable_sort(m->groups.begin(), m->groups.end(),
                     [](const GroupStruct& a, const GroupStruct& b) { return a.displayOrder < b.displayOrder; });
    return true;
}

bool FileDialog::RemovePlacesGroup(const std::string& vGroupName)
{
    for (size_t i = 0; i < m->groups.size(); i++) {
        if (m->groups[i].name == vGroupName) {
            m->groups.erase(m->groups.begin() + (long)i);
            return true;
        }
    }
    return false;
}

// The pointer refers into the groups vector, so adding or removing a group invalidates it.
GroupStruct* FileDialog::GetPlacesGroupPtr(const std::string& vGroupName)
{
    for (GroupStruct& g : m->groups)
        if (g.name == vGroupName)
            return &g;
    return nullptr;
}

// Changes folder, and is the common route for the buttons, the path field, the places and the
// listing. On failure nothing changes; on success the old message is cleared, so a caller that
// wants to show one must set it after this call.
bool FileDialog::SetPath(const std::string& folder)
{
    if (!isFolder(folder))
        return false;
    m->path = absoluteFolder(folder);
    m->message.clear();
    rescan(m);
    return true;
}

// A click on entry i (ctrl: add to or remove from a multiple selection).
static void clickEntry(FileDialog::Impl* m, const FileEntry& e, bool ctrl)
{
    int maxSel = m->config.countSelectionMax;
    if (e.isDir && !m->dirMode)
        return; // folders are entered with a double click
    auto it = std::find(m->selected.begin(), m->selected.end(), e.name);
    // With a limit of 1, ctrl acts like a plain click and replaces the selection. A limit of 0 or
    // less means no limit. With a limit of 3, ctrl on a fourth entry adds nothing.
    if (ctrl && maxSel != 1) {
        if (it != m->selected.end())
            m->selected.erase(it);
        else if (maxSel <= 0 || (int)m->selected.size() < maxSel)
            m->selected.push_back(e.name);
    } else {
        m->selected.clear();
        m->selected.push_back(e.name);
    }
    // In file mode GetFilePathName and the OK button go by nameBuf, not by the selection, so a
    // click has to fill it.
    if (!e.isDir)
        snprintf(m->nameBuf, sizeof m->nameBuf, "%s", e.name.c_str());
}

// Does what a plain click on the entry would do. True means only that the name is in the listing:
// a folder in file mode is found but not selected.
bool FileDialog::SelectEntry(const std::string& name)
{
    for (const FileEntry& e : m->entries) {
        if (e.name == name) {
            clickEntry(m, e, false);
            return true;
        }
    }
    return false;
}

// Either output pointer may be null, and both targets are left untouched when the name is not
// found.
static bool findRect(const std::vector<RowRect>& list, const std::string& name, ImVec2* outMin, ImVec2* outMax)
{
    for (const RowRect& r : list) {
        if (r.name == name) {
            if (outMin)
                *outMin = r.min;
            if (outMax)
                *outMax = r.max;
            return true;
        }
    }
    return false;
}

bool FileDialog::GetControlRect(const std::string& name, ImVec2* outMin, ImVec2* outMax) const
{
    return findRect(m->controls, name, outMin, outMax);
}

// Knows only rows drawn in the last Display. Entries scrolled out of view are skipped by the list
// clipper and are not found here.
bool FileDialog::GetEntryRect(const std::string& name, ImVec2* outMin, ImVec2* outMax) const
{
    return findRect(m->rows, name, outMin, outMax);
}

const std::vector<FileEntry>& FileDialog::GetEntries() const { return m->entries; }

// ---------------------------------------------------------------------------
// Drawing
// ---------------------------------------------------------------------------
static void recordControl(FileDialog::Impl* m, const char* name)
{
    // Reads the rectangle of the last ImGui item, so it must follow its widget before another one
    // is drawn.
    m->controls.push_back({name, ImGui::GetItemRectMin(), ImGui::GetItemRectMax()});
}

// Records the outcome but does not close the dialog. Display then returns true until the owner has
// read the result and calls Close.
static void finish(FileDialog::Impl* m, bool ok)
{
    m->finished = true;
    m->ok = ok;
    m->confirmPending = false;
}

// OK pressed (or Enter, or a double click on a file).
static void tryOk(FileDialog* dlg, FileDialog::Impl* m)
{
    if (m->dirMode) {
        finish(m, true);
        return;
    }
    if (!m->nameBuf[0])
        return;
    if (m->config.flags & ImGuiFileDialogFlags_ConfirmOverwrite) {
        std::error_code ec;
        // Tests the path that will be returned, including an extension added from the filter, so
        // typing "report" asks about an existing "report.txt".
        if (fs::exists(dlg->GetFilePathName(), ec)) {
            // finished stays false here. drawContent sees the pending flag and opens the question,
            // whose Replace button calls finish().
            m->confirmPending = true;
            return;
        }
    }
    finish(m, true);
}

// Units step by 1024: 1023 is shown as "1023 B" and 1536 as "1.5 KB".
static void formatSize(char* buf, size_t cap, uint64_t size)
{
    if (size < 1024)
        snprintf(buf, cap, "%llu B", (unsigned long long)size);
    else if (size < 1024ull * 1024)
        snprintf(buf, cap, "%.1f KB", (double)size / 1024.0);
    else if (size < 1024ull * 1024 * 1024)
        snprintf(buf, cap, "%.1f MB", (double)size / (1024.0 * 1024.0));
    else
        snprintf(buf, cap, "%.1f GB", (double)size / (1024.0 * 1024.0 * 1024.0));
}

static void drawPlaces(FileDialog* dlg, FileDialog::Impl* m)
{
    for (GroupStruct& g : m->groups) {
        ImGuiTreeNodeFlags flags = g.defaultOpened ? ImGuiTreeNodeFlags_DefaultOpen : 0;
        if (!ImGui::CollapsingHeader(g.name.c_str(), flags))
            continue;
        // The group name and, below, the index form the ImGui id, so places with the same name do
        // not react to each other's clicks.
        ImGui::PushID(g.name.c_str());
        for (size_t i = 0; i < g.places.size(); i++) {
            const PlaceStruct& p = g.places[i];
            if (p.path.empty()) {
                ImGui::Separator();
                continue;
            }
            ImGui::PushID((int)i);
            // An alpha of 0 means no colour of its own. The result is kept so that the push and
            // the pop of the style stay paired.
            bool colored = p.style.color.w > 0.0f;
            if (colored)
                ImGui::PushStyleColor(ImGuiCol_Text, p.style.color);
            // This is an exact text comparison, so a place is highlighted only if its path is
            // written the way absoluteFolder writes m->path, without a trailing slash.
            bool here = p.path == m->path;
            if (ImGui::Selectable(p.name.c_str(), here))
                if (!dlg->SetPath(p.path))
                    m->message = "Folder not found: " + p.path;
            // The prefix keeps a place called "OK" apart from the button recorded under that name.
            m->controls.push_back({"place:" + p.name, ImGui::GetItemRectMin(), ImGui::GetItemRectMax()});
            if (colored)
                ImGui::PopStyleColor();
            if (ImGui::IsItemHovered())
                ImGui::SetTooltip("%s", p.path.c_str());
            ImGui::PopID();
        }
        ImGui::PopID();
    }
}

static void drawListing(FileDialog* dlg, FileDialog::Impl* m, ImVec2 size)
{
    int flags = m->config.flags;
    bool showType = !(flags & ImGuiFileDialogFlags_HideColumnType);
    bool showSize = !(flags & ImGuiFileDialogFlags_HideColumnSize);
    bool showDate = !(flags & ImGuiFileDialogFlags_HideColumnDate);
    // Must agree with the TableSetupColumn calls below and with the col++ steps in each row. With
    // the size hidden there are 3 columns, and the date moves from index 3 to index 2.
    int columns = 1 + (showType ? 1 : 0) + (showSize ? 1 : 0) + (showDate ? 1 : 0);
    ImGuiTableFlags tflags = ImGuiTableFlags_ScrollY | ImGuiTableFlags_RowBg | ImGuiTableFlags_BordersInnerV |
                             ImGuiTableFlags_Resizable | ImGuiTableFlags_SizingFixedFit;
    if (!ImGui::BeginTable("##files", columns, tflags, size))
        return;
    ImGui::TableSetupScrollFreeze(0, 1);
    ImGui::TableSetupColumn("Name", ImGuiTableColumnFlags_WidthStretch);
    if (showType)
        ImGui::TableSetupColumn("Type", ImGuiTableColumnFlags_WidthFixed, 50.0f);
    if (showSize)
        ImGui::TableSetupColumn("Size", ImGuiTableColumnFlags_WidthFixed, 70.0f);
    if (showDate)
        ImGui::TableSetupColumn("Date", ImGuiTableColumnFlags_WidthFixed, 115.0f);
    ImGui::TableHeadersRow();

    const FileEntry* clicked = nullptr;
    const FileEntry* entered = nullptr;
    bool okRequested = false;
    bool ctrl = ImGui::GetIO().KeyCtrl;
    ImGuiListClipper clipper;
    // Only the visible rows are submitted, so large folders stay cheap to draw.
    clipper.Begin((int)m->entries.size());
    while (clipper.Step()) {
        for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; i++) {
            const FileEntry& e = m->entries[(size_t)i];
            ImGui::TableNextRow();
            ImGui::TableSetColumnIndex(0);
            char label[600];
            // The part after "##" is not shown. The row index in it makes the id unique.
            snprintf(label, sizeof label, "%s %s##e%d", e.isDir ? "[D]" : "   ", e.name.c_str(), i);
            bool isSel = std::find(m->selected.begin(), m->selected.end(), e.name) != m->selected.end();
            // AllowDoubleClick makes the item report the second press too. The first press of a
            // double click has already selected the entry as a single click.
            if (ImGui::Selectable(label, isSel,
                                  ImGuiSelectableFlags_SpanAllColumns | ImGuiSelectableFlags_AllowDoubleClick)) {
                if (ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) {
                    if (e.isDir)
                        entered = &e;
                    else {
                        clicked = &e;
                        okRequested = true;
                    }
                } else {
                    clicked = &e;
                }
            }
            m->rows.push_back({e.name, ImGui::GetItemRectMin(), ImGui::GetItemRectMax()});
            int col = 1;
            if (showType) {
                ImGui::TableSetColumnIndex(col++);
                if (e.isDir) {
                    ImGui::TextDisabled("folder");
                } else {
                    size_t dot = e.name.find_last_of('.');
                    ImGui::TextUnformatted(dot == std::string::npos ? "" : e.name.c_str() + dot);
                }
            }
            if (showSize) {
                ImGui::TableSetColumnIndex(col++);
                if (!e.isDir) {
                    char buf[32];
                    formatSize(buf, sizeof buf, e.size);
                    ImGui::TextUnformatted(buf);
                }
            }
            if (showDate) {
                ImGui::TableSetColumnIndex(col++);
                char buf[32] = "";
                time_t t = (time_t)e.mtime;
                struct tm tmv;
                // Without a usable time, buf stays empty and the cell is blank.
                if (e.mtime > 0 && localtime_r(&t, &tmv))
                    strftime(buf, sizeof buf, "%Y/%m/%d %H:%M", &tmv);
                ImGui::TextUnformatted(buf);
            }
        }
    }
    ImGui::EndTable();

    // Act after the loop: entering a folder replaces the entries.
    if (entered) {
        // entered points into m->entries, which a successful SetPath replaces, so the path is
        // copied out first.
        std::string target = JoinPath(m->path, entered->name);
        if (!dlg->SetPath(target))
            m->message = "Cannot open folder: " + target;
    } else if (clicked) {
        // Must come before tryOk, which reads the name that this call puts into nameBuf.
        clickEntry(m, *clicked, ctrl);
        if (okRequested)
            tryOk(dlg, m);
    }
}

// Rejecting separators keeps the new folder directly inside the current one. The cast makes bytes
// above 127 count as large instead of negative, so UTF-8 names pass the control character test.
static bool validNewFolderName(const char* name)
{
    if (!name[0] || strcmp(name, ".") == 0 || strcmp(name, "..") == 0)
        return false;
    for (const char* p = name; *p; p++)
        if (*p == '/' || *p == '\\' || (unsigned char)*p < 32)
            return false;
    return true;
}

static void drawContent(FileDialog* dlg, FileDialog::Impl* m)
{
    int flags = m->config.flags;
    ImGuiStyle& style = ImGui::GetStyle();
    // Rebuilt on every draw, so the rectangles do not outlive the widgets they describe.
    m->rows.clear();
    m->controls.clear();

    // Path bar.
    if (ImGui::Button("Up"))
        dlg->SetPath(ParentPath(m->path));
    recordControl(m, "Up");
    ImGui::SameLine();
    if (ImGui::Button("Refresh"))
        rescan(m);
    if (!(flags & ImGuiFileDialogFlags_DisableCreateDirectoryButton)) {
        ImGui::SameLine();
        if (ImGui::Button("+ Folder")) {
            m->creatingFolder = !m->creatingFolder;
            m->newFolderBuf[0] = 0;
        }
    }
    ImGui::SameLine();
    ImGui::SetNextItemWidth(-1);
    if (ImGui::InputText("##path", m->pathBuf, sizeof m->pathBuf, ImGuiInputTextFlags_EnterReturnsTrue)) {
        if (!dlg->SetPath(m->pathBuf)) {
            // The message needs the rejected text, so it is built before the field is reset to the
            // current folder.
            m->message = std::string("Not a folder: ") + m->pathBuf;
            snprintf(m->pathBuf, sizeof m->pathBuf, "%s", m->path.c_str());
        }
    }
    if (m->creatingFolder) {
        ImGui::SetNextItemWidth(200);
        bool enter = ImGui::InputText("##newfolder", m->newFolderBuf, sizeof m->newFolderBuf,
                                      ImGuiInputTextFlags_EnterReturnsTrue);
        ImGui::SameLine();
        // The button stands first because || stops at the first true operand: with enter in front,
        // the button would not be drawn in the frame Enter is pressed.
        if (ImGui::Button("Create") || enter) {
            if (!validNewFolderName(m->newFolderBuf)) {
                m->message = "Invalid folder name";
            } else {
                std::error_code ec;
                std::string target = JoinPath(m->path, m->newFolderBuf);
                // create_directory also returns false when the folder already exists, so that case
                // ends in the message as well.
                if (fs::create_directory(target, ec)) {
                    m->creatingFolder = false;
                    dlg->SetPath(target);
                } else {
                    m->message = "Cannot create folder: " + target;
                }
            }
        }
        ImGui::SameLine();
        if (ImGui::Button("Cancel##newfolder"))
            m->creatingFolder = false;
    }

    // Places, listing, side pane.
    float footer = ImGui::GetFrameHeightWithSpacing() * 2.0f + style.ItemSpacing.y;
    // The message line is drawn under the listing and needs its own height, or it would push the
    // buttons down.
    if (!m->message.empty())
        footer += ImGui::GetTextLineHeightWithSpacing();
    ImVec2 avail = ImGui::GetContentRegionAvail();
    float height = std::max(avail.y - footer, 60.0f);
    bool showPlaces = !m->groups.empty() && !(flags & ImGuiFileDialogFlags_DisablePlaceMode);
    float placesWidth = showPlaces ? 150.0f : 0.0f;
    float paneWidth = m->config.sidePane ? m->config.sidePaneWidth : 0.0f;
    // Each optional column costs its width plus one spacing. With 720 available, a spacing of 8,
    // places shown and a 200-pixel side pane, the list gets 720 - 150 - 200 - 16 = 354.
    float listWidth = avail.x - placesWidth - paneWidth - (showPlaces ? style.ItemSpacing.x : 0.0f) -
                      (paneWidth > 0 ? style.ItemSpacing.x : 0.0f);
    if (listWidth < 80.0f)
        listWidth = 80.0f;

    if (showPlaces) {
        ImGui::BeginChild("##places", ImVec2(placesWidth, height), true);
        drawPlaces(dlg, m);
        ImGui::EndChild();
        ImGui::SameLine();
    }
    drawListing(dlg, m, ImVec2(listWidth, height));
    bool cantContinue = false;
    if (m->config.sidePane) {
        ImGui::SameLine();
        ImGui::BeginChild("##sidepane", ImVec2(paneWidth, height), true);
        std::string label = dlg->GetCurrentFilter();
        // Called on every draw. The pane can set cantContinue to block OK for this frame, which is
        // why it has to run before the button is drawn.
        m->config.sidePane(label.c_str(), m->config.userDatas, &cantContinue);
        ImGui::EndChild();
    }
    if (!m->message.empty())
        ImGui::TextColored(ImVec4(1.0f, 0.45f, 0.4f, 1.0f), "%s", m->message.c_str());

    // Name, filter, OK and Cancel.
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(m->dirMode ? "Folder:" : "File Name:");
    ImGui::SameLine();
    // Room for the two 70-pixel buttons, with 20 pixels left for the gaps.
    float buttons = 160.0f;
    float filterWidth = (!m->dirMode && !m->filters.empty()) ? 150.0f : 0.0f;
    ImGui::SetNextItemWidth(std::max(ImGui::GetContentRegionAvail().x - filterWidth - buttons, 80.0f));
    bool enter = false;
    if (m->dirMode) {
        ImGui::TextUnformatted(dlg->GetFilePathName().c_str());
    } else {
        ImGuiInputTextFlags nflags = ImGuiInputTextFlags_EnterReturnsTrue;
        if (flags & ImGuiFileDialogFlags_ReadOnlyFileNameField)
            nflags |= ImGuiInputTextFlags_ReadOnly;
        else if (m->openedFrame == ImGui::GetFrameCount())
            ImGui::SetKeyboardFocusHere(); // a name typed at once goes into the field
        enter = ImGui::InputText("##filename", m->nameBuf, sizeof m->nameBuf, nflags);
    }
    if (filterWidth > 0) {
        ImGui::SameLine();
        ImGui::SetNextItemWidth(filterWidth);
        const FileFilter* cur = currentFilter(m);
        if (ImGui::BeginCombo("##filter", cur ? cur->label.c_str() : "")) {
            for (int i = 0; i < (int)m->filters.size(); i++) {
                if (ImGui::Selectable(m->filters[(size_t)i].label.c_str(), i == m->filterIndex) &&
                    i != m->filterIndex) {
                    // The index must change before rescan, which picks the filter through it. The
                    // rescan also drops the selection, while the typed name stays.
                    m->filterIndex = i;
                    rescan(m);
                }
            }
            ImGui::EndCombo();
        }
    }
    ImGui::SameLine();
    bool canOk = !cantContinue && (m->dirMode || m->nameBuf[0]);
    if (!canOk)
        ImGui::BeginDisabled();
    // Enter comes from the name field, which BeginDisabled does not cover, so canOk is tested
    // again for it. canOk is a local value that tryOk cannot alter, which keeps BeginDisabled and
    // EndDisabled paired.
    if (ImGui::Button("OK", ImVec2(70, 0)) || (enter && canOk))
        tryOk(dlg, m);
    recordControl(m, "OK");
    if (!canOk)
        ImGui::EndDisabled();
    ImGui::SameLine();
    if (ImGui::Button("Cancel", ImVec2(70, 0)))
        finish(m, false);
    recordControl(m, "Cancel");
    // While the overwrite question is pending, Escape belongs to it. This test has to stay above
    // the popup code, which clears confirmPending: placed after it, the same key press would
    // dismiss the question and cancel the dialog too.
    if (!m->confirmPending && ImGui::IsWindowFocused(ImGuiFocusedFlags_RootAndChildWindows) &&
        ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false))
        finish(m, false);

    // Overwrite confirmation.
    if (m->confirmPending && !ImGui::IsPopupOpen("Overwrite?##confirm"))
        ImGui::OpenPopup("Overwrite?##confirm");
    if (ImGui::BeginPopupModal("Overwrite?##confirm", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
        ImGui::Text("%s already exists.", dlg->GetCurrentFileName().c_str());
        ImGui::TextUnformatted("Do you want to replace it?");
        if (ImGui::Button("Replace", ImVec2(90, 0))) {
            finish(m, true);
            ImGui::CloseCurrentPopup();
        }
        recordControl(m, "Replace");
        ImGui::SameLine();
        // The click is stored so that the button's rectangle is recorded before anything acts on
        // it.
        const bool keep = ImGui::Button("Keep", ImVec2(90, 0));
        recordControl(m, "Keep");
        if (keep || ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false)) {
            m->confirmPending = false;
            ImGui::CloseCurrentPopup();
        }
        ImGui::EndPopup();
    }
}

// Call once a frame with the key given to OpenDialog; another key returns false and draws nothing.
// It returns true once the user has accepted or cancelled, and IsOk tells which.
bool FileDialog::Display(const std::string& vKey, ImGuiWindowFlags vFlags, ImVec2 vMinSize, ImVec2 vMaxSize)
{
    Impl& d = *m;
    if (!d.open || d.key != vKey)
        return false;
    // Set before any drawing, because drawContent compares it with the current frame to give the
    // name field the focus.
    if (d.openedFrame < 0)
        d.openedFrame = ImGui::GetFrameCount();
    // A finished dialog is no longer drawn, but it keeps returning true until Close.
    if (d.finished)
        return true;

    int flags = d.config.flags;
    // Draws straight into the window the caller has begun, so title, window flags and size limits
    // do not apply.
    if (flags & ImGuiFileDialogFlags_NoDialog) {
        drawContent(this, m);
        return d.finished;
    }

    char name[600];
    snprintf(name, sizeof name, "%s##%s", d.title.c_str(), d.key.c_str());
    ImVec2 size(720.0f, 440.0f);
    // std::clamp requires its lower bound not to exceed the upper one, so the minimum wins when
    // they conflict: a minimum of 900 and a maximum of 800 give 900.
    size.x = std::clamp(size.x, vMinSize.x, std::max(vMinSize.x, vMaxSize.x));
    size.y = std::clamp(size.y, vMinSize.y, std::max(vMinSize.y, vMaxSize.y));
    ImGui::SetNextWindowSize(size, ImGuiCond_FirstUseEver);
    ImGui::SetNextWindowSizeConstraints(vMinSize, vMaxSize);
    bool keepOpen = true;
    if (flags & ImGuiFileDialogFlags_Modal) {
        if (!d.popupOpen) {
            // Taken in the same id scope as the OpenPopup call, so it equals the id on the popup
            // stack that Close looks for.
            d.popupId = ImGui::GetID(name);
            ImGui::OpenPopup(name);
            d.popupOpen = true;
        }
        // Centred from its first frame on (a pivot would only apply once the
        // window knows its size).
        const ImGuiViewport* vp = ImGui::GetMainViewport();
        ImGuiWindow* existing = ImGui::FindWindowByName(name);
        ImVec2 shown = existing ? existing->Size : size;
        // In a 1280x720 work area at the origin, a 720x440 dialog is placed at (280, 140). The
        // Appearing condition lets the user move it afterwards.
        ImGui::SetNextWindowPos(ImVec2(vp->WorkPos.x + (vp->WorkSize.x - shown.x) * 0.5f,
                                       vp->WorkPos.y + (vp->WorkSize.y - shown.y) * 0.5f),
                                ImGuiCond_Appearing);
        if (ImGui::BeginPopupModal(name, &keepOpen, vFlags)) {
            drawContent(this, m);
            if (d.finished)
                ImGui::CloseCurrentPopup();
            ImGui::EndPopup();
        } else {
            d.popupOpen = false; // closed from outside: open again next frame
        }
        // The title bar's close button counts as Cancel. The finished test keeps it from
        // overwriting an outcome already set in this frame.
        if (!keepOpen && !d.finished)
            finish(m, false);
        if (d.finished)
            d.popupOpen = false;
    } else {
        if (ImGui::Begin(name, &keepOpen, vFlags))
            drawContent(this, m);
        // End must be called even when Begin returns false, unlike EndPopup above, which is called
        // only after a successful BeginPopupModal.
        ImGui::End();
        if (!keepOpen && !d.finished)
            finish(m, false);
    }
    return d.finished;
}

} // namespace IGFD

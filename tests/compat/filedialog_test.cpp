// File-dialog layer without a UI: filters, folder listing, paths, places,
// and the dialog's selection and result rules.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "compat/filedialog/filedialog.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// Writes a single byte, the size the listing test expects. A file that can't be created is skipped
// silently and shows up as a missing name in the listings.
void touch(const fs::path& p)
{
    FILE* f = fopen(p.c_str(), "wb");
    if (f) {
        fputs("x", f);
        fclose(f);
    }
}

// Joins the names with spaces and marks folders with a slash, so one string comparison covers the
// order, the kind and the absence of extra entries. An empty list gives an empty string.
std::string names(const std::vector<IGFD::FileEntry>& entries)
{
    std::string out;
    for (const IGFD::FileEntry& e : entries)
        out += (out.empty() ? "" : " ") + e.name + (e.isDir ? "/" : "");
    return out;
}

// A folder with files of several kinds, hidden entries and sub-folders.
struct Tree {
    TempDir dir;
    Tree()
    {
        for (const char* f : {"b.mp3", "A.WAV", "c.txt", ".hidden.mp3", "song.flac", "arch.tar.gz"})
            touch(dir.path() / f);
        for (const char* d : {"Zeta", "alpha", ".git"})
            fs::create_directory(dir.path() / d);
        // A link to a folder has to be listed as a folder itself.
        fs::create_directory_symlink(dir.path() / "alpha", dir.path() / "link");
    }
};

} // namespace

TEST(FileDialogFilters, ParsesLabelsListsAndPlainExtensions)
{
    std::vector<IGFD::FileFilter> f = IGFD::ParseFilters("Audio{.mp3,.wav,.flac,.ogg}");
    ASSERT_EQ(f.size(), 1u);
    EXPECT_EQ(f[0].label, "Audio");
    ASSERT_EQ(f[0].exts.size(), 4u);
    EXPECT_EQ(f[0].exts[3], ".ogg");

    // Spaces around labels and extensions are dropped, extensions become lower case and get a
    // missing dot. Commas inside braces separate extensions, those outside separate filters, and a
    // bare extension is its own label.
    f = IGFD::ParseFilters(" Images { .PNG , jpg } ,.json,All{.*}");
    ASSERT_EQ(f.size(), 3u);
    EXPECT_EQ(f[0].label, "Images");
    EXPECT_EQ(f[0].exts[0], ".png");
    EXPECT_EQ(f[0].exts[1], ".jpg");
    EXPECT_EQ(f[1].label, ".json");
    EXPECT_TRUE(f[2].MatchesAll());
    EXPECT_TRUE(IGFD::ParseFilters(nullptr).empty());
    EXPECT_TRUE(IGFD::ParseFilters("").empty());

    struct Case {
        const char* name;
        bool match;
    };
    // The extension must end the name, whatever its case, and may have two parts. Something must
    // stand before it, so \".mp3\" alone is no match.
    IGFD::FileFilter audio = IGFD::ParseFilters("Audio{.mp3,.tar.gz}")[0];
    const Case cases[] = {{"song.mp3", true}, {"SONG.MP3", true}, {"song.mp3.bak", false},
                          {".mp3", false},    {"a.tar.gz", true}, {"mp3", false}};
    for (const Case& c : cases)
        EXPECT_EQ(audio.Matches(c.name), c.match) << c.name;
}

TEST(FileDialogListing, FoldersFirstHiddenSkippedFilterApplied)
{
    Tree t;
    IGFD::FileFilter audio = IGFD::ParseFilters("Audio{.mp3,.wav,.flac}")[0];
    // Case is ignored in sorting: in plain byte order Zeta would come before alpha.
    EXPECT_EQ(names(IGFD::ListFolder(t.dir.str(), &audio)), "alpha/ link/ Zeta/ A.WAV b.mp3 song.flac");
    EXPECT_EQ(names(IGFD::ListFolder(t.dir.str(), nullptr)),
              "alpha/ link/ Zeta/ A.WAV arch.tar.gz b.mp3 c.txt song.flac");
    // With the third argument set, only folders are listed.
    EXPECT_EQ(names(IGFD::ListFolder(t.dir.str(), nullptr, true)), "alpha/ link/ Zeta/");
    // A missing folder and a path that names a file both give an empty list, not an error.
    EXPECT_TRUE(IGFD::ListFolder((t.dir.path() / "missing").string(), nullptr).empty());
    EXPECT_TRUE(IGFD::ListFolder((t.dir.path() / "b.mp3").string(), nullptr).empty());
    for (const IGFD::FileEntry& e : IGFD::ListFolder(t.dir.str(), &audio))
        if (!e.isDir) {
            EXPECT_EQ(e.size, 1u) << e.name;
            EXPECT_GT(e.mtime, 0) << e.name;
        }
}

TEST(FileDialogPaths, JoinAndParent)
{
    // Exactly one slash joins the two, whether or not the folder already ends in one.
    EXPECT_EQ(IGFD::JoinPath("/a/b", "c"), "/a/b/c");
    EXPECT_EQ(IGFD::JoinPath("/", "c"), "/c");
    EXPECT_EQ(IGFD::JoinPath("/a/", "c"), "/a/c");
    EXPECT_EQ(IGFD::ParentPath("/a/b"), "/a");
    // A trailing slash doesn't count as a level, and the root is its own parent, so going up
    // repeatedly stops there.
    EXPECT_EQ(IGFD::ParentPath("/a/b/"), "/a");
    EXPECT_EQ(IGFD::ParentPath("/a"), "/");
    EXPECT_EQ(IGFD::ParentPath("/"), "/");
}

TEST(FileDialogPlaces, GroupsAndPlaces)
{
    IGFD::FileDialog d;
    EXPECT_EQ(d.GetPlacesGroupPtr("Quick Access"), nullptr);
    EXPECT_TRUE(d.AddPlacesGroup("Quick Access", 0, false, true));
    // A second group of the same name is refused, and the checks below find the first one's
    // settings unchanged.
    EXPECT_FALSE(d.AddPlacesGroup("Quick Access", 1));
    IGFD::GroupStruct* g = d.GetPlacesGroupPtr("Quick Access");
    ASSERT_NE(g, nullptr);
    EXPECT_TRUE(g->defaultOpened);
    EXPECT_FALSE(g->canBeEdited);
    EXPECT_TRUE(g->AddPlace("Home", "/home/x", false));
    EXPECT_FALSE(g->AddPlace("", "/x", false));
    EXPECT_FALSE(g->AddPlace("Empty", "", false));
    g->AddPlaceSeparator();
    EXPECT_TRUE(g->AddPlace("/", "/", false));
    // The separator counts as an entry: Home, the separator and the root make three, while the two
    // refused places added nothing.
    EXPECT_EQ(g->places.size(), 3u);
    EXPECT_TRUE(g->RemovePlace("Home"));
    EXPECT_FALSE(g->RemovePlace("Home"));
    EXPECT_TRUE(d.RemovePlacesGroup("Quick Access"));
    EXPECT_EQ(d.GetPlacesGroupPtr("Quick Access"), nullptr);
}

TEST(FileDialogState, OpenSelectAndResultRules)
{
    Tree t;
    IGFD::FileDialog d;
    int userData = 7;
    IGFD::FileDialogConfig config;
    config.path = t.dir.str();
    config.fileName = "scene";
    config.userDatas = &userData;
    d.OpenDialog("Save", "Save Scene", "Scenes{.json},All{.*}", config);
    EXPECT_TRUE(d.IsOpened());
    EXPECT_TRUE(d.IsOpened("Save"));
    EXPECT_FALSE(d.IsOpened("Other"));
    EXPECT_EQ(d.GetOpenedKey(), "Save");
    EXPECT_EQ(d.GetCurrentPath(), t.dir.str());
    EXPECT_EQ(d.GetCurrentFilter(), "Scenes");
    // The caller's pointer comes back as it was given.
    EXPECT_EQ(d.GetUserDatas(), &userData);
    // The filter's extension is added to a name without one.
    EXPECT_EQ(d.GetCurrentFileName(), "scene.json");
    EXPECT_EQ(d.GetFilePathName(), t.dir.str() + "/scene.json");
    // A name in the name field is not a selection: GetFilePathName already has a result here while
    // GetSelection is still empty.
    EXPECT_TRUE(d.GetSelection().empty());
    EXPECT_FALSE(d.IsOk());

    // Another open while one is open is ignored.
    d.OpenDialog("Other", "Other", ".txt", config);
    EXPECT_EQ(d.GetOpenedKey(), "Save");

    // Navigation: only into folders.
    EXPECT_FALSE(d.SetPath((t.dir.path() / "b.mp3").string()));
    EXPECT_TRUE(d.SetPath((t.dir.path() / "Zeta").string()));
    EXPECT_EQ(d.GetCurrentPath(), (t.dir.path() / "Zeta").string());
    // Zeta holds no files, so the list was read again for the new folder.
    EXPECT_TRUE(d.GetEntries().empty());
    d.Close();
    EXPECT_FALSE(d.IsOpened());

    // A load dialog: a click selects a file and names it; folders are not
    // selected by a click; a name with an extension keeps it.
    config = IGFD::FileDialogConfig();
    config.path = t.dir.str();
    d.OpenDialog("Load", "Load", "Audio{.mp3,.wav}", config);
    EXPECT_EQ(d.GetEntries().size(), 5u); // alpha, link, Zeta, A.WAV, b.mp3
    EXPECT_FALSE(d.SelectEntry("c.txt")); // filtered out
    // The return value only says that the entry is in the list; the empty selection below shows
    // that the folder was not selected.
    EXPECT_TRUE(d.SelectEntry("alpha"));
    EXPECT_TRUE(d.GetSelection().empty());
    EXPECT_TRUE(d.SelectEntry("A.WAV"));
    // The map goes from the file name to its full path.
    std::map<std::string, std::string> sel = d.GetSelection();
    ASSERT_EQ(sel.size(), 1u);
    EXPECT_EQ(sel.begin()->second, t.dir.str() + "/A.WAV");
    EXPECT_TRUE(d.SelectEntry("b.mp3")); // one selection at most
    sel = d.GetSelection();
    ASSERT_EQ(sel.size(), 1u);
    EXPECT_EQ(sel.begin()->first, "b.mp3");
    EXPECT_EQ(d.GetFilePathName(), t.dir.str() + "/b.mp3");
    d.Close();

    // A missing start folder opens in the working folder; filePathName
    // gives the folder and the name.
    config = IGFD::FileDialogConfig();
    config.path = (t.dir.path() / "missing").string();
    d.OpenDialog("Load", "Load", ".txt", config);
    EXPECT_EQ(d.GetCurrentPath(), fs::current_path().string());
    d.Close();
    // The config still holds the missing path from above, so this also shows that filePathName
    // takes precedence over it.
    config.filePathName = (t.dir.path() / "alpha" / "x.txt").string();
    d.OpenDialog("Load", "Load", ".txt", config);
    EXPECT_EQ(d.GetCurrentPath(), (t.dir.path() / "alpha").string());
    EXPECT_EQ(d.GetCurrentFileName(), "x.txt");
    d.Close();

    // A folder chooser (no filter) lists folders only and yields a folder.
    config = IGFD::FileDialogConfig();
    config.path = t.dir.str();
    d.OpenDialog("Dir", "Choose Folder", nullptr, config);
    EXPECT_EQ(d.GetEntries().size(), 3u);
    // With nothing chosen the result is the current folder itself. Here, unlike in the load
    // dialog, selecting a folder counts and changes the result.
    EXPECT_EQ(d.GetFilePathName(), t.dir.str());
    EXPECT_TRUE(d.SelectEntry("Zeta"));
    EXPECT_EQ(d.GetFilePathName(), t.dir.str() + "/Zeta");
    EXPECT_EQ(d.GetCurrentFilter(), "");
    d.Close();
}

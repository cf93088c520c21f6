// The library browser window and its preset cards.
#pragma once
#include <string>

#include <imgui.h>

// Draws the library window for this frame (while g_showLibraryBrowser) and
// carries out what the performer did in it.
void DrawLibraryBrowser();
// One preset card at the layout position, w x h, with its input and popups.
void DrawPresetCard(const std::string& key, float w, float h, bool selected);

// Where the last frame drew the browser's controls (screen coordinates,
// centres), for tests and the benchmark. Items not drawn keep the flag false.
constexpr int LIBRARY_FRAME_CARDS = 64;
struct LibraryBrowserFrame {
    bool drawn = false;
    ImVec2 packsMenu, importExportMenu, viewMenu;
    ImVec2 filterButtons[4]; // All, Factory, User, Quick Saves
    bool filterHighlighted[4] = {};
    int packButtonCount = 0;
    ImVec2 packButtons[8]; // the first eight packs of the row
    bool saveCurrentShown = false;
    ImVec2 saveCurrent;
    ImVec2 search;
    bool genMissingShown = false, stopShown = false;
    ImVec2 genMissing, regenAll, stop;
    bool clearQuicksavesShown = false;
    ImVec2 clearQuicksaves;
    char header[96] = "";     // "%d presets" (and " in <pack>")
    char emptyText[128] = ""; // the first line of the empty-list message
    int shownCount = 0;
    int columns = 0;
    int cardCount = 0; // cards or rows drawn, at most LIBRARY_FRAME_CARDS recorded
    ImVec2 cardMin[LIBRARY_FRAME_CARDS];
};
// Buttons and fields of the popups drawn in the last frame (centres); a
// popup not drawn leaves its flag false.
struct LibraryPopupFrame {
    bool renameShown = false;
    ImVec2 renameInput, renameOk, renameCancel;
    bool deleteShown = false;
    ImVec2 deleteYes, deleteCancel;
    bool newPackShown = false;
    ImVec2 newPackInput, newPackCreate, newPackCancel;
    bool renamePackShown = false;
    ImVec2 renamePackInput, renamePackOk, renamePackCancel;
    bool clearQsShown = false;
    ImVec2 clearQsYes, clearQsCancel;
    // A card's context menu and its "Add to Pack" submenu.
    bool cardMenuShown = false;
    ImVec2 menuLoad, menuMorph, menuRename, menuSaveToLibrary, menuAddToPack, menuRemoveFromPack, menuGenerate,
        menuDelete;
    bool packSubmenuShown = false;
    ImVec2 menuPack0, menuNewPack; // the first pack's item, "+ New Pack..."
    // The "Packs" menu's "New Pack..." and a pack button's "Rename...".
    bool packsMenuShown = false, packMenuShown = false;
    ImVec2 packsNewPack, packMenuRename, packMenuExport, packMenuDelete;
};
const LibraryBrowserFrame& libraryLastFrame();
const LibraryPopupFrame& libraryLastPopups();

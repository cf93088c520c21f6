// Library browser window: source filters and packs, search, grid and list
// views of preset cards, the pack and thumbnail controls, the pack popups
// and the import and export dialogs; and the preset card with its menu.
#include "ui/library_browser.h"

#include <imgui.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "compat/filedialog/filedialog.h"
#include "library/browser.h"
#include "library/packs.h"
#include "library/preset_keys.h"
#include "library/thumbnails.h"
#include "perform/morph.h"
#include "perform/timeline.h"
#include "scene/presets.h"
#include "scene/scene_file.h"
#include "core/scene_io.h"
#include "platform/paths.h"
#include "platform/platform.h"
#include "ui/shape_cache.h"
#include "ui/window_names.h"

// Positions and flags noted while the window draws itself, handed out by the two accessors below.
// Both return references to these statics, so what a caller holds changes with the next
// DrawLibraryBrowser; copy it to compare two frames. s_popups is replaced by a blank one at every
// draw, while s_frame keeps old positions until the part that sets them runs again, so its flags
// must be checked first.
static LibraryBrowserFrame s_frame;
static LibraryPopupFrame s_popups;
const LibraryBrowserFrame& libraryLastFrame() { return s_frame; }
const LibraryPopupFrame& libraryLastPopups() { return s_popups; }

// Pack controls' requests (served later in the same frame or the next).
static bool s_openNewPackPopup = false;
static bool s_openImportPack = false;
static bool s_openExportPack = false;
static std::string s_exportPackName; // the pack the export dialog was opened for
static char s_newPackNameBuf[64] = "";
static char s_packRenameBuf[64] = "";
static std::string s_packRenameOld;

// Card requests, one of each for all cards.
static std::string s_confirmDeleteKey;
// Doubles as state: non-empty from the moment the menu asks until the popup closes.
// drawPresetRegion keeps making a widget for the card with this key, or with s_confirmDeleteKey,
// even when the mouse is elsewhere, because the popup is begun inside that widget.
static std::string s_renameKey;
static char s_renameBuf[128] = "";
static bool s_openRename = false;        // the card's menu asked for the rename popup
static bool s_openConfirmDelete = false; // the card's menu asked for the confirmation
static bool s_pressWithShift = false;    // the card press in progress was made with Shift
// SIZE_MAX means no card. The index is into the shown list, and drawPresetRegion resets it each
// frame before the cards report again.
static size_t s_heldCard = SIZE_MAX;     // the grid card whose button is held, by list index

static const ImVec4 GREY(0.627f, 0.627f, 0.722f, 1.0f);
static const ImVec4 PACK_GREEN(0.06f, 0.73f, 0.51f, 1.0f);
static const ImVec4 DELETE_RED(1.0f, 0.3f, 0.3f, 1.0f);
static const char* const PACK_RENAME_PREFIX = "pack_rename:";

// The 12 is the length of PACK_RENAME_PREFIX and is used again by the substr in
// drawRenamePackPopup, so all three change together. A string shorter than the prefix, or an empty
// one, compares unequal and gives false.
static bool isPackRenameRequest(const std::string& s) { return s.compare(0, 12, PACK_RENAME_PREFIX) == 0; }

// ---- preset card ---------------------------------------------------------------------------

static void cardContextMenu(const std::string& key, const std::string& name)
{
    // Attaches to the last item submitted, so it has to be called while the card's button is still
    // that item. The menu never opens another popup itself: it runs in its own window with its own
    // ID stack, so it only sets request flags that are served after EndPopup.
    if (!ImGui::BeginPopupContextItem("##cardctx"))
        return;
    const LibraryKeyForm form = libraryKeyForm(key);
    ImGui::TextColored(ImVec4(0.55f, 0.35f, 0.85f, 1.0f), "%s", name.c_str());
    ImGui::Separator();
    s_popups.cardMenuShown = true;
    if (ImGui::MenuItem("Load"))
        loadPresetKey(key);
    s_popups.menuLoad = ImGui::GetItemRectMin();
    if (ImGui::MenuItem("Morph To"))
        morphToPresetKey(key);
    s_popups.menuMorph = ImGui::GetItemRectMin();
    if (g_showTimeline && ImGui::MenuItem("Add to Timeline"))
        tlAddBlock(key, g_timelinePosition, 5.0f);
    ImGui::Separator();
    if (form == LIBKEY_USER) {
        if (ImGui::MenuItem("Rename...")) {
            // Key, flag and text are set together, and cardPopups, which cardWidget calls right
            // after this menu, opens the popup in the same frame. The buffer starts with the
            // present name so that it can be edited rather than retyped.
            s_renameKey = key;
            s_openRename = true;
            sceneCopyText(s_renameBuf, sizeof s_renameBuf, name.c_str());
        }
        s_popups.menuRename = ImGui::GetItemRectMin();
    }
    if (form == LIBKEY_QUICKSAVE) {
        if (ImGui::MenuItem("Save to Library..."))
            librarySaveQuicksaveToLibrary(key);
        s_popups.menuSaveToLibrary = ImGui::GetItemRectMin();
        if (ImGui::IsItemHovered())
            ImGui::SetTooltip("Load this quicksave and open Save As to save it as a user preset");
    } else if (s_popups.menuAddToPack = ImGui::GetCursorScreenPos(); ImGui::BeginMenu("Add to Pack")) {
        s_popups.packSubmenuShown = true;
        // Marks the first pack's line, so that menuPack0 gets its position whether it came out as
        // a menu item or as disabled text.
        bool first = true;
        if (g_presetPacks.empty())
            ImGui::TextDisabled("No packs yet");
        for (const auto& entry : g_presetPacks) {
            const PresetPack& p = entry.second;
            // A linear search through the pack's keys. A pack that already holds the preset is
            // shown as plain disabled text, so the menu cannot add the same key twice.
            bool holds = false;
            for (const std::string& k : p.presets)
                if (k == key) {
                    holds = true;
                    break;
                }
            if (holds)
                ImGui::TextDisabled("%s (already in)", p.name.c_str());
            else if (ImGui::MenuItem(p.name.c_str()))
                addPresetToPack(p.name, key);
            if (first)
                s_popups.menuPack0 = ImGui::GetItemRectMin();
            first = false;
        }
        ImGui::Separator();
        if (ImGui::MenuItem("+ New Pack...")) {
            // Leaves the preset's key for drawNewPackPopup, which adds it to the pack once that is
            // created. The card region is drawn before that popup, so the request is served in the
            // same frame.
            g_libraryContextKey = key;
            s_openNewPackPopup = true;
        }
        s_popups.menuNewPack = ImGui::GetItemRectMin();
        ImGui::EndMenu();
    }
    // Goes by the pack the browser is showing, not by whether this preset is in some pack.
    if (!g_librarySelectedPack.empty()) {
        if (ImGui::MenuItem("Remove from Pack"))
            removePresetFromPack(g_librarySelectedPack, key);
        s_popups.menuRemoveFromPack = ImGui::GetItemRectMin();
    }
    ImGui::Separator();
    if (ImGui::MenuItem("Generate Thumbnail")) {
        // Replaces the whole queue with this one key, dropping whatever a running generation still
        // had to do. Index and total go back to 0 and 1 along with it, because the toolbar's
        // progress bar divides one by the other.
        g_thumbGenQueue.assign(1, key);
        g_thumbGenIndex = 0;
        g_thumbGenTotal = 1;
        g_thumbGenActive = true;
    }
    s_popups.menuGenerate = ImGui::GetItemRectMin();
    if (libraryKeyDeletable(key)) {
        ImGui::Separator();
        ImGui::PushStyleColor(ImGuiCol_Text, DELETE_RED);
        if (ImGui::MenuItem("Delete")) {
            // Asks first, like the card's delete box.
            s_confirmDeleteKey = key;
            s_openConfirmDelete = true;
        }
        s_popups.menuDelete = ImGui::GetItemRectMin();
        ImGui::PopStyleColor();
    }
    ImGui::EndPopup();
}

// Serves the rename and delete requests of one card. It must run outside the card's menu but
// inside the card's PushID: OpenPopup and BeginPopup derive the popup's ID from the ID stack, and
// both have to see the same one.
static void cardPopups(const std::string& key)
{
    // The popups belong to the card of the key they work on; other cards
    // have none open.
    if (s_renameKey != key && s_confirmDeleteKey != key)
        return;
    // Opened once, when asked for; after that the popup lives on its own
    // until OK, Cancel or a click elsewhere closes it.
    if (s_openRename && s_renameKey == key) {
        // Cleared before opening, since calling OpenPopup every frame would keep bringing the
        // popup back. The flag also tells the dismissal test below that a request not yet served
        // is not a popup closed by the user.
        s_openRename = false;
        ImGui::OpenPopup("RenamePreset");
    }
    if (ImGui::BeginPopup("RenamePreset")) {
        s_popups.renameShown = true;
        ImGui::TextUnformatted("Rename preset:");
        ImGui::SetNextItemWidth(250);
        // Focus is given only in the frame the popup appears; asking every frame would take the
        // keyboard away from the buttons.
        if (ImGui::IsWindowAppearing())
            ImGui::SetKeyboardFocusHere();
        // With EnterReturnsTrue the field reports true only on Enter, which is then treated like a
        // press of OK.
        bool enter = ImGui::InputText("##renameinput", s_renameBuf, sizeof s_renameBuf,
                                      ImGuiInputTextFlags_EnterReturnsTrue);
        s_popups.renameInput = ImGui::GetItemRectMin();
        ImGui::SameLine();
        bool ok = ImGui::Button("OK") || enter;
        s_popups.renameOk = ImGui::GetItemRectMin();
        ImGui::SameLine();
        bool cancel = ImGui::Button("Cancel");
        s_popups.renameCancel = ImGui::GetItemRectMin();
        if (ok) {
            // An empty name is not applied, yet the popup still closes. The form is checked
            // because the substr below relies on the file name starting after the five characters
            // that open a user key.
            if (s_renameBuf[0] && libraryKeyForm(s_renameKey) == LIBKEY_USER) {
                const std::string file = s_renameKey.substr(5);
                // renameUserPreset takes an index, so the file name is looked up afresh at the
                // moment of the rename. If the preset has gone from the list meanwhile, nothing
                // matches and nothing is renamed.
                for (size_t i = 0; i < g_userPresets.size(); i++)
                    if (g_userPresets[i].fileName == file) {
                        renameUserPreset((int)i, s_renameBuf);
                        // Makes DrawLibraryBrowser call scanUserPresets the next time it draws, so
                        // that the list follows the renamed file.
                        g_presetDirScanned = false;
                        break;
                    }
            }
            s_renameKey.clear();
            ImGui::CloseCurrentPopup();
        } else if (cancel) {
            s_renameKey.clear();
            ImGui::CloseCurrentPopup();
        }
        ImGui::EndPopup();
    } else if (s_renameKey == key && !s_openRename) {
        s_renameKey.clear(); // dismissed by a click elsewhere
    }

    // Same hand-over as for the rename: the request flag opens the popup once, and the key stays
    // set for as long as the popup is up.
    if (s_openConfirmDelete && s_confirmDeleteKey == key) {
        s_openConfirmDelete = false;
        ImGui::OpenPopup("ConfirmDelete");
    }
    if (ImGui::BeginPopup("ConfirmDelete")) {
        s_popups.deleteShown = true;
        ImGui::Text("Delete \"%s\"?", getPresetDisplayName(s_confirmDeleteKey).c_str());
        ImGui::Spacing();
        ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0.7f, 0.15f, 0.15f, 0.9f));
        ImGui::PushStyleColor(ImGuiCol_ButtonHovered, ImVec4(0.9f, 0.2f, 0.2f, 1.0f));
        bool yes = ImGui::Button("Delete", ImVec2(80, 0));
        s_popups.deleteYes = ImGui::GetItemRectMin();
        ImGui::PopStyleColor(2);
        ImGui::SameLine();
        bool no = ImGui::Button("Cancel", ImVec2(80, 0));
        s_popups.deleteCancel = ImGui::GetItemRectMin();
        // The key is used here before it is cleared below; clearing first would pass an empty key
        // on to the delete.
        if (yes)
            libraryDeletePresetKey(s_confirmDeleteKey);
        if (yes || no) {
            s_confirmDeleteKey.clear();
            ImGui::CloseCurrentPopup();
        }
        ImGui::EndPopup();
    } else if (s_confirmDeleteKey == key && !s_openConfirmDelete) {
        s_confirmDeleteKey.clear(); // dismissed by a click elsewhere
    }
}

// A card's frame: its rounded fill and outline, tessellated once for the
// grid's card size and copied to each card.
static void drawCardFrame(ImDrawList* dl, float x, float y, float w, float h, const ImU32* c)
{
    // Takes its colours from c: c[0] is the fill and c[1] the outline. Since the tessellated shape
    // is reused for every card, whatever differs between cards has to arrive through the
    // parameters and not be read from elsewhere.
    dl->AddRectFilled(ImVec2(x, y), ImVec2(x + w, y + h), c[0], 6.0f);
    dl->AddRect(ImVec2(x, y), ImVec2(x + w, y + h), c[1], 6.0f, 0, 1.5f);
}
static KestaUI::UiShape s_cardFrame(drawCardFrame, 140.0f, 110.0f, 16.0f, 16.0f);
// The grid cards' cut names, laid out once, by list index.
constexpr size_t CARD_NAME_SLOTS = 128;
// A card uses the slot of its list index modulo CARD_NAME_SLOTS, so cards 2 and 130 share slot 2.
static KestaUI::UiText s_cardNames[CARD_NAME_SLOTS];

// What a card shows: frame, thumbnail or placeholder letter, cut name, pack
// dot, and the delete box while the mouse is over the card. The cut name
// is copied from nameText when given. True when the mouse is on the delete
// box.
static bool drawCardFace(ImDrawList* dl, const std::string& key, const char* cut, KestaUI::UiText* nameText,
                         bool inPack, unsigned int tex, ImVec2 p, ImVec2 q, bool selected, bool deletable, bool inCard)
{
    const ImU32 frame[4] = {selected ? IM_COL32(82, 82, 130, 200) : IM_COL32(30, 32, 40, 220),
                            selected ? IM_COL32(139, 92, 246, 255) : IM_COL32(60, 65, 80, 255), 0, 0};
    // Four colours are handed over although drawCardFrame reads only the first two; the others
    // stay zero.
    KestaUI::uiShapeAdd(s_cardFrame, dl, p.x, p.y, q.x - p.x, q.y - p.y, frame);

    // The picture area leaves a 2 pixel border and 26 pixels at the bottom for the name. On a 140
    // by 110 card it is 136 by 82, ending 84 pixels down, and the name starts at 86.
    const ImVec2 a(p.x + 2, p.y + 2), b(q.x - 2, q.y - 26);
    if (tex) {
        // The v coordinates run from 1 to 0, which turns the texture upside down: its last row
        // lands on the card's top edge. The drag previews and the list rows use the same order.
        dl->AddImage((ImTextureID)(intptr_t)tex, a, b, ImVec2(0, 1), ImVec2(1, 0));
    } else {
        dl->AddRectFilled(a, b, IM_COL32(20, 22, 28, 255), 4.0f);
        const LibraryKeyForm form = libraryKeyForm(key);
        // Any key that is neither factory nor quicksave gets the U.
        const char* letter = form == LIBKEY_FACTORY ? "F" : form == LIBKEY_QUICKSAVE ? "Q" : "U";
        const ImVec2 ts = ImGui::CalcTextSize(letter);
        // Centres the letter by halving the space left over: a letter 8 pixels wide in the 136
        // pixel area starts 64 pixels from its left edge.
        dl->AddText(ImVec2(a.x + (b.x - a.x - ts.x) * 0.5f, a.y + (b.y - a.y - ts.y) * 0.5f),
                    IM_COL32(80, 85, 100, 200), letter);
    }

    if (nameText)
        KestaUI::uiTextAdd(*nameText, dl, ImVec2(p.x + 4, q.y - 24), IM_COL32(220, 220, 230, 255), cut);
    else
        dl->AddText(ImVec2(p.x + 4, q.y - 24), IM_COL32(220, 220, 230, 255), cut);

    // The dot moves left to make room for the delete box. With centre at q.x - 26 and radius 4 it
    // ends at q.x - 22, just short of the box that starts at q.x - 20; without a box it sits 8
    // pixels from the edge.
    if (inPack)
        dl->AddCircleFilled(ImVec2(q.x - (deletable ? 26.0f : 8.0f), p.y + 8), 4.0f, IM_COL32(16, 185, 129, 255));

    // Without the mouse on the card no box is drawn and the result is false, so a click can count
    // as a delete only where the box was visible in the same frame.
    if (!deletable || !inCard)
        return false;
    const ImVec2 mouse = ImGui::GetIO().MousePos;
    // A 16 by 16 pixel box, 4 pixels in from the card's top right corner. The cross is inset by
    // another 4, which leaves strokes 8 pixels wide and high.
    const ImVec2 d0(q.x - 20, p.y + 4), d1(q.x - 4, p.y + 20);
    const bool onDelete = mouse.x >= d0.x && mouse.x <= d1.x && mouse.y >= d0.y && mouse.y <= d1.y;
    dl->AddRectFilled(d0, d1, onDelete ? IM_COL32(220, 50, 50, 220) : IM_COL32(60, 60, 70, 180), 3.0f);
    const ImU32 x = onDelete ? IM_COL32(255, 255, 255, 255) : IM_COL32(180, 180, 190, 200);
    dl->AddLine(ImVec2(d0.x + 4, d0.y + 4), ImVec2(d1.x - 4, d1.y - 4), x, 1.5f);
    dl->AddLine(ImVec2(d1.x - 4, d0.y + 4), ImVec2(d0.x + 4, d1.y - 4), x, 1.5f);
    return onDelete;
}

static bool mouseIn(ImVec2 p, ImVec2 q)
{
    // Pure geometry with inclusive edges: it does not know about windows or popups lying over the
    // card. That is enough to choose which cards get a widget; whether a press really reaches the
    // card is decided by the ImGui button in cardWidget.
    const ImVec2 mouse = ImGui::GetIO().MousePos;
    return mouse.x >= p.x && mouse.x <= q.x && mouse.y >= p.y && mouse.y <= q.y;
}

// What a card does: its button at the cursor (click loads, Shift+press
// morphs, the delete box asks first), the "PRESET_KEY" drag, hover outline
// and tooltip, the menu and the card's popups. True while its button is
// held.
static bool cardWidget(ImDrawList* dl, const std::string& key, const std::string& name, unsigned int tex, ImVec2 p,
                       ImVec2 q, bool onDelete, bool popupOpen)
{
    // The key makes the IDs of the button, menu and popups unique per card, since their labels are
    // the same on every card. Names could not serve, as two presets may share one.
    ImGui::PushID(key.c_str(), key.c_str() + key.size());
    // Placed at the cursor, not at p, so the caller must have the cursor at p. The click is
    // reported on release, while IsItemActivated below is true only in the frame of the press.
    const bool clicked = ImGui::InvisibleButton("##card", ImVec2(q.x - p.x, q.y - p.y));
    const bool held = ImGui::IsItemActive();
    if (ImGui::IsItemActivated()) {
        // Shift is remembered from the press, because the morph starts then and the click comes
        // later. If Shift were read at the release, letting go of the key before the button would
        // load the preset on top of the morph.
        s_pressWithShift = ImGui::GetIO().KeyShift;
        if (s_pressWithShift && !onDelete)
            morphToPresetKey(key);
    }
    if (clicked) {
        if (onDelete) {
            s_confirmDeleteKey = key;
            s_openConfirmDelete = true;
        } else if (!s_pressWithShift) {
            loadPresetKey(key);
        }
    }
    if (ImGui::BeginDragDropSource()) {
        // The payload is the bare characters of the key without a closing null, so a receiver has
        // to use the payload's size to rebuild the string.
        ImGui::SetDragDropPayload("PRESET_KEY", key.data(), key.size());
        if (tex) {
            ImGui::Image((ImTextureID)(intptr_t)tex, ImVec2(48, 48), ImVec2(0, 1), ImVec2(1, 0));
            ImGui::SameLine();
        }
        ImGui::TextUnformatted(name.c_str());
        ImGui::EndDragDropSource();
    }
    if (ImGui::IsItemHovered()) {
        dl->AddRect(p, q, IM_COL32(139, 92, 246, 180), 6.0f, 0, 2.0f);
        if (!onDelete)
            ImGui::SetTooltip("%s\n\nClick: Load\nShift+Click: Morph\nDrag: Add to Timeline\nRight-click: Menu",
                              name.c_str());
    }
    // The card's menu opens on a right click over it; while no popup is open
    // and no right button comes up over the card, there is nothing to begin.
    if (popupOpen || (ImGui::IsMouseReleased(ImGuiMouseButton_Right) &&
                      ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenBlockedByPopup)))
        cardContextMenu(key, name);
    // Comes after the menu so that a Rename or Delete chosen there opens its popup in this very
    // frame, and before PopID so that the popup's ID includes the key.
    cardPopups(key);
    ImGui::PopID();
    return held;
}

static bool anyPopupOpen()
{
    // Both flags together ask for any popup at any level, whichever window opened it. An open menu
    // in the menu bar therefore counts as well as a card's own menu.
    return ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel);
}

// The card of one key at the cursor; name, cut name and pack dot as the
// entry holds them.
static void drawCard(const std::string& key, const std::string& name, const char* cut, bool inPack, float w, float h,
                     bool selected)
{
    // Taken before anything is submitted, because the button in cardWidget moves the cursor on.
    const ImVec2 p = ImGui::GetCursorScreenPos();
    const ImVec2 q(p.x + w, p.y + h);
    const unsigned int tex = getThumbnailTexture(key);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    // The face is drawn first since it finds out whether the mouse is on the delete box, which the
    // widget needs to interpret the click. No text slot is passed, so the name is drawn directly.
    const bool onDelete = drawCardFace(dl, key, cut, nullptr, inPack, tex, p, q, selected, libraryKeyDeletable(key),
                                       mouseIn(p, q));
    cardWidget(dl, key, name, tex, p, q, onDelete, anyPopupOpen());
}

void DrawPresetCard(const std::string& key, float w, float h, bool selected)
{
    const std::string name = getPresetDisplayName(key);
    // Room for the longest result: a name of 18 bytes is kept whole and takes 19 with its null,
    // and one of 19 or more becomes 16 bytes plus two dots, again 19.
    char cut[20];
    if (name.size() > 18)
        std::snprintf(cut, sizeof cut, "%.16s..", name.c_str());
    else
        std::snprintf(cut, sizeof cut, "%s", name.c_str());
    drawCard(key, name, cut, isPresetInAnyPack(key), w, h, selected);
}

// ---- list view row -------------------------------------------------------------------------

// A row's thumbnail, tag and name carry its key to the timeline, as a card
// does (the tag, an item without an id of its own, gets one from its place).
static void rowDragSource(const LibraryEntry& e, unsigned int tex, ImGuiDragDropFlags flags)
{
    if (!ImGui::BeginDragDropSource(flags))
        return;
    ImGui::SetDragDropPayload("PRESET_KEY", e.key.data(), e.key.size());
    if (tex) {
        ImGui::Image((ImTextureID)(intptr_t)tex, ImVec2(48, 48), ImVec2(0, 1), ImVec2(1, 0));
        ImGui::SameLine();
    }
    ImGui::TextUnformatted(e.name.c_str());
    ImGui::EndDragDropSource();
}

static void drawListRow(const LibraryEntry& e)
{
    ImGui::PushID(e.key.c_str(), e.key.c_str() + e.key.size());
    const ImVec2 p = ImGui::GetCursorScreenPos();
    // Read before the first item, while the full row width is still free. The name button takes
    // all but 150 pixels of it, which leaves room for the thumbnail, the tag, the M button and the
    // pack mark: 600 pixels give a 450 pixel button.
    const float avail = ImGui::GetContentRegionAvail().x;
    const unsigned int tex = getThumbnailTexture(e.key);
    // Painted straight into the draw list, which does not move the cursor; the invisible button
    // that follows covers the same place and makes it draggable. The button is there even without
    // a texture, so that the columns of all rows line up.
    if (tex)
        ImGui::GetWindowDrawList()->AddImage((ImTextureID)(intptr_t)tex, ImVec2(p.x, p.y + 2),
                                             ImVec2(p.x + 40, p.y + 26), ImVec2(0, 1), ImVec2(1, 0));
    ImGui::InvisibleButton("##thumb", ImVec2(46, ImGui::GetFrameHeight()));
    rowDragSource(e, tex, 0);
    ImGui::SameLine(0, 0);
    if (libraryKeyForm(e.key) == LIBKEY_FACTORY)
        ImGui::TextColored(ImVec4(0.55f, 0.55f, 0.95f, 1.0f), "[F]");
    else
        ImGui::TextColored(PACK_GREEN, "[U]");
    // Plain text has no ID, and ImGui refuses such an item as a drag source unless this flag is
    // given.
    rowDragSource(e, tex, ImGuiDragDropFlags_SourceAllowNullID);
    ImGui::SameLine();
    ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0, 0, 0, 0));
    if (ImGui::Button(e.name.c_str(), ImVec2(avail - 150, 0)))
        loadPresetKey(e.key);
    rowDragSource(e, tex, 0);
    ImGui::PopStyleColor();
    ImGui::SameLine();
    ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0.2f, 0.12f, 0.35f, 0.7f));
    if (ImGui::SmallButton("M"))
        morphToPresetKey(e.key);
    ImGui::PopStyleColor();
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("Morph to preset");
    if (e.inPack) {
        ImGui::SameLine();
        ImGui::TextColored(PACK_GREEN, "*");
    }
    ImGui::PopID();
}

// ---- window parts -----------------------------------------------------------------------------

static void startGeneration(bool missingOnly)
{
    // Builds the work list from every known preset key and, for missingOnly, keeps just those
    // without a thumbnail. When none is missing it returns before touching the queue or the active
    // flag, so no run of length zero is started.
    std::vector<std::string> keys = collectAllPresetKeys();
    if (missingOnly) {
        std::vector<std::string> missing;
        for (const std::string& k : keys)
            if (!thumbnailExists(k))
                missing.push_back(k);
        keys.swap(missing);
        if (keys.empty())
            return;
    }
    queueThumbnailGeneration(keys);
    g_thumbGenActive = true;
}

static void drawMenuBar()
{
    if (!ImGui::BeginMenuBar())
        return;
    // Noted before BeginMenu, while the cursor still stands where the menu's title is about to go.
    s_frame.packsMenu = ImGui::GetCursorScreenPos();
    if (ImGui::BeginMenu("Packs")) {
        if (ImGui::MenuItem("New Pack..."))
            s_openNewPackPopup = true;
        s_popups.packsMenuShown = true;
        s_popups.packsNewPack = ImGui::GetItemRectMin();
        ImGui::Separator();
        if (!g_presetPacks.empty()) {
            for (const auto& entry : g_presetPacks) {
                // Clicking the pack that is already selected leaves the pack view, so each entry
                // works as a toggle. The pack buttons in drawFilterAndPackRow do the same.
                const bool sel = entry.first == g_librarySelectedPack;
                if (ImGui::MenuItem(entry.first.c_str(), nullptr, sel)) {
                    if (sel)
                        libraryLeavePacks();
                    else
                        librarySelectPack(entry.first);
                }
            }
            ImGui::Separator();
        }
        if (ImGui::MenuItem("Show All Presets"))
            libraryLeavePacks();
        ImGui::EndMenu();
    }
    s_frame.importExportMenu = ImGui::GetCursorScreenPos();
    // Import and export only raise flags here; drawFileDialogs opens the dialogs later in the
    // frame, outside the menu.
    if (ImGui::BeginMenu("Import/Export")) {
        if (ImGui::MenuItem("Import Pack..."))
            s_openImportPack = true;
        if (!g_librarySelectedPack.empty()) {
            char label[128];
            std::snprintf(label, sizeof label, "Export \"%s\"...", g_librarySelectedPack.c_str());
            if (ImGui::MenuItem(label))
                s_openExportPack = true;
        } else {
            ImGui::TextDisabled("Select a pack to export");
        }
        ImGui::Separator();
        if (ImGui::MenuItem("Generate Missing Thumbnails"))
            startGeneration(true);
        if (ImGui::MenuItem("Regenerate All Thumbnails"))
            startGeneration(false);
        ImGui::EndMenu();
    }
    s_frame.viewMenu = ImGui::GetCursorScreenPos();
    if (ImGui::BeginMenu("View")) {
        if (ImGui::MenuItem("Grid View", nullptr, g_libraryViewMode == 0))
            g_libraryViewMode = 0;
        if (ImGui::MenuItem("List View", nullptr, g_libraryViewMode == 1))
            g_libraryViewMode = 1;
        ImGui::EndMenu();
    }
    ImGui::EndMenuBar();
}

static void drawFilterAndPackRow()
{
    static const struct {
        const char* label;
        int value;
    } FILTERS[4] = {{"All", LIBRARY_FILTER_ALL},
                    {"Factory", LIBRARY_FILTER_FACTORY},
                    {"User", LIBRARY_FILTER_USER},
                    {"Quick Saves", LIBRARY_FILTER_QUICKSAVES}};
    // Stays pushed for filter and pack buttons alike and is popped at the end of the function, so
    // an early return in between would leave ImGui's style stack unbalanced.
    ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, 4.0f);
    for (int i = 0; i < 4; i++) {
        if (i)
            ImGui::SameLine();
        // Kept in a local because a click changes the filter between the colour's push and pop.
        // Testing the globals again at the pop would pop a colour that was never pushed, or leave
        // one behind. sel does the same for the pack buttons.
        const bool on = g_librarySelectedPack.empty() && g_libraryFilter == FILTERS[i].value;
        s_frame.filterHighlighted[i] = on;
        if (on)
            ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0.45f, 0.28f, 0.75f, 0.8f));
        if (ImGui::Button(FILTERS[i].label)) {
            g_libraryFilter = FILTERS[i].value;
            // A filter is highlighted only while no pack is selected, so choosing one also leaves
            // the pack.
            g_librarySelectedPack.clear();
        }
        s_frame.filterButtons[i] = ImGui::GetItemRectMin();
        if (on)
            ImGui::PopStyleColor();
    }
    s_frame.packButtonCount = 0;
    if (!g_presetPacks.empty()) {
        ImGui::SameLine();
        ImGui::TextDisabled("|");
        // The deletion waits until the loop is over: removing the entry inside it would invalidate
        // the iterator and the reference p, which the rest of the pass still uses. deleteNoted,
        // not the text, says whether one was asked for.
        std::string toDelete;
        bool deleteNoted = false;
        for (const auto& entry : g_presetPacks) {
            const PresetPack& p = entry.second;
            ImGui::SameLine();
            char label[64];
            std::snprintf(label, sizeof label, "%s (%d)", p.name.c_str(), (int)p.presets.size());
            const bool sel = p.name == g_librarySelectedPack;
            // The context popup below has the same label for every pack, so the pack's name on the
            // ID stack is what keeps their menus apart.
            ImGui::PushID(p.name.c_str(), p.name.c_str() + p.name.size());
            if (sel)
                ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0.06f, 0.73f, 0.51f, 0.8f));
            const bool click = ImGui::SmallButton(label);
            // Only the first eight positions are recorded; further packs still get their buttons.
            if (s_frame.packButtonCount < 8)
                s_frame.packButtons[s_frame.packButtonCount++] = ImGui::GetItemRectMin();
            if (sel)
                ImGui::PopStyleColor();
            if (click) {
                if (sel)
                    libraryLeavePacks();
                else
                    librarySelectPack(p.name);
            }
            if (ImGui::BeginPopupContextItem("##pack_")) {
                ImGui::TextColored(PACK_GREEN, "%s", p.name.c_str());
                ImGui::Separator();
                s_popups.packMenuShown = true;
                // The request travels in g_libraryContextKey: for a pack called Live it becomes
                // "pack_rename:Live". drawRenamePackPopup picks it up later in the frame and
                // strips the prefix again.
                if (ImGui::MenuItem("Rename..."))
                    g_libraryContextKey = PACK_RENAME_PREFIX + p.name;
                s_popups.packMenuRename = ImGui::GetItemRectMin();
                if (ImGui::MenuItem("Export Pack...")) {
                    // The pack is selected first because drawFileDialogs takes the name to export
                    // from the current selection.
                    librarySelectPack(p.name);
                    s_openExportPack = true;
                }
                s_popups.packMenuExport = ImGui::GetItemRectMin();
                ImGui::Separator();
                ImGui::PushStyleColor(ImGuiCol_Text, DELETE_RED);
                if (ImGui::MenuItem("Delete Pack")) {
                    toDelete = p.name;
                    deleteNoted = true;
                }
                s_popups.packMenuDelete = ImGui::GetItemRectMin();
                ImGui::PopStyleColor();
                ImGui::EndPopup();
            }
            ImGui::PopID();
        }
        if (deleteNoted)
            deletePack(toDelete);
    }
    ImGui::PopStyleVar();
}

static void drawSaveCurrent()
{
    s_frame.saveCurrentShown = false;
    // Shown only in the plain user view. The flag is lowered before this test so that a frame
    // without the button does not report the one from an earlier frame.
    if (g_libraryFilter != LIBRARY_FILTER_USER || !g_librarySelectedPack.empty())
        return;
    ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0.204f, 0.827f, 0.6f, 0.2f));
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, ImVec4(0.204f, 0.827f, 0.6f, 0.4f));
    ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(0.204f, 0.827f, 0.6f, 1.0f));
    if (ImGui::Button("+ Save Current")) {
        std::time_t now = std::time(nullptr);
        struct tm local;
        localtime_r(&now, &local);
        librarySaveCurrent(local);
    }
    s_frame.saveCurrentShown = true;
    s_frame.saveCurrent = ImGui::GetItemRectMin();
    ImGui::PopStyleColor(3);
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("Save current scene as a user preset");
}

static void drawToolbar()
{
    ImGui::SetNextItemWidth(200);
    ImGui::InputTextWithHint("##libsearch", "Search...", g_librarySearchBuf, sizeof g_librarySearchBuf);
    s_frame.search = ImGui::GetItemRectMin();
    s_frame.genMissingShown = s_frame.stopShown = false;
    if (!g_thumbGenActive) {
        const int missing = libraryMissingThumbnailCount();
        ImGui::SameLine();
        if (missing > 0) {
            char label[64];
            std::snprintf(label, sizeof label, "Generate Missing (%d)", missing);
            ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0.2f, 0.5f, 0.3f, 0.9f));
            ImGui::PushStyleColor(ImGuiCol_ButtonHovered, ImVec4(0.3f, 0.6f, 0.4f, 1.0f));
            if (ImGui::Button(label))
                startGeneration(true);
            s_frame.genMissingShown = true;
            s_frame.genMissing = ImGui::GetItemRectMin();
            ImGui::PopStyleColor(2);
            if (ImGui::IsItemHovered())
                ImGui::SetTooltip("Generate thumbnails only for presets that don't have one yet");
            ImGui::SameLine();
        }
        ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0.3f, 0.3f, 0.4f, 0.8f));
        ImGui::PushStyleColor(ImGuiCol_ButtonHovered, ImVec4(0.4f, 0.4f, 0.5f, 1.0f));
        if (ImGui::Button("Regenerate All"))
            startGeneration(false);
        s_frame.regenAll = ImGui::GetItemRectMin();
        ImGui::PopStyleColor(2);
        if (ImGui::IsItemHovered())
            ImGui::SetTooltip("Regenerate all %d thumbnails\n(overwrites existing)",
                              FACTORY_PRESET_COUNT + (int)g_userPresets.size() + (int)g_quicksaves.size());
    }
    // Tests the flag again instead of using an else, because the buttons above may just have
    // started a generation; the progress bar and Stop then appear in the same frame.
    if (g_thumbGenActive) {
        ImGui::SameLine();
        char text[32];
        std::snprintf(text, sizeof text, "%d/%d", g_thumbGenIndex, g_thumbGenTotal);
        ImGui::PushStyleColor(ImGuiCol_PlotHistogram, ImVec4(0.2f, 0.7f, 0.4f, 0.9f));
        // A total of zero shows an empty bar instead of dividing by zero.
        ImGui::ProgressBar(g_thumbGenTotal > 0 ? (float)g_thumbGenIndex / (float)g_thumbGenTotal : 0.0f, ImVec2(120, 0),
                           text);
        ImGui::PopStyleColor();
        ImGui::SameLine();
        if (ImGui::SmallButton("Stop")) {
            // Stopping drops the keys still waiting and ends the run; index and total keep their
            // last values until the next generation sets them.
            g_thumbGenQueue.clear();
            g_thumbGenActive = false;
        }
        s_frame.stopShown = true;
        s_frame.stop = ImGui::GetItemRectMin();
    }
    if (g_morphActive) {
        ImGui::SameLine();
        ImGui::PushStyleColor(ImGuiCol_PlotHistogram, ImVec4(0.55f, 0.35f, 0.85f, 0.9f));
        ImGui::ProgressBar(g_morphProgress, ImVec2(100, 0), "");
        ImGui::PopStyleColor();
    }
    ImGui::Separator();
}

// The header line; true when "Yes, delete all" emptied the list this frame.
static bool drawHeader(int shown)
{
    bool cleared = false;
    s_frame.clearQuicksavesShown = false;
    if (g_libraryFilter == LIBRARY_FILTER_QUICKSAVES) {
        std::snprintf(s_frame.header, sizeof s_frame.header, "%d quicksaves", shown);
        ImGui::TextUnformatted(s_frame.header);
        if (!g_quicksaves.empty()) {
            ImGui::SameLine();
            ImGui::PushStyleColor(ImGuiCol_Text, DELETE_RED);
            if (ImGui::SmallButton("Clear All Quicksaves"))
                ImGui::OpenPopup("ConfirmClearQS");
            s_frame.clearQuicksavesShown = true;
            s_frame.clearQuicksaves = ImGui::GetItemRectMin();
            ImGui::PopStyleColor();
        }
        // Begun outside the test for an empty list but within the quicksaves branch, at the same
        // ID level as the OpenPopup above. Switching to another filter means it is no longer
        // submitted.
        if (ImGui::BeginPopup("ConfirmClearQS")) {
            s_popups.clearQsShown = true;
            ImGui::Text("Delete all %d quicksaves?", (int)g_quicksaves.size());
            const bool yes = ImGui::Button("Yes, delete all");
            s_popups.clearQsYes = ImGui::GetItemRectMin();
            ImGui::SameLine();
            const bool no = ImGui::Button("Cancel");
            s_popups.clearQsCancel = ImGui::GetItemRectMin();
            if (yes) {
                libraryClearQuicksaves();
                cleared = true;
            }
            if (yes || no)
                ImGui::CloseCurrentPopup();
            ImGui::EndPopup();
        }
    } else {
        std::snprintf(s_frame.header, sizeof s_frame.header, "%d presets", shown);
        ImGui::TextUnformatted(s_frame.header);
    }
    if (!g_librarySelectedPack.empty()) {
        ImGui::SameLine();
        ImGui::TextColored(PACK_GREEN, "in %s", g_librarySelectedPack.c_str());
        // Appends to the text already in the buffer: printing starts at the old null, and the size
        // passed is what remains after n characters, so a long pack name is cut rather than
        // overrunning the header.
        const size_t n = std::strlen(s_frame.header);
        std::snprintf(s_frame.header + n, sizeof s_frame.header - n, " in %s", g_librarySelectedPack.c_str());
    }
    ImGui::Separator();
    return cleared;
}

static void drawEmptyMessage()
{
    ImGui::Spacing();
    ImGui::Spacing();
    const char* first = nullptr;
    const char* second = nullptr;
    // The order decides the message. A user or quicksave list that is empty altogether gets its
    // own hint even if a search text is typed in; only then is the search named as the reason. An
    // empty list that fits none of the cases, such as a pack without presets, shows no text.
    if (g_libraryFilter == LIBRARY_FILTER_USER && g_librarySelectedPack.empty() && g_userPresets.empty()) {
        first = "No user presets yet.";
        second = "Use the \"+ Save Current\" button above or File > Save As (Ctrl+Shift+S) to save your work here.";
    } else if (g_libraryFilter == LIBRARY_FILTER_QUICKSAVES && g_quicksaves.empty()) {
        first = "No quicksaves yet.";
        second = "Press Ctrl+S anytime to snapshot the current state. Quicksaves accumulate here for easy recall.";
    } else if (g_librarySearchBuf[0]) {
        std::snprintf(s_frame.emptyText, sizeof s_frame.emptyText, "No matches for \"%s\"", g_librarySearchBuf);
        ImGui::TextColored(GREY, "%s", s_frame.emptyText);
        return;
    }
    if (!first)
        return;
    std::snprintf(s_frame.emptyText, sizeof s_frame.emptyText, "%s", first);
    ImGui::TextColored(GREY, "%s", first);
    ImGui::Spacing();
    ImGui::TextWrapped("%s", second);
}

static void drawPresetRegion(bool listCleared)
{
    ImGui::BeginChild("##presetgrid", ImVec2(0, 0), false);
    const std::vector<LibraryEntry>& shown = libraryShownEntries();
    // After "Yes, delete all" the list counts as empty for this frame, so no deleted quicksave is
    // drawn and the empty message appears at once.
    const size_t count = listCleared ? 0 : shown.size();
    s_frame.cardCount = 0;
    if (count == 0) {
        drawEmptyMessage();
    } else if (g_libraryViewMode == 0) {
        const float avail = ImGui::GetContentRegionAvail().x;
        // n cards with gaps between them need 148n - 8 pixels, hence the 8 added before dividing.
        // A width of 600 gives 608 / 148, so 4 columns that take 584. A region narrower than one
        // card still gets one column.
        int cols = (int)((avail + 8.0f) / 148.0f);
        if (cols < 1)
            cols = 1;
        s_frame.columns = cols;
        // Only the rows in sight are drawn; the others keep their place.
        // A card is a button only while it can take input: under the mouse,
        // held, or while a popup is open or one of its own is waiting. The
        // rest are drawn at their place in the grid without a widget.
        const float rowH = 118.0f, cardW = 140.0f, cardH = 110.0f, gap = 8.0f;
        const float top = ImGui::GetScrollY(), height = ImGui::GetWindowHeight();
        // Rounds up so that a partly filled last row counts: 10 cards in 4 columns give 13 / 4, so
        // 3 rows.
        const int rows = (int)((count + (size_t)cols - 1) / (size_t)cols);
        const float x0 = ImGui::GetCursorScreenPos().x;
        const float y0 = ImGui::GetCursorPosY();
        ImDrawList* dl = ImGui::GetWindowDrawList();
        const bool popupOpen = anyPopupOpen();
        const bool popupWaiting = !s_renameKey.empty() || !s_confirmDeleteKey.empty();
        // Last frame's held card must be submitted again even when the mouse has left it, because
        // ImGui lets go of an active item that is not submitted, and a drag would end at the
        // card's edge. The index is then reset and set anew only if the widget still reports being
        // held.
        const size_t heldBefore = s_heldCard;
        s_heldCard = SIZE_MAX;
        for (int r = 0; r < rows; r++) {
            const float y = y0 + rowH * (float)r;
            // Both sides are positions within the scrolled content. With y0 at 0, scrolled by 300
            // in a window 400 high, rows 2 to 5 are drawn: row 1 ends at 236, above the view, and
            // row 6 starts at 708, below 700.
            if (y + rowH < top || y > top + height)
                continue;
            ImGui::SetCursorPosY(y);
            const float ys = ImGui::GetCursorScreenPos().y;
            float x = x0;
            for (int c = 0; c < cols; c++, x += cardW + gap) {
                const size_t i = (size_t)r * (size_t)cols + (size_t)c;
                if (i >= count)
                    break;
                const ImVec2 p(x, ys), q(x + cardW, ys + cardH);
                // Positions are kept only as far as the array reaches, while cardCount goes on
                // counting. It can therefore exceed LIBRARY_FRAME_CARDS, and a reader of cardMin
                // has to limit its index itself.
                if (s_frame.cardCount < LIBRARY_FRAME_CARDS)
                    s_frame.cardMin[s_frame.cardCount] = p;
                s_frame.cardCount++;
                const LibraryEntry& e = shown[i];
                const bool deletable = libraryKeyDeletable(e.key);
                const bool inCard = mouseIn(p, q);
                const unsigned int tex = getThumbnailTextureCached(e.key, e.thumb);
                const bool onDelete = drawCardFace(dl, e.key, e.shortName, &s_cardNames[i % CARD_NAME_SLOTS], e.inPack,
                                                   tex, p, q, false, deletable, inCard);
                if (inCard || popupOpen || i == heldBefore ||
                    (popupWaiting && (e.key == s_renameKey || e.key == s_confirmDeleteKey))) {
                    // drawCardFace only paints and leaves the cursor alone, so the cursor is put
                    // on the card here for the button to land on it.
                    ImGui::SetCursorScreenPos(p);
                    if (cardWidget(dl, e.key, e.name, tex, p, q, onDelete, popupOpen))
                        s_heldCard = i;
                }
            }
        }
        // The content ends below the last row, drawn or not, as wide as the
        // widest row.
        ImGui::SetCursorPosY(y0 + rowH * (float)rows - gap);
        // A single short row is as wide as its cards, otherwise the width is that of all columns.
        // The empty item below then makes the region's content reach that far, since moving the
        // cursor alone does not count as content: 4 cards give 584 pixels.
        const size_t widest = count < (size_t)cols ? count : (size_t)cols;
        ImGui::Dummy(ImVec2((cardW + gap) * (float)widest - gap, 0));
    } else {
        // The list view submits each row as real widgets, in sight or not, and so needs neither
        // the held index nor a calculated content height.
        for (size_t i = 0; i < count; i++) {
            if (s_frame.cardCount < LIBRARY_FRAME_CARDS)
                s_frame.cardMin[s_frame.cardCount] = ImGui::GetCursorScreenPos();
            s_frame.cardCount++;
            drawListRow(shown[i]);
        }
    }
    ImGui::EndChild();
}

static void drawNewPackPopup()
{
    // Opened here, at window level, because the request may come from the menu bar or from a
    // card's menu. Opening it in either place would give the popup a different ID from the
    // BeginPopup below.
    if (s_openNewPackPopup) {
        ImGui::OpenPopup("NewPackPopup");
        s_openNewPackPopup = false;
    }
    if (!ImGui::BeginPopup("NewPackPopup"))
        return;
    s_popups.newPackShown = true;
    ImGui::TextUnformatted("Create New Pack");
    ImGui::Separator();
    ImGui::SetNextItemWidth(200);
    if (ImGui::IsWindowAppearing())
        ImGui::SetKeyboardFocusHere();
    const bool enter = ImGui::InputText("##newpackname", s_newPackNameBuf, sizeof s_newPackNameBuf,
                                        ImGuiInputTextFlags_EnterReturnsTrue);
    s_popups.newPackInput = ImGui::GetItemRectMin();
    // g_libraryContextKey carries two things: a preset key waiting for the new pack, or a pack
    // rename request. Only the first belongs here; the second is left for drawRenamePackPopup,
    // which runs later in the frame.
    const bool pending = !g_libraryContextKey.empty() && !isPackRenameRequest(g_libraryContextKey);
    if (pending)
        ImGui::TextColored(GREY, "Will add: %s", getPresetDisplayName(g_libraryContextKey).c_str());
    // Checked on every frame against the text as typed. Create or Enter with an invalid name does
    // nothing and leaves the popup open, and the reason is shown only once something has been
    // typed.
    const bool valid = packNameIsValid(s_newPackNameBuf);
    if (s_newPackNameBuf[0] && !valid)
        ImGui::TextColored(ImVec4(0.984f, 0.443f, 0.522f, 1.0f), "A pack name cannot be \".\", \"..\" or hold / or \\");
    const bool create = ImGui::Button("Create", ImVec2(100, 0)) || enter;
    s_popups.newPackCreate = ImGui::GetItemRectMin();
    ImGui::SameLine();
    const bool cancel = ImGui::Button("Cancel", ImVec2(100, 0));
    s_popups.newPackCancel = ImGui::GetItemRectMin();
    if (create && valid) {
        createPack(s_newPackNameBuf);
        if (pending) {
            addPresetToPack(s_newPackNameBuf, g_libraryContextKey);
            g_libraryContextKey.clear();
        }
        // The pack is selected only if it is really in the collection after createPack. The name
        // buffer is emptied last, since all the calls above read it.
        if (g_presetPacks.count(s_newPackNameBuf))
            librarySelectPack(s_newPackNameBuf);
        s_newPackNameBuf[0] = 0;
        ImGui::CloseCurrentPopup();
    } else if (cancel) {
        s_newPackNameBuf[0] = 0;
        g_libraryContextKey.clear();
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

static void drawFileDialogs()
{
    ImGuiFileDialog* dlg = ImGuiFileDialog::Instance();
    if (s_openImportPack) {
        s_openImportPack = false;
        IGFD::FileDialogConfig config;
        config.path = g_packDir;
        config.countSelectionMax = 1;
        // Runs before the dialog opens, so that the folder it starts in has been seen to first.
        ensurePackDir();
        dlg->OpenDialog("ImportPackDlg", "Import Pack", ".json", config);
    }
    // Must be called each frame for the dialog to be drawn. It returns true once the user has
    // finished either way; IsOk tells confirmation from cancelling, and Close is needed in both
    // cases.
    if (dlg->Display("ImportPackDlg", ImGuiWindowFlags_NoCollapse, ImVec2(500, 350), ImVec2(900, 600))) {
        if (dlg->IsOk())
            libraryImportPack(dlg->GetFilePathName().c_str());
        dlg->Close();
    }
    if (s_openExportPack && !g_librarySelectedPack.empty()) {
        // The dialog exports the pack it was opened for, whatever the
        // browser shows by the time it closes (a dialog already open keeps
        // its own: the shared dialog opens no second one).
        s_openExportPack = false;
        if (!dlg->IsOpened()) {
            // A copy, because the selection may change while the dialog is open and the export
            // happens only when it is confirmed, some frames later.
            s_exportPackName = g_librarySelectedPack;
            IGFD::FileDialogConfig config;
            // Beside the program when it runs from its folder, else in the
            // home folder (an installed program's working folder is anyone's).
            if (platformPaths().mode == PLATFORM_PATHS_WORKING_FOLDER)
                config.path = std::string(1, '.'); // (a literal here trips a false -Wrestrict in GCC 12)
            else
                config.path = platformHomeDir();
            config.fileName = packExportFileName(s_exportPackName);
            config.flags = ImGuiFileDialogFlags_ConfirmOverwrite;
            dlg->OpenDialog("ExportPackDlg", "Export Pack", ".json", config);
        }
    }
    if (dlg->Display("ExportPackDlg", ImGuiWindowFlags_NoCollapse, ImVec2(500, 350), ImVec2(900, 600))) {
        if (dlg->IsOk())
            libraryExportPack(s_exportPackName, dlg->GetFilePathName().c_str());
        dlg->Close();
    }
}

static void drawRenamePackPopup()
{
    if (isPackRenameRequest(g_libraryContextKey)) {
        // The old name is copied out before the request is cleared. Clearing it makes this block
        // run once per request; otherwise the popup would be reopened and the typed text
        // overwritten on every frame.
        s_packRenameOld = g_libraryContextKey.substr(12);
        sceneCopyText(s_packRenameBuf, sizeof s_packRenameBuf, s_packRenameOld.c_str());
        g_libraryContextKey.clear();
        ImGui::OpenPopup("RenamePackPopup");
    }
    if (!ImGui::BeginPopup("RenamePackPopup"))
        return;
    s_popups.renamePackShown = true;
    ImGui::TextUnformatted("Rename Pack");
    ImGui::Separator();
    ImGui::SetNextItemWidth(200);
    if (ImGui::IsWindowAppearing())
        ImGui::SetKeyboardFocusHere();
    const bool enter = ImGui::InputText("##renamepack", s_packRenameBuf, sizeof s_packRenameBuf,
                                        ImGuiInputTextFlags_EnterReturnsTrue);
    s_popups.renamePackInput = ImGui::GetItemRectMin();
    const bool ok = ImGui::Button("Rename", ImVec2(100, 0)) || enter;
    s_popups.renamePackOk = ImGui::GetItemRectMin();
    ImGui::SameLine();
    const bool cancel = ImGui::Button("Cancel", ImVec2(100, 0));
    s_popups.renamePackCancel = ImGui::GetItemRectMin();
    // An empty or unchanged name renames nothing, but Rename or Enter still closes the popup.
    if (ok && s_packRenameBuf[0] && s_packRenameOld != s_packRenameBuf)
        renamePack(s_packRenameOld, s_packRenameBuf);
    if (ok || cancel) {
        s_packRenameOld.clear();
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

void DrawLibraryBrowser()
{
    static bool libraryInitialized = false;
    s_frame.drawn = false;
    // Done before the early returns, so that a hidden or collapsed window reports no popup as
    // shown.
    s_popups = LibraryPopupFrame();
    if (!g_showLibraryBrowser)
        return;
    ImGui::SetNextWindowSize(ImVec2(KESTA_SIZE_LIBRARY.w, KESTA_SIZE_LIBRARY.h), ImGuiCond_FirstUseEver);
    if (!ImGui::Begin("\xef\x94\x98 Library Browser", &g_showLibraryBrowser, ImGuiWindowFlags_MenuBar)) {
        // ImGui requires End after every Begin, even when Begin returns false because the window
        // is collapsed.
        ImGui::End();
        return;
    }
    s_frame.drawn = true;
    s_frame.emptyText[0] = 0;
    // The packs are loaded the first time the window is actually drawn open, not at program start,
    // and only once per run.
    if (!libraryInitialized) {
        loadPacksFromFile();
        libraryInvalidate();
        libraryInitialized = true;
    }
    if (!g_presetDirScanned)
        scanUserPresets();

    drawMenuBar();
    drawFilterAndPackRow();
    drawSaveCurrent();
    drawToolbar();
    // Counted after the menu bar, filters and toolbar have run, so that a filter, pack or search
    // text changed in this frame already applies to the header and the cards.
    const int shown = (int)libraryShownEntries().size();
    const bool cleared = drawHeader(shown);
    s_frame.shownCount = cleared ? 0 : shown;
    drawPresetRegion(cleared);
    // The popups and dialogs come after everything that can ask for them, so requests from menus,
    // pack buttons and cards are served in the same frame. They also sit outside the card region's
    // child window.
    drawNewPackPopup();
    drawFileDialogs();
    drawRenamePackPopup();
    ImGui::End();
}

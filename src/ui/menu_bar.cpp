// Main menu bar: File, Edit, View, Tools and Help, the "Save As" dialog and
// the display of the "Open Preset" file dialog.
#include "ui/menu_bar.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include <SDL.h>
#include <imgui.h>

#include "core/toast.h"
#include "compat/filedialog/filedialog.h"
#include "library/browser.h"
#include "library/thumbnails.h"
#include "perform/cues.h"
#include "perform/mutation_lab.h"
#include "perform/recorder.h"
#include "perform/screenshot.h"
#include "perform/timeline.h"
#include "render/shaders.h"
#include "state/ubo.h"
#include "scene/presets.h"
#include "scene/scene_file.h"
#include "state/layer_defaults.h"
#include "state/layer_state.h"
#include "state/random.h"
#include "state/randomize.h"
#include "state/undo.h"
#include "state/view_state.h"
#include "ui/debug_overlay.h"
#include "ui/icons.h"
#include "ui/layer_ops.h"
#include "ui/layers_panel.h"
#include "ui/panels.h"

// Draws the main menu bar once a frame and carries out what is picked, then runs the Save As popup
// and the preset file dialog. New, Open, Quick Save and Save As go through four function pointers
// handed in by menuSetFileHooks; until then they do nothing. Most other items just flip or set
// global flags that say which panels show. Actions that change layers take an undo step first, and
// those that restore or load a scene push the layers in use to the UBO afterwards. Save and load
// outcomes meet in the shared g_lastSaveMsg text and its time stamp.
static const ImVec4 GREY(0.627f, 0.627f, 0.722f, 1.0f);
static const ImVec4 AMBER(0.961f, 0.62f, 0.043f, 1.0f);
static const ImVec4 GREEN(0.204f, 0.827f, 0.6f, 1.0f);
static const ImVec4 RED(0.984f, 0.443f, 0.522f, 1.0f);

static float nowSeconds() { return sceneClockSeconds(); }

// Call after anything that replaces layer state wholesale (undo, redo, load, clearing solo), since
// the UBO copy is not refreshed by those paths here. The loop is bounded by MAX_LAYERS too, so a
// too-large layerCount can't run past the array.
static void syncLayersInUse()
{
    for (int i = 0; i < layerCount && i < MAX_LAYERS; i++)
        syncLayerToUBO(i);
}

// Belongs to the item drawn just before the call. ImGui reports a disabled item as not hovered
// unless whenDisabled is passed; the "%s" keeps percent signs in the text from being read as a
// format.
static void tooltip(const char* text, bool whenDisabled = false)
{
    if (ImGui::IsItemHovered(whenDisabled ? ImGuiHoveredFlags_AllowWhenDisabled : 0))
        ImGui::SetTooltip("%s", text);
}

// ---------------------------------------------------------------------------
// Actions
// ---------------------------------------------------------------------------

static MenuActionFn s_newScene = nullptr;
static MenuActionFn s_openPreset = nullptr;
static MenuSaveFn s_quickSave = nullptr;
static MenuActionFn s_saveAs = nullptr;

// Pointers are stored as given, and null is allowed: the wrappers below test for it, so a missing
// hook makes the menu item do nothing and menuQuickSave return false.
void menuSetFileHooks(MenuActionFn newScene, MenuActionFn openPreset, MenuSaveFn quickSave, MenuActionFn saveAs)
{
    s_newScene = newScene;
    s_openPreset = openPreset;
    s_quickSave = quickSave;
    s_saveAs = saveAs;
}

void menuNewScene()
{
    if (s_newScene)
        s_newScene();
}

bool menuQuickSave() { return s_quickSave ? s_quickSave() : false; }

void menuRequestSaveAs()
{
    if (s_saveAs)
        s_saveAs();
}

static void menuOpenPreset()
{
    if (s_openPreset)
        s_openPreset();
}

// Undo and Redo act on the timeline's own history while its window is shown
// and focused, else on the scene's.
static bool timelineHistory() { return g_showTimeline && g_tlTimelineFocused; }
// The two histories have different floors: the timeline needs two entries before Undo is offered,
// so a stack of one counts as nothing to undo, while the scene's stack needs only one.
static bool canUndo() { return timelineHistory() ? g_tlUndoStack.size() >= 2 : !g_undoStack.empty(); }
static bool canRedo() { return timelineHistory() ? !g_tlRedoStack.empty() : !g_redoStack.empty(); }

bool menuUndo()
{
    if (!canUndo())
        return false;
    // The timeline branch returns before the layer sync, which belongs to the scene history only.
    // The same test chose the stack in canUndo, so the stack checked is the one popped.
    if (timelineHistory()) {
        tlUndo();
        return true;
    }
    undo();
    syncLayersInUse();
    return true;
}

bool menuRedo()
{
    if (!canRedo())
        return false;
    if (timelineHistory()) {
        tlRedo();
        return true;
    }
    redo();
    syncLayersInUse();
    return true;
}

// The popup shows this path and menuSaveAsCommit builds the same one from the same buffer. If
// safeFilename leaves "intro" as it is, the result is g_presetDir plus "/intro.json". Change both
// together.
std::string menuSaveAsPath() { return g_presetDir + "/" + safeFilename(g_presetFilenameBuf) + ".json"; }

bool menuSaveAsCommit()
{
    // What the dialog holds was typed for the performer's scene: anything
    // that borrowed the live scene gives it back first, the text kept.
    char name[sizeof g_presetNameBuf], comment[sizeof g_presetCommentBuf], fileName[sizeof g_presetFilenameBuf];
    // Whole buffers are copied, terminator included, because presetsBeforeSave may put other text
    // into these globals. The copies must be taken before that call and written back after it, or
    // the save would use the wrong name.
    memcpy(name, g_presetNameBuf, sizeof name);
    memcpy(comment, g_presetCommentBuf, sizeof comment);
    memcpy(fileName, g_presetFilenameBuf, sizeof fileName);
    presetsBeforeSave();
    memcpy(g_presetNameBuf, name, sizeof name);
    memcpy(g_presetCommentBuf, comment, sizeof comment);
    memcpy(g_presetFilenameBuf, fileName, sizeof fileName);
    std::error_code ec;
    // The error_code overloads don't throw. A folder that can't be made is not reported here; for
    // the preset folder it shows up as a failed save below.
    std::filesystem::create_directories(g_presetDir, ec);
    std::filesystem::create_directories(g_quicksaveDir, ec);
    const std::string file = safeFilename(g_presetFilenameBuf) + ".json";
    const std::string path = g_presetDir + "/" + file;
    const bool ok = saveStateToJson(path.c_str(), g_presetNameBuf, g_presetCommentBuf);
    // Stamped for success and failure alike, as both set g_lastSaveMsg.
    g_lastSaveMsgTime = nowSeconds();
    if (ok) {
        snprintf(g_currentPresetPath, sizeof(g_currentPresetPath), "%s", path.c_str());
        // Marks the folder listing as stale, so the new file can be picked up by the next scan.
        g_presetDirScanned = false;
        // The key is "user:" plus the file name with its extension, such as "user:intro.json". It
        // is set before the request flag, so the request never goes out with an older key.
        g_thumbCaptureKey = "user:" + file;
        g_thumbCaptureRequested = true;
        g_lastSaveMsg = std::string("Saved: ") + g_presetNameBuf;
    } else {
        g_lastSaveMsg = std::string("ERROR: could not save ") + path;
        NotifyF(NOTIFY_ERROR, "Could not save %s", path.c_str());
    }
    return ok;
}

// Exit goes through SDL's event queue like a window close, so whatever handles SDL_QUIT does the
// shutdown. SDL_PushEvent copies the event, so the local may go out of scope.
static void postQuit()
{
    SDL_Event ev;
    SDL_zero(ev);
    ev.type = SDL_QUIT;
    SDL_PushEvent(&ev);
}

static void reloadShadersWithToast()
{
    reloadShaders();
    // The flag is read after the reload and decides the toast. An error with an empty message
    // raises no toast at all; success reports the fragment and post compile times added up, so 120
    // and 30 show as 150ms.
    if (shaderError) {
        if (shaderErrorMsg[0])
            Notify(shaderErrorMsg, NOTIFY_ERROR);
    } else {
        NotifyF(NOTIFY_SUCCESS, "Shaders reloaded (%ums)", fragCompileTime + postCompileTime);
    }
}

// ---------------------------------------------------------------------------
// Menus
// ---------------------------------------------------------------------------

static void fileMenu()
{
    // ImGui wants EndMenu only when BeginMenu returned true, hence the early return in each menu.
    // The shortcut strings are display text: ImGui does not act on them, so the keys have to be
    // handled elsewhere.
    if (!ImGui::BeginMenu(ICON_FILE " File"))
        return;
    if (ImGui::MenuItem(ICON_FILE " New", "Ctrl+N"))
        menuNewScene();
    if (ImGui::MenuItem(ICON_FOLDER_OPEN " Open...", "Ctrl+O"))
        menuOpenPreset();
    ImGui::Separator();
    if (ImGui::MenuItem(ICON_SAVE " Quick Save", "Ctrl+S"))
        menuQuickSave();
    if (ImGui::MenuItem(ICON_SAVE_AS " Save As...", "Ctrl+Shift+S"))
        menuRequestSaveAs();
    ImGui::Separator();
    if (ImGui::MenuItem(ICON_BOOK " Library Browser", "L"))
        g_showLibraryBrowser = !g_showLibraryBrowser;
    ImGui::Separator();
    if (ImGui::MenuItem(ICON_CAMERA " Screenshot", "F12"))
        takeScreenshot();
    ImGui::Separator();
    if (ImGui::MenuItem(ICON_EXIT " Exit", "Alt+F4"))
        postQuit();
    ImGui::EndMenu();
}

static void editMenu()
{
    if (!ImGui::BeginMenu(ICON_PEN " Edit"))
        return;
    if (ImGui::MenuItem(ICON_UNDO " Undo", "Ctrl+Z", false, canUndo()))
        menuUndo();
    if (ImGui::MenuItem(ICON_REDO " Redo", "Ctrl+Y", false, canRedo()))
        menuRedo();
    ImGui::Separator();
    if (ImGui::MenuItem(ICON_ROTATE " Reset Selected Layer", nullptr, false, layerOpsSelectedInUse())) {
        // The undo state is taken before the reset; the other way round, Undo would bring back the
        // layer already reset.
        pushUndoStateImmediate();
        resetLayerKeepType(selectedLayer);
    }
    // A soloLayer of -1 means no layer is soloed, so the item is grey then.
    if (ImGui::MenuItem(ICON_CIRCLE_XMARK " Clear Solo", nullptr, false, soloLayer >= 0)) {
        soloLayer = -1;
        syncLayersInUse();
    }
    ImGui::EndMenu();
}

static void viewMenu()
{
    if (!ImGui::BeginMenu(ICON_EYE " View"))
        return;
    // Given a bool pointer, MenuItem draws the tick from it and flips it on a click, so these
    // items need no code of their own.
    ImGui::MenuItem(ICON_EYE " Toggle UI Panels", "Tab", &g_uiCollapsed);
    tooltip("Hide all panels for maximum viewport space");
    ImGui::Separator();
    ImGui::MenuItem(ICON_LAYER_GROUP " Layers Panel", nullptr, false, false);
    // The item above is permanently disabled, so the tooltip must ask for hover on disabled items
    // or it would never appear.
    tooltip("Layers panel is always visible", true);
    ImGui::MenuItem(ICON_SLIDERS " Post FX Panel", nullptr, &g_showPostFXPanel);
    ImGui::MenuItem(ICON_KEYBOARD " MIDI Panel", nullptr, &g_showMidiPanel);
    ImGui::MenuItem(ICON_VOLUME " Audio Panel", nullptr, &g_showAudioPanel);
    ImGui::MenuItem(ICON_TIMELINE " Timeline", "F5", &g_showTimeline);
    ImGui::MenuItem(ICON_BOOK " Library Browser", "L", &g_showLibraryBrowser);
    ImGui::MenuItem(ICON_CONTROL " Control Panel", nullptr, &g_showControlPanel);
    ImGui::MenuItem(ICON_FLASK " Mutation Lab", nullptr, &g_showMutationLab);
    ImGui::MenuItem(ICON_CUES " Cue Panel", "F10", &g_showCuePanel);
    ImGui::Separator();
    ImGui::MenuItem(ICON_RECORD " Record Panel", "F11", &g_showRecordPanel);
    ImGui::Separator();
    if (ImGui::MenuItem(ICON_ROTATE " Reset View", "0")) {
        zoom = 1.0f;
        centerX = centerY = 0.0;
    }
    ImGui::MenuItem(ICON_BUG " Debug Overlay", "F3", &debugOverlayVisible);
    ImGui::Separator();
    if (ImGui::MenuItem(paused ? ICON_PLAY " Play" : ICON_PAUSE " Pause", "Space"))
        layersPanelTogglePause();
    ImGui::EndMenu();
}

static void toolsMenu()
{
    if (!ImGui::BeginMenu(ICON_WRENCH " Tools"))
        return;
    // Items in this menu set their flag to true rather than toggling it, so picking one whose
    // panel is already open leaves it open.
    if (ImGui::MenuItem(ICON_FLASK " Mutation Lab"))
        g_showMutationLab = true;
    tooltip("Randomize, mutate, and experiment with layers safely");
    ImGui::Separator();
    // Guards the index into layers[] used by both items below; with a selection of -1 they are
    // grey.
    const bool sel = selectedLayer >= 0 && selectedLayer < MAX_LAYERS;
    if (ImGui::MenuItem(ICON_DICE " Randomize Selected", nullptr, false, sel)) {
        pushUndoStateImmediate();
        // Reseeds from the milliseconds since SDL started, so picks at different times draw
        // different sequences.
        kestaSrand(SDL_GetTicks());
        randomizeLayer(selectedLayer, selectedLayer == 0);
        ensureVisibility();
    }
    if (ImGui::MenuItem(ICON_SHUFFLE " Mutate Selected", nullptr, false, sel)) {
        pushUndoStateImmediate();
        kestaSrand(SDL_GetTicks());
        // A layer that isn't enabled is left unmutated, though the undo step has been taken and
        // ensureVisibility still runs.
        if (layers[selectedLayer].enabled)
            mutateLayer(selectedLayer);
        ensureVisibility();
    }
    ImGui::Separator();
    if (ImGui::MenuItem(ICON_ROTATE " Reload Shaders", "R"))
        reloadShadersWithToast();
    ImGui::Separator();
    if (ImGui::MenuItem(ICON_GEARS " Preferences"))
        g_showPreferencesPanel = true;
    tooltip("Performance, controls, audio, timeline, output settings");
    if (ImGui::MenuItem(ICON_KEYBOARD " MIDI Settings"))
        g_showMidiPanel = true;
    tooltip("Open MIDI panel for controller setup");
    ImGui::EndMenu();
}

static void helpMenu()
{
    if (!ImGui::BeginMenu(ICON_QUESTION " Help"))
        return;
    if (ImGui::MenuItem(ICON_GUIDE " Quick Overview"))
        g_showQuickOverview = true;
    if (ImGui::MenuItem(ICON_KEYBOARD " Keyboard Shortcuts"))
        g_showKeyboardRef = true;
    ImGui::Separator();
    if (ImGui::MenuItem(ICON_INFO " About KESTA"))
        g_showAbout = true;
    ImGui::EndMenu();
}

// ---------------------------------------------------------------------------
// Save As dialog
// ---------------------------------------------------------------------------

static void labelledRow(const char* label)
{
    // Lowers the label to line up with the framed field that follows. The caller must draw that
    // field next, as the cursor is left at x = 80 on the same row.
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(label);
    ImGui::SameLine(80.0f);
}

// Runs on each edit of the name, so a file name typed by hand lasts only until the name is changed
// again.
static void fileNameFromName()
{
    snprintf(g_presetFilenameBuf, sizeof(g_presetFilenameBuf), "%s", safeFilename(g_presetNameBuf).c_str());
}

static void saveAsDialog()
{
    // A one-shot request: OpenPopup is called once and the flag dropped, or the popup would be
    // reopened every frame and could not be closed. The ID string must match the one given to
    // BeginPopupModal.
    if (g_showSaveAs) {
        ImGui::OpenPopup("Save As###SaveAsPopup");
        g_showSaveAs = false;
    }
    ImGui::SetNextWindowSize(ImVec2(420.0f, 0.0f));
    if (!ImGui::BeginPopupModal("Save As###SaveAsPopup", nullptr, ImGuiWindowFlags_AlwaysAutoResize))
        return;
    ImGui::TextColored(AMBER, "%s", "Save Preset");
    ImGui::Spacing();
    labelledRow("Name");
    ImGui::SetNextItemWidth(-1.0f);
    if (ImGui::IsWindowAppearing())
        ImGui::SetKeyboardFocusHere(); // the name typed at once goes into its field
    if (ImGui::InputText("##savename", g_presetNameBuf, sizeof(g_presetNameBuf)))
        fileNameFromName();
    // Enter in the name field saves as the Save button does: the field lets
    // go of the keyboard on the frame Enter is pressed.
    const ImGuiIO& io = ImGui::GetIO();
    // IsItemDeactivated speaks of the last item, so this must stay right after the name field. The
    // key test tells Enter from leaving the field by a click or Tab; false means a held key
    // doesn't repeat.
    const bool nameEnter = ImGui::IsItemDeactivated() && (ImGui::IsKeyPressed(io.KeyMap[ImGuiKey_Enter], false) ||
                                                          ImGui::IsKeyPressed(io.KeyMap[ImGuiKey_KeyPadEnter], false));
    labelledRow("Desc");
    ImGui::SetNextItemWidth(-1.0f);
    ImGui::InputText("##savedesc", g_presetCommentBuf, sizeof(g_presetCommentBuf));
    labelledRow("Filename");
    // Leaves 36 pixels at the right for the ".json" label.
    ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x - 36.0f);
    ImGui::InputText("##savefile", g_presetFilenameBuf, sizeof(g_presetFilenameBuf));
    ImGui::SameLine();
    ImGui::TextColored(GREY, "%s", ".json");

    const std::string path = menuSaveAsPath();
    ImGui::TextColored(GREY, "-> %s", path.c_str());
    std::error_code ec; // looked up, never opened: a FIFO of that name must not block the frame
    // With the error_code overload a failed lookup gives false instead of throwing, so the warning
    // is just not drawn.
    if (std::filesystem::exists(path, ec))
        ImGui::TextColored(RED, "%s", "File exists - will overwrite");
    ImGui::Spacing();
    ImGui::Separator();
    ImGui::Spacing();
    // Both the name and the file name must be non-empty. Disabling the button doesn't stop Enter,
    // so canSave is tested again where the save is carried out.
    const bool canSave = g_presetNameBuf[0] && g_presetFilenameBuf[0];
    ImGui::BeginDisabled(!canSave);
    ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(GREEN.x, GREEN.y, GREEN.z, 0.25f));
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, ImVec4(GREEN.x, GREEN.y, GREEN.z, 0.4f));
    ImGui::PushStyleColor(ImGuiCol_Text, GREEN);
    bool save = ImGui::Button("Save", ImVec2(120, 0));
    // Must match the three pushes above.
    ImGui::PopStyleColor(3);
    ImGui::EndDisabled();
    ImGui::SameLine();
    bool cancel = ImGui::Button("Cancel", ImVec2(120, 0));
    cancel |= ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false);
    // Saving wins if Cancel arrives in the same frame. The popup closes even when the save fails;
    // the error toast from menuSaveAsCommit tells the performer.
    if ((save || nameEnter) && canSave) {
        menuSaveAsCommit();
        ImGui::CloseCurrentPopup();
    } else if (cancel) {
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

// ---------------------------------------------------------------------------
// Open dialog
// ---------------------------------------------------------------------------

bool menuOpenPresetFile(const char* path)
{
    // A null path or a failed load returns before the sync and the status message, so the caller
    // sees false and no "Loaded" text.
    if (!path || !loadStateFromJson(path))
        return false;
    syncLayersInUse();
    g_presetDirScanned = false;
    // The name buffer is read after the load, not before, so the message can carry the name the
    // load put there.
    g_lastSaveMsg = std::string("Loaded: ") + g_presetNameBuf;
    g_lastSaveMsgTime = nowSeconds();
    return true;
}

static void openDialog()
{
    ImGuiFileDialog* dlg = ImGuiFileDialog::Instance();
    // Display returns true once the dialog is finished, by OK or by cancel. Both ways must reach
    // Close below, or it would count as finished again next frame.
    if (!dlg->Display(SHORTCUTS_OPEN_PRESET_DLG, ImGuiWindowFlags_NoCollapse, ImVec2(600, 400), ImVec2(1200, 800)))
        return;
    if (dlg->IsOk()) {
        const std::string path = dlg->GetFilePathName();
        menuOpenPresetFile(path.c_str());
    }
    dlg->Close();
}

// ---------------------------------------------------------------------------
// The bar
// ---------------------------------------------------------------------------

void DrawMainMenuBar()
{
    if (ImGui::BeginMainMenuBar()) {
        fileMenu();
        editMenu();
        viewMenu();
        toolsMenu();
        helpMenu();
        ImGui::EndMainMenuBar();
    }
    // Both dialogs run every frame, outside the menu bar block, so they stay up after the menu
    // that asked for them has closed. Coming after the menus, a g_showSaveAs set while they are
    // drawn opens the popup in the same frame.
    saveAsDialog();
    openDialog();
}

// The main menu bar, the "Save As" dialog and the "Open Preset" dialog.
#pragma once
#include <string>

// Once per frame from the main loop, before the help windows and docking.
void DrawMainMenuBar();

// Key of the open-preset dialog: File > Open... and Ctrl+O open it, the
// menu bar displays it and loads the chosen scene.
#define SHORTCUTS_OPEN_PRESET_DLG "OpenPresetDlg"

// File > New, Open..., Quick Save and Save As... do what Ctrl+N, Ctrl+O,
// Ctrl+S and Ctrl+Shift+S do: the program hands the menu those actions at
// start-up. nullptr: the item does nothing (Quick Save reports false).
typedef void (*MenuActionFn)();
typedef bool (*MenuSaveFn)();
void menuSetFileHooks(MenuActionFn newScene, MenuActionFn openPreset, MenuSaveFn quickSave, MenuActionFn saveAs);

// The menu's actions (also reached by tests).
void menuNewScene();
// Writes a quicksave (and the current scene file when one is set); true when
// the quicksave was written.
bool menuQuickSave();
// Asks for the Save As dialog; an untitled scene gets a dated name.
void menuRequestSaveAs();
// Edit > Undo / Redo: the timeline's history while the timeline window is
// shown and focused, else the scene's. False while the scene stack in
// question is empty (the item is disabled then).
bool menuUndo();
bool menuRedo();
// The target of the Save As dialog: g_presetDir/<safe file name>.json.
std::string menuSaveAsPath();
// The dialog's "Save": writes the scene there; on success it becomes the
// current scene file and its thumbnail is requested. A failure is shown.
bool menuSaveAsCommit();
// Loads a scene chosen in the open dialog; syncs the layers on success.
bool menuOpenPresetFile(const char* path);

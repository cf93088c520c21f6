// The main menu bar, the "Save As" dialog and the "Open Preset" dialog.
#pragma once
#include <string>

// Once per frame from the main loop, before the help windows and docking.
void DrawMainMenuBar();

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

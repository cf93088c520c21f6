// Keyboard shortcuts of the main window: production hot keys first, then the
// Ctrl shortcuts, then the plain-key table.
#pragma once
#include <cstddef>
#include <cstdint>
#include <ctime>

#include "scene/presets.h"
#include "ui/menu_bar.h" // SHORTCUTS_OPEN_PRESET_DLG

// One key press the UI does not want. key is an SDL key symbol; ctrl and
// shift are either key of each.
void shortcutsHandleKey(int key, bool ctrl, bool shift);

// Ctrl+S: quick save into the quicksave folder under a name from the local
// time; when it succeeded and a scene file is loaded, that file is saved
// again too. Failures are logged and shown as error toasts. True when the
// quick save was written.
bool shortcutsQuickSave();
// Ctrl+Shift+S: ask the menu bar for its save dialog (an untitled scene gets
// a dated name).
void shortcutsSaveAs();
// Ctrl+O: open the file dialog "OpenPresetDlg" on the preset folder; the menu
// bar displays it and loads the chosen scene.
void shortcutsOpenPreset();
// Ctrl+N and the menu's New: an undo entry, then a default scene. The layers'
// engine resources are released on the way (initDefaultLayer).
void shortcutsNewScene();
// Ctrl+F3: the debug dump to the clipboard.
void shortcutsDebugDump();
// The debug dump's text into out (at most size bytes, terminated); returns
// its length.
size_t shortcutsDebugDumpText(char* out, size_t size);

// ---- for tests -------------------------------------------------------------------

// The clocks the shortcuts read: milliseconds since start (default the
// scene clock) and the local wall-clock time (default localtime of now).
// nullptr restores a default.
typedef uint32_t (*ShortcutTicksFn)();
typedef void (*ShortcutLocalTimeFn)(struct tm* out);
void shortcutsSetClock(ShortcutTicksFn ticksMs, ShortcutLocalTimeFn localTime);
// The scene writer of the quick save (default saveStateToJson); nullptr
// restores it.
void shortcutsSetSceneWriter(SceneWriterFn writer);

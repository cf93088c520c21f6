// Keyboard shortcuts of the main window: production hot keys first, then the
// Ctrl shortcuts, then the plain-key table.
#pragma once

// One key press the UI does not want. key is an SDL key symbol.
void shortcutsHandleKey(int key, bool ctrl, bool shift);
// Ctrl+S: quick save into the quicksave folder.
void shortcutsQuickSave();
// Ctrl+Shift+S: ask the menu bar for its save dialog.
void shortcutsSaveAs();
// Ctrl+N: a new default scene (undoable).
void shortcutsNewScene();
// Ctrl+F3: text report of the view and layers to the clipboard.
void shortcutsDebugDump();

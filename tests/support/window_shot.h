// What a whole-program screenshot claims to show, checked in the picture.
// The run (the child of runInChild) notes, at the end of every frame's UI,
// where the windows a shot is about are and how their title bars are
// coloured, and how many slider labels the frame had to cut short; the last
// frame is the one the screenshot holds. At the end of the run the child
// prints the notes, and the test reads them from its output and looks at the picture:
// the window is drawn where the UI put it (its title bar in its title-bar
// colour, its body not one flat colour) and no label was cut.
#pragma once

#include <string>

// In the run: the windows to note, by their full names (up to four; the
// pointers must outlive the run). Clears earlier notes.
void shotWatchWindows(const char* const* names, int count);
// In the run, from the options' onFrame: notes the watched windows and the
// cut labels of the frame just drawn.
void shotNoteFrame();
// In the run, from the options' onEnd: prints the notes of the last frame
// ("[Shot] ..." lines).
void shotPrintNotes();

// In the test: window `index` of the watched ones, as the output of the run
// notes it, is on screen in the picture at pngPath (the expectations fail
// with what differs). what names the shot in the messages.
void expectWindowInShot(const std::string& output, int index, const std::string& pngPath, const char* what);
// In the test: the last frame cut no slider label short.
void expectNoCutLabels(const std::string& output, const char* what);

// Input queue between SDL's events and the UI.
//
// The UI library reads input as a state per frame (mouse position, buttons
// and keys held), so a press and release that arrive within one frame are
// lost, and two clicks in one frame count as one. At low frame rates (a
// heavy scene on a CPU renderer runs at 2 to 5 frames a second) that drops
// clicks, double-clicks and quick key strokes. The queue keeps the events in
// order and feeds them to the UI under the trickle rules of newer versions of
// the library:
//
//  - at most one mouse-button transition reaches the UI per frame; a mouse
//    move or wheel after it, and keys and text after it, wait for the next
//    frame (so the click has focused whatever it hit before keys arrive);
//  - a key that already went down or up this frame waits for the next one;
//  - while a text field has the keyboard, key presses and typed text take
//    turns, so "Ctrl+A, Backspace, abc, End" reaches the field in that order;
//  - while the UI is about to focus a text field (a focus request made last
//    frame, or a typed value entry on screen whose field does not have the
//    keyboard yet), keys and text wait until it has, but no longer than
//    INPUT_FOCUS_WAIT_FRAMES frames in a row: the UI can keep such a request
//    up for ever (a held Tab asks for a navigation move every frame).
//
// Key presses that the UI does not want (no text field, code editor, held
// widget, popup, menu, combo or modal window has the keyboard) go to the
// program's shortcuts at the moment they are fed, so a key typed right after
// a click into a text field reaches the field, never the shortcuts. The keys
// after a shortcut wait for the next frame: the shortcut may open a dialog
// whose text field takes them. Escape closes the open popup, menu or combo
// (a modal window's owner closes it on the key) and is then no shortcut.
//
// Double-clicks are decided from the events' time stamps with the UI's
// double-click time, so two clicks 0.2 s apart are a double click at any
// frame rate. The system stamps an event when the program reads it, once a
// frame, so at 2 frames a second two clicks 0.1 s apart may be read a frame
// apart with stamps 0.5 s apart. The program therefore tells the queue when
// it reads (inputQueueBeginRead): an event read then arrived after the read
// before, and two presses are a double-click when they may have come within
// the double-click time of each other.
//
// Nothing is fed in the loop's first frames (inputQueueHoldFrame): the UI
// finds what lies under the mouse in the last frame's windows, and before
// the panels have been shown once (the splash's frame, then the panels'
// hidden first frame) a click fed then would hit nothing.
#pragma once

#include <SDL.h>

// A key press for the program's shortcuts: SDL key symbol, Ctrl, Shift.
typedef void (*InputKeyHandler)(int key, bool ctrl, bool shift);

// Capacity of the queue; a mouse move right after another one replaces it.
constexpr int INPUT_QUEUE_CAPACITY = 512;
// Frames in a row keys wait for a focus the UI is about to give; then they
// are fed anyway.
constexpr int INPUT_FOCUS_WAIT_FRAMES = 2;

// Takes the events the queue handles (mouse motion, buttons and wheel, keys,
// text, the window losing the mouse or the keyboard) and returns true; the
// caller hands every other event to the platform back end. Window events
// return false, so the back end sees focus changes too.
bool inputQueuePush(const SDL_Event& ev);

// The program reads its events now (nowMs on the program's clock): the
// events pushed until the next call are stamped nowMs and arrived after the
// previous call. Without it (tests feeding the queue directly) each event
// keeps its own time stamp.
void inputQueueBeginRead(Uint32 nowMs);

// Holds every waiting event back this frame (the mouse position too): the
// loop's first frames, before its panels have been shown once.
void inputQueueHoldFrame();

// Feeds the events due this frame into the current UI context's io under the
// rules above, and writes the queue's mouse position and buttons into io
// (over what a platform back end's new frame put there). Key presses the UI
// does not want go to onKey (may be null). Call once a frame, after the
// platform back end's new frame and right before the UI library's NewFrame.
void inputQueueApply(InputKeyHandler onKey);

// True while the UI holds the keyboard: a text field or the code editor has
// focus, a widget is held, or a popup, menu, combo or modal window is open.
bool inputQueueUiWantsKeyboard();

// Events waiting for a later frame.
int inputQueuePending();

// Empties the queue, forgets the mouse and key state and closes the typed
// value entries (a new UI context, tests).
void inputQueueReset();

// Input queue: SDL events fed to the UI at most one transition at a time.
#include "app/input_queue.h"

#include <cfloat>
#include <cstdio>

#include <imgui.h>
#include <imgui_internal.h>

#include "core/log.h"
#include "ui/jog_slider.h"

// ---- state ----------------------------------------------------------------------

static SDL_Event s_events[INPUT_QUEUE_CAPACITY]; // ring of waiting events
static Uint32 s_since[INPUT_QUEUE_CAPACITY];     // each one arrived after this time
static int s_head = 0;                           // oldest waiting event
static int s_count = 0;                          // events waiting
static bool s_overflowLogged = false;            // one log line per overflow run
static bool s_reading = false;                   // the program stamps events as it reads
static Uint32 s_readMs = 0;                      // time of the current read
static Uint32 s_prevReadMs = 0;                  // time of the read before it
static bool s_holdFrame = false;                 // feed nothing this frame
static int s_focusWaitFrames = 0;                // frames in a row the keys waited for a focus

static ImVec2 s_mousePos(-FLT_MAX, -FLT_MAX); // position from the last fed event
static bool s_mouseDown[5] = {};              // buttons from the fed events
static Uint32 s_lastPressMs[5] = {};          // time stamp of the last press that
static bool s_lastPressValid[5] = {};         //   may start a double-click

// Custom window event of the queue: the mouse left the window, or the window
// lost the keyboard (everything held is let go).
enum { MARK_MOUSE_LEFT = 1, MARK_FOCUS_LOST = 2 };

static int mouseButtonIndex(Uint8 sdlButton)
{
    switch (sdlButton) {
    case SDL_BUTTON_LEFT: return 0;
    case SDL_BUTTON_RIGHT: return 1;
    case SDL_BUTTON_MIDDLE: return 2;
    case SDL_BUTTON_X1: return 3;
    case SDL_BUTTON_X2: return 4;
    default: return -1;
    }
}

static void enqueue(const SDL_Event& ev)
{
    if (s_count == INPUT_QUEUE_CAPACITY) {
        if (!s_overflowLogged)
            logWarn(LOG_CH_APP, "[input] Queue full: events dropped\n");
        s_overflowLogged = true;
        return;
    }
    const int at = (s_head + s_count) % INPUT_QUEUE_CAPACITY;
    s_events[at] = ev;
    s_since[at] = ev.common.timestamp;
    if (s_reading) {
        s_events[at].common.timestamp = s_readMs;
        s_since[at] = s_prevReadMs;
    }
    s_count++;
}

void inputQueueBeginRead(Uint32 nowMs)
{
    s_prevReadMs = s_reading ? s_readMs : nowMs;
    s_readMs = nowMs;
    s_reading = true;
}

void inputQueueHoldFrame() { s_holdFrame = true; }

static SDL_Event* lastQueued()
{
    return s_count > 0 ? &s_events[(s_head + s_count - 1) % INPUT_QUEUE_CAPACITY] : nullptr;
}

bool inputQueuePush(const SDL_Event& ev)
{
    switch (ev.type) {
    case SDL_MOUSEMOTION: {
        SDL_Event* last = lastQueued();
        if (last && last->type == SDL_MOUSEMOTION) { // only the latest place matters
            const Uint32 stamp = last->common.timestamp;
            *last = ev;
            if (s_reading)
                last->common.timestamp = stamp;
        } else {
            enqueue(ev);
        }
        return true;
    }
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        if (mouseButtonIndex(ev.button.button) >= 0)
            enqueue(ev);
        return true;
    case SDL_MOUSEWHEEL:
    case SDL_KEYDOWN:
    case SDL_KEYUP:
    case SDL_TEXTINPUT: enqueue(ev); return true;
    case SDL_WINDOWEVENT:
        if (ev.window.event == SDL_WINDOWEVENT_LEAVE || ev.window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
            SDL_Event mark = ev;
            mark.type = SDL_USEREVENT;
            mark.user.code = ev.window.event == SDL_WINDOWEVENT_LEAVE ? MARK_MOUSE_LEFT : MARK_FOCUS_LOST;
            enqueue(mark);
        }
        return false;
    default: return false;
    }
}

int inputQueuePending() { return s_count; }

void inputQueueReset()
{
    s_head = s_count = 0;
    s_overflowLogged = false;
    s_reading = false;
    s_readMs = s_prevReadMs = 0;
    s_holdFrame = false;
    s_focusWaitFrames = 0;
    s_mousePos = ImVec2(-FLT_MAX, -FLT_MAX);
    for (int i = 0; i < 5; i++) {
        s_mouseDown[i] = false;
        s_lastPressValid[i] = false;
    }
    KestaUI::jogCloseEntries();
}

// ---- what the UI holds ----------------------------------------------------------------

// A text field or the code editor has the keyboard.
static bool textFieldActive()
{
    ImGuiContext* g = ImGui::GetCurrentContext();
    if (!g)
        return false;
    if (g->ActiveId != 0 && g->ActiveId == g->InputTextState.ID)
        return true;
    return g->WantTextInputNextFrame == 1 || g->IO.WantTextInput;
}

// The UI asked last frame to focus or activate an item, or a typed value
// entry is on screen whose field does not have the keyboard yet (it takes
// the focus on its first frames): the keys wait for it.
static bool focusPending()
{
    ImGuiContext* g = ImGui::GetCurrentContext();
    if (!g)
        return false;
    return g->NavMoveSubmitted || g->NavMoveForwardToNextFrame || g->NavNextActivateId != 0 ||
           KestaUI::jogTypedEntryShown();
}

// A popup, menu, combo or modal window is open.
static bool popupOpen()
{
    ImGuiContext* g = ImGui::GetCurrentContext();
    return g && g->OpenPopupStack.Size > 0;
}

// Escape closes the topmost popup, menu or combo (a submenu before its
// parent). A modal window is its owner's to close: it sees the key.
static void closeTopPopup()
{
    ImGuiContext& g = *ImGui::GetCurrentContext();
    const ImGuiPopupData& top = g.OpenPopupStack.back();
    if (top.Window && (top.Window->Flags & ImGuiWindowFlags_Modal))
        return;
    ImGui::ClosePopupToLevel(g.OpenPopupStack.Size - 1, true);
}

static bool isModifierKey(SDL_Scancode sc)
{
    switch (sc) {
    case SDL_SCANCODE_LCTRL:
    case SDL_SCANCODE_RCTRL:
    case SDL_SCANCODE_LSHIFT:
    case SDL_SCANCODE_RSHIFT:
    case SDL_SCANCODE_LALT:
    case SDL_SCANCODE_RALT:
    case SDL_SCANCODE_LGUI:
    case SDL_SCANCODE_RGUI: return true;
    default: return false;
    }
}

bool inputQueueUiWantsKeyboard()
{
    ImGuiContext* g = ImGui::GetCurrentContext();
    if (!g)
        return false;
    // From the state the last frame left: io.WantCaptureKeyboard is what the
    // NewFrame before it computed, so it would still count the slider that
    // frame let go of, and a key pressed right after a click would reach
    // neither a widget nor the shortcuts.
    const bool held = g->WantCaptureKeyboardNextFrame != -1 ? g->WantCaptureKeyboardNextFrame != 0 : g->ActiveId != 0;
    return held || textFieldActive() || popupOpen();
}

// Keys a text field acts on: the library's key map, the modifiers, and any
// key pressed with Ctrl or Alt.
static bool isEditingKey(const ImGuiIO& io, const SDL_KeyboardEvent& k)
{
    if (k.keysym.mod & (KMOD_CTRL | KMOD_ALT | KMOD_GUI))
        return true;
    if (isModifierKey(k.keysym.scancode))
        return true;
    for (int i = 0; i < ImGuiKey_COUNT; i++)
        if (io.KeyMap[i] == (int)k.keysym.scancode)
            return true;
    return false;
}

// ---- feeding ------------------------------------------------------------------------

// What this frame has fed so far.
struct FeedFrame {
    bool button = false;     // a mouse-button transition
    bool text = false;       // typed text
    bool editingKey = false; // a key press a text field acts on
    bool shortcut = false;   // a key press went to the shortcuts
    int keys[16];            // scancodes that changed state
    int keyCount = 0;
    bool keyFed(int sc) const
    {
        for (int i = 0; i < keyCount; i++)
            if (keys[i] == sc)
                return true;
        return false;
    }
};

static void setModifiers(ImGuiIO& io, Uint16 mod)
{
    io.KeyCtrl = (mod & KMOD_CTRL) != 0;
    io.KeyShift = (mod & KMOD_SHIFT) != 0;
    io.KeyAlt = (mod & KMOD_ALT) != 0;
    io.KeySuper = (mod & KMOD_GUI) != 0;
}

// Feeds one event when the rules let it through this frame; false when it
// (and everything after it) waits for the next frame.
static bool feed(const SDL_Event& ev, Uint32 since, FeedFrame& f, InputKeyHandler onKey, bool textMode)
{
    ImGuiIO& io = ImGui::GetIO();
    switch (ev.type) {
    case SDL_MOUSEMOTION:
        if (f.button)
            return false;
        s_mousePos = ImVec2((float)ev.motion.x, (float)ev.motion.y);
        return true;
    case SDL_MOUSEWHEEL:
        if (f.button)
            return false;
        if (ev.wheel.x > 0)
            io.MouseWheelH += 1;
        if (ev.wheel.x < 0)
            io.MouseWheelH -= 1;
        if (ev.wheel.y > 0)
            io.MouseWheel += 1;
        if (ev.wheel.y < 0)
            io.MouseWheel -= 1;
        return true;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
        if (f.button)
            return false;
        const int b = mouseButtonIndex(ev.button.button);
        const bool down = ev.type == SDL_MOUSEBUTTONDOWN;
        s_mousePos = ImVec2((float)ev.button.x, (float)ev.button.y);
        if (s_mouseDown[b] == down)
            return true; // no transition (a lost event before)
        s_mouseDown[b] = down;
        f.button = true;
        if (down) {
            // The library decides double-clicks from its own frame clock; put
            // its last-click time where the events' time stamps say it is.
            // The shortest time the two presses may lie apart: from the last
            // press at its latest to this one at its earliest.
            ImGuiContext& g = *ImGui::GetCurrentContext();
            const Sint32 limitMs = (Sint32)(io.MouseDoubleClickTime * 1000.0f);
            const bool dbl = s_lastPressValid[b] && (Sint32)(since - s_lastPressMs[b]) <= limitMs;
            io.MouseClickedTime[b] = dbl ? g.Time + (double)io.DeltaTime : -1e9;
            // A double-click ends the chain: a third click starts a new one.
            s_lastPressValid[b] = !dbl;
            s_lastPressMs[b] = ev.button.timestamp;
        }
        return true;
    }
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
        if (f.button || f.shortcut)
            return false;
        const int sc = (int)ev.key.keysym.scancode;
        if (sc < 0 || sc >= IM_ARRAYSIZE(io.KeysDown))
            return true;
        const bool down = ev.type == SDL_KEYDOWN;
        const bool transition = io.KeysDown[sc] != down;
        if (transition && f.keyFed(sc))
            return false;
        if (down && textMode && f.text)
            return false; // the text first, then the key
        if (transition && f.keyCount == IM_ARRAYSIZE(f.keys))
            return false;
        io.KeysDown[sc] = down;
        setModifiers(io, ev.key.keysym.mod);
        if (transition)
            f.keys[f.keyCount++] = sc;
        if (down && isEditingKey(io, ev.key))
            f.editingKey = true;
        if (down && popupOpen()) {
            // Keys belong to the open popup; Escape closes it.
            if (sc == SDL_SCANCODE_ESCAPE)
                closeTopPopup();
        } else if (down && onKey && !textMode && !inputQueueUiWantsKeyboard()) {
            const Uint16 mod = ev.key.keysym.mod;
            onKey((int)ev.key.keysym.sym, (mod & KMOD_CTRL) != 0, (mod & KMOD_SHIFT) != 0);
            // The shortcut may open a popup or dialog that takes the keys
            // after it: they wait for the frame that draws it. (A held key's
            // repeats do not wait, or they would pile up at a low frame rate.)
            f.shortcut = transition && !isModifierKey(ev.key.keysym.scancode);
        }
        return true;
    }
    case SDL_TEXTINPUT:
        if (f.button || f.shortcut)
            return false;
        if (textMode && f.editingKey)
            return false; // the key first, then the text
        io.AddInputCharactersUTF8(ev.text.text);
        f.text = true;
        return true;
    case SDL_USEREVENT:
        if (ev.user.code == MARK_FOCUS_LOST) {
            if (f.button || f.keyCount > 0)
                return false;
            for (bool& k : io.KeysDown)
                k = false;
            for (bool& b : s_mouseDown)
                b = false;
            setModifiers(io, 0);
        } else if (ev.user.code == MARK_MOUSE_LEFT) {
            if (f.button)
                return false;
            bool held = false;
            for (bool b : s_mouseDown)
                held = held || b;
            if (!held)
                s_mousePos = ImVec2(-FLT_MAX, -FLT_MAX);
        }
        return true;
    default: return true;
    }
}

void inputQueueApply(InputKeyHandler onKey)
{
    ImGuiIO& io = ImGui::GetIO();
    const bool textMode = textFieldActive();
    // The UI can keep a focus request up for ever (a held Tab submits a new
    // navigation move every frame at a low frame rate, so Tab's own release
    // would wait behind it): the keys wait for a focus at most
    // INPUT_FOCUS_WAIT_FRAMES frames in a row, then go on.
    const bool holdKeys = !textMode && focusPending() && s_focusWaitFrames < INPUT_FOCUS_WAIT_FRAMES;
    const bool hold = s_holdFrame;
    s_holdFrame = false;
    FeedFrame f;
    bool keysHeld = false;
    while (s_count > 0 && !hold) {
        const SDL_Event& ev = s_events[s_head];
        const bool keyboard = ev.type == SDL_KEYDOWN || ev.type == SDL_KEYUP || ev.type == SDL_TEXTINPUT;
        if (holdKeys && keyboard) {
            keysHeld = true;
            break;
        }
        if (!feed(ev, s_since[s_head], f, onKey, textMode))
            break;
        s_head = (s_head + 1) % INPUT_QUEUE_CAPACITY;
        s_count--;
    }
    s_focusWaitFrames = keysHeld ? s_focusWaitFrames + 1 : 0;
    if (s_count == 0)
        s_overflowLogged = false;
    io.MousePos = s_mousePos;
    for (int i = 0; i < 5; i++)
        io.MouseDown[i] = s_mouseDown[i];
}

// Production hot keys.
#include "perform/hotkeys.h"

#include <SDL.h>

#include "perform/ab.h"
#include "perform/cues.h"
#include "perform/recorder.h"
#include "perform/screenshot.h"

// Turns a key press into one production action and reports whether it was taken. Escape and the
// function keys are tried first, then the keypad digits, which stand for cue slots 0 to 9: Ctrl
// stores the slot, otherwise it is recalled, at once with Shift.
static int keypadSlot(int key)
{
    switch (key) {
    case SDLK_KP_0: return 0;
    case SDLK_KP_1: return 1;
    case SDLK_KP_2: return 2;
    case SDLK_KP_3: return 3;
    case SDLK_KP_4: return 4;
    case SDLK_KP_5: return 5;
    case SDLK_KP_6: return 6;
    case SDLK_KP_7: return 7;
    case SDLK_KP_8: return 8;
    case SDLK_KP_9: return 9;
    default: return -1;
    }
}

bool prodHandleKey(int key, bool ctrl, bool shift, bool alt)
{
    (void)alt;
    switch (key) {
    case SDLK_ESCAPE:
        // Without ghost mode Escape stays free for the caller.
        if (!g_rec.ghostActive)
            return false;
        if (g_rec.active)
            recStop();
        return true;
    case SDLK_F7: abToggle(); return true;
    case SDLK_F9: recToggle(); return true;
    case SDLK_F10: g_showCuePanel = !g_showCuePanel; return true;
    case SDLK_F11: g_showRecordPanel = !g_showRecordPanel; return true;
    case SDLK_F12: takeScreenshot(); return true;
    default: break;
    }
    int slot = keypadSlot(key);
    if (slot < 0)
        return false;
    if (ctrl)
        cueStore(slot);
    else if (g_cueSlots[slot].occupied)
        cueRecall(slot, shift);
    // A keypad digit counts as taken even when its slot is empty and nothing was recalled.
    return true;
}

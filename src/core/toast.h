// KESTA: toasts, the short notices in the bottom-right corner of the window.
//
// Notify() takes its text as-is (it is never used as a format string);
// NotifyF() formats printf-style first. The frame loop calls DrawToasts()
// once a frame, after the panels and before the file dialogs. Main thread only.
#pragma once

// Kind of a toast; indexes the tables below. Out-of-range values post as info.
typedef int NotifyType;
enum {
    NOTIFY_INFO = 0,
    NOTIFY_SUCCESS = 1,
    NOTIFY_WARNING = 2,
    NOTIFY_ERROR = 3,
};
constexpr int NOTIFY_TYPE_COUNT = 4;

// Seconds a toast stays fully shown, per type.
extern const float NOTIFY_DURATIONS[NOTIFY_TYPE_COUNT];

constexpr int MAX_TOASTS = 8;
constexpr int TOAST_TEXT_SIZE = 256;

struct Toast {
    char text[TOAST_TEXT_SIZE]; // the message, at most 255 characters, terminated
    NotifyType type;            // NOTIFY_INFO .. NOTIFY_ERROR
    float startTime;            // clock seconds when posted
    float duration;             // seconds, from NOTIFY_DURATIONS
    float alpha;                // opacity of the last drawing; 0 when posted
    bool active;                // set when posted
};

extern Toast g_toasts[MAX_TOASTS]; // oldest first
extern int g_toastCount;           // slots in use

// Post a toast; an empty or null text is ignored. With 8 present the oldest
// is dropped.
void Notify(const char* text, NotifyType type);
// Format into a 256-byte buffer (longer results cut to 255 characters) and
// post it; an empty result posts nothing.
void NotifyF(NotifyType type, const char* format, ...) __attribute__((format(printf, 2, 3)));

// The toast clock in seconds. Default: the scene clock (sceneClockSeconds).
// Tests install their own; nullptr restores the default.
typedef float (*ToastClockFn)();
void ToastSetClock(ToastClockFn clock);
float ToastNow();

// Called with every toast as it is posted (after the queue took it), so
// tests can check what was said rather than what is still shown. nullptr:
// none (the default).
typedef void (*ToastPostedFn)(const char* text, NotifyType type);
void ToastSetPostedHook(ToastPostedFn hook);

// Removes the toasts whose time is over (age > duration + 0.5 s).
// DrawToasts() does this first; exposed for tests.
void ToastExpire();
// Opacity of a toast of this age and duration before clamping: rises over
// 0.2 s, holds at 1, falls over 0.4 s after the duration (negative then).
float ToastFade(float age, float duration);
// Removes every toast.
void ToastClear();

// Expiry, then drawing on the main viewport's foreground draw list. Needs a
// current UI context inside a frame.
void DrawToasts();

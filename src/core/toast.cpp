// KESTA: toasts.
#include "core/toast.h"

#include <imgui.h>

#include <cfloat>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "core/clock.h"

// Queues short timed messages in a fixed array and draws them stacked upwards from the
// bottom-right corner of the main viewport. Posting stamps an entry with the toast clock; drawing
// first drops the expired ones, then works out opacity and slide from the age of the rest, so no
// per-frame state has to be advanced. Slots 0 to g_toastCount - 1 are the live ones, oldest first,
// and posting, expiry and clearing keep them contiguous.
const float NOTIFY_DURATIONS[NOTIFY_TYPE_COUNT] = {3.0f, 2.5f, 4.0f, 5.0f};

Toast g_toasts[MAX_TOASTS];
int g_toastCount = 0;

// ------------------------------------------------------------ look

namespace {

struct ToastStyle {
    unsigned char bg[3];
    unsigned char accent[3];
    unsigned char text[3];
    const char* icon; // UTF-8 glyph of the merged icon font
};

const ToastStyle TOAST_STYLES[NOTIFY_TYPE_COUNT] = {
    {{25, 35, 55}, {80, 160, 255}, {200, 220, 255}, "\xef\x81\x9a"}, // U+F05A info
    {{20, 45, 30}, {60, 220, 120}, {180, 255, 200}, "\xef\x81\x98"}, // U+F058 success
    {{50, 40, 15}, {245, 160, 20}, {255, 220, 150}, "\xef\x81\xb1"}, // U+F071 warning
    {{50, 20, 20}, {255, 70, 70}, {255, 180, 180}, "\xef\x81\xaa"},  // U+F06A error
};

constexpr float TOAST_FADE_IN = 0.2f;  // seconds
constexpr float TOAST_FADE_OUT = 0.4f; // seconds after the duration
// Has to stay at or above the fade-out of 0.4 s, or toasts would vanish before they finish fading.
constexpr float TOAST_LINGER = 0.5f;   // removed this long after the duration
constexpr float TOAST_SLIDE = 60.0f;   // pixels of slide-in
constexpr float TOAST_W = 280.0f, TOAST_H = 36.0f, TOAST_STEP = 40.0f;
// Measured from the viewport corner to the toast's top-left: 296 - 280 leaves a 16 pixel gap at
// the right, 52 - 36 the same below.
constexpr float TOAST_MARGIN_X = 296.0f, TOAST_MARGIN_Y = 52.0f;
constexpr float TOAST_TEXT_MAX_W = 240.0f;
// A text wider than TOAST_TEXT_MAX_W wraps within the toast, which grows
// upwards by the lines it takes, up to this many (the rest is cut).
constexpr int TOAST_MAX_LINES = 8;

ToastClockFn g_toastClock = nullptr;
ToastPostedFn g_toastPostedHook = nullptr;

// Alpha is on the 0 to 255 scale, so callers multiply their byte value by the fade: 230 at half
// fade gives 115.
ImU32 rgba(const unsigned char c[3], float alpha)
{
    int a = (int)alpha; // truncated to a whole byte
    if (a < 0)
        a = 0;
    if (a > 255)
        a = 255;
    return IM_COL32(c[0], c[1], c[2], a);
}

// Shifts the later toasts down one slot to keep the oldest-first order. The index must be below
// g_toastCount.
void removeAt(int i)
{
    for (int k = i; k + 1 < g_toastCount; ++k)
        g_toasts[k] = g_toasts[k + 1];
    --g_toastCount;
    g_toasts[g_toastCount].active = false;
}

} // namespace

// ------------------------------------------------------------ clock

void ToastSetClock(ToastClockFn clock) { g_toastClock = clock; }

float ToastNow() { return g_toastClock ? g_toastClock() : sceneClockSeconds(); }

void ToastSetPostedHook(ToastPostedFn hook) { g_toastPostedHook = hook; }

// ------------------------------------------------------------ posting

void Notify(const char* text, NotifyType type)
{
    if (!text || !text[0])
        return;
    // NotifyType is a plain int, and the value indexes NOTIFY_DURATIONS here and TOAST_STYLES when
    // drawing.
    if (type < 0 || type >= NOTIFY_TYPE_COUNT)
        type = NOTIFY_INFO;
    int slot;
    if (g_toastCount >= MAX_TOASTS) {
        for (int k = 0; k + 1 < MAX_TOASTS; ++k)
            g_toasts[k] = g_toasts[k + 1];
        slot = MAX_TOASTS - 1;
        g_toastCount = MAX_TOASTS;
    } else {
        slot = g_toastCount++;
    }
    Toast& t = g_toasts[slot];
    // The text is copied as-is; it is never used as a format.
    std::strncpy(t.text, text, TOAST_TEXT_SIZE - 1);
    t.text[TOAST_TEXT_SIZE - 1] = '\0';
    t.type = type;
    t.startTime = ToastNow();
    t.duration = NOTIFY_DURATIONS[type];
    t.alpha = 0.0f;
    t.active = true;
    // The hook gets a pointer into the queue slot, so it must copy the text to keep it beyond
    // later posts and removals.
    if (g_toastPostedHook)
        g_toastPostedHook(t.text, type);
}

void NotifyF(NotifyType type, const char* format, ...)
{
    if (!format)
        return;
    char buf[TOAST_TEXT_SIZE];
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(buf, sizeof(buf), format, args);
    va_end(args);
    // vsnprintf returns the length before cutting, so an n above 255 still posts; a negative n is
    // a formatting error.
    if (n <= 0)
        return;
    Notify(buf, type);
}

void ToastClear()
{
    for (int k = 0; k < MAX_TOASTS; ++k)
        g_toasts[k].active = false;
    g_toastCount = 0;
}

// ------------------------------------------------------------ expiry

float ToastFade(float age, float duration)
{
    // With a 3 s duration, age 0.1 gives 0.5, age 3.2 gives 0.5 and age 3.5 gives -0.25.
    if (age < TOAST_FADE_IN)
        return age / TOAST_FADE_IN;
    if (age > duration)
        return 1.0f - (age - duration) / TOAST_FADE_OUT;
    return 1.0f;
}

void ToastExpire()
{
    float now = ToastNow();
    // Going backwards, removeAt only moves entries that have already been checked.
    for (int i = g_toastCount - 1; i >= 0; --i) {
        if (now - g_toasts[i].startTime > g_toasts[i].duration + TOAST_LINGER)
            removeAt(i);
    }
}

// ------------------------------------------------------------ drawing

void DrawToasts()
{
    ToastExpire();
    if (g_toastCount == 0)
        return;

    float now = ToastNow();
    ImGuiViewport* vp = ImGui::GetMainViewport();
    ImVec2 corner(vp->Pos.x + vp->Size.x, vp->Pos.y + vp->Size.y);
    ImDrawList* dl = ImGui::GetForegroundDrawList();

    // Height taken so far by the toasts drawn below; the newest sits lowest. Skipped toasts add
    // nothing, so older ones close up the gap.
    float y = 0.0f;
    for (int i = g_toastCount - 1; i >= 0; --i) {
        Toast& t = g_toasts[i];
        float age = now - t.startTime;
        float a = ToastFade(age, t.duration);
        if (a < 0.0f) {
            t.alpha = 0.0f;
            continue;
        }
        if (a > 1.0f)
            a = 1.0f;
        t.alpha = a;
        if (a <= 0.01f)
            continue;

        const ToastStyle& st = TOAST_STYLES[t.type];
        // Slides in from the right over the fade-in time: at age 0.1 the box is still 30 pixels
        // from its place.
        float slide = age / TOAST_FADE_IN;
        if (slide > 1.0f)
            slide = 1.0f;
        float x = TOAST_SLIDE * (1.0f - slide);

        // The lines the text takes wrapped at the text's width; the box's
        // bottom stays in place and each line past the first adds a line's
        // height above it (one line: the 280 x 36 box).
        ImFont* font = ImGui::GetFont();
        const float fontSize = ImGui::GetFontSize();
        const float textH = font->CalcTextSizeA(fontSize, FLT_MAX, TOAST_TEXT_MAX_W, t.text).y;
        // Rounded to the nearest line: a height of 26 at font size 13 gives 2.5, cut to 2.
        int lines = fontSize > 0.0f ? (int)(textH / fontSize + 0.5f) : 1;
        lines = lines < 1 ? 1 : (lines > TOAST_MAX_LINES ? TOAST_MAX_LINES : lines);
        const float extra = (float)(lines - 1) * fontSize;

        ImVec2 p0(corner.x - TOAST_MARGIN_X + x, corner.y - TOAST_MARGIN_Y - y - extra);
        ImVec2 p1(p0.x + TOAST_W, p0.y + TOAST_H + extra);
        dl->AddRectFilled(p0, p1, rgba(st.bg, 230.0f * a), 6.0f);
        dl->AddRectFilled(ImVec2(p0.x, p0.y + 3.0f), ImVec2(p0.x + 3.0f, p1.y - 3.0f), rgba(st.accent, 255.0f * a),
                          2.0f);
        dl->AddText(ImVec2(p0.x + 10.0f, p0.y + 10.0f), rgba(st.accent, 255.0f * a), st.icon);

        ImVec2 textPos(p0.x + 30.0f, p0.y + 10.0f);
        ImU32 textCol = rgba(st.text, 240.0f * a);
        // The clip ends below the last counted line, which hides what wraps past TOAST_MAX_LINES.
        const ImVec4 clip(p0.x + 30.0f, p0.y, p0.x + 30.0f + TOAST_TEXT_MAX_W, textPos.y + (float)lines * fontSize);
        dl->AddText(font, fontSize, textPos, textCol, t.text, nullptr, TOAST_TEXT_MAX_W, &clip);
        y += TOAST_STEP + extra;
    }
}

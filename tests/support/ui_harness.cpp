/*
 * Drives an ImGui interface without a window or renderer. Each harness owns an ImGui context and
 * replaces the scene's clock while it lives. Input calls only set fields of that context's io; the
 * next frame call advances the clock, starts an ImGui frame, runs the test's body in it and
 * renders to draw data. The gestures at the end are sequences of such input changes and frames, so
 * the body passed to them has to build the interface under test each time.
 */
#include "support/ui_harness.h"

#include <SDL.h>

#include "state/view_state.h"

// The program's clock while a harness lives: it moves by the frame's delta
// time at the start of every harness frame and never with the wall, so
// debounces and toast lifetimes count frames on any machine. It starts well
// past zero, where a fresh scene's "last push" times lie.
static uint32_t s_harnessClockMs = 0;
static uint32_t harnessClock() { return s_harnessClockMs; }

UiHarness::UiHarness(float width, float height)
{
    // Kept so the destructor can make the earlier context current again.
    prev_ = ImGui::GetCurrentContext();
    ctx_ = ImGui::CreateContext();
    ImGui::SetCurrentContext(ctx_);
    ImGuiIO& io = ImGui::GetIO();
    // A null name keeps ImGui from loading or saving window settings, so no run affects the next.
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    io.DisplaySize = ImVec2(width, height);
    io.DeltaTime = 1.0f / 60.0f;
    io.BackendPlatformName = "ui_harness";

    // Same key map as the SDL back end: io.KeysDown is indexed by scancode.
    io.KeyMap[ImGuiKey_Tab] = SDL_SCANCODE_TAB;
    io.KeyMap[ImGuiKey_LeftArrow] = SDL_SCANCODE_LEFT;
    io.KeyMap[ImGuiKey_RightArrow] = SDL_SCANCODE_RIGHT;
    io.KeyMap[ImGuiKey_UpArrow] = SDL_SCANCODE_UP;
    io.KeyMap[ImGuiKey_DownArrow] = SDL_SCANCODE_DOWN;
    io.KeyMap[ImGuiKey_PageUp] = SDL_SCANCODE_PAGEUP;
    io.KeyMap[ImGuiKey_PageDown] = SDL_SCANCODE_PAGEDOWN;
    io.KeyMap[ImGuiKey_Home] = SDL_SCANCODE_HOME;
    io.KeyMap[ImGuiKey_End] = SDL_SCANCODE_END;
    io.KeyMap[ImGuiKey_Insert] = SDL_SCANCODE_INSERT;
    io.KeyMap[ImGuiKey_Delete] = SDL_SCANCODE_DELETE;
    io.KeyMap[ImGuiKey_Backspace] = SDL_SCANCODE_BACKSPACE;
    io.KeyMap[ImGuiKey_Space] = SDL_SCANCODE_SPACE;
    io.KeyMap[ImGuiKey_Enter] = SDL_SCANCODE_RETURN;
    io.KeyMap[ImGuiKey_Escape] = SDL_SCANCODE_ESCAPE;
    io.KeyMap[ImGuiKey_KeyPadEnter] = SDL_SCANCODE_KP_ENTER;
    io.KeyMap[ImGuiKey_A] = SDL_SCANCODE_A;
    io.KeyMap[ImGuiKey_C] = SDL_SCANCODE_C;
    io.KeyMap[ImGuiKey_V] = SDL_SCANCODE_V;
    io.KeyMap[ImGuiKey_X] = SDL_SCANCODE_X;
    io.KeyMap[ImGuiKey_Y] = SDL_SCANCODE_Y;
    io.KeyMap[ImGuiKey_Z] = SDL_SCANCODE_Z;

    // Build the font atlas; the pixels are not uploaded anywhere.
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    io.Fonts->AddFontDefault();
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    // A nonzero placeholder ID; no texture stands behind it.
    io.Fonts->SetTexID((ImTextureID)(intptr_t)1);

    // The clock is one static shared by all harnesses, and each new one sets it back to the same
    // start.
    s_harnessClockMs = 1000000;
    sceneSetClock(harnessClock);
}

UiHarness::~UiHarness()
{
    sceneSetClock(nullptr);
    ImGui::DestroyContext(ctx_);
    // Comes after the destruction, since ImGui leaves no context current when the current one is
    // destroyed.
    ImGui::SetCurrentContext(prev_);
}

ImGuiIO& UiHarness::io()
{
    // Selects this harness's context first, so input reaches it even if another was current.
    ImGui::SetCurrentContext(ctx_);
    return ImGui::GetIO();
}

ImVec2 UiHarness::lastItemCenter()
{
    // Refers to the item submitted last, so call it inside a body, right after that item.
    ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
    return ImVec2((a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f);
}

void UiHarness::frame(const Body& body)
{
    ImGui::SetCurrentContext(ctx_);
    // Rounded to whole milliseconds: at 1/60 s a frame adds 17, so 60 frames make 1020 ms.
    s_harnessClockMs += (uint32_t)(ImGui::GetIO().DeltaTime * 1000.0f + 0.5f);
    ImGui::NewFrame();
    if (body)
        body();
    ImGui::Render();
    frames_++;
}

void UiHarness::frames(int n, const Body& body)
{
    for (int i = 0; i < n; i++)
        frame(body);
}

void UiHarness::mouseMove(float x, float y) { io().MousePos = ImVec2(x, y); }
// The button stays held over the following frames until mouseUp.
void UiHarness::mouseDown(int button) { io().MouseDown[button] = true; }
void UiHarness::mouseUp(int button) { io().MouseDown[button] = false; }
// Turns add up until the next frame uses them; ImGui clears the sum when that frame ends.
void UiHarness::wheel(float dy) { io().MouseWheel += dy; }

void UiHarness::modifiers(bool ctrl, bool shift, bool alt)
{
    ImGuiIO& i = io();
    i.KeyCtrl = ctrl;
    i.KeyShift = shift;
    i.KeyAlt = alt;
}

// Takes an SDL scancode, not an ImGuiKey, to match the key map set in the constructor.
void UiHarness::keyDown(int scancode) { io().KeysDown[scancode] = true; }
void UiHarness::keyUp(int scancode) { io().KeysDown[scancode] = false; }
void UiHarness::typeText(const char* utf8) { io().AddInputCharactersUTF8(utf8); }

// Move, press and release each get their own frame: ImGui samples the button state once per frame,
// so a press and release between two frames would go unseen.
void UiHarness::click(ImVec2 p, const Body& body)
{
    mouseMove(p);
    frame(body);
    mouseDown(0);
    frame(body);
    mouseUp(0);
    frame(body);
}

void UiHarness::drag(ImVec2 from, ImVec2 to, int steps, const Body& body, bool release)
{
    mouseMove(from);
    frame(body);
    mouseDown(0);
    frame(body);
    // At least one step, which also keeps the division below from dividing by 0.
    if (steps < 1)
        steps = 1;
    for (int i = 1; i <= steps; i++) {
        // k reaches 1 in the last step, so the pointer ends at the target: 0 to 100 in 4 steps
        // visits 25, 50, 75 and 100.
        float k = (float)i / (float)steps;
        mouseMove(from.x + (to.x - from.x) * k, from.y + (to.y - from.y) * k);
        frame(body);
    }
    // Without release the button stays down, so a test can look at the interface in mid-drag.
    if (release) {
        mouseUp(0);
        frame(body);
    }
}

void UiHarness::pressKey(int scancode, const Body& body)
{
    keyDown(scancode);
    // The key needs a frame while it is down, or ImGui would not see the press.
    frame(body);
    keyUp(scancode);
    frame(body);
}

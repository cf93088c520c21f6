// Headless UI harness for tests: a Dear ImGui (1.86) context with a built
// font atlas and a fixed display size, driven frame by frame by writing the
// io fields directly. No window and no GL: each frame ends with
// ImGui::Render() and the draw data is ignored.
//
// Typical use:
//
//     UiHarness ui(800, 600);
//     bool clicked = false;
//     ImVec2 okCenter;
//     auto body = [&] {
//         ImGui::Begin("W");
//         clicked |= ImGui::Button("OK");
//         okCenter = UiHarness::lastItemCenter();
//         ImGui::End();
//     };
//     ui.frame(body);                  // first frame lays the window out
//     ui.click(okCenter, body);        // hover, press, release: 3 frames
//
// Widgets must be submitted again every frame, so every gesture takes the
// frame body and runs it once per frame it spans. Input state (mouse
// position, buttons, modifiers, keys) persists until changed; the wheel
// applies to the next frame only, as in ImGui itself.
//
// While a harness lives it is the program's clock (sceneSetClock): every
// frame moves it by the delta time, so undo debounces and toasts count
// frames, not wall time.
//
// Keys are addressed by SDL scancode, the same indices the program's SDL
// back end writes into io.KeysDown, and io.KeyMap is set up the same way,
// so e.g. keyDown(SDL_SCANCODE_RETURN) commits a text field.
#pragma once

#include <functional>

#include <imgui.h>

class UiHarness {
public:
    using Body = std::function<void()>;

    // Creates a context of its own (made current) with the display size
    // given, delta time 1/60 s, no ini file and the default font built.
    explicit UiHarness(float width = 1280.0f, float height = 720.0f);
    // Destroys the context and makes the previously current one current.
    ~UiHarness();
    UiHarness(const UiHarness&) = delete;
    UiHarness& operator=(const UiHarness&) = delete;

    ImGuiIO& io();
    ImGuiContext* context() const { return ctx_; }
    int frameCount() const { return frames_; }

    // Centre of the last submitted item (call inside a frame body).
    static ImVec2 lastItemCenter();

    // One whole frame: NewFrame, body (when given), Render.
    void frame(const Body& body = {});
    // n frames with the same body and unchanged input.
    void frames(int n, const Body& body = {});

    // --- Input for the following frames ---
    void mouseMove(float x, float y);
    void mouseMove(ImVec2 p) { mouseMove(p.x, p.y); }
    void mouseDown(int button = 0);
    void mouseUp(int button = 0);
    void wheel(float dy); // next frame only
    void modifiers(bool ctrl, bool shift, bool alt = false);
    void keyDown(int scancode);
    void keyUp(int scancode);
    void typeText(const char* utf8); // characters for the next frame

    // --- Gestures (each runs body once per frame) ---
    // Move to p (one frame to hover), press (one frame), release (one frame).
    void click(ImVec2 p, const Body& body);
    // Move to from, press, move to `to` in `steps` equal steps (a frame
    // each), then release at `to` unless release is false.
    void drag(ImVec2 from, ImVec2 to, int steps, const Body& body, bool release = true);
    // Press and release a key over two frames.
    void pressKey(int scancode, const Body& body);

private:
    ImGuiContext* ctx_ = nullptr;
    ImGuiContext* prev_ = nullptr;
    int frames_ = 0;
};

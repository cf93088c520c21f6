/*
 * Shows start-up progress in the window, and later a small corner bar while programs are still
 * being built. SplashBegin resets the shared g_splash counters and must come first, because
 * SplashStep does nothing while they are inactive. A step is counted and logged each time, but
 * SplashRepaintDue decides whether it also costs a complete ImGui frame and buffer swap. Those
 * repaints also drain the event queue, so closing the window ends the program.
 */
#include "app/splash.h"

#include <GL/glew.h>
#include <imgui.h>
#include <backends/imgui_impl_opengl3.h>
#include <backends/imgui_impl_sdl.h>

#include <cstdio>
#include <cstring>

#include "app/main_window.h"
#include "app/quit_signals.h"
#include "core/log.h"
#include "render/program_cache.h"
#include "state/view_state.h"

SplashState g_splash = {SPLASH_START_STEPS, 0, "Initializing...", 0.0f, false};
SplashStats g_splashStats = {0.0, 0};

static bool s_repainted = false;    // a repaint happened since SplashBegin
static uint32_t s_repaintMs = 0;    // program clock at the last repaint
static char s_repaintMsg[128] = {}; // the message it showed

// The first call after SplashBegin is due at once. After that the message must have changed and
// SPLASH_REPAINT_MS must have passed, so a burst of quick steps doesn't spend its time on swaps.
bool SplashRepaintDue(const char* message, uint32_t nowMs)
{
    if (!s_repainted)
        return true;
    // Compares no more than the stored copy can hold, 127 characters; longer messages that differ
    // only after that count as the same.
    if (strncmp(message ? message : "", s_repaintMsg, sizeof(s_repaintMsg) - 1) == 0)
        return false;
    // Unsigned subtraction stays right when the clock wraps: from 4294967290 to 4 is 10 ms.
    return nowMs - s_repaintMs >= SPLASH_REPAINT_MS;
}

void SplashBegin()
{
    s_repainted = false;
    s_repaintMsg[0] = 0;
    g_splash.total = SPLASH_START_STEPS;
    g_splash.step = 0;
    snprintf(g_splash.msg, sizeof(g_splash.msg), "%s", "Initializing...");
    g_splash.t0 = (float)SDL_GetTicks() / 1000.0f;
    g_splash.active = true;
}

void SplashAddSteps(int n)
{
    g_splash.total += n;
    // A negative n can't pull the total below the steps already taken: at step 5 of 6, adding -3
    // gives 3, which is lifted to 5.
    if (g_splash.total < g_splash.step)
        g_splash.total = g_splash.step;
}

static ImU32 rgba(int r, int g, int b, int a) { return IM_COL32(r, g, b, a); }

// One splash picture on the main viewport's foreground draw list.
static void drawSplash(float now)
{
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    ImDrawList* dl = ImGui::GetForegroundDrawList();
    ImVec2 c(vp->Pos.x + vp->Size.x * 0.5f, vp->Pos.y + vp->Size.y * 0.5f);
    dl->AddRectFilled(vp->Pos, ImVec2(vp->Pos.x + vp->Size.x, vp->Pos.y + vp->Size.y), rgba(12, 12, 18, 255));

    ImFont* font = ImGui::GetFont();
    const char* title = "K E S T A";
    float tw = ImGui::CalcTextSize(title).x;
    // The width was measured at the current font size but the title is drawn at 18 pixels, so the
    // offset is 0.65 of it rather than half. That centres the title when the current size is near
    // 14.
    dl->AddText(font, 18.0f, ImVec2(c.x - 0.65f * tw, c.y - 50.0f), rgba(245, 158, 11, 255), title);

    const char* sub = "Visual Synthesis Engine";
    float sw = ImGui::CalcTextSize(sub).x;
    dl->AddText(ImVec2(c.x - sw * 0.5f, c.y - 28.0f), rgba(150, 150, 170, 180), sub);

    dl->AddRectFilled(ImVec2(c.x - 150, c.y + 10), ImVec2(c.x + 150, c.y + 16), rgba(40, 40, 55, 200), 3.0f);
    // A total of zero counts as finished. Step 5 of 20 gives 0.25, so 75 of the bar's 300 pixels
    // are filled; the clamp below keeps a step beyond the total inside the track.
    float f = g_splash.total > 0 ? (float)g_splash.step / (float)g_splash.total : 1.0f;
    if (f > 1.0f)
        f = 1.0f;
    if (f > 0.0f) {
        float xEnd = c.x - 150 + 300 * f;
        dl->AddRectFilled(ImVec2(c.x - 150, c.y + 10), ImVec2(xEnd, c.y + 16), rgba(245, 158, 11, 230), 3.0f);
        dl->AddRectFilled(ImVec2(xEnd - 8, c.y + 10), ImVec2(xEnd, c.y + 16), rgba(255, 200, 80, 180), 3.0f);
    }

    float mw = ImGui::CalcTextSize(g_splash.msg).x;
    dl->AddText(ImVec2(c.x - mw * 0.5f, c.y + 24), rgba(120, 120, 140, 200), g_splash.msg);

    char buf[64];
    snprintf(buf, sizeof(buf), "%d / %d", g_splash.step, g_splash.total);
    float bw = ImGui::CalcTextSize(buf).x;
    dl->AddText(ImVec2(c.x - bw * 0.5f, c.y + 40), rgba(80, 80, 100, 150), buf);

    snprintf(buf, sizeof(buf), "%.1fs", now - g_splash.t0);
    bw = ImGui::CalcTextSize(buf).x;
    dl->AddText(ImVec2(c.x - bw * 0.5f, c.y + 54), rgba(80, 80, 100, 120), buf);
}

void SplashStep(const char* message, SDL_Window* window, void*)
{
    if (!g_splash.active)
        return;
    g_splash.step++;
    snprintf(g_splash.msg, sizeof(g_splash.msg), "%s", message ? message : "");
    logInfo(LOG_CH_APP, "[Splash] %d/%d %s\n", g_splash.step, g_splash.total, g_splash.msg);
    const uint32_t now = sceneClockMs();
    if (!SplashRepaintDue(g_splash.msg, now))
        return;
    // Recorded before the window check, so the repaint limit works the same when there is nothing
    // to draw into.
    s_repainted = true;
    s_repaintMs = now;
    snprintf(s_repaintMsg, sizeof(s_repaintMsg), "%s", g_splash.msg);
    if (!window || !ImGui::GetCurrentContext())
        return;

    const Uint64 drawStart = SDL_GetPerformanceCounter();
    SDL_Event ev;
    // ImGui gets these events, but they are then gone from the queue, so a quit has to be acted on
    // here; quitDuringStartup does not return.
    while (SDL_PollEvent(&ev)) {
        ImGui_ImplSDL2_ProcessEvent(&ev);
        if (ev.type == SDL_QUIT)
            quitDuringStartup("The window's close");
    }
    // Both backends must begin their frame before ImGui::NewFrame, and drawSplash needs that frame
    // open for its draw list.
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplSDL2_NewFrame();
    ImGui::NewFrame();
    // Uses the same clock as g_splash.t0, since the elapsed time shown is their difference.
    drawSplash((float)SDL_GetTicks() / 1000.0f);
    ImGui::Render();
    int w = 0, h = 0;
    SDL_GL_GetDrawableSize(window, &w, &h);
    glViewport(0, 0, w, h);
    glClearColor(0.047f, 0.047f, 0.071f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    SDL_GL_SwapWindow(window);
    // Covers the event handling and the swap as well as the drawing, converted from counter ticks
    // to milliseconds.
    g_splashStats.drawMs += (double)(SDL_GetPerformanceCounter() - drawStart) * 1000.0 /
                            (double)SDL_GetPerformanceFrequency();
    g_splashStats.draws++;
}

void SplashShaderProgress(const char* name, int index, int)
{
    snprintf(g_splash.msg, sizeof(g_splash.msg), "%s", name ? name : "");
    // Set from the index rather than counted up. SplashStep then adds one, so index 0 shows as
    // step 5.
    g_splash.step = index + 4;
    if (g_splash.active)
        SplashStep(name, window, nullptr);
}

bool SplashWarmUpProgress(int done, int total, char* text, size_t n, float* share)
{
    // When no work is left, text and share stay untouched, so callers must check the result before
    // using them.
    if (total <= 0 || done >= total)
        return false;
    if (done < 0)
        done = 0;
    snprintf(text, n, "Building programs %d/%d", done, total);
    *share = (float)done / (float)total;
    return true;
}

void SplashDrawWarmUpProgress()
{
    char text[64];
    float share = 0.0f;
    const ProgramCacheStats& st = g_programCacheStats;
    // The total is rebuilt from done plus left, so it grows if more builds are queued: 3 done and
    // 9 left reads 3/12, a share of 0.25. This function opens no ImGui frame and must be called
    // within one.
    if (!SplashWarmUpProgress(st.buildsDone, st.buildsDone + st.buildsLeft, text, sizeof(text), &share))
        return;
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    ImDrawList* dl = ImGui::GetForegroundDrawList();
    const ImVec2 size = ImGui::CalcTextSize(text);
    const ImVec2 at(vp->Pos.x + 10.0f, vp->Pos.y + vp->Size.y - size.y - 16.0f);
    const float barW = size.x;
    dl->AddRectFilled(ImVec2(at.x - 6.0f, at.y - 4.0f), ImVec2(at.x + barW + 6.0f, at.y + size.y + 10.0f),
                      IM_COL32(10, 10, 16, 200), 4.0f);
    dl->AddText(at, IM_COL32(245, 158, 11, 255), text);
    const ImVec2 bar(at.x, at.y + size.y + 3.0f);
    dl->AddRectFilled(bar, ImVec2(bar.x + barW, bar.y + 3.0f), IM_COL32(60, 60, 70, 255));
    dl->AddRectFilled(bar, ImVec2(bar.x + barW * share, bar.y + 3.0f), IM_COL32(52, 211, 153, 255));
}

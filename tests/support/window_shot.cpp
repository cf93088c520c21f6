/*
 * Carries facts about the last frame from the program's run to the test as lines of text, then
 * checks them against the screenshot. In the run, the watched names are set first, each noted
 * frame replaces the static notes, and printing comes last. In the test, the expect functions
 * parse those lines again, so the printf and sscanf formats must change together.
 */
#include "support/window_shot.h"

#include <gtest/gtest.h>

#include <SDL.h>
#include <SDL_image.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

#include "ui/jog_slider.h"

namespace {

constexpr int MAX_WATCHED = 4;

// One window as the last frame drew it.
struct WindowNote {
    bool shown = false; // drawn, not collapsed
    int x = 0, y = 0, w = 0, h = 0;
    int titleHeight = 0; // 0: no title bar
    ImU32 title[2] = {}; // title bar colours, unfocused and focused
};

const char* const* s_names = nullptr;
int s_count = 0;
WindowNote s_notes[MAX_WATCHED];
int s_cutLabels = 0;
char s_lastCut[128] = "";

// The line of the output that starts with prefix, the last one; "" if none.
std::string lastLine(const std::string& output, const std::string& prefix)
{
    size_t at = std::string::npos, from = 0;
    while ((from = output.find(prefix, from)) != std::string::npos) {
        // A match in the middle of a line is skipped, so text that merely quotes the prefix is not
        // taken for a note.
        if (from == 0 || output[from - 1] == '\n')
            at = from;
        from += prefix.size();
    }
    if (at == std::string::npos)
        return "";
    const size_t end = output.find('\n', at);
    return output.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

// Compares red, green and blue with a tolerance of 2 each and ignores alpha. A wanted value of 80
// accepts 78 to 82. The shifts rely on ImU32 holding red in its lowest byte.
bool near(const unsigned char* px, ImU32 c)
{
    const int want[3] = {(int)(c & 0xFF), (int)((c >> 8) & 0xFF), (int)((c >> 16) & 0xFF)};
    for (int k = 0; k < 3; k++)
        if (std::abs(px[k] - want[k]) > 2)
            return false;
    return true;
}

} // namespace

void shotWatchWindows(const char* const* names, int count)
{
    s_names = names;
    // Names past the fourth are ignored, which keeps every index inside s_notes.
    s_count = count < MAX_WATCHED ? count : MAX_WATCHED;
    for (WindowNote& n : s_notes)
        n = WindowNote{};
    s_cutLabels = 0;
    s_lastCut[0] = '\0';
}

void shotNoteFrame()
{
    for (int i = 0; i < s_count; i++) {
        WindowNote& n = s_notes[i];
        // Cleared first, so a window that has closed or collapsed is noted as not shown instead of
        // keeping its earlier place.
        n = WindowNote{};
        ImGuiWindow* w = ImGui::FindWindowByName(s_names[i]);
        if (!w || !w->Active || w->Hidden || w->Collapsed)
            continue;
        n.shown = true;
        n.x = (int)w->Pos.x;
        n.y = (int)w->Pos.y;
        n.w = (int)w->Size.x;
        n.h = (int)w->Size.y;
        n.titleHeight = (w->Flags & ImGuiWindowFlags_NoTitleBar) ? 0 : (int)w->TitleBarHeight();
        // Both colours come from the style in force at this call, not from colours pushed while
        // the window was drawn. Both are kept because the note does not record which window has
        // focus.
        n.title[0] = ImGui::GetColorU32(ImGuiCol_TitleBg);
        n.title[1] = ImGui::GetColorU32(ImGuiCol_TitleBgActive);
    }
    s_cutLabels = KestaUI::jogCutLabelCount();
    // The count and text are taken before the reset below, which starts the next frame's tally
    // afresh.
    snprintf(s_lastCut, sizeof s_lastCut, "%s", s_cutLabels ? KestaUI::jogLastCutLabel() : "");
    KestaUI::jogResetCutLabels();
}

void shotPrintNotes()
{
    for (int i = 0; i < s_count; i++) {
        const WindowNote& n = s_notes[i];
        printf("[Shot] window %d: shown %d at %d %d size %d %d title %d %08x %08x\n", i, n.shown ? 1 : 0, n.x, n.y, n.w,
               n.h, n.titleHeight, (unsigned)n.title[0], (unsigned)n.title[1]);
    }
    printf("[Shot] cut labels: %d %s\n", s_cutLabels, s_lastCut);
    // Output to a pipe is buffered, so the notes are pushed out now rather than left to depend on
    // how the process ends.
    fflush(stdout);
}

void expectWindowInShot(const std::string& output, int index, const std::string& pngPath, const char* what)
{
    SCOPED_TRACE(what);
    // The colon ends the index, so window 1 cannot match a line for window 10.
    const std::string line = lastLine(output, "[Shot] window " + std::to_string(index) + ":");
    ASSERT_FALSE(line.empty()) << "the run noted no window " << index;
    int idx = -1, shown = 0, x = 0, y = 0, w = 0, h = 0, titleH = 0;
    unsigned title[2] = {};
    ASSERT_EQ(sscanf(line.c_str(), "[Shot] window %d: shown %d at %d %d size %d %d title %d %x %x", &idx, &shown, &x,
                     &y, &w, &h, &titleH, &title[0], &title[1]),
              9)
        << line;
    ASSERT_EQ(shown, 1) << "the window was not drawn in the last frame";

    SDL_Surface* loaded = IMG_Load(pngPath.c_str());
    ASSERT_NE(loaded, nullptr) << "no screenshot at " << pngPath;
    // A fixed format of four bytes a pixel lets pixel() compute addresses whatever format the PNG
    // was loaded in.
    SDL_Surface* img = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_ABGR8888, 0); // bytes R, G, B, A
    SDL_FreeSurface(loaded);
    ASSERT_NE(img, nullptr);
    const int W = img->w, H = img->h;
    auto pixel = [&](int px, int py) {
        return static_cast<const unsigned char*>(img->pixels) + (size_t)py * img->pitch + (size_t)px * 4;
    };

    // On screen, whole and of a size that holds controls.
    EXPECT_GE(x, 0);
    EXPECT_GE(y, 0);
    EXPECT_LE(x + w, W + 1);
    EXPECT_LE(y + h, H + 1);
    EXPECT_GE(w, 100);
    EXPECT_GE(h, 60);
    // The expectations above do not stop the test, so the area is clipped to the picture here. The
    // inset of 2 pixels leaves the window's side edges out of the counts.
    const int x0 = std::max(x, 0) + 2, x1 = std::min(x + w, W) - 2;
    const int y0 = std::max(y, 0), y1 = std::min(y + h, H) - 2;
    // A window that met the expectations above is always larger than this, so the early return
    // follows a failure already reported.
    if (x1 - x0 < 16 || y1 - y0 < 16) {
        SDL_FreeSurface(img);
        return;
    }

    // The title bar in its colour: its text, icons and buttons take up to a
    // sixth of a narrow panel's bar (the icon font's glyphs are fuller than
    // the "?" drawn without it); another window's bar or a picture leaves
    // about half of it in that colour.
    if (titleH > 4) {
        int inColour = 0, total = 0;
        for (int py = y0 + 1; py < y0 + titleH - 1; py++)
            for (int px = x0; px < x1; px++, total++)
                inColour += near(pixel(px, py), title[0]) || near(pixel(px, py), title[1]);
        // More than 72 percent must match, in whole numbers. A window 300 wide with a bar of 19
        // gives 296 by 17, or 5032 pixels, of which at least 3624 must match.
        EXPECT_GT(inColour * 100, total * 72) << "title bar of " << total << " pixels holds its colour (" << std::hex
                                              << title[0] << " or " << title[1] << std::dec << ") in only " << inColour;
    }

    // The body shows controls, not one flat colour.
    std::map<uint32_t, int> colours;
    int total = 0;
    for (int py = y0 + titleH; py < y1; py++)
        for (int px = x0; px < x1; px++, total++) {
            // Only three bytes are copied into the zeroed value, so alpha does not make two equal
            // colours count as different.
            uint32_t v = 0;
            memcpy(&v, pixel(px, py), 3);
            colours[v]++;
        }
    int most = 0;
    for (const auto& c : colours)
        most = std::max(most, c.second);
    EXPECT_GE(colours.size(), 16u) << "the body holds only " << colours.size() << " colours";
    // More than about 2 percent must differ from the commonest colour: of 10000 pixels, that
    // colour may cover at most 9799.
    EXPECT_LT(most, total - total / 50) << "the body is one colour but for " << total - most << " of " << total
                                        << " pixels";
    SDL_FreeSurface(img);
}

void expectNoCutLabels(const std::string& output, const char* what)
{
    const std::string line = lastLine(output, "[Shot] cut labels:");
    ASSERT_FALSE(line.empty()) << what << ": the run noted no labels";
    int cut = -1;
    // Only the number is parsed; the label after it reaches the failure message through the whole
    // line.
    ASSERT_EQ(sscanf(line.c_str(), "[Shot] cut labels: %d", &cut), 1) << line;
    EXPECT_EQ(cut, 0) << what << ": " << line;
}

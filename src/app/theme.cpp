// KESTA: the UI theme.
#include "app/theme.h"

#include <imgui.h>

// Components run from 0 to 1 in R, G, B order: red 0.961 is 245 of 255. The array holds no alpha,
// so SetupImGuiStyle adds one for each use.
const float THEME_AMBER[3] = {0.961f, 0.62f, 0.043f};
const float THEME_GREEN[3] = {0.204f, 0.827f, 0.6f};
const float THEME_CLEAR_COLOR[4] = {0.027f, 0.027f, 0.039f, 1.0f};

// Writes straight into the style of the current ImGui context, so that context must exist before
// the call. Each value is assigned outright and none is scaled from the old one, so a second call
// gives the same style as the first.
void SetupImGuiStyle()
{
    ImGuiStyle& s = ImGui::GetStyle();

    // Sizes; everything else keeps the library default.
    s.WindowPadding = ImVec2(8, 8);
    s.WindowRounding = 6;
    s.WindowBorderSize = 1;
    s.ChildRounding = 4;
    s.ChildBorderSize = 1;
    s.PopupRounding = 4;
    s.PopupBorderSize = 1;
    s.FramePadding = ImVec2(4, 2);
    s.FrameRounding = 3;
    // ImGui's default is 0, which leaves buttons and input fields without an outline; at 1 they
    // are drawn with the Border colour set below.
    s.FrameBorderSize = 1;
    s.ItemSpacing = ImVec2(6, 4);
    s.ItemInnerSpacing = ImVec2(4, 4);
    s.IndentSpacing = 12;
    s.ScrollbarSize = 10;
    s.ScrollbarRounding = 2;
    s.GrabMinSize = 8;
    s.GrabRounding = 2;
    s.TabRounding = 4;
    s.TabBorderSize = 0;

    // Colours; slots not listed keep the dark default the context starts with.
    ImVec4* c = s.Colors;
    // Built from the shared constants, so a change to THEME_AMBER or THEME_GREEN reaches each slot
    // below that is assigned from these two.
    const ImVec4 amber(THEME_AMBER[0], THEME_AMBER[1], THEME_AMBER[2], 1.0f);
    const ImVec4 green(THEME_GREEN[0], THEME_GREEN[1], THEME_GREEN[2], 1.0f);
    // v is a copy, so amber and green themselves stay opaque for the slots that use them directly.
    auto withAlpha = [](ImVec4 v, float a) {
        v.w = a;
        return v;
    };

    c[ImGuiCol_Text] = ImVec4(0.91f, 0.91f, 0.937f, 1.0f);
    c[ImGuiCol_TextDisabled] = ImVec4(0.627f, 0.627f, 0.722f, 1.0f);
    c[ImGuiCol_WindowBg] = ImVec4(0.063f, 0.063f, 0.086f, 1.0f); // opaque: no panel shows through another
    // Alpha 0 draws no fill of its own, so a child region shows the background of the window
    // around it.
    c[ImGuiCol_ChildBg] = ImVec4(0, 0, 0, 0);
    c[ImGuiCol_BorderShadow] = ImVec4(0, 0, 0, 0);
    c[ImGuiCol_PopupBg] = ImVec4(0.08f, 0.08f, 0.1f, 0.95f);
    c[ImGuiCol_Border] = ImVec4(0.165f, 0.165f, 0.22f, 1.0f);
    c[ImGuiCol_Separator] = ImVec4(0.165f, 0.165f, 0.22f, 1.0f);
    c[ImGuiCol_FrameBg] = ImVec4(0.04f, 0.04f, 0.06f, 0.9f);
    c[ImGuiCol_FrameBgHovered] = ImVec4(0.08f, 0.08f, 0.1f, 1.0f);
    c[ImGuiCol_Header] = ImVec4(0.08f, 0.08f, 0.1f, 1.0f);
    c[ImGuiCol_FrameBgActive] = ImVec4(0.1f, 0.1f, 0.14f, 1.0f);
    c[ImGuiCol_TitleBg] = ImVec4(0.04f, 0.04f, 0.05f, 1.0f);
    c[ImGuiCol_MenuBarBg] = ImVec4(0.04f, 0.04f, 0.05f, 1.0f);
    c[ImGuiCol_TitleBgActive] = ImVec4(0.06f, 0.06f, 0.08f, 1.0f);
    c[ImGuiCol_TabUnfocusedActive] = ImVec4(0.06f, 0.06f, 0.08f, 1.0f); // newer: TabDimmedSelected
    c[ImGuiCol_TitleBgCollapsed] = ImVec4(0.04f, 0.04f, 0.05f, 0.5f);
    c[ImGuiCol_ScrollbarBg] = ImVec4(0.02f, 0.02f, 0.03f, 0.5f);
    c[ImGuiCol_ScrollbarGrab] = ImVec4(0.2f, 0.2f, 0.25f, 1.0f);
    c[ImGuiCol_ScrollbarGrabHovered] = ImVec4(0.3f, 0.3f, 0.35f, 1.0f);
    c[ImGuiCol_ScrollbarGrabActive] = amber;
    c[ImGuiCol_SliderGrab] = amber;
    c[ImGuiCol_SeparatorHovered] = amber;
    c[ImGuiCol_SeparatorActive] = amber;
    c[ImGuiCol_ResizeGripHovered] = amber;
    c[ImGuiCol_ResizeGripActive] = amber;
    c[ImGuiCol_CheckMark] = green;
    c[ImGuiCol_ButtonActive] = green;
    c[ImGuiCol_SliderGrabActive] = ImVec4(1.0f, 0.8f, 0.0f, 1.0f);
    // The green strengthens with use: alpha 0.12 at rest, 0.2 under the mouse and full while
    // pressed (ButtonActive above).
    c[ImGuiCol_Button] = withAlpha(green, 0.12f);
    c[ImGuiCol_ButtonHovered] = withAlpha(green, 0.2f);
    c[ImGuiCol_HeaderHovered] = withAlpha(amber, 0.3f);
    c[ImGuiCol_TabHovered] = withAlpha(amber, 0.3f);
    c[ImGuiCol_HeaderActive] = withAlpha(amber, 0.5f);
    c[ImGuiCol_TabActive] = withAlpha(amber, 0.5f); // newer: TabSelected
    // DockingPreview and DockingEmptyBg do not exist in this UI version; the
    // docking layer and the frame clear use THEME_CLEAR_COLOR instead.
    c[ImGuiCol_ResizeGrip] = ImVec4(0.2f, 0.2f, 0.25f, 0.5f);
    // Same value as TabUnfocused, so an unselected tab looks alike whether or not its window has
    // the focus.
    c[ImGuiCol_Tab] = ImVec4(0.04f, 0.04f, 0.06f, 1.0f);
    c[ImGuiCol_TabUnfocused] = ImVec4(0.04f, 0.04f, 0.06f, 1.0f); // newer: TabDimmed
}

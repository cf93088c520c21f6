// The code layer's card section on a headless UI with real GL: a layer
// turned into a code layer starts from "Plasma"; typing into the editor,
// pressing Compile and moving a generated slider each change what the layer
// renders; a broken edit puts a marker on its line; a template from the
// combo reloads the editor.
#include <SDL.h>
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/toast.h"
#include "engines/code_layer.h"
#include "render/render_fixture.h"
#include "support/ui_harness.h"
#include "support/ui_input.h"
#include "ui/code_layer_card.h"
#include "ui/layer_card.h"
#include "ui/ui_test_scene.h"

using namespace render_test;

namespace {

constexpr int W = 64, H = 40;

std::vector<std::string> g_posted;
void posted(const char* text, NotifyType) { g_posted.push_back(text); }

std::vector<float> codePicture()
{
    std::vector<float> px((size_t)W * H * 4);
    renderToViewport(W, H);
    glBindTexture(GL_TEXTURE_2D, g_shadertoy[0].tex);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_FLOAT, px.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    return px;
}

float difference(const std::vector<float>& a, const std::vector<float>& b)
{
    double d = 0;
    for (size_t k = 0; k < a.size(); k++)
        d += std::fabs(a[k] - b[k]);
    return (float)(d / a.size());
}

// Id of an item of the code section of layer 0's card.
ImGuiID sectionId(ImGuiWindow* card, std::initializer_list<int> ints, const char* label)
{
    ImGuiID seed = card->IDStack[0];
    int scope = 5000;
    seed = ImHashData(&scope, sizeof scope, seed);
    for (int v : ints)
        seed = ImHashData(&v, sizeof v, seed);
    return ImHashStr(label, 0, seed);
}

} // namespace

TEST(CodeLayerCard, TypingCompileAndSlidersChangeThePicture)
{
    uiInstallAbortHandler();
    RenderEnv env(W, H);
    ASSERT_TRUE(env.ok());
    writeMiniTools(env.tools);
    reloadShaders();
    stInitAll();
    uiTestResetScene(1);
    g_posted.clear();
    ToastSetPostedHook(posted);

    cardChangeType(0, 50);
    ShadertoyData& d = g_shadertoy[0];
    EXPECT_STREQ(d.shaderName, "Plasma");
    EXPECT_EQ(d.templateIndex, 0);
    EXPECT_TRUE(d.compileRequested);

    UiHarness ui(700, 1000);
    auto body = [] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(560, 1000));
        ImGui::Begin("L", nullptr,
                     ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoResize |
                         ImGuiWindowFlags_NoSavedSettings);
        DrawLayerCard(0);
        ImGui::End();
    };
    ui.frames(3, body);
    const std::vector<float> plasma = codePicture();
    ASSERT_TRUE(d.compiled) << d.errorText;
    EXPECT_EQ(g_stEditors[0].GetText(), std::string(ST_TEMPLATES[0].code)) << "the editor shows the template";

    // Type a shader of our own over the whole text.
    ImGuiWindow* editor = uiFindWindow("##stcode");
    ASSERT_NE(editor, nullptr);
    const ImVec2 ea = uiWindowMin(editor), eb = uiWindowMax(editor);
    ui.click(ImVec2((ea.x + eb.x) * 0.5f, (ea.y + eb.y) * 0.5f), body);
    ui.modifiers(true, false);
    ui.pressKey(SDL_SCANCODE_A, body);
    ui.modifiers(false, false);
    ui.typeText("const float gain = 0.5;");
    ui.frame(body);
    ui.pressKey(SDL_SCANCODE_RETURN, body);
    ui.typeText("void mainImage(out vec4 c, in vec2 f) { c = vec4(gain, 0.2, 0.7, 1.0); }");
    ui.frame(body);
    EXPECT_EQ(d.shaderCode,
              "const float gain = 0.5;\nvoid mainImage(out vec4 c, in vec2 f) { c = vec4(gain, 0.2, 0.7, 1.0); }");
    EXPECT_TRUE(d.compileRequested);
    const std::vector<float> typed = codePicture();
    EXPECT_TRUE(d.compiled) << d.errorText;
    EXPECT_GT(difference(plasma, typed), 0.1f) << "typing changed the picture";
    EXPECT_NEAR(typed[0], 0.5f, 1e-3f);
    ASSERT_EQ(d.paramCount, 1);

    // The Compile button compiles at once and says so.
    ImGuiWindow* card = uiFindWindow("L/card_");
    ASSERT_NE(card, nullptr);
    ImVec2 compile;
    ASSERT_TRUE(uiLocate(ui, sectionId(card, {}, "Compile"), ImVec2(ea.x, ea.y - 140), ImVec2(eb.x, ea.y), 5.0f, body,
                         &compile));
    const int compiles = g_stCompileCount;
    ui.click(compile, body);
    EXPECT_EQ(g_stCompileCount, compiles + 1);
    ASSERT_FALSE(g_posted.empty());
    EXPECT_EQ(g_posted.back(), "Shader 'Plasma' compiled OK");

    // The generated slider: dragged to its right end, the value reaches the picture.
    ui.frame(body);
    editor = uiFindWindow("##stcode");
    ImVec2 slider;
    const float below = uiWindowMax(editor).y;
    ASSERT_TRUE(uiLocate(ui, sectionId(card, {0}, "##sp"), ImVec2(ea.x + 20, below), ImVec2(ea.x + 20, below + 140),
                         3.0f, body, &slider));
    ui.drag(slider, ImVec2(slider.x + 600, slider.y), 4, body);
    EXPECT_FLOAT_EQ(d.params[0].value, d.params[0].maxValue);
    const std::vector<float> slid = codePicture();
    EXPECT_NEAR(slid[0], d.params[0].maxValue, 1e-3f);
    EXPECT_GT(difference(typed, slid), 0.05f) << "the slider changed the picture";

    // A broken edit: "ERR", a marker on the second line, one compile only.
    ImVec2 e2 = ImVec2((ea.x + eb.x) * 0.5f, (ea.y + eb.y) * 0.5f);
    ui.click(e2, body);
    g_stEditors[0].SetCursorPosition(TextEditor::Coordinates(1, 0));
    ui.typeText("x");
    ui.frame(body);
    const int before = g_stCompileCount;
    codePicture();
    codePicture();
    ui.frame(body);
    EXPECT_EQ(g_stCompileCount, before + 1);
    EXPECT_FALSE(d.compiled);
    EXPECT_EQ(g_stEditors[0].GetErrorMarkers().count(2), 1u) << d.errorText;

    // A template from the combo: the editor reloads, the next frame compiles.
    stApplyTemplate(0, 4);
    ui.frame(body);
    EXPECT_EQ(g_stEditors[0].GetText(), std::string(ST_TEMPLATES[4].code));
    codePicture();
    EXPECT_TRUE(d.compiled);
    ui.frame(body);
    EXPECT_TRUE(g_stEditors[0].GetErrorMarkers().empty()) << "markers go after a good compile";

    ToastSetPostedHook(nullptr);
    stCleanupAll();
}

// Code editor layer: the cost of one editor frame (input handling, colouring
// of what is shown, drawing) for a file of Arg(0) lines, on a headless UI
// context. x_40_lines is the ratio to the same frame with a 40-line file
// measured in the same run: a long file should cost about the same.
//
//   kesta_bench --benchmark_filter=TextEditor
#include <benchmark/benchmark.h>

#include <imgui.h>

#include <chrono>
#include <string>

#include "compat/texteditor/text_editor.h"

namespace {

std::string glslLines(int n)
{
    std::string t;
    for (int i = 0; i < n; i++)
        t += "    float v" + std::to_string(i) + " = sin(iTime * 1.5 + uv.x) * 0.5; // line\n";
    return t;
}

// Seconds per editor frame for a file of n lines, scrolled to its middle.
double frameSeconds(int n, int frames)
{
    ImGuiContext* ctx = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(1280, 720);
    io.DeltaTime = 1.0f / 60.0f;
    io.IniFilename = nullptr;
    unsigned char* px = nullptr;
    int w = 0, h = 0;
    io.Fonts->AddFontDefault();
    io.Fonts->GetTexDataAsRGBA32(&px, &w, &h);
    io.Fonts->SetTexID((ImTextureID)(intptr_t)1);
    TextEditor ed;
    ed.SetText(glslLines(n));
    ed.SetCursorPosition(TextEditor::Coordinates(n / 2, 4));
    auto frame = [&ed] {
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(600, 400));
        ImGui::Begin("E");
        ed.Render("##code", ImVec2(0, 300), true);
        ImGui::End();
        ImGui::Render();
    };
    for (int k = 0; k < 3; k++)
        frame();
    auto t0 = std::chrono::steady_clock::now();
    for (int k = 0; k < frames; k++)
        frame();
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / frames;
    ImGui::DestroyContext(ctx);
    return s;
}

void BM_TextEditorFrame(benchmark::State& state)
{
    const int n = (int)state.range(0);
    const double base = frameSeconds(40, 200);
    double total = 0;
    int runs = 0;
    for (auto _ : state) {
        total += frameSeconds(n, 200);
        runs++;
    }
    state.counters["frame_us"] = total / runs * 1e6;
    state.counters["x_40_lines"] = total / runs / base;
}

} // namespace

BENCHMARK(BM_TextEditorFrame)->Arg(40)->Arg(2000)->Arg(30000)->Iterations(3)->Unit(benchmark::kMillisecond);

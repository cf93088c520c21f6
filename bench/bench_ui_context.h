// A UI context of the benchmark's own, with the default font, made current
// for the object's life.
#pragma once

#include <imgui.h>

#include <cstdint>

struct BenchUi {
    ImGuiContext* prev;
    ImGuiContext* ctx;
    BenchUi(float width, float height)
    {
        prev = ImGui::GetCurrentContext();
        ctx = ImGui::CreateContext();
        ImGui::SetCurrentContext(ctx);
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(width, height);
        io.DeltaTime = 1.0f / 60.0f;
        unsigned char* px = nullptr;
        int w = 0, h = 0;
        io.Fonts->AddFontDefault();
        io.Fonts->GetTexDataAsRGBA32(&px, &w, &h);
        io.Fonts->SetTexID((ImTextureID)(intptr_t)1);
    }
    ~BenchUi()
    {
        ImGui::DestroyContext(ctx);
        ImGui::SetCurrentContext(prev);
    }
    BenchUi(const BenchUi&) = delete;
    BenchUi& operator=(const BenchUi&) = delete;
};

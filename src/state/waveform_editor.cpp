// Custom waveform editor: the shared buffer, its texture and the window.
#include "state/waveform_editor.h"

#include <cmath>
#include <cstdio>

#include <imgui.h>

#include "state/layer_state.h"

float customWaveformData[CUSTOM_WAVEFORM_SIZE] = {};
GLuint texCustomWaveform = 0;
bool showWaveformEditor = false;
int waveformEditingLayer = -1;

void buildCustomWaveformTexture()
{
    unsigned char bytes[CUSTOM_WAVEFORM_SIZE];
    for (int i = 0; i < CUSTOM_WAVEFORM_SIZE; i++) {
        float v = std::sin((float)i * (1.0f / 256.0f) * 6.28318f);
        customWaveformData[i] = v;
        bytes[i] = (unsigned char)(int)((v * 0.5f + 0.5f) * 255.0f);
    }
    if (texCustomWaveform == 0)
        glGenTextures(1, &texCustomWaveform);
    glBindTexture(GL_TEXTURE_2D, texCustomWaveform);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, CUSTOM_WAVEFORM_SIZE, 1, 0, GL_RED, GL_UNSIGNED_BYTE, bytes);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glBindTexture(GL_TEXTURE_2D, 0);
    printf("Custom waveform texture created\n");
}

void DrawWaveformEditor()
{
    if (!showWaveformEditor || waveformEditingLayer < 0 || waveformEditingLayer >= layerCount)
        return;
    ImGui::SetNextWindowSize(ImVec2(400, 280), ImGuiCond_FirstUseEver);
    if (!ImGui::Begin("Waveform Editor", &showWaveformEditor)) {
        ImGui::End();
        return;
    }
    ImGui::Text("Layer %d", waveformEditingLayer + 1);
    ImGui::TextDisabled("Waveform editing is not available in this build yet.");
    ImGui::PlotLines("##wave", customWaveformData, CUSTOM_WAVEFORM_SIZE, 0, nullptr, -1.0f, 1.0f,
                     ImVec2(ImGui::GetContentRegionAvail().x, 180));
    if (ImGui::Button("Close", ImVec2(100, 0)))
        showWaveformEditor = false;
    ImGui::End();
}

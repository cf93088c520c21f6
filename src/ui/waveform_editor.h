// The "Waveform Editor" window: paints the custom waveform buffer
// (state/waveform_editor.h) and applies it to a layer.
#pragma once

// Draw while showWaveformEditor is set and the editing layer is below
// layerCount (otherwise it draws nothing).
void DrawWaveformEditor();

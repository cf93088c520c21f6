// Layer card: the code layer's section (stDrawLayerUI, declared with the
// engine) and its editors, one code and one common-code editor per layer.
#pragma once

#include "compat/texteditor/text_editor.h"

extern TextEditor g_stEditors[16];
extern TextEditor g_stCommonEditors[16];
extern bool g_stEditorsInitialized; // GLSL colouring, dark palette, tab size 2

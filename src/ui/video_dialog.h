// The video layer dialog: a file dialog that opens the chosen file into a
// layer's decoder slot.
#pragma once
#include <string>

extern char g_lastVideoDir[512];         // the dialog's remembered folder
extern std::string g_lastVideoSelection; // the last entry taken from its selection

// Opens the "Load Video" dialog for a layer.
void videoLayerDialog(int layer);
// Once a frame, after the other load dialogs: shows the dialog and opens the
// chosen file into the target layer's slot.
void processVideoDialog();

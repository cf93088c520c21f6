// The load dialogs of one frame: the picture, skin and scope file dialogs a
// layer card opens, then the audio panel's and the video dialogs, each
// displayed and its result applied.
#pragma once

// Once a frame after the panels: display the open load dialogs and apply
// their results.
void processFileDialogs();
void processPendingDialogs();

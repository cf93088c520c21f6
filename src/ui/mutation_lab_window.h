// The Mutation Lab window.
#pragma once

// Draws the window while g_showMutationLab is set.
void DrawMutationLab();

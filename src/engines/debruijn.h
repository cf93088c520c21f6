// De Bruijn multigrid layer.
#pragma once

extern unsigned int g_db63Program;

// Build the mini program (called by setupGL); true when a program resulted.
bool db63Init();
void db63PreRender(int width, int height, float time, unsigned int paletteTexture, float aspect);
void db63BindTexture(unsigned int program, int layer);

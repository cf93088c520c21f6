// The main window and its GL context, made and destroyed by appMain
// (app.cpp); the splash repaints into the window while start-up runs.
#pragma once

#include <SDL.h>

extern SDL_Window* window;      // the main window
extern SDL_GLContext glContext; // the one GL context; current for every GL call
extern void* g_hwnd;            // native window handle (none on this platform)

// The executable: the program with its default options. No arguments are read.
#define SDL_MAIN_HANDLED
#include <SDL.h>

#include "app/app.h"

int main(int, char**) {
    SDL_SetMainReady();
    return appMain(AppRunOptions{});
}

// SIGTERM, SIGINT and SIGHUP as a quit.
//
// Until the frame loop takes the performer's input there is nothing of
// theirs to save, and start-up can spend many seconds inside the driver on
// a loaded machine (building the first programs on the main thread): such
// a signal then ends the process at once. Once input is taken, it is a quit
// event, as the window's close button is, and the program saves what it
// saves at a quit.
#pragma once

// Installs the handlers and starts the thread that acts on them (before
// SDL_Init, which is told to leave the signals alone). Safe to call twice.
void quitSignalsInstall();
// The frame loop takes input from here on: a signal becomes a quit event.
void quitSignalsTakingInput();
// True once a signal asked for a quit (the frame loop has been told).
bool quitSignalsReceived();
// Gives the signals back to their default handling and ends the thread.
void quitSignalsRemove();

// Ends the process at once during start-up (nothing of the performer's to
// save yet): one log line with why, then _exit(0). Any thread.
[[noreturn]] void quitDuringStartup(const char* why);

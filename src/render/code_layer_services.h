// What the code layer takes from the renderer.
#pragma once

// Hands the code layer the program-binary cache, the compile worker (builds
// of its programs, tickets from COMPILE_TICKETS_CLIENT_BASE up) and the main
// target (start-up).
void renderRegisterCodeLayerServices();

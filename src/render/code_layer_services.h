// What the code layer takes from the renderer.
#pragma once

// Hands the code layer the key of a program's sources on this driver and the
// main target (start-up).
void renderRegisterCodeLayerServices();

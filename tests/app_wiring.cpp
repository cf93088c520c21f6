// Every test program wires the layers together as the program's start-up
// does (the engine table, the layer record's hooks, the code layer's
// renderer services), before any test runs. The compile worker's warm-up
// lane runs at normal priority: tests wait for it, and a machine loaded at
// normal priority would starve it.
#include "app/wiring.h"
#include "render/compile_worker.h"

namespace {
const bool s_wired = (appRegisterModules(), g_compileLaneNice = 0, true);
} // namespace

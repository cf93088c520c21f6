// Every test program wires the layers together as the program's start-up
// does (the engine table, the layer record's hooks, the code layer's
// renderer services), before any test runs.
#include "app/wiring.h"

namespace {
const bool s_wired = (appRegisterModules(), true);
} // namespace

// The wiring of the layers: every hook a lower layer calls into a higher one
// is registered in one place, src/app/wiring.cpp.
#pragma once

// Registers the engine table's rows and every hook (who tells whom: see
// wiring.cpp, top to bottom). appMain calls it first; so do the test
// programs of the areas before their tests run (tests/app_wiring.cpp) and
// the benchmarks.
// Calling it again registers the same rows and hooks again.
void appRegisterModules();

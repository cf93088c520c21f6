// KESTA: the engine modules: one row of the engine table (state/engine_table.h)
// for every engine, registered in the order the frame calls them.
#pragma once

// Registers every engine's row (again after engineTableClear; a row that is
// there already is kept once). Called at start-up before any layer exists.
void engineModulesRegister();

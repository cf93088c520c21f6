// The scene files' whole-file reads, safe writes and number conversions live
// in the core (core/scene_io.h), where the engines and the MIDI profile use
// them too.
#pragma once
#include "core/scene_io.h"

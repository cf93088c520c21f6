// De Bruijn layer stand-in: no mini program is built yet.
#include "engines/debruijn.h"

unsigned int g_db63Program = 0;

bool db63Init() { return false; }

void db63PreRender(int, int, float, unsigned int, float) {}

void db63BindTexture(unsigned int, int) {}

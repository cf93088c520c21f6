// 4D line-projection engines stand-in: no programs or targets yet.
#include "engines/line4d.h"

void line4dInitAll() {}

void hyperPreRender(int, int, float, float, unsigned int) {}
void maurer4dPreRender(int, int, float, float, unsigned int) {}
void harmo4dPreRender(int, int, float, float, unsigned int) {}
void spiro4dPreRender(int, int, float, float, unsigned int) {}
void guillo4dPreRender(int, int, float, float, unsigned int) {}
